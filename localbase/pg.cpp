#include "pg.h"

#include <utility>

namespace pg {

namespace {

std::string field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value ? value : "";
}

} // namespace

Result exec(PGconn* connection, const std::string& sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    PGresult* raw = PQexecParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    if (!raw)
        throw Error("08006", PQerrorMessage(connection));
    Result result(raw);
    const auto status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string sqlstate = field(raw, PG_DIAG_SQLSTATE);
        std::string message = field(raw, PG_DIAG_MESSAGE_PRIMARY);
        if (message.empty())
            message = PQerrorMessage(connection);
        throw Error(sqlstate.empty() ? "08006" : sqlstate, message,
                    field(raw, PG_DIAG_MESSAGE_DETAIL), field(raw, PG_DIAG_MESSAGE_HINT));
    }
    return result;
}

Pool::Pool(std::string conninfo, int size) : m_conninfo(std::move(conninfo)) {
    for (int i = 0; i < size; ++i) {
        PGconn* connection = connect();
        m_all.push_back(connection);
        m_idle.push_back(connection);
    }
}

Pool::~Pool() {
    for (PGconn* connection : m_all)
        PQfinish(connection);
}

PGconn* Pool::connect() const {
    PGconn* connection = PQconnectdb(m_conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        std::string message = PQerrorMessage(connection);
        PQfinish(connection);
        throw Error("08006", "cannot connect to the database: " + message);
    }
    // Timestamps leave the server as ISO 8601 in UTC ("…T14:07:00.123456+00:00" in JSON).
    PGresult* result = PQexec(connection, "set timezone = 'UTC'; set datestyle = 'ISO, YMD'; "
                                          "set statement_timeout = '30s'");
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok) {
        PQfinish(connection);
        throw Error("08006", "cannot configure the database session");
    }
    return connection;
}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_idle.empty(); });
    PGconn* connection = m_idle.back();
    m_idle.pop_back();
    lock.unlock();
    if (PQstatus(connection) != CONNECTION_OK) {
        PQreset(connection);
        PGresult* result = PQexec(connection, "set timezone = 'UTC'; set datestyle = 'ISO, YMD'");
        PQclear(result);
    }
    return Lease(*this, connection);
}

void Pool::release(PGconn* connection) {
    // A connection left inside a transaction (a failed rollback) is reset before reuse.
    if (PQtransactionStatus(connection) != PQTRANS_IDLE)
        PQreset(connection);
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    m_available.notify_one();
}

Transaction::Transaction(PGconn* connection, bool read_only) : m_connection(connection) {
    exec(m_connection, read_only ? "begin read only" : "begin");
}

Transaction::~Transaction() {
    if (m_open)
        PQclear(PQexec(m_connection, "rollback"));
}

void Transaction::commit() {
    m_open = false;
    exec(m_connection, "commit");
}

} // namespace pg
