/*
 * Runs SQL over non-blocking libpq connections that a fixed-size pool hands out, each statement
 * waiting no longer than a time limit. A Lease takes a connection off the idle list and puts it
 * back when destroyed; a Transaction brackets work on that leased connection, and exec sends each
 * statement, polls the socket and turns failures into Error. The two limits are shared by all
 * threads, and the pool writes the statement time-out into its session options when built, so
 * set_limits has to come first.
 */
#include "pg.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace pg {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_deadline_ms{5000};
std::atomic<int> g_statement_timeout_seconds{30};

Clock::duration deadline() {
    return std::chrono::milliseconds(g_deadline_ms.load());
}

// PQresultErrorField gives null for a field the server did not send, and a std::string cannot be
// built from null.
std::string field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    return value ? value : "";
}

// Waits for the connection's socket to be ready for `events`; its poll events, or 0 once
// `until` has passed.
short wait_ready(PGconn* connection, short events, Clock::time_point until) {
    while (true) {
        // Worked out again on each pass, so signals that interrupt poll do not stretch the wait.
        // Less than a whole millisecond left counts as passed, and poll never gets a negative
        // time-out, which would mean waiting forever.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd entry{PQsocket(connection), events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0)
            return entry.revents;
        if (ready < 0 && errno != EINTR)
            return events; // let libpq try and report the failure
    }
}

[[noreturn]] void give_up(PGconn* connection) {
    // Whatever the server says later on this connection is of no use: cut it, so libpq marks
    // it broken and the pool connects afresh before its next use.
    ::shutdown(PQsocket(connection), SHUT_RDWR);
    // The shutdown alone does not change PQstatus; this read lets libpq notice that the socket is
    // closed.
    PQconsumeInput(connection);
    Error error("08006", "the database did not answer in time");
    error.timed_out = true;
    throw error;
}

} // namespace

// Class 53 is a shortage of resources, but 53400 is a configured limit, so 53300 gives true and
// 53400 false. 57014 is a cancelled query, which is how the statement time-out arrives.
bool unavailable(const std::string& sqlstate) {
    const std::string klass = sqlstate.substr(0, 2);
    return klass == "08" || (klass == "53" && sqlstate != "53400") || sqlstate == "57014" ||
           sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03" ||
           sqlstate == "PGRST003";
}

void set_limits(const Limits& limits) {
    g_deadline_ms = limits.deadline.count();
    g_statement_timeout_seconds = limits.statement_timeout_seconds;
}

Result exec(PGconn* connection, const std::string& sql, const std::vector<Param>& params,
            Wait wait) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    auto limit = deadline();
    // The client outwaits the server: with the defaults it allows 30 + 5 = 35 seconds, so the
    // server's own cancellation at 30 normally arrives first and the connection stays usable.
    if (wait == Wait::statement)
        limit += std::chrono::seconds(g_statement_timeout_seconds.load());
    const auto until = Clock::now() + limit;
    if (!PQsendQueryParams(connection, sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0))
        throw Error("08006", PQerrorMessage(connection));
    // Connections are non-blocking: a large parameter to a server that has stopped reading is
    // sent within the same deadline as the answer is awaited.
    while (true) {
        const int unsent = PQflush(connection);
        if (unsent == 0)
            break;
        if (unsent < 0)
            throw Error("08006", PQerrorMessage(connection));
        // Waiting to write alone could deadlock with a server that is itself blocked until its
        // output is read.
        const short ready = wait_ready(connection, POLLIN | POLLOUT, until);
        if (ready == 0)
            give_up(connection);
        // The server may answer (with an error, say) before it has read everything.
        if ((ready & POLLIN) && !PQconsumeInput(connection))
            throw Error("08006", PQerrorMessage(connection));
    }
    // libpq accepts no new command until PQgetResult has returned null, so the loop drains every
    // result and keeps the last; reset clears the one before.
    std::unique_ptr<PGresult, decltype(&PQclear)> last(nullptr, &PQclear);
    while (true) {
        // PQgetResult would block without a time limit while the answer is incomplete, so input is
        // gathered under the deadline first.
        while (PQisBusy(connection)) {
            if (wait_ready(connection, POLLIN, until) == 0)
                give_up(connection);
            if (!PQconsumeInput(connection))
                throw Error("08006", PQerrorMessage(connection));
        }
        PGresult* raw = PQgetResult(connection);
        if (!raw)
            break;
        last.reset(raw);
    }
    if (!last)
        throw Error("08006", PQerrorMessage(connection));
    PGresult* raw = last.get();
    // Ownership moves before the status check, so a failed result is cleared during unwinding,
    // after its fields have been copied.
    Result result(last.release());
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

