/*
 * Keeps an account's snapshots, queued writes and id mappings in three SQLite tables. Each
 * statement goes through run, which looks the connection up by name, prepares, binds and executes,
 * and turns a failure into a QuillmarkError through fail. The constructor has to open the database
 * and create the tables before the other members can work. A queued write enters with push, is
 * listed by outbox, and stays on disk until pop is called with its sequence number.
 */
#include "services/local_store.h"

#include "errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>

namespace {

QSqlDatabase database(const QString& connection) {
    // Passing false stops Qt from opening a closed connection as a side effect of the lookup.
    return QSqlDatabase::database(connection, false);
}

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    throw QuillmarkError(QStringLiteral("local store: %1: %2").arg(what, error.text()));
}

QSqlQuery run(const QString& connection, const QString& statement,
              const QVariantList& values = {}) {
    QSqlQuery query(database(connection));
    if (!query.prepare(statement))
        fail(statement, query.lastError());
    // Values bind by position, so their order must match the question marks in the statement.
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(statement, query.lastError());
    // The query stands before its first row, so callers must call next() before reading a value.
    return query;
}

} // namespace

LocalStore::LocalStore(const QString& path) : m_path(path) {
    static std::atomic<int> serial{0};
    // Qt replaces a connection registered under a name already in use, so each store takes a new
    // number: the first gets quillmark-store-1, the second quillmark-store-2.
    m_connection = QStringLiteral("quillmark-store-%1").arg(++serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // SQLite creates a missing file but not its folders, so this must come before open().
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
    db.setDatabaseName(path.isEmpty() ? QStringLiteral(":memory:") : path);
    if (!db.open())
        fail(QStringLiteral("open"), db.lastError());
    if (!path.isEmpty())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // In WAL mode FULL syncs the log at every commit; NORMAL could lose the latest commits in a
    // power cut.
    exec(QStringLiteral("PRAGMA synchronous=FULL"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS snapshot (key TEXT PRIMARY KEY, body BLOB "
                        "NOT NULL)"));
    // AUTOINCREMENT keeps numbers from being reused: after 5, the highest, is popped, the next
    // push gets 6, not 5 again.
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS outbox (seq INTEGER PRIMARY KEY "
                        "AUTOINCREMENT, body BLOB NOT NULL)"));
    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS stored_ids (provisional INTEGER PRIMARY KEY, "
                        "stored INTEGER NOT NULL)"));
}

LocalStore::~LocalStore() {
    // The temporary handle is gone when this statement ends; removeDatabase expects no handle to
    // the connection to remain.
    database(m_connection).close();
    QSqlDatabase::removeDatabase(m_connection);
}

QString LocalStore::path_for(const QString& user_id) {
    // The name says whose store it is without putting the account id in a file name as is.
    const QByteArray name =
        QCryptographicHash::hash(user_id.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quillmark/store/") + QString::fromLatin1(name) +
           QStringLiteral(".sqlite");
}

void LocalStore::remove(const QString& path) {
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
}

void LocalStore::exec(const QString& statement) const {
    run(m_connection, statement);
}

std::optional<QByteArray> LocalStore::snapshot(const QString& key) const {
    QSqlQuery query =
        run(m_connection, QStringLiteral("SELECT body FROM snapshot WHERE key = ?"), {key});
    // No row means the key was not stored, which differs from a stored empty body.
    if (!query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

void LocalStore::put_snapshot(const QString& key, const QByteArray& body) {
    run(m_connection,
        QStringLiteral("INSERT INTO snapshot (key, body) VALUES (?, ?) ON CONFLICT (key) DO "
                       "UPDATE SET body = excluded.body"),
        {key, body});
}

qint64 LocalStore::push(const QByteArray& write) {
    // seq is the table's integer primary key, so the last insert id is the number that pop takes.
    return run(m_connection, QStringLiteral("INSERT INTO outbox (body) VALUES (?)"), {write})
        .lastInsertId()
        .toLongLong();
}

QList<std::pair<qint64, QByteArray>> LocalStore::outbox() const {
    QSqlQuery query =
        run(m_connection, QStringLiteral("SELECT seq, body FROM outbox ORDER BY seq"));
    QList<std::pair<qint64, QByteArray>> entries;
    while (query.next())
        entries.append({query.value(0).toLongLong(), query.value(1).toByteArray()});
    return entries;
}

void LocalStore::pop(qint64 sequence) {
    run(m_connection, QStringLiteral("DELETE FROM outbox WHERE seq = ?"), {sequence});
}

int LocalStore::outbox_count() const {
    QSqlQuery query = run(m_connection, QStringLiteral("SELECT count(*) FROM outbox"));
    return query.next() ? query.value(0).toInt() : 0;
}

void LocalStore::settle_id(qint64 provisional, qint64 stored) {
    // A repeated provisional id replaces the earlier mapping, so the latest stored id wins.
    run(m_connection,
        QStringLiteral("INSERT OR REPLACE INTO stored_ids (provisional, stored) VALUES (?, ?)"),
        {provisional, stored});
}

QHash<qint64, qint64> LocalStore::stored_ids() const {
    QSqlQuery query =
        run(m_connection, QStringLiteral("SELECT provisional, stored FROM stored_ids"));
    QHash<qint64, qint64> ids;
    while (query.next())
        ids.insert(query.value(0).toLongLong(), query.value(1).toLongLong());
    return ids;
}
