#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running program per user account and home: the first start holds a lock file and
// listens on a local socket; a later start finds the lock held, asks the first one over the
// socket to show itself and then ends. A lock left by a crashed process is taken over.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // "quillmark-<uid>-<hash of the home directory>".
    static QString default_key();

    explicit SingleInstance(const QString& key = default_key(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the only instance. False when another one holds the lock;
    // it has then been asked to activate itself, if it could be reached.
    bool acquire();

    QString lock_path() const;
    QString socket_path() const;

signals:
    // Another start of the program asked this one to show itself.
    void activation_requested();

private:
    void on_new_connection();
    bool notify_running_instance();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
