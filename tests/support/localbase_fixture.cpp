/*
 * Gives a test its own database and its own localbase process, with SQL access beside them. The
 * constructor has the pgcluster script make the database, then start_server() launches the server
 * against it and reads its address and keys back. A failure on the way is kept in m_error, which
 * makes ok() false, instead of being thrown. sql() goes past the server, over a libpq connection
 * opened at first use. The destructor ends that connection and the server before the database is
 * dropped.
 */
#include "support/localbase_fixture.h"

#include "source_dir.h"

#include <libpq-fe.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QDir>

#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

QString setting(const char* variable, const char* built_in) {
    // A variable that is set but empty counts as unset.
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(built_in) : value;
}

QString shared_cluster_dir() {
    return setting("QUILLMARK_TEST_PG_DIR", QUILLMARK_TEST_PG_DIR);
}
QString localbase_exe() {
    return setting("QUILLMARK_LOCALBASE_EXE", QUILLMARK_LOCALBASE_EXE);
}
QString pgcluster_script() {
    return QString::fromUtf8(QUILLMARK_SOURCE_DIR) + "/localbase/pgcluster";
}

// Runs pgcluster; its last output line is a connection string.
QString run_pgcluster(const QStringList& arguments, QString& error) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PGCLUSTER_FAST", "1");
    process.setProcessEnvironment(environment);
    process.start(pgcluster_script(), arguments);
    // The wait also fails when the script could not be started at all. On a failure `error` is set
    // and the result is empty; a script that succeeds but prints nothing also gives an empty
    // result, with `error` untouched, so callers that need the string check both.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = "pgcluster " + arguments.join(' ') +
                " failed: " + QString::fromUtf8(process.readAllStandardError()).trimmed();
        process.kill();
        return {};
    }
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}

nlohmann::json cell(const PGresult* result, int row, int column) {
    // Null has to be asked for first: PQgetvalue gives an empty string for it, on which the number
    // conversions below would throw.
    if (PQgetisnull(result, row, column))
        return nullptr;
    const std::string text = PQgetvalue(result, row, column);
    // The cases are PostgreSQL's fixed type ids. Numeric goes through a double, so digits beyond a
    // double's precision are lost; a test that needs them can cast the column to text.
    switch (PQftype(result, column)) {
    case 16: // bool
        return text == "t";
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return std::stoll(text);
    case 700:  // float4
    case 701:  // float8
    case 1700: // numeric
        return std::stod(text);
    case 114:  // json
    case 3802: // jsonb
        return nlohmann::json::parse(text);
    default:
        return text;
    }
}

} // namespace

LocalbaseFixture::LocalbaseFixture(const LocalbaseOptions& options) : m_options(options) {
    static std::atomic<int> counter{0};
    // Process id, counter and random number keep parallel tests and later runs apart, as in
    // qm_test_4711_0_52093. The name has only lower-case letters, digits and underscores, so it
    // can stand unquoted in the destructor's SQL.
    m_database = QString("qm_test_%1_%2_%3")
                     .arg(QCoreApplication::applicationPid())
                     .arg(counter++)
                     .arg(QRandomGenerator::global()->generate() % 1000000);
    // A private cluster's folder carries the database name, so removing it in the destructor
    // cannot touch the shared cluster.
    m_cluster_dir = options.private_cluster
                        ? QString("%1-private-%2").arg(shared_cluster_dir(), m_database)
                        : shared_cluster_dir();
    m_cluster_conninfo = run_pgcluster({"newdb", m_cluster_dir, m_database}, m_error);
    if (m_cluster_conninfo.isEmpty()) {
        if (m_error.isEmpty())
            m_error = "pgcluster printed no connection string";
        // An empty name tells the destructor that there is no database to drop.
        m_database.clear();
        return;
    }
    m_data_dir = std::make_unique<QTemporaryDir>();
    if (!m_data_dir->isValid()) {
        m_error = "cannot create a temporary folder";
        return;
    }
    start_server();
}

