/*
 * Talks to the Supabase backend through libcurl. A QueryBuilder collects the parts of a table
 * query, and its execute() hands them to Client, which adds the key and the bearer token, sends
 * the request and gives back JSON or throws. Table and sign-in calls alike go through perform(),
 * where the thread is checked, reads are retried and failures are sorted. The session is guarded
 * by m_mutex and renewed under it shortly before it expires; the listener hears of renewals and
 * refused renewals. get_client() creates the one shared client on first use.
 */
#include "db/client.h"

#include "config.h"
#include "db/query_string.h"
#include "db/replies.h"
#include "errors.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <thread>

Q_LOGGING_CATEGORY(lc_client, "quillmark.client")

namespace client {
namespace {

constexpr long CONNECT_TIMEOUT_MS = 5'000;
// Together these two end a transfer that stays below 1 byte per second for 10 seconds.
constexpr long LOW_SPEED_BYTES_PER_SECOND = 1;
constexpr long LOW_SPEED_SECONDS = 10;
// Reads change nothing, so a read that met a passing fault is sent again, after a growing
// pause; a time-out is not tried again (the peer is gone, and trying again only waits more).
constexpr int READ_RETRIES = 2;
// Doubled for the second retry: 200 ms, then 400 ms.
constexpr std::chrono::milliseconds READ_RETRY_BACKOFF{200};
constexpr char AUTH_API_VERSION[] = "X-Supabase-Api-Version: 2024-01-01";

std::mutex g_listener_mutex;
SessionListener g_listener;

// Guards both the shared client and the test settings it is built from.
std::mutex g_instance_mutex;
std::unique_ptr<Client> g_instance;
std::optional<std::pair<QString, QString>> g_override;

// A default id belongs to no running thread, so nothing is forbidden until a thread is named.
std::atomic<std::thread::id> g_forbidden_thread{};
// Counted per thread: DirectRequests objects may nest, and one thread's object permits nothing on
// another.
thread_local int t_direct_requests = 0;

void check_thread_may_request(const QByteArray& method, const QByteArray& path) {
    // qFatal ends the program, so a blocking call on the forbidden thread shows at once instead of
    // as a frozen window.
    if (t_direct_requests == 0 && g_forbidden_thread.load() == std::this_thread::get_id())
        qFatal("backend request on the UI thread: %s %s", method.constData(), path.constData());
}

qint64 now_seconds() {
    return QDateTime::currentSecsSinceEpoch();
}

std::string to_std(const QString& text) {
    return text.toStdString();
}

// The listener is copied under the lock and called outside it, so it may itself replace the
// listener without a deadlock. renew_locked calls this with the client's m_mutex held: a slow
// listener holds up other threads that need the session.
void notify_listener(const std::optional<Session>& session) {
    SessionListener listener;
    {
        std::lock_guard lock(g_listener_mutex);
        listener = g_listener;
    }
    if (listener)
        listener(session);
}

// libcurl calls this once per piece of the body, hence the append, and takes a return value other
// than the size it gave as a failed write.
size_t collect_body(char* data, size_t size, size_t count, void* target) {
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// One easy handle per thread keeps connections alive between calls of that thread.
struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(handle); }
};

CURL* thread_handle() {
    thread_local EasyHandle easy;
    // Clears the options of the previous request but keeps the open connections.
    curl_easy_reset(easy.handle);
    return easy.handle;
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    // libcurl copies the line, so a temporary may be passed.
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

} // namespace

// CURLE_OK only says that an HTTP answer came, so its status is looked at as well: a 503 passes as
// temporary, a 500 does not.
bool Client::is_passing_fault(const Attempt& outcome) {
    switch (outcome.result) {
    case CURLE_OK:
        return outcome.reply.status == 502 || outcome.reply.status == 503 ||
               outcome.reply.status == 504;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    // CURLE_OPERATION_TIMEDOUT ends up here; both the connect limit and the low-speed limit
    // produce it.
    default:
        return false;
    }
}

void set_session_listener(SessionListener listener) {
    std::lock_guard lock(g_listener_mutex);
    g_listener = std::move(listener);
}

// QueryBuilder -----------------------------------------------------------------------------

QueryBuilder::QueryBuilder(Client* client, const QString& table)
    : m_client(client), m_table(table) {}

QueryBuilder& QueryBuilder::select(const QString& columns) {
    m_method = "GET";
    m_select = columns;
    return *this;
}

QueryBuilder& QueryBuilder::insert(const nlohmann::json& row) {
    m_method = "POST";
    m_body = QByteArray::fromStdString(row.dump());
    // Cleared so that a second insert on the same builder does not inherit the first one's
    // columns.
    m_columns.clear();
    // Rows of one array may have different keys. The union is sent as `columns` by url():
    // [{"a":1},{"a":2,"b":3}] gives a,b.
    if (row.is_array()) {
        for (const nlohmann::json& element : row) {
            if (!element.is_object())
                continue;
            for (auto it = element.begin(); it != element.end(); ++it) {
                const QString column = QString::fromStdString(it.key());
                if (!m_columns.contains(column))
                    m_columns.append(column);
            }
        }
    }
    // Makes PostgREST send the written rows back, which is what execute() returns.
    m_prefer = "return=representation";
    return *this;
}

// The filters alone decide which rows change; without one the request addresses the whole table.
QueryBuilder& QueryBuilder::update(const nlohmann::json& values) {
    m_method = "PATCH";
    m_body = QByteArray::fromStdString(values.dump());
    m_prefer = "return=representation";
    return *this;
}

QueryBuilder& QueryBuilder::upsert(const nlohmann::json& row, const QString& on_conflict) {
    m_method = "POST";
    m_body = QByteArray::fromStdString(row.dump());
    m_on_conflict = on_conflict;
    // With merge-duplicates a row that collides on the `on_conflict` columns is updated instead of
    // refused.
    m_prefer = "return=representation,resolution=merge-duplicates";
    return *this;
}

QueryBuilder& QueryBuilder::delete_() {
    m_method = "DELETE";
    // Drops a body set by an earlier call, so the DELETE goes out without one. As with update, the
    // filters choose the rows.
    m_body.clear();
    m_prefer = "return=representation";
    return *this;
}

// Filters add up, and a row has to meet them all: eq("id", 5) adds id=eq.5. Name and value are
// encoded so that their characters cannot be read as query syntax.
QueryBuilder& QueryBuilder::eq(const QString& column, const QString& value) {
    m_filters << query_string::percent_encode(column) + "=eq." +
                     query_string::percent_encode(value);
    return *this;
}

QueryBuilder& QueryBuilder::eq(const QString& column, qint64 value) {
    return eq(column, QString::number(value));
}

QueryBuilder& QueryBuilder::in_(const QString& column, const QStringList& values) {
    m_filters << query_string::percent_encode(column) + '=' + query_string::in_list(values);
    return *this;
}

QueryBuilder& QueryBuilder::in_(const QString& column, const QList<qint64>& values) {
    QStringList texts;
    texts.reserve(values.size());
    for (const qint64 value : values)
        texts << QString::number(value);
    return in_(column, texts);
}

QueryBuilder& QueryBuilder::gt(const QString& column, const QString& value) {
    m_filters << query_string::percent_encode(column) + "=gt." +
                     query_string::percent_encode(value);
    return *this;
}

QueryBuilder& QueryBuilder::lt(const QString& column, const QString& value) {
    m_filters << query_string::percent_encode(column) + "=lt." +
                     query_string::percent_encode(value);
    return *this;
}

QueryBuilder& QueryBuilder::order(const QString& column, bool ascending) {
    // Later calls sort within earlier ones: two calls can give order=a.asc,b.desc.
    m_orders << query_string::percent_encode(column) + (ascending ? ".asc" : ".desc");
    return *this;
}

QueryBuilder& QueryBuilder::limit(int count) {
    m_limit = count;
    return *this;
}

QueryBuilder& QueryBuilder::maybe_single() {
    // Not sent to the server; execute() applies it to the rows that come back.
    m_single = true;
    return *this;
}

// For table "items", select("id"), eq("topic_id", 7) and limit(2) the part after the base URL is
// /rest/v1/items?select=id&topic_id=eq.7&limit=2. Commas, and the star in `select`, stay unencoded
// because PostgREST reads them as syntax.
QByteArray QueryBuilder::url() const {
    QList<QByteArray> params;
    if (m_method == "GET")
        params << "select=" +
                      query_string::percent_encode(m_select.isEmpty() ? "*" : m_select, "*,");
    params << m_filters;
    if (!m_orders.isEmpty())
        params << "order=" + m_orders.join(',');
    if (m_limit)
        params << "limit=" + QByteArray::number(*m_limit);
    if (!m_on_conflict.isEmpty())
        params << "on_conflict=" + query_string::percent_encode(m_on_conflict, ",");
    if (!m_columns.isEmpty())
        params << "columns=" + query_string::percent_encode(m_columns.join(','), ",");
    QByteArray path = "/rest/v1/" + query_string::percent_encode(m_table);
    if (!params.isEmpty())
        path += '?' + params.join('&');
    return m_client->base_url().toUtf8() + path;
}

nlohmann::json QueryBuilder::execute() const {
    QList<QByteArray> headers;
    if (!m_prefer.isEmpty())
        headers << "Prefer: " + m_prefer;
    const QByteArray full = url();
    // perform() puts the base URL in front again, so it is cut off here.
    const QByteArray path = full.mid(m_client->base_url().toUtf8().size());
    nlohmann::json rows = m_client->request(m_method, path, headers, m_body);
    // A null answer becomes an empty array, so callers can loop over the result without a check.
    if (rows.is_null())
        rows = nlohmann::json::array();
    if (!m_single)
        return rows;
    // With maybe_single, no row is an ordinary result and comes back as JSON null.
    if (!rows.is_array() || rows.empty())
        return nullptr;
    // The request itself succeeded; the error is built here in the form PostgREST uses for this
    // case.
    if (rows.size() > 1)
        throw BackendError(QStringLiteral("Cannot coerce the result to a single JSON object"), 406,
                           QStringLiteral("PGRST116"),
                           QStringLiteral("The result contains more than one row."));
    return rows[0];
}

// Client -----------------------------------------------------------------------------------

Client::Client(const QString& url, const QString& key) {
    if (url.trimmed().isEmpty())
        throw ConfigError(QStringLiteral("SUPABASE_URL not set"));
    if (key.trimmed().isEmpty())
        throw ConfigError(QStringLiteral("SUPABASE_KEY not set"));
    m_url = url.trimmed();
    // The paths added later begin with a slash of their own.
    while (m_url.endsWith(QLatin1Char('/')))
        m_url.chop(1);
    m_key = key.trimmed().toUtf8();
    // curl_global_init has to run before the first handle is made, and clients may be constructed
    // on several threads.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QueryBuilder Client::table(const QString& name) {
    // The builder keeps a plain pointer to this client, which must therefore outlive it.
    return QueryBuilder(this, name);
}

// Sends the request once and describes the outcome without judging it; perform() decides whether
// to retry or throw.
Client::Attempt Client::attempt(const QByteArray& method, const QByteArray& url,
                                const QByteArray& bearer, const QList<QByteArray>& headers,
                                const QByteArray& body) {
    ++m_requests;
    CURL* curl = thread_handle();
    HeaderList list;
    list.add("apikey: " + m_key);
    list.add("Authorization: Bearer " + bearer);
    list.add("Accept: application/json");
    if (!body.isEmpty())
        list.add("Content-Type: application/json");
    // The empty header keeps libcurl from sending "Expect: 100-continue" with larger bodies and
    // waiting for the reply to it.
    list.add("Expect:");
    for (const QByteArray& header : headers)
        list.add(header);

    Attempt outcome;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.list);
    // Keeps libcurl from using signals for its time-outs, which does not go together with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
    // A stalled transfer (a dropped network, a suspended peer) is given up after a while
    // without bytes, however long a slow but moving answer takes.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_SECONDS);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &outcome.reply.body);
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Setting the post fields below already makes the request a POST; for PATCH and DELETE
        // only the verb is replaced.
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
        // A DELETE without a body sets no fields. A POST sets them even when empty, as for the
        // logout call, or it would not be a POST.
        if (method != "DELETE" || !body.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(body.size()));
            // libcurl does not copy the data: `body` has to stay alive until the transfer is over.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        }
    }
    outcome.result = curl_easy_perform(curl);
    // The handle outlives this call: it must not keep pointers into our locals.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    // The buffer holds the more exact message but can be empty; the general text for the code is
    // used then.
    if (outcome.result != CURLE_OK)
        outcome.reason = error_text[0] != '\0'
                             ? QString::fromUtf8(error_text)
                             : QString::fromUtf8(curl_easy_strerror(CURLcode(outcome.result)));
    else
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.reply.status);
    return outcome;
}