Pool::Pool(const std::string& conninfo, int size) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
        const std::string message = error ? error : "";
        PQfreemem(error);
        throw Error("08006", "cannot read the connection string: " + message);
    }
    std::vector<std::pair<std::string, std::string>> settings;
    // Timestamps leave the server as ISO 8601 in UTC ("…T14:07:00.123456+00:00" in JSON).
    std::string session = "-c timezone=UTC -c datestyle=ISO,YMD -c statement_timeout=" +
                          std::to_string(g_statement_timeout_seconds.load()) + "s";
    bool has_connect_timeout = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const std::string keyword = option->keyword;
        // The caller's options go first because a later -c overrides an earlier one: the session
        // settings here win over the same setting in the connection string.
        if (keyword == "options")
            session = std::string(option->val) + " " + session;
        else
            settings.emplace_back(keyword, option->val);
        has_connect_timeout = has_connect_timeout || keyword == "connect_timeout";
    }
    PQconninfoFree(options);
    settings.emplace_back("options", session);
    // Rounds up: 5000 ms gives 5, 2100 ms gives 3, and 100 ms gives 1, raised to 2.
    if (!has_connect_timeout) // libpq takes whole seconds, at least 2
        settings.emplace_back("connect_timeout",
                              std::to_string(std::max(2LL, (g_deadline_ms.load() + 999) / 1000)));
    // The key and value arrays point into these strings, so the vector must not reallocate while
    // it is filled.
    m_storage.reserve(settings.size() * 2);
    for (auto& [keyword, value] : settings) {
        m_keywords.push_back(m_storage.emplace_back(std::move(keyword)).c_str());
        m_values.push_back(m_storage.emplace_back(std::move(value)).c_str());
    }
    m_keywords.push_back(nullptr);
    m_values.push_back(nullptr);

    for (int i = 0; i < size; ++i) {
        PGconn* connection = PQconnectdbParams(m_keywords.data(), m_values.data(), 0);
        // Recorded before the check, so a failed connection is finished with the others; the
        // destructor does not run when the constructor throws.
        m_all.push_back(connection);
        if (PQstatus(connection) != CONNECTION_OK || PQsetnonblocking(connection, 1) != 0) {
            const std::string message = PQerrorMessage(connection);
            for (PGconn* made : m_all)
                PQfinish(made);
            m_all.clear();
            throw Error("08006", "cannot connect to the database: " + message);
        }
        m_idle.push_back(connection);
    }
}

Pool::~Pool() {
    for (PGconn* connection : m_all)
        PQfinish(connection);
}

// PQreset keeps the same PGconn, so pointers in the pool and in leases stay valid, but the new
// session starts out blocking.
void Pool::reconnect(PGconn* connection) {
    PQreset(connection);
    if (PQstatus(connection) != CONNECTION_OK || PQsetnonblocking(connection, 1) != 0)
        throw Error("08006",
                    std::string("cannot connect to the database: ") + PQerrorMessage(connection));
}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(m_mutex);
    if (!m_available.wait_for(lock, deadline(), [this] { return !m_idle.empty(); }))
        throw Error("PGRST003", "Timed out acquiring connection from connection pool.");
    PGconn* connection = m_idle.back();
    m_idle.pop_back();
    // Reconnecting can take seconds, so it happens outside the lock. The lease exists by then, and
    // returns the connection if reconnecting throws.
    lock.unlock();
    Lease lease(*this, connection);
    // Lost, or left inside a transaction by a failed rollback.
    if (PQstatus(connection) != CONNECTION_OK || PQtransactionStatus(connection) != PQTRANS_IDLE)
        lease.reconnect();
    return lease;
}

void Pool::release(PGconn* connection) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(connection);
    }
    m_available.notify_one();
}

Transaction::Transaction(Pool::Lease& lease, bool read_only) : m_connection(lease.get()) {
    const char* begin = read_only ? "begin read only" : "begin";
    try {
        exec(m_connection, begin, {}, Wait::quick);
    } catch (const Error& error) {
        // A time-out is not retried, as that would double the wait, and an error on a live
        // connection is the server's real answer.
        if (error.timed_out || PQstatus(m_connection) == CONNECTION_OK)
            throw;
        lease.reconnect();
        exec(m_connection, begin, {}, Wait::quick);
    }
}

Transaction::~Transaction() {
    // On a lost connection there is nothing to send: the server rolls back when a session ends.
    if (!m_open || PQstatus(m_connection) != CONNECTION_OK)
        return;
    try {
        exec(m_connection, "rollback", {}, Wait::quick);
    } catch (const Error&) {
        // The pool connects afresh a connection it finds broken or inside a transaction.
    }
}

void Transaction::commit() {
    // Cleared first, so a failed commit is not followed by a rollback from the destructor.
    m_open = false;
    exec(m_connection, "commit", {}, Wait::quick);
}

} // namespace pg
