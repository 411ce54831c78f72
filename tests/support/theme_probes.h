#pragma once

#include <QByteArray>
#include <QDBusVariant>
#include <QObject>
#include <QString>

// Watches for what reading the theme used to cost: opens of one file and calls to the
// desktop portal's appearance setting.

// Counts opens of one file through an inotify watch on its directory, so a file replaced by
// an atomic rename is still seen.
class FileOpenCounter {
public:
    explicit FileOpenCounter(const QString& path);
    ~FileOpenCounter();
    Q_DISABLE_COPY_MOVE(FileOpenCounter)

    bool is_watching() const { return m_watch >= 0; }
    // Opens reported since construction. The kernel merges an open into an identical one
    // still unread, so this is a lower bound: zero means none.
    int opens();

private:
    int m_fd = -1;
    int m_watch = -1;
    QByteArray m_name;
    int m_opens = 0;
};

// Serves org.freedesktop.portal.Settings.Read for the appearance key on the session bus, as
// the desktop portal does, counting the calls; can also announce a changed scheme.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    FakePortal() = default;
    ~FakePortal() override;
    Q_DISABLE_COPY_MOVE(FakePortal)

    // Registers the object and the portal's service name; false without a session bus.
    bool start();
    // Emits SettingChanged for the appearance's colour scheme (1 dark, 2 light, 0 none).
    void announce(uint new_scheme);

    uint scheme = 1;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key);

private:
    bool m_started = false;
};
