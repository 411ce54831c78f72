// The auth service subset under /auth/v1: accounts with bcrypt password hashes (pgcrypto),
// sessions, HS256 access tokens and rotating refresh tokens stored only as SHA-256 digests.
#include "jwt.h"
#include "server.h"

#include <regex>

namespace {

using nlohmann::json;

// Using a spent refresh token again within this many seconds of its rotation still works,
// so a response lost on the way does not sign the user out.
constexpr int REUSE_GRACE_SECONDS = 10;

// Carries a refusal from deep inside a handler to the catch in guarded(), which turns it into the
// HTTP answer. `code` is the machine-readable name, `message` the text for people.
struct AuthError {
    int status;
    std::string code;
    std::string message;
};

// Because it is [[noreturn]], callers can write their checks as plain guards and go on as if the
// condition held. Throwing also skips the rest of the handler, so a commit() placed further down
// is not reached.
[[noreturn]] void fail(int status, std::string code, std::string message) {
    throw AuthError{status, std::move(code), std::move(message)};
}

// The older shape puts the numeric status in `code` and moves the name to `error_code`: a short
// password gives {"code": 422, "error_code": "weak_password", "msg": ...}, while the current shape
// has "weak_password" in `code` itself.
void send_error(const httplib::Request& request, httplib::Response& response,
                const AuthError& error) {
    // Clients that name an API version get the current error shape, others the older one.
    if (request.has_header("X-Supabase-Api-Version"))
        send_json(response, error.status, {{"code", error.code}, {"message", error.message}});
    else
        send_json(response, error.status,
                  {{"code", error.status}, {"error_code", error.code}, {"msg", error.message}});
}

// One SQL expression that builds the user as JSON in the database, cast to text so that it arrives
// as a single column. It refers to the table as `u`, so a query using it must give auth.users that
// alias. `confirmed_at` repeats `email_confirmed_at`.
const std::string USER_COLUMNS =
    "json_build_object('id', u.id, 'aud', u.aud, 'role', u.role, 'email', u.email, "
    "'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at, "
    "'app_metadata', json_build_object('provider', 'email', 'providers', "
    "json_build_array('email')), "
    "'user_metadata', u.raw_user_meta_data, 'created_at', u.created_at, 'updated_at', "
    "u.updated_at)::text";

// Turns the text produced by USER_COLUMNS into the object sent to clients.
json user_object(const std::string& text) {
    json user = json::parse(text);
    // An unconfirmed user has no confirmation fields at all.
    if (user["email_confirmed_at"].is_null()) {
        user.erase("email_confirmed_at");
        user.erase("confirmed_at");
    }
    return user;
}

// Gives a JSON null when no row has this id, which callers test with is_null(). The cast to uuid
// raises a database error on malformed text, so `id` has to be a well-formed UUID already. Running
// on the caller's connection, it sees rows that the open transaction has just written.
json load_user(PGconn* connection, const std::string& id) {
    const auto result = pg::exec(
        connection, "select " + USER_COLUMNS + " from auth.users u where u.id = $1::uuid", {id});
    if (result.rows() == 0)
        return nullptr;
    return user_object(result.text(0, 0));
}

json body_object(const httplib::Request& request) {
    // Depth is checked on the raw text, before the parser builds a tree from it.
    if (!json_nesting_within(request.body, MAX_JSON_DEPTH))
        fail(400, "bad_json", "Could not parse request body as JSON");
    json body = parse_json_text(request.body);
    // A syntax error shows up as a discarded value. Valid JSON that is not an object, such as []
    // or "x", is refused the same way, so callers can look up fields without checking the type
    // again.
    if (body.is_discarded() || !body.is_object())
        fail(400, "bad_json", "Could not parse request body as JSON");
    return body;
}

// A missing field and one of the wrong type both come back as an empty string, so callers need
// only one check: {"email": 5} is handled like {}.
std::string string_field(const json& body, const char* name) {
    const auto found = body.find(name);
    if (found == body.end() || !found->is_string())
        return {};
    std::string value = found->get<std::string>();
    // libpq takes parameters as C strings: a NUL would silently cut a password short.
    if (value.find('\0') != std::string::npos)
        fail(400, "validation_failed", std::string("Invalid characters in ") + name);
    return value;
}

std::string lowered(std::string text) {
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A new session (or, with `session_id`, a new refresh token in an existing one) and the
// session object handed to the client.
json issue_session(const Context& context, PGconn* connection, const std::string& user_id,
                   std::optional<std::string> session_id, std::optional<std::string> parent_id) {
    // Runs inside the caller's transaction, so the session row and its token row take effect
    // together when the caller commits. Sign-up and the password grant pass no session id and get
    // a new session; the refresh grant passes the existing one.
    if (!session_id) {
        const auto created = pg::exec(
            connection, "insert into auth.sessions (user_id) values ($1::uuid) returning id",
            {user_id});
        session_id = created.text(0, 0);
    } else {
        pg::exec(connection, "update auth.sessions set updated_at = now() where id = $1::uuid",
                 {*session_id});
    }
    // The plain token exists only here and in the answer; the table receives its digest, which
    // refresh_grant computes again to find the row.
    const std::string refresh_token = jwt::random_token(32);
    pg::exec(connection,
             "insert into auth.refresh_tokens (token_hash, session_id, user_id, parent_id) "
             "values ($1, $2::uuid, $3::uuid, $4::bigint)",
             {jwt::sha256_hex(refresh_token), *session_id, user_id, parent_id});
    json user = load_user(connection, user_id);
    const long long now = unix_now();
    // Absolute expiry in Unix seconds, used for both the `exp` claim and the answer: with now =
    // 1000 and a lifetime of 3600, expires_at is 4600 and expires_in is 3600.
    const long long expires_at = now + context.config.access_token_lifetime;
    // session_claims() needs `sub` and `session_id` as strings and looks both up in auth.sessions,
    // which is how deleting a session stops its access tokens there before `exp` is reached.
    const json claims = {{"aud", "authenticated"},
                         {"exp", expires_at},
                         {"iat", now},
                         {"sub", user_id},
                         {"email", user["email"]},
                         {"role", "authenticated"},
                         {"session_id", *session_id},
                         {"is_anonymous", false}};
    return {{"access_token", jwt::sign(claims, context.config.jwt_secret)},
            {"token_type", "bearer"},
            {"expires_in", context.config.access_token_lifetime},
            {"expires_at", expires_at},
            {"refresh_token", refresh_token},
            {"user", user}};
}

// Creates the account, then answers with either a session or, when addresses must be confirmed
// first, just the user object. Input is checked before a connection is taken from the pool, so a
// malformed request does not occupy one.
void sign_up(Context& context, const httplib::Request& request, httplib::Response& response) {
    const json body = body_object(request);
    const std::string email = lowered(string_field(body, "email"));
    const std::string password = string_field(body, "password");
    static const std::regex email_pattern(R"([^@\s]+@[^@\s]+\.[^@\s]+)");
    if (email.size() > 255 || !std::regex_match(email, email_pattern))
        fail(400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.size() < 6)
        fail(422, "weak_password", "Password should be at least 6 characters.");
    // bcrypt uses no more than the first 72 bytes of a password, so a longer one would match on
    // its prefix alone. size() counts bytes, not letters: 25 characters of three UTF-8 bytes each
    // make 75 and are refused.
    if (password.size() > 72)
        fail(422, "validation_failed", "Password cannot be longer than 72 characters");
    json metadata = json::object();
    if (const auto data = body.find("data"); data != body.end() && !data->is_null()) {
        if (!data->is_object())
            fail(400, "validation_failed", "User metadata must be an object");
        metadata = *data;
    }
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, false);
    // Hashing happens in the database with a fresh salt. With confirm_email set,
    // email_confirmed_at stays null and password_grant refuses the account until it is filled in.
    // A conflicting row makes the insert return no id instead of raising an error, which the next
    // check reads as an existing account.
    const auto inserted =
        pg::exec(lease.get(),
                 "insert into auth.users (email, encrypted_password, email_confirmed_at, "
                 "raw_user_meta_data) "
                 "values ($1, extensions.crypt($2, extensions.gen_salt('bf', $3::int)), case when "
                 "$4::boolean then null "
                 "else now() "
                 "end, $5::jsonb) on conflict do nothing returning id",
                 {email, password, std::to_string(context.config.bcrypt_cost),
                  context.config.confirm_email ? "true" : "false", metadata.dump()});
    if (inserted.rows() == 0)
        fail(422, "user_already_exists", "User already registered");
    const std::string user_id = inserted.text(0, 0);
    json answer = context.config.confirm_email
                      ? load_user(lease.get(), user_id)
                      : issue_session(context, lease.get(), user_id, std::nullopt, std::nullopt);
    // The commit comes before the answer is written, so the client is not handed tokens whose rows
    // were never stored.
    transaction.commit();
    send_json(response, 200, answer);
}

void password_grant(Context& context, const httplib::Request& request,
                    httplib::Response& response) {
    const json body = body_object(request);
    const std::string email = lowered(string_field(body, "email"));
    const std::string password = string_field(body, "password");
    if (email.empty() || password.empty())
        fail(400, "validation_failed", "missing email or phone");
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, false);
    // An unknown address costs a bcrypt round too, so timing does not tell which exist.
    const auto found =
        pg::exec(lease.get(),
                 "select u.id, u.encrypted_password = extensions.crypt($2, u.encrypted_password), "
                 "u.email_confirmed_at is not null from auth.users u where lower(u.email) = $1 "
                 "union all select null, extensions.crypt($2, extensions.gen_salt('bf', $3::int)) "
                 "is null, false "
                 "where not exists (select 1 from auth.users where lower(email) = $1)",
                 {email, password, std::to_string(context.config.bcrypt_cost)});
    // The query yields a row either way: the first branch for a known address, the second, with a
    // null id, for an unknown one. So row 0 can be read without checking rows(). Hashing the given
    // password with the stored hash as salt reproduces that hash only if the password is right.
    // Both failures get the same answer.
    if (found.is_null(0, 0) || found.text(0, 1) != "t")
        fail(400, "invalid_credentials", "Invalid login credentials");
    // Tested after the password, so only a caller who knows it learns that the address is
    // unconfirmed.
    if (found.text(0, 2) != "t")
        fail(400, "email_not_confirmed", "Email not confirmed");
    const json session =
        issue_session(context, lease.get(), found.text(0, 0), std::nullopt, std::nullopt);
    transaction.commit();
    send_json(response, 200, session);
}