LocalbaseFixture::~LocalbaseFixture() {
    if (m_connection)
        PQfinish(m_connection);
    if (m_process) {
        // The server gets five seconds to end by itself before it is killed. The last wait
        // collects the killed process and returns at once if it had already ended.
        m_process->terminate();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
    }
    if (m_options.private_cluster) {
        // Processes held by SIGSTOP cannot act on a shutdown request, so a cluster that a test
        // left paused is resumed first. Resuming one that runs changes nothing.
        pause_database(false);
        QString ignored;
        run_pgcluster({"stop", m_cluster_dir}, ignored);
        for (const QString& path : {m_cluster_dir + ".lock", m_cluster_dir + ".initdb.log"})
            QFile::remove(path);
        QProcess::execute("rm", {"-rf", "--", m_cluster_dir});
    } else if (!m_database.isEmpty()) {
        // PostgreSQL does not drop the database a session is connected to, so this uses the same
        // connection string with the name exchanged: dbname=qm_test_4711_0_52093 becomes
        // dbname=postgres. Sessions still open on the test database are ended by `with (force)`.
        const QString admin =
            QString(m_cluster_conninfo).replace("dbname=" + m_database, "dbname=postgres");
        PGconn* connection = PQconnectdb(admin.toUtf8().constData());
        if (PQstatus(connection) == CONNECTION_OK)
            PQclear(PQexec(
                connection,
                ("drop database if exists " + m_database.toStdString() + " with (force)").c_str()));
        PQfinish(connection);
    }
}