Client::Reply Client::perform(const QByteArray& method, const QByteArray& path_and_query,
                              const QByteArray& bearer, const QList<QByteArray>& headers,
                              const QByteArray& body) {
    // The log lines name the path alone, leaving out the query with its filter values.
    const qsizetype query_start = path_and_query.indexOf('?');
    const QByteArray path = query_start < 0 ? path_and_query : path_and_query.left(query_start);
    check_thread_may_request(method, path);
    const QByteArray url = m_url.toUtf8() + path_and_query;
    for (int tries = 1;; ++tries) {
        const Attempt outcome = attempt(method, url, bearer, headers, body);
        // A GET is sent at most three times, with pauses of 200 and 400 ms between. Other methods
        // go out once, because a lost answer does not tell whether the write was carried out.
        if (method == "GET" && tries <= READ_RETRIES && is_passing_fault(outcome)) {
            qCInfo(lc_client, "%s %s: trying again", method.constData(), path.constData());
            std::this_thread::sleep_for(READ_RETRY_BACKOFF * (1 << (tries - 1)));
            continue;
        }
        // No usable answer becomes a NetworkError, an answer outside 200 to 299 a BackendError, so
        // callers can tell the two apart by type.
        if (outcome.result != CURLE_OK) {
            qCWarning(lc_client, "%s %s: no answer: %s", method.constData(), path.constData(),
                      qUtf8Printable(outcome.reason));
            throw NetworkError(
                QStringLiteral("Could not reach the backend: %1").arg(outcome.reason));
        }
        const long status = outcome.reply.status;
        // A redirect counts as an error too, since libcurl does not follow one unless told to.
        if (status < 200 || status > 299) {
            BackendError error = replies::error_from_reply(status, outcome.reply.body);
            qCWarning(lc_client, "%s %s: status %ld %s", method.constData(), path.constData(),
                      status, qUtf8Printable(error.code()));
            throw error;
        }
        return outcome.reply;
    }
}

