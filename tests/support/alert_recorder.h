#pragma once

#include <QStringList>

// Hears the alerts announced while it lives, as a screen reader would: what each one would
// speak, read from its accessibility node. An alert without the alert role is heard as "".
// One at a time.
class AlertRecorder {
public:
    AlertRecorder();
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    // Oldest first.
    QStringList spoken() const { return m_spoken; }

private:
    QStringList m_spoken;
};
