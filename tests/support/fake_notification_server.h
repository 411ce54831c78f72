#pragma once

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

// A session bus of the test's own, with no activatable services, so that "no notification
// service" means exactly that whatever daemons the machine has installed. start() must run
// before anything in the process touches QDBusConnection::sessionBus(); it points
// DBUS_SESSION_BUS_ADDRESS at the new bus, also for child processes.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    Q_DISABLE_COPY_MOVE(PrivateSessionBus)

    // False (with the reason) when dbus-daemon is missing or did not start.
    bool start(QString* error = nullptr);
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// A stand-in org.freedesktop.Notifications service on the session bus (the private one the
// test run provides). It answers on a thread of its own over a connection of its own, so the
// code under test reaches it through the bus daemon like any real client, also while the test's
// thread is blocked.
class FakeNotificationServer final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeNotificationServer)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notification {
        QString app_name;
        QString summary;
        QString body;
        // Key and label pairs, as sent.
        QStringList actions;
        uint id = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    static bool session_bus_available();

    // Takes the service name; false (with the reason) when that fails.
    bool start(QString* error = nullptr);
    void stop();

    // Answers Notify with a D-Bus error instead of an id.
    void set_failing(bool failing) { m_failing = failing; }
    // Holds each answer back this long.
    void set_delay_msecs(int msecs) { m_delay_msecs = msecs; }

    QList<Notification> notifications() const;
    // Emits ActionInvoked as a server does when the user picks an action.
    void invoke_action(uint id, const QString& action_key);
    int count() const;
    void clear();

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    void CloseNotification(uint id);

private:
    QThread m_thread;
    QString m_connection_name;
    std::atomic<bool> m_failing{false};
    std::atomic<int> m_delay_msecs{0};
    mutable std::mutex m_mutex;
    QList<Notification> m_notifications;
    uint m_next_id = 1;
};