// Serves both the first start and restart(). m_port is 0 the first time, which leaves the choice
// of port to the server; the port read back below is kept, so a later start asks for the same one
// and the URL stays valid. The data folder is kept across starts too.
bool LocalbaseFixture::start_server() {
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes takes its server along: a server left running would hold CTest's
    // output pipe, and the crash would be reported as a time-out.
    m_process->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    QStringList arguments = {"--port",
                             QString::number(m_port),
                             "--db",
                             m_cluster_conninfo,
                             "--data-dir",
                             m_data_dir->path(),
                             "--access-token-lifetime",
                             QString::number(m_options.access_token_lifetime),
                             "--bcrypt-cost",
                             "4",
                             "--pool-size",
                             "4",
                             "--threads",
                             "24"};
    if (m_options.confirm_email)
        arguments << "--confirm-email";
    if (m_options.statement_timeout > 0)
        arguments << "--statement-timeout" << QString::number(m_options.statement_timeout);
    if (m_options.database_deadline > 0)
        arguments << "--db-deadline" << QString::number(m_options.database_deadline);
    m_process->start(localbase_exe(), arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = "cannot start " + localbase_exe() + ": " + m_process->errorString();
        m_process.reset();
        return false;
    }
    QByteArray output;
    // The 30 seconds cover the whole start, not each read. Output may arrive in pieces, so it is
    // collected until the "client key" text is in it.
    const QDeadlineTimer deadline(30000);
    while (!output.contains("client key") && !deadline.hasExpired()) {
        // A failed wait has two meanings: with the process still running the time is up and the
        // loop condition ends the loop; with the process gone no more output will come.
        if (!m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
            m_process->state() != QProcess::Running)
            break;
        output += m_process->readAllStandardOutput();
    }
    const qsizetype at = output.indexOf("serving http://");
    if (at < 0 || !output.contains("client key")) {
        m_error = "localbase did not start";
        // Without a process object ok() is false and server_pid() is 0.
        m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
        return false;
    }
    const qsizetype end = output.indexOf('\n', at);
    m_url = QString::fromUtf8(output.mid(at + 8, end - at - 8)).trimmed();
    m_port = m_url.section(':', -1).toInt();
    QFile keys(m_data_dir->filePath("keys.json"));
    if (!keys.open(QIODevice::ReadOnly)) {
        m_error = "localbase wrote no keys.json";
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(keys.readAll()).object();
    m_anon_key = object.value("anon_key").toString();
    m_service_key = object.value("service_key").toString();
    // A start that works clears the error of an earlier failed one, so that ok() can be true
    // again.
    m_error.clear();
    return true;
}

bool LocalbaseFixture::restart() {
    if (m_process) {
        // kill() gives the server no chance to tidy up. Waiting for its end matters, because the
        // new server needs the port that the old one holds.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    return start_server();
}

bool LocalbaseFixture::restart_database() {
    if (!m_options.private_cluster)
        return false;
    QString error;
    // Only the error counts for "stop", whose output may be empty, while "start" has to print a
    // connection string. That string is not stored: m_cluster_conninfo stays in use.
    run_pgcluster({"stop", m_cluster_dir}, error);
    return error.isEmpty() && !run_pgcluster({"start", m_cluster_dir}, error).isEmpty();
}

bool LocalbaseFixture::pause_database(bool paused) {
    if (!m_options.private_cluster)
        return false;
    QFile pid_file(m_cluster_dir + "/data/postmaster.pid");
    if (!pid_file.open(QIODevice::ReadOnly))
        return false;
    // The first line of postmaster.pid is the process id of the postmaster, the parent of the
    // cluster's other processes.
    const pid_t postmaster = QString::fromUtf8(pid_file.readLine()).trimmed().toInt();
    if (postmaster <= 0)
        return false;
    // The postmaster first when stopping (so it starts no new process), last when resuming.
    std::vector<pid_t> processes = {postmaster};
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile stat("/proc/" + entry + "/stat");
        // Entries of /proc that are not process ids turn into 0 and are skipped, as are processes
        // that ended since the listing.
        if (entry.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so count from its end.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == postmaster)
            processes.push_back(entry.toInt());
    }
    if (!paused)
        std::reverse(processes.begin(), processes.end());
    for (const pid_t process : processes)
        ::kill(process, paused ? SIGSTOP : SIGCONT);
    return true;
}

bool LocalbaseFixture::ok() const {
    return m_process && m_process->state() == QProcess::Running && m_error.isEmpty();
}

QString LocalbaseFixture::error() const {
    return m_error;
}
QString LocalbaseFixture::url() const {
    return m_url;
}
QString LocalbaseFixture::anon_key() const {
    return m_anon_key;
}
QString LocalbaseFixture::service_key() const {
    return m_service_key;
}
qint64 LocalbaseFixture::server_pid() const {
    return m_process ? m_process->processId() : 0;
}

QString LocalbaseFixture::conninfo() const {
    return m_cluster_conninfo;
}

void LocalbaseFixture::export_environment() const {
    qputenv("SUPABASE_URL", m_url.toUtf8());
    qputenv("SUPABASE_KEY", m_anon_key.toUtf8());
}

nlohmann::json LocalbaseFixture::sql(const QString& statement, const QStringList& params) const {
    // `storage` owns the bytes that `values` points to and must outlive the PQexecParams call. A
    // null QString is sent as an empty text, not as an SQL null.
    std::vector<QByteArray> storage;
    std::vector<const char*> values;
    for (const QString& param : params)
        storage.push_back(param.toUtf8());
    for (const QByteArray& value : storage)
        values.push_back(value.constData());
    PGresult* result = nullptr;
    // A connection ended by a database restart is made again, once, outside a transaction.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A lost connection often shows only when a statement fails on it, so the first round may
        // find it out and the second one replaces it here.
        if (m_connection && PQstatus(m_connection) != CONNECTION_OK) {
            PQfinish(m_connection);
            m_connection = nullptr;
        }
        if (!m_connection) {
            m_connection = PQconnectdb(m_cluster_conninfo.toUtf8().constData());
            if (PQstatus(m_connection) != CONNECTION_OK) {
                const std::string message = PQerrorMessage(m_connection);
                PQfinish(m_connection);
                m_connection = nullptr;
                throw std::runtime_error("cannot connect: " + message);
            }
            // This holds for one session only, so each new connection needs it again.
            PQclear(PQexec(m_connection, "set timezone = 'UTC'"));
        }
        // This must be read before the statement runs, since a lost connection no longer tells. A
        // transaction is lost with its connection, and repeating just this statement on a new one
        // would run it without those before it.
        const bool in_transaction = PQtransactionStatus(m_connection) != PQTRANS_IDLE;
        PQclear(result);
        // No parameter types are given, so the server infers them. The final 0 asks for results as
        // text, which cell() depends on.
        result = PQexecParams(m_connection, statement.toUtf8().constData(),
                              static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0);
        if (in_transaction || PQstatus(m_connection) == CONNECTION_OK)
            break;
    }
    const auto status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // Errors that libpq raises itself, such as a lost connection, carry no SQLSTATE. The field
        // points into the result, so the message is built before PQclear.
        const char* sqlstate = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        const std::string message =
            std::string(sqlstate ? sqlstate : "?????") + ": " + PQresultErrorMessage(result);
        PQclear(result);
        throw std::runtime_error(message);
    }
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < PQntuples(result); ++row) {
        nlohmann::json object = nlohmann::json::object();
        // Columns are keyed by name, so of two with the same name only the later survives; give
        // them aliases. A statement that returns no rows gives an empty array.
        for (int column = 0; column < PQnfields(result); ++column)
            object[PQfname(result, column)] = cell(result, row, column);
        rows.push_back(std::move(object));
    }
    PQclear(result);
    return rows;
}
