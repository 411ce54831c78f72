#pragma once

#include <libpq-fe.h>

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
// fixed pool of connections shared by the request threads.
namespace pg {

struct Error : std::runtime_error {
    Error(std::string sqlstate, const std::string& message, std::string details = {},
          std::string hint = {})
        : std::runtime_error(message), sqlstate(std::move(sqlstate)), details(std::move(details)),
          hint(std::move(hint)) {}
    std::string sqlstate;
    std::string details;
    std::string hint;
};

using Param = std::optional<std::string>;

class Result {
public:
    explicit Result(PGresult* result) : m_result(result, &PQclear) {}
    int rows() const { return PQntuples(m_result.get()); }
    bool is_null(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }
    std::string text(int row, int column) const { return std::string(view(row, column)); }
    std::string_view view(int row, int column) const {
        return {PQgetvalue(m_result.get(), row, column),
                std::size_t(PQgetlength(m_result.get(), row, column))};
    }

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> m_result;
};

// Runs one statement with text parameters; throws Error on failure.
Result exec(PGconn* connection, const std::string& sql, const std::vector<Param>& params = {});

class Pool {
public:
    Pool(std::string conninfo, int size);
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

    private:
        Pool* m_pool;
        PGconn* m_connection;
    };

    Lease acquire();

private:
    void release(PGconn* connection);
    PGconn* connect() const;

    std::string m_conninfo;
    std::mutex m_mutex;
    std::condition_variable m_available;
    std::vector<PGconn*> m_idle;
    std::vector<PGconn*> m_all;
};

// One transaction on a leased connection: rolled back unless committed.
class Transaction {
public:
    Transaction(PGconn* connection, bool read_only);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    PGconn* m_connection;
    bool m_open = true;
};

} // namespace pg
