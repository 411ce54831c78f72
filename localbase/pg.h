#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small libpq layer: parameterised statements only, errors carrying the SQLSTATE, and a
// fixed pool of connections shared by the request threads. No wait on the database is
// unbounded: a server that stops answering costs a request a few seconds, not forever.
namespace pg {

struct Error : std::runtime_error {
    Error(std::string sqlstate, const std::string& message, std::string details = {},
          std::string hint = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)), details(std::move(details)),
          hint(std::move(hint)) {}
    std::string sqlstate;
    std::string details;
    std::string hint;
    bool timed_out = false; // the database did not answer in time; the connection was dropped
};

// Errors that say the database is out of reach or overloaded for now, not that the request
// is wrong: a pool or connection time-out, a lost connection, the statement time-out, a
// shutting-down server.
bool unavailable(const std::string& sqlstate);

struct Limits {
    std::chrono::milliseconds deadline{5000}; // to get a connection, to connect, for a quick answer
    int statement_timeout_seconds = 30;       // set on every session
};

// Set once at start, before the pool exists.
void set_limits(const Limits& limits);

using Param = std::optional<std::string>;

class Result {
public:
    explicit Result(PGresult* result) : m_result(result, &PQclear) {}
    int rows() const { return PQntuples(m_result.get()); }
    bool is_null(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }
    std::string text(int row, int column) const { return std::string(view(row, column)); }
    // The rows an insert, update or delete touched.
    long long affected() const {
        const char* count = PQcmdTuples(m_result.get());
        return *count ? std::stoll(count) : 0;
    }
    std::string_view view(int row, int column) const {
        return {PQgetvalue(m_result.get(), row, column),
                std::size_t(PQgetlength(m_result.get(), row, column))};
    }

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> m_result;
};

enum class Wait {
    statement, // the statement time-out and the deadline on top
    quick,     // the deadline: transaction control, which the server answers at once
};

// Runs one statement with text parameters; throws Error on failure. When no answer comes in
// time the connection is shut down, so nothing can be read from it later.
Result exec(PGconn* connection, const std::string& sql, const std::vector<Param>& params = {},
            Wait wait = Wait::statement);

class Pool {
public:
    // Every connection, reconnections included, gets the session settings through the
    // connection string itself, and is made non-blocking.
    Pool(const std::string& conninfo, int size);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    class Lease {
    public:
        Lease(Pool& pool, PGconn* connection) : m_pool(&pool), m_connection(connection) {}
        Lease(Lease&& other) noexcept
            : m_pool(other.m_pool), m_connection(std::exchange(other.m_connection, nullptr)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (m_connection)
                m_pool->release(m_connection);
        }
        PGconn* get() const { return m_connection; }
        // Connects afresh; throws Error when the database cannot be reached.
        void reconnect() { Pool::reconnect(m_connection); }

    private:
        Pool* m_pool;
        PGconn* m_connection;
    };

    // Waits up to the deadline for a free connection, connecting it again when it was lost.
    Lease acquire();

private:
    void release(PGconn* connection);
    static void reconnect(PGconn* connection);

    std::vector<const char*> m_keywords;
    std::vector<const char*> m_values;
    std::vector<std::string> m_storage;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<PGconn*> m_idle;
    std::vector<PGconn*> m_all;
};

// One transaction on a leased connection: rolled back unless committed. A connection found
// dead at `begin` (the database restarted while it sat idle) is connected again once, as
// nothing of the transaction has run yet.
class Transaction {
public:
    Transaction(Pool::Lease& lease, bool read_only);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    PGconn* m_connection;
    bool m_open = true;
};

} // namespace pg