nlohmann::json Client::request(const QByteArray& method, const QByteArray& path_and_query,
                               const QList<QByteArray>& headers, const QByteArray& body) {
    // bearer() may first send a renewal of its own, and that can throw before this request is
    // made.
    const Reply reply = perform(method, path_and_query, bearer(), headers, body);
    return replies::parse_body(reply.status, reply.body);
}

// The bearer is passed in rather than taken from bearer(): a renewal runs through here with
// m_mutex held and must not ask for another renewal.
nlohmann::json Client::auth_call(const QByteArray& method, const QByteArray& path,
                                 const QByteArray& bearer, const QByteArray& body) {
    const Reply reply = perform(method, "/auth/v1/" + path, bearer, {AUTH_API_VERSION}, body);
    return replies::parse_body(reply.status, reply.body);
}

Session Client::refresh_with(const QString& refresh_token) {
    const nlohmann::json body = {{"refresh_token", to_std(refresh_token)}};
    // The key is the bearer here, as the access token may have expired already.
    const nlohmann::json answer = auth_call("POST", "token?grant_type=refresh_token", m_key,
                                            QByteArray::fromStdString(body.dump()));
    std::optional<Session> session = replies::session_from(answer, now_seconds());
    if (!session)
        throw BackendError(QStringLiteral("The backend sent no session"), 200);
    return *session;
}