// Trades a refresh token for a new one in the same session. A token that is still live, or was
// spent less than REUSE_GRACE_SECONDS ago, succeeds; an older spent one ends the session.
void refresh_grant(Context& context, const httplib::Request& request, httplib::Response& response) {
    const json body = body_object(request);
    const std::string token = string_field(body, "refresh_token");
    if (token.empty())
        fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, false);
    // The row lock serialises concurrent uses of one token.
    const auto found =
        pg::exec(lease.get(),
                 "select t.id, t.session_id, t.user_id, t.revoked, t.updated_at > now() - "
                 "make_interval(secs "
                 "=> $2::int) from auth.refresh_tokens t where t.token_hash = $1 for update",
                 {jwt::sha256_hex(token), std::to_string(REUSE_GRACE_SECONDS)});
    if (found.rows() == 0)
        fail(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    const std::string id = found.text(0, 0);
    const std::string session_id = found.text(0, 1);
    const std::string user_id = found.text(0, 2);
    const bool revoked = found.text(0, 3) == "t";
    const bool in_grace = found.text(0, 4) == "t";
    // For a token spent at 12:00:00, a second use at 12:00:08 passes and one at 12:00:12 lands
    // here. The update further down skips rows already revoked, so using a token within its grace
    // does not restart that grace.
    if (revoked && !in_grace) {
        // Reuse of a spent token: treat the session as stolen and end it.
        pg::exec(lease.get(), "delete from auth.sessions where id = $1::uuid", {session_id});
        // The deletion has to be committed before fail() throws, because control does not come
        // back to the commit at the end.
        transaction.commit();
        fail(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
    }
    // Every token of the session still live is spent now, the one used and any issued to a
    // caller that raced it: once the grace has passed, only the token issued last redeems.
    pg::exec(lease.get(),
             "update auth.refresh_tokens set revoked = true, updated_at = now() "
             "where session_id = $1::uuid and not revoked",
             {session_id});
    // Within the grace the client gets a fresh token of the same session: only digests are
    // stored, so the token issued at the rotation cannot be handed out again.
    const json session = issue_session(context, lease.get(), user_id, session_id, id);
    transaction.commit();
    send_json(response, 200, session);
}

// The verified claims of the caller's access token, with the session still alive.
json session_claims(const Context& context, PGconn* connection, const httplib::Request& request) {
    const auto token = bearer_token(request);
    if (!token)
        fail(401, "no_authorization", "This endpoint requires a valid Bearer token");
    const auto verified = jwt::verify(*token, context.config.jwt_secret, unix_now());
    if (verified.status == jwt::Status::expired)
        fail(403, "bad_jwt",
             "invalid JWT: unable to parse or verify signature, token has invalid claims: token "
             "is expired");
    const json& claims = verified.claims;
    if (verified.status != jwt::Status::valid || !claims.contains("sub") ||
        !claims["sub"].is_string() || !claims.contains("session_id") ||
        !claims["session_id"].is_string())
        fail(403, "bad_jwt",
             "invalid JWT: unable to parse or verify signature, token is malformed or has "
             "invalid claims");
    // The columns are cast to text rather than the claims to uuid, so a claim that is not a UUID
    // simply finds no row instead of raising a database error. Matching the user as well ties the
    // session to `sub`.
    const auto alive = pg::exec(
        connection, "select 1 from auth.sessions where id::text = $1 and user_id::text = $2",
        {claims["session_id"].get<std::string>(), claims["sub"].get<std::string>()});
    if (alive.rows() == 0)
        fail(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return claims;
}

void get_user(Context& context, const httplib::Request& request, httplib::Response& response) {
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, true);
    const json claims = session_claims(context, lease.get(), request);
    // `sub` has just matched a stored user_id, so it is a well-formed UUID, as load_user requires.
    const json user = load_user(lease.get(), claims["sub"].get<std::string>());
    if (user.is_null())
        fail(403, "user_not_found", "User from sub claim in JWT does not exist");
    send_json(response, 200, user);
}

// Ends only the session named in the token; other sessions of the same user stay. A second logout
// with the same token fails in session_claims with session_not_found.
void logout(Context& context, const httplib::Request& request, httplib::Response& response) {
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, false);
    const json claims = session_claims(context, lease.get(), request);
    pg::exec(lease.get(), "delete from auth.sessions where id::text = $1",
             {claims["session_id"].get<std::string>()});
    transaction.commit();
    response.status = 204;
}

