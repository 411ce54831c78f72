/*
 * Lets one process per key hold a lock file and listen on a local socket beside it. A later start
 * finds the lock taken, sends one line over the socket and gets false from acquire(). The holder
 * answers that line with activation_requested. Ownership rests on the lock alone; the socket just
 * carries the message.
 */
#include "controllers/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(LOG, "quillmark.single_instance")

constexpr char ACTIVATE_MESSAGE[] = "activate\n";
constexpr int CONNECT_TIMEOUT_MS = 500;
// The first instance takes the lock before it listens; give it this long to start listening.
constexpr int REACH_DEADLINE_MS = 3000;
constexpr int RETRY_PAUSE_MS = 100;

QString runtime_directory() {
    QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (directory.isEmpty())
        directory = QDir::tempPath();
    QDir().mkpath(directory);
    return directory;
}

} // namespace

QString SingleInstance::default_key() {
    // The hash keeps slashes out of the file name and the name short. Another user or another home
    // directory gives another key, and so a separate instance.
    const QByteArray home = QDir::homePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex();
    return QStringLiteral("quillmark-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash.left(12)));
}

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent), m_key(key) {}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::lock_path() const {
    return runtime_directory() + QLatin1Char('/') + m_key + QStringLiteral(".lock");
}

QString SingleInstance::socket_path() const {
    return runtime_directory() + QLatin1Char('/') + m_key + QStringLiteral(".sock");
}

bool SingleInstance::acquire() {
    if (m_server)
        return true;
    m_lock = std::make_unique<QLockFile>(lock_path());
    // A running instance's lock never goes stale by age; a dead process's lock does at once.
    m_lock->setStaleLockTime(0);
    // Does not wait for the lock. The socket file is removed further down, once the lock is held;
    // doing it earlier would cut off a running instance.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        if (!notify_running_instance())
            qCWarning(LOG, "another instance holds the lock but could not be reached");
        return false;
    }
    // A crashed instance may have left its socket file behind.
    QLocalServer::removeServer(socket_path());
    m_server = new QLocalServer(this);
    // Limits the socket to the same user, and has to be set before listen() creates it.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::on_new_connection);
    // A failure here still returns true, because the lock is held; later starts then cannot get
    // their message through.
    if (!m_server->listen(socket_path()))
        qCWarning(LOG, "cannot listen for later starts: %s", qPrintable(m_server->errorString()));
    return true;
}

void SingleInstance::on_new_connection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // A later start writes one line and hangs up at once: read what has arrived on every
        // signal, including the hang-up, and right away.
        const auto drain = [this, socket] {
            // An incomplete line stays buffered until the rest arrives.
            while (socket->canReadLine()) {
                if (socket->readLine() == ACTIVATE_MESSAGE)
                    emit activation_requested();
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, drain);
        connect(socket, &QLocalSocket::disconnected, this, [socket, drain] {
            drain();
            socket->deleteLater();
        });
        // Data may have arrived before the signals were connected, and no further signal need
        // follow for it.
        drain();
    }
}

bool SingleInstance::notify_running_instance() {
    QElapsedTimer elapsed;
    elapsed.start();
    // When connecting fails at once, the 100 ms pause allows about 30 tries in the 3000 ms.
    while (elapsed.elapsed() < REACH_DEADLINE_MS) {
        QLocalSocket socket;
        socket.connectToServer(socket_path());
        if (socket.waitForConnected(CONNECT_TIMEOUT_MS)) {
            socket.write(ACTIVATE_MESSAGE);
            const bool sent = socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
            socket.disconnectFromServer();
            // The socket may have closed already, and waiting on an unconnected one is an error in
            // Qt.
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(CONNECT_TIMEOUT_MS);
            return sent;
        }
        QThread::msleep(RETRY_PAUSE_MS);
    }
    return false;
}