// The caller holds m_mutex and has made sure that m_session is set. The request runs under the
// lock, so threads arriving meanwhile wait and then find the renewed session instead of using the
// same refresh token again.
void Client::renew_locked() {
    try {
        // Assigned only once refresh_with has returned, so a failure leaves the old session in
        // place for the check below.
        m_session = refresh_with(m_session->refresh_token);
    } catch (const BackendError& error) {
        // A refused refresh token never becomes valid again; a server fault might pass.
        if (error.status() >= 400 && error.status() < 500) {
            qCWarning(lc_client, "session renewal refused; signed out");
            m_session.reset();
            notify_listener(std::nullopt);
        }
        // A 400 has signed the client out by now; after a 503 the session is still there, and a
        // later call tries again. The caller gets the error in both cases.
        throw;
    }
    ++m_renewals;
    notify_listener(m_session);
}

std::optional<QByteArray> Client::session_token() {
    std::lock_guard lock(m_mutex);
    if (!m_session)
        return std::nullopt;
    // Renewing before the token runs out spares the caller a request refused for an expired token.
    if (replies::is_near_expiry(*m_session, now_seconds()))
        renew_locked();
    return m_session->access_token.toUtf8();
}

QByteArray Client::bearer() {
    // Without a session the request runs with the rights of the key alone.
    return session_token().value_or(m_key);
}

