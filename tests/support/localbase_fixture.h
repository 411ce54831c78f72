#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;
struct pg_conn;

struct LocalbaseOptions {
    bool confirm_email = false;       // sign-up needs the admin confirm call before sign-in
    int access_token_lifetime = 3600; // seconds
    int statement_timeout = 0;        // seconds; 0 keeps the server's own
    int database_deadline = 0;        // seconds; 0 keeps the server's own
    // A PostgreSQL cluster of this fixture's own, which the test may restart or pause; it is
    // stopped and removed with the fixture.
    bool private_cluster = false;
};

// Starts a private localbase server on a free 127.0.0.1 port against a fresh database of its
// own, copied from a template that has the auth shim and the migration applied. PostgreSQL is
// started on first use (one cluster per build folder, shared by the tests of a run; as the
// `postgres` user when running as root) and stopped by the CTest cleanup `localbase_pg_stop`.
// The server is stopped and the database dropped when the fixture is destroyed, so tests never
// share state and can run in parallel.
class LocalbaseFixture {
public:
    explicit LocalbaseFixture(const LocalbaseOptions& options = {});
    ~LocalbaseFixture();
    LocalbaseFixture(const LocalbaseFixture&) = delete;
    LocalbaseFixture& operator=(const LocalbaseFixture&) = delete;

    bool ok() const; // false when the server could not be started; error() says why
    QString error() const;
    QString url() const;             // "http://127.0.0.1:<port>"
    QString anon_key() const;        // the client key (SUPABASE_KEY)
    QString service_key() const;     // service-role key, for the admin confirm call
    void export_environment() const; // qputenv SUPABASE_URL / SUPABASE_KEY for this process
    // Runs SQL as the database owner (bypassing row security) and returns the rows as JSON
    // (array of objects; booleans, numbers and json columns typed, everything else as
    // PostgreSQL's text, timestamps in UTC); for test set-up and checks only. Parameters are
    // $1, $2, … Throws std::runtime_error ("<SQLSTATE>: <message>") when the statement fails.
    nlohmann::json sql(const QString& statement, const QStringList& params = {}) const;

    // The process id of the running server, 0 when none runs.
    qint64 server_pid() const;

    // The libpq connection string of this fixture's database.
    QString conninfo() const;
    // Stops the server (as a crash would) and starts it again on the same port and database.
    bool restart();

    // Fault injection, private cluster only. Restarts PostgreSQL (a fast shutdown: open
    // connections are ended); stops every process of the cluster with SIGSTOP, or lets them
    // run again with SIGCONT.
    bool restart_database();
    bool pause_database(bool paused);

private:
    bool start_server();

    LocalbaseOptions m_options;
    QString m_error;
    QString m_url;
    QString m_anon_key;
    QString m_service_key;
    QString m_cluster_dir;
    QString m_cluster_conninfo;
    QString m_database;
    int m_port = 0;
    std::unique_ptr<QTemporaryDir> m_data_dir;
    std::unique_ptr<QProcess> m_process;
    mutable pg_conn* m_connection = nullptr;
};
