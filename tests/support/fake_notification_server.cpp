/*
 * Gives notification tests a bus daemon of their own and a service that records what it is sent.
 * PrivateSessionBus starts dbus-daemon and publishes its address in the environment, which has to
 * happen before FakeNotificationServer::start() connects if the private bus is to be used. Calls
 * from the bus then run as slots on the server's thread, while the test reads and steers from its
 * own; the mutex guards the notification list and the id counter, and the failure and delay
 * settings are atomics.
 */
#include "support/fake_notification_server.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");

// No service directory is listed, so the bus has nothing to start on demand. %1 becomes the
// temporary folder that holds the socket.
const char BUS_CONFIG[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

bool PrivateSessionBus::start(QString* error) {
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty())
        return fail(QStringLiteral("dbus-daemon is not installed"));
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    QFile config(m_dir.filePath(QStringLiteral("session.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the bus configuration"));
    config.write(QString::fromLatin1(BUS_CONFIG).arg(m_dir.path()).toUtf8());
    config.close();
    // The bus goes when the test process goes, also when it crashes.
    m_daemon.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.start(program, {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                             QStringLiteral("--config-file=") + config.fileName()});
    if (!m_daemon.waitForStarted(5000))
        return fail(QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString());
    // Output may arrive in pieces, so this waits for a whole line; the 5000 ms apply to each wait,
    // not to the sum.
    while (!m_daemon.canReadLine())
        if (!m_daemon.waitForReadyRead(5000))
            return fail(QStringLiteral("dbus-daemon printed no address"));
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

FakeNotificationServer::FakeNotificationServer()
    : m_connection_name(QStringLiteral("fake-notifications-") +
                        QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    m_thread.setObjectName(QStringLiteral("fake notification server"));
    m_thread.start();
    moveToThread(&m_thread);
}

FakeNotificationServer::~FakeNotificationServer() {
    // Leaving the bus first keeps new calls from being queued to a thread that is ending.
    stop();
    m_thread.quit();
    m_thread.wait();
}

bool FakeNotificationServer::session_bus_available() {
    return QDBusConnection::sessionBus().isConnected();
}

bool FakeNotificationServer::start(QString* error) {
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connection_name);
    const auto fail = [&](const QString& reason) {
        if (error)
            *error = reason;
        // Dropping the named connection lets a later start() open a fresh one instead of getting
        // this one back.
        QDBusConnection::disconnectFromBus(m_connection_name);
        return false;
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    // Registered before the name is taken: a client that sees the service appear can call it at
    // once.
    if (!bus.registerObject(PATH, this, QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("could not register the object"));
    if (!bus.registerService(SERVICE))
        return fail(QStringLiteral("could not take the name: ") + bus.lastError().message());
    return true;
}

void FakeNotificationServer::stop() {
    // An unknown name gives a connection that is not connected, so a second stop(), as from the
    // destructor, skips the unregistering.
    QDBusConnection bus(m_connection_name);
    if (bus.isConnected()) {
        bus.unregisterService(SERVICE);
        bus.unregisterObject(PATH);
    }
    QDBusConnection::disconnectFromBus(m_connection_name);
}

QList<FakeNotificationServer::Notification> FakeNotificationServer::notifications() const {
    std::lock_guard lock(m_mutex);
    return m_notifications;
}

int FakeNotificationServer::count() const {
    std::lock_guard lock(m_mutex);
    return int(m_notifications.size());
}

void FakeNotificationServer::clear() {
    std::lock_guard lock(m_mutex);
    // The id counter carries on: after ids 1 and 2 and a clear(), the next notification gets 3.
    m_notifications.clear();
}

uint FakeNotificationServer::Notify(const QString& app_name, uint, const QString&,
                                    const QString& summary, const QString& body,
                                    const QStringList& actions, const QVariantMap&, int) {
    // Sleeps before the lock is taken, so the test can still read the list; further calls wait
    // their turn on this thread.
    if (const int delay = m_delay_msecs.load())
        QThread::msleep(ulong(delay));
    if (m_failing) {
        // The error reply replaces the normal one, so the 0 returned below is not sent; a refused
        // call leaves no record and uses no id.
        sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Failed"),
                       QStringLiteral("refused by the test"));
        return 0;
    }
    std::lock_guard lock(m_mutex);
    m_notifications.append({app_name, summary, body, actions, m_next_id});
    return m_next_id++;
}

void FakeNotificationServer::invoke_action(uint id, const QString& action_key) {
    // SERVICE doubles as the interface name, since both read the same. The id is not checked
    // against the recorded notifications.
    QDBusMessage signal =
        QDBusMessage::createSignal(PATH, SERVICE, QStringLiteral("ActionInvoked"));
    signal << id << action_key;
    QDBusConnection(m_connection_name).send(signal);
}

QStringList FakeNotificationServer::GetCapabilities() {
    return {QStringLiteral("body")};
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& spec_version) {
    // The reply carries the function's result first and then the reference parameters in order:
    // name, vendor, version, spec version.
    vendor = QStringLiteral("Quillmark tests");
    version = QStringLiteral("1.0");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
}

void FakeNotificationServer::CloseNotification(uint) {}