// Authorised by the role claim of a valid token alone, with no session looked up. A missing token
// is verified as an empty string and so takes the same refusal path. The one field acted on is
// `email_confirm`; without it the user is returned unchanged.
void admin_update_user(Context& context, const httplib::Request& request,
                       httplib::Response& response) {
    const auto token = bearer_token(request);
    const auto verified = jwt::verify(token.value_or(""), context.config.jwt_secret, unix_now());
    const auto role = verified.claims.find("role");
    if (verified.status != jwt::Status::valid || role == verified.claims.end() ||
        *role != "service_role")
        fail(403, "not_admin", "User not allowed");
    const json body = body_object(request);
    static const std::regex uuid_pattern(
        "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    const std::string id = request.matches[1];
    // The route accepts any single path segment as the id, so this keeps malformed text away from
    // the uuid casts below and answers 404 instead of a database error.
    if (!std::regex_match(id, uuid_pattern))
        fail(404, "user_not_found", "User not found");
    auto lease = context.pool->acquire();
    pg::Transaction transaction(lease, false);
    const auto confirm = body.find("email_confirm");
    // Only the JSON value true counts, not 1 or "true". coalesce keeps the time of an earlier
    // confirmation, so repeating the call moves updated_at but not email_confirmed_at.
    if (confirm != body.end() && *confirm == true)
        pg::exec(lease.get(),
                 "update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), "
                 "updated_at = now() where id = $1::uuid",
                 {id});
    const json user = load_user(lease.get(), id);
    if (user.is_null())
        fail(404, "user_not_found", "User not found");
    transaction.commit();
    send_json(response, 200, user);
}

using Handler = void (*)(Context&, const httplib::Request&, httplib::Response&);

// Wraps a handler with the checks made before it and the translation of its exceptions into
// answers. When either check returns false the handler does not run. The context is captured by
// reference, so it must outlive the server's routes.
httplib::Server::Handler guarded(Context& context, Handler handler) {
    return [&context, handler](const httplib::Request& request, httplib::Response& response) {
        if (!check_body_size(request, response) || !check_api_key(context, request, response))
            return;
        try {
            handler(context, request, response);
        } catch (const AuthError& error) {
            send_error(request, response, error);
        } catch (const pg::Error& error) {
            // Splits database trouble into a 503 when the server is unavailable and a 500 for the
            // rest; neither answer carries the database's own message.
            if (pg::unavailable(error.sqlstate))
                send_error(request, response,
                           {503, "unexpected_failure", "Service temporarily unavailable"});
            else
                send_error(request, response, {500, "unexpected_failure", "Database error"});
        }
    };
}

} // namespace

void register_auth(httplib::Server& server, Context& context) {
    server.Post("/auth/v1/signup", guarded(context, sign_up));
    // Both grants share this path and are told apart by the query string, not the body. If
    // grant_type is repeated, the last one wins; a query that cannot be parsed counts as empty and
    // ends in unsupported_grant_type. The lambda captures nothing, which lets it convert to the
    // Handler pointer.
    server.Post("/auth/v1/token", guarded(context, [](Context& c, const httplib::Request& request,
                                                      httplib::Response& response) {
                    const auto pairs = parse_query(request.target);
                    std::string grant;
                    for (const auto& [name, value] : pairs.value_or(decltype(pairs)::value_type{}))
                        if (name == "grant_type")
                            grant = value;
                    if (grant == "password")
                        password_grant(c, request, response);
                    else if (grant == "refresh_token")
                        refresh_grant(c, request, response);
                    else
                        fail(400, "validation_failed", "unsupported_grant_type");
                }));
    server.Get("/auth/v1/user", guarded(context, get_user));
    server.Post("/auth/v1/logout", guarded(context, logout));
    // The captured segment becomes request.matches[1] in admin_update_user.
    server.Put(R"(/auth/v1/admin/users/([^/]+))", guarded(context, admin_update_user));
}