AuthResponse Client::sign_up(const QString& email, const QString& password,
                             const nlohmann::json& data) {
    const nlohmann::json body = {
        {"email", to_std(email)}, {"password", to_std(password)}, {"data", data}};
    const nlohmann::json answer =
        auth_call("POST", "signup", m_key, QByteArray::fromStdString(body.dump()));
    AuthResponse response;
    response.session = replies::session_from(answer, now_seconds());
    // A sign-up can succeed without a session, for example when the address has to be confirmed
    // first; m_session is then left as it was.
    if (response.session) {
        response.user = response.session->user;
        std::lock_guard lock(m_mutex);
        m_session = response.session;
    } else if (answer.is_object()) {
        // Without a session the user comes either under "user" or as the whole answer.
        response.user = answer.contains("user") ? answer["user"] : answer;
    }
    return response;
}

AuthResponse Client::sign_in_with_password(const QString& email, const QString& password) {
    const nlohmann::json body = {{"email", to_std(email)}, {"password", to_std(password)}};
    const nlohmann::json answer = auth_call("POST", "token?grant_type=password", m_key,
                                            QByteArray::fromStdString(body.dump()));
    std::optional<Session> session = replies::session_from(answer, now_seconds());
    // Thrown before m_session is touched, so a failed sign-in keeps an earlier session.
    if (!session)
        throw BackendError(QStringLiteral("The backend sent no session"), 200);
    {
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    return AuthResponse{session->user, session};
}

void Client::sign_out() {
    QByteArray token;
    {
        std::lock_guard lock(m_mutex);
        if (!m_session)
            return;
        if (replies::is_near_expiry(*m_session, now_seconds())) {
            // Revoking needs a live token; without one the session just ends here.
            try {
                renew_locked();
            } catch (const QuillmarkError&) {
            }
        }
        // A refused renewal has cleared the session, so it is checked again before its token is
        // read.
        if (!m_session)
            return;
        token = m_session->access_token.toUtf8();
        // Ended before the logout request: other threads stop using the token, and the client
        // stays signed out even if that request throws.
        m_session.reset();
    }
    // Sent after the lock is released, so a slow answer holds up nobody else.
    auth_call("POST", "logout", token);
}

std::optional<nlohmann::json> Client::get_user() {
    const std::optional<QByteArray> token = session_token();
    // Signed out: no request is made.
    if (!token)
        return std::nullopt;
    const nlohmann::json user = auth_call("GET", "user", *token);
    if (!user.is_object())
        return std::nullopt;
    return user;
}

std::optional<Session> Client::get_session() {
    std::lock_guard lock(m_mutex);
    // A read of the session can therefore send a request and throw.
    if (m_session && replies::is_near_expiry(*m_session, now_seconds()))
        renew_locked();
    return m_session;
}

Session Client::set_session(const QString& access_token, const QString& refresh_token) {
    if (access_token.isEmpty() || refresh_token.isEmpty())
        throw BackendError(QStringLiteral("Auth session missing!"), 400);
    // Held through the requests below, so no other thread sees a session that is only half set up.
    std::lock_guard lock(m_mutex);
    Session session;
    session.access_token = access_token;
    session.refresh_token = refresh_token;
    session.expires_at = replies::jwt_expiry(access_token);
    if (replies::is_near_expiry(session, now_seconds())) {
        // Stored first because renew_locked takes the refresh token from m_session.
        m_session = session;
        try {
            renew_locked();
        } catch (...) {
            // renew_locked clears the session only on a refusal; after other failures the new pair
            // would otherwise remain.
            m_session.reset();
            throw;
        }
        return *m_session;
    }
    // The earlier session goes before the token is tried: if the next call throws, the client is
    // signed out.
    m_session.reset();
    // Fetches the user and at the same time shows whether the backend accepts the token.
    session.user = auth_call("GET", "user", access_token.toUtf8());
    m_session = session;
    return session;
}

void Client::adopt_session_of(Client& other) {
    std::optional<Session> session;
    {
        std::lock_guard lock(other.m_mutex);
        session = other.m_session;
    }
    // The two locks are taken one after the other, not together, so two clients adopting from each
    // other cannot deadlock.
    std::lock_guard lock(m_mutex);
    m_session = session;
}

// The process's client ---------------------------------------------------------------------

Client& get_client() {
    std::lock_guard lock(g_instance_mutex);
    // If the constructor throws for an empty setting, g_instance stays empty and the next call
    // tries again.
    if (!g_instance) {
        if (g_override)
            g_instance = std::make_unique<Client>(g_override->first, g_override->second);
        else
            g_instance = std::make_unique<Client>(config::supabase_url(), config::supabase_key());
    }
    return *g_instance;
}

void reset_for_tests() {
    std::lock_guard lock(g_instance_mutex);
    g_instance.reset();
    g_override.reset();
}

void override_settings_for_tests(const QString& url, const QString& key) {
    std::lock_guard lock(g_instance_mutex);
    // The next get_client() builds a client from these settings, without a session.
    g_instance.reset();
    g_override = std::make_pair(url, key);
}

void redirect_for_tests(const QString& url) {
    std::lock_guard lock(g_instance_mutex);
    // Built before the old client is replaced, as its key and session are carried over.
    auto redirected =
        std::make_unique<Client>(url, g_instance ? g_instance->key() : config::supabase_key());
    if (g_instance)
        redirected->adopt_session_of(*g_instance);
    g_instance = std::move(redirected);
}

void forbid_requests_on_this_thread() {
    // One thread at a time: a later call from another thread takes the place of this one.
    g_forbidden_thread = std::this_thread::get_id();
}

void allow_requests_on_every_thread() {
    g_forbidden_thread = std::thread::id();
}

// While such an object lives, its thread may send requests even if it is the forbidden one. It has
// to be destroyed on the thread that made it, since the count is per thread.
DirectRequests::DirectRequests() {
    ++t_direct_requests;
}

DirectRequests::~DirectRequests() {
    --t_direct_requests;
}

} // namespace client
