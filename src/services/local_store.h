#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One account's local store: a SQLite file (WAL, synchronous=FULL, so a write reported done
// survives a crash or a power cut) holding the last-seen workspace and the outbox of writes not
// yet accepted by the backend, with the ids the backend gave to rows created here. Used on the
// data thread only; every call raises QuillmarkError when the file cannot be read or written.
class LocalStore {
public:
    // Opens or creates the file; an empty path keeps the store in memory (nothing survives).
    explicit LocalStore(const QString& path);
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // The file of this account's store under the user's data folder.
    static QString path_for(const QString& user_id);
    // Deletes a store's file with its journal; nothing when there is none.
    static void remove(const QString& path);

    QString path() const { return m_path; }

    // The last-seen state under `key`: what a read brought back.
    std::optional<QByteArray> snapshot(const QString& key) const;
    void put_snapshot(const QString& key, const QByteArray& body);

    // The outbox, oldest first: sequence number and the encoded write.
    qint64 push(const QByteArray& write);
    QList<std::pair<qint64, QByteArray>> outbox() const;
    void pop(qint64 sequence);
    int outbox_count() const;

    // The backend's ids of rows created here, by the provisional ids they were shown with.
    void settle_id(qint64 provisional, qint64 stored);
    QHash<qint64, qint64> stored_ids() const;

private:
    void exec(const QString& statement) const;

    QString m_path;
    QString m_connection;
};
