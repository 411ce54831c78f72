#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

// Runs a test body with TZ set, restoring the zone afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")) {
        m_old = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneGuard() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    Q_DISABLE_COPY_MOVE(ZoneGuard)

private:
    bool m_had;
    QByteArray m_old;
};
