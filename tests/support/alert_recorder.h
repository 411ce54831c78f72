#pragma once

#include <QAccessible>
#include <QStringList>

// Receives the accessibility events raised while it lives, as a screen reader would, and keeps
// the alerts: what each one would have spoken. One at a time.
class AlertRecorder {
public:
    AlertRecorder();
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    // The name of each alerted node, oldest first.
    QStringList spoken() const { return m_spoken; }

private:
    static void receive(QAccessibleEvent* event);

    QStringList m_spoken;
    QAccessible::UpdateHandler m_previous;
    bool m_was_active;
};
