#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// The backend client: the table API under /rest/v1 and the auth service under /auth/v1.
// Every call blocks until answered (connect time-out 5 s; a transfer stalled for 10 s is
// given up) and may be made from any thread except the one forbidden below. A read that meets
// a refused or broken connection or a 502/503/504 is sent again, twice at most, after 0.2 and
// 0.4 s. Non-2xx answers raise BackendError with the service's message; transport
// failures raise NetworkError. Neither the key nor a token ever appears in a log line or an
// error text.
namespace client {

// Renew the access token when fewer than this many seconds of its life remain.
inline constexpr qint64 RENEWAL_MARGIN_SECONDS = 60;

struct Session {
    QString access_token;
    QString refresh_token;
    qint64 expires_at = 0; // seconds since the epoch
    nlohmann::json user = nlohmann::json::object();
};

struct AuthResponse {
    std::optional<nlohmann::json> user;
    std::optional<Session> session; // absent while e-mail confirmation is pending
};

// Called after every renewal of the tokens with the new session, and with nothing when the
// service refused the refresh token (the session is then dropped). Calls are made while the
// session is locked, so they arrive in renewal order; a listener must not call the client.
using SessionListener = std::function<void(const std::optional<Session>&)>;

// The listener belongs to the process, not to one client instance.
void set_session_listener(SessionListener listener);

class Client;

// One table request, built like the official clients build it:
// client.table("topics").select("*").eq("user_id", uid).order("id").execute()
class QueryBuilder {
public:
    QueryBuilder(Client* client, const QString& table);

    QueryBuilder& select(const QString& columns = QStringLiteral("*"));
    // One object, or an array of objects inserted in one request (all or none of them); an
    // array names the union of its rows' keys in the `columns` parameter, so a key that a row
    // leaves out takes the column's default.
    QueryBuilder& insert(const nlohmann::json& row);
    QueryBuilder& update(const nlohmann::json& values);
    // Empty `on_conflict` means the primary key.
    QueryBuilder& upsert(const nlohmann::json& row, const QString& on_conflict = {});
    QueryBuilder& delete_();

    QueryBuilder& eq(const QString& column, const QString& value);
    QueryBuilder& eq(const QString& column, qint64 value);
    // An empty list matches nothing.
    QueryBuilder& in_(const QString& column, const QStringList& values);
    QueryBuilder& in_(const QString& column, const QList<qint64>& values);
    QueryBuilder& gt(const QString& column, const QString& value);
    QueryBuilder& lt(const QString& column, const QString& value);
    QueryBuilder& order(const QString& column, bool ascending = true);
    QueryBuilder& limit(int count);
    // No row gives null, one row gives that row, more rows raise BackendError.
    QueryBuilder& maybe_single();

    QByteArray method() const { return m_method; }
    QByteArray url() const;
    QByteArray body() const { return m_body; }

    // The rows as a JSON array, or with maybe_single() one object or null.
    nlohmann::json execute() const;

private:
    Client* m_client;
    QString m_table;
    QByteArray m_method = "GET";
    QString m_select;
    QList<QByteArray> m_filters;
    QList<QByteArray> m_orders;
    std::optional<int> m_limit;
    QByteArray m_body;
    QString m_on_conflict;
    QStringList m_columns;
    QByteArray m_prefer;
    bool m_single = false;
};

class Client {
public:
    // Raises ConfigError "SUPABASE_URL not set" / "SUPABASE_KEY not set" for empty values.
    Client(const QString& url, const QString& key);
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    QueryBuilder table(const QString& name);

    // `data` is the user metadata, e.g. {"name": …}.
    AuthResponse sign_up(const QString& email, const QString& password,
                         const nlohmann::json& data = nlohmann::json::object());
    AuthResponse sign_in_with_password(const QString& email, const QString& password);
    // Ends the session here at once, then asks the service to revoke it; a failure of that
    // call is raised after the local session is already gone.
    void sign_out();
    // The user of the current session, asked from the service; nothing when signed out.
    std::optional<nlohmann::json> get_user();
    // The current session, renewed first when it is about to expire; nothing when signed out.
    std::optional<Session> get_session();
    // Adopts the tokens: an access token about to expire is renewed with the refresh token,
    // otherwise it is checked with the service. Rejected tokens raise and leave no session.
    Session set_session(const QString& access_token, const QString& refresh_token);
    // Takes over another client's session as it stands, without asking the service.
    void adopt_session_of(Client& other);

    QString base_url() const { return m_url; }
    QString key() const { return QString::fromUtf8(m_key); }

    // Counters for measurements and tests.
    qint64 request_count() const { return m_requests.load(); }
    qint64 renewal_count() const { return m_renewals.load(); }

    // Performs one request and returns the parsed answer (null for an empty body).
    nlohmann::json request(const QByteArray& method, const QByteArray& path_and_query,
                           const QList<QByteArray>& headers = {}, const QByteArray& body = {});

private:
    struct Reply {
        long status = 0;
        QByteArray body;
    };
    struct Attempt {
        int result = 0; // the transfer's CURLcode
        QString reason; // why there was no answer
        Reply reply;
    };

    Attempt attempt(const QByteArray& method, const QByteArray& url, const QByteArray& bearer,
                    const QList<QByteArray>& headers, const QByteArray& body);
    static bool is_passing_fault(const Attempt& outcome);

    Reply perform(const QByteArray& method, const QByteArray& path_and_query,
                  const QByteArray& bearer, const QList<QByteArray>& headers,
                  const QByteArray& body);
    nlohmann::json auth_call(const QByteArray& method, const QByteArray& path,
                             const QByteArray& bearer, const QByteArray& body = {});
    Session refresh_with(const QString& refresh_token);
    void renew_locked();
    std::optional<QByteArray> session_token();
    QByteArray bearer();

    QString m_url;
    QByteArray m_key;
    std::mutex m_mutex; // guards m_session, held across a renewal
    std::optional<Session> m_session;
    std::atomic<qint64> m_requests{0};
    std::atomic<qint64> m_renewals{0};
};

// The process's client, created on first use from SUPABASE_URL and SUPABASE_KEY. A failed
// creation (ConfigError) is not remembered: the next call tries again.
Client& get_client();

// Test seams: drop the process's client (and its session) so that the next get_client()
// starts afresh, optionally from the given address and key instead of the configuration.
// Nothing else may hold a reference to the old client.
void reset_for_tests();
void override_settings_for_tests(const QString& url, const QString& key);
// Points the process's client at another address while keeping its key and session, e.g. at
// a closed port to act out an unreachable backend.
void redirect_for_tests(const QString& url);

// The calling thread may make no request from now on: one that does ends the process with a
// message naming it. Test builds arm it on the UI thread, which must never wait on the network.
void forbid_requests_on_this_thread();
void allow_requests_on_every_thread();

// While it lives, its thread may make requests even where they are forbidden: what a test
// prepares and checks directly, not what the program does.
class DirectRequests {
public:
    DirectRequests();
    ~DirectRequests();
    DirectRequests(const DirectRequests&) = delete;
    DirectRequests& operator=(const DirectRequests&) = delete;
};

} // namespace client
