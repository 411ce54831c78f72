/*
 * Drives a running localbase server's sign-up, sign-in, refresh, logout and current-user endpoints
 * over HTTP, checking status codes, error codes and, in places, the rows left in the database. The
 * cases share one fixture and one HTTP client built in initTestCase, so an account made by one
 * case is still there for the next, and the cases use different addresses to keep apart. A case
 * that needs other server options builds a fixture and client of its own. Grace periods for spent
 * tokens are not waited out: the case moves updated_at back in SQL and then refreshes again.
 */
#include "support/localbase_fixture.h"
#include "support/localbase_http.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

#include <memory>

using nlohmann::json;

namespace {

// nlohmann reads a list of pairs whose first members are strings as an object, so this gives
// {"email": ..., "password": ...} and not nested arrays.
json credentials(const std::string& email, const std::string& password) {
    return {{"email", email}, {"password", password}};
}

} // namespace

class TestLocalbaseAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;
    // Built from *m_fixture and declared after it: members are destroyed in reverse order, so the
    // client goes before the fixture it was made from.
    std::unique_ptr<LocalbaseHttp> m_http;

    // Returns the reply whatever its status, so callers can check refusals as well as renewals.
    // The token travels in the body and no access token is passed. The concurrent cases call this
    // from several threads at once on the shared client.
    HttpReply refresh(const std::string& token) const {
        return m_http->send("POST", "/auth/v1/token?grant_type=refresh_token", {},
                            json{{"refresh_token", token}}.dump());
    }

private slots:
    void initTestCase() {
        m_fixture = std::make_unique<LocalbaseFixture>();
        // QVERIFY2 returns from this function on failure, so no client is built on a fixture that
        // did not start. Qt Test then runs none of the cases.
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        m_http = std::make_unique<LocalbaseHttp>(*m_fixture);
    }

    void sign_up_without_confirmation_returns_a_session() {
        // The address is signed up in mixed case and expected back in lower case below.
        const json session = m_http->sign_up("Ada@Example.com", "secret-pw", "Ada");
        QVERIFY(session.contains("access_token"));
        QVERIFY(session.contains("refresh_token"));
        JSON_COMPARE(session["token_type"], "bearer");
        // The lifetime in seconds when the fixture is given no options; expired_tokens_are_refused
        // sets it to 1 instead.
        JSON_COMPARE(session["expires_in"], 3600);
        const json& user = session["user"];
        JSON_COMPARE(user["email"], "ada@example.com");
        JSON_COMPARE(user["aud"], "authenticated");
        JSON_COMPARE(user["user_metadata"]["name"], "Ada");
        QVERIFY(user.contains("email_confirmed_at"));

        const HttpReply me = m_http->get("/auth/v1/user", session["access_token"]);
        QCOMPARE(me.status, 200);
        JSON_COMPARE(me.json["id"], user["id"]);

        // Only a bcrypt hash of the password and a digest of the refresh token are stored.
        const json stored =
            m_fixture->sql("select u.encrypted_password, t.token_hash from auth.users u "
                           "join auth.refresh_tokens t on t.user_id = u.id where u.id = $1::uuid",
                           {QString::fromStdString(user["id"])});
        // The join yields a row for each refresh token of the user, so a size of 1 also shows that
        // sign-up issued a single token.
        JSON_COMPARE(stored.size(), 1u);
        // rfind with position 0 can match only at the start, which makes it a prefix test; "$2a$"
        // is the marker that opens a bcrypt hash.
        QVERIFY(stored[0]["encrypted_password"].get<std::string>().rfind("$2a$", 0) == 0);
        QVERIFY(stored[0]["token_hash"] != session["refresh_token"]);
    }

    // Qt Test runs refused_requests once for each row here. The values of a row must follow the
    // order and types of the columns.
    void refused_requests_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString signup = "/auth/v1/signup";
        const QString password = "/auth/v1/token?grant_type=password";
        QTest::newRow("wrong password")
            << password << R"({"email":"bob@example.com","password":"wrong-pw"})" << 400
            << "invalid_credentials"
            << "Invalid login credentials";
        // Expects the very answer of the wrong password row, so a reply does not tell whether an
        // address has an account.
        QTest::newRow("unknown address")
            << password << R"({"email":"nobody@example.com","password":"secret-pw"})" << 400
            << "invalid_credentials"
            << "Invalid login credentials";
        // BOB@ must meet the account that refused_requests made as bob@, which shows that
        // addresses are compared without regard to case.
        QTest::newRow("taken address")
            << signup << R"({"email":"BOB@example.com","password":"another-pw"})" << 422
            << "user_already_exists"
            << "User already registered";
        // Five characters, one fewer than the minimum named in the message.
        QTest::newRow("short password")
            << signup << R"({"email":"carl@example.com","password":"12345"})" << 422
            << "weak_password"
            << "Password should be at least 6 characters.";
        QTest::newRow("malformed address")
            << signup << R"({"email":"carl-at-example.com","password":"secret-pw"})" << 400
            << "validation_failed"
            << "Unable to validate email address: invalid format";
        QTest::newRow("unknown refresh token")
            << "/auth/v1/token?grant_type=refresh_token"
            << R"({"refresh_token":"nope"})" << 400 << "refresh_token_not_found"
            << "Invalid Refresh Token: Refresh Token Not Found";
        QTest::newRow("body not json") << password << "{email" << 400 << "bad_json"
                                       << "Could not parse request body as JSON";
    }

    void refused_requests() {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, message);
        // Runs before every row, so the rows do not depend on each other's order. From the second
        // row on the address is taken and this sign-up is itself refused; the result is ignored
        // because only the existence of the account matters.
        m_http->sign_up("bob@example.com", "secret-pw");
        const HttpReply reply = m_http->send("POST", path.toStdString(), {}, body.toStdString());
        QCOMPARE(reply.status, status);
        // value() puts an empty string in place of a missing field, so an answer without a code
        // fails as a readable comparison instead of an exception.
        QCOMPARE(QString::fromStdString(reply.json.value("code", "")), code);
        QCOMPARE(QString::fromStdString(reply.json.value("message", "")), message);
    }

    void older_clients_get_the_older_error_shape() {
        // With the version header blank, the refusal arrives as msg and error_code, where
        // refused_requests reads message and code.
        const HttpReply reply = m_http->send("POST", "/auth/v1/token?grant_type=password", {},
                                             credentials("nobody@example.com", "secret-pw").dump(),
                                             {{"X-Supabase-Api-Version", ""}});
        QCOMPARE(reply.status, 400);
        JSON_COMPARE(reply.json["msg"], "Invalid login credentials");
        JSON_COMPARE(reply.json["error_code"], "invalid_credentials");
    }

    void api_key_is_required() {
        // A blank key counts as no key at all; the next request shows that a wrong key gets the
        // same status but another message.
        HttpReply reply = m_http->send("GET", "/auth/v1/user", {}, {}, {{"apikey", ""}});
        QCOMPARE(reply.status, 401);
        JSON_COMPARE(reply.json["message"], "No API key found in request");
        reply = m_http->send("GET", "/rest/v1/topics", {}, {}, {{"apikey", "not-a-key"}});
        QCOMPARE(reply.status, 401);
        JSON_COMPARE(reply.json["message"], "Invalid API key");
        // An access token is not an API key.
        const json session = m_http->sign_up("keys@example.com");
        // The token is good as a bearer here, so the refusal can only come from its use as the
        // key.
        reply = m_http->send("GET", "/rest/v1/topics", session["access_token"], {},
                             {{"apikey", session["access_token"]}});
        QCOMPARE(reply.status, 401);
        JSON_COMPARE(reply.json["message"], "Invalid API key");
    }

    void current_user_needs_a_valid_bearer() {
        // No bearer is 401, while a bearer that is present but unusable is 403 in the requests
        // below.
        HttpReply reply = m_http->send("GET", "/auth/v1/user", {}, {}, {{"Authorization", ""}});
        QCOMPARE(reply.status, 401);
        JSON_COMPARE(reply.json["code"], "no_authorization");
        // The client key verifies but names no user.
        reply = m_http->get("/auth/v1/user", m_http->anon_key());
        QCOMPARE(reply.status, 403);
        JSON_COMPARE(reply.json["code"], "bad_jwt");
        // Forged signatures: a changed character, and a last character that differs only in
        // the bits base64 leaves unused (it decodes to the same bytes).
        const std::string token = m_http->sign_up("forged@example.com")["access_token"];
        // The order matters: a character's index is the six-bit value it stands for in URL-safe
        // base64.
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string changed = token;
        // The signature is the last part of the token, so the tenth character from the end lies in
        // it. The reference edits the copy in place, and choosing B when the character is already
        // A makes sure that something changes.
        char& middle = changed[changed.size() - 10];
        middle = middle == 'A' ? 'B' : 'A';
        std::string padded = token;
        // Flipping the lowest bit of the index picks the neighbouring character: A (0) becomes B
        // (1), F (5) becomes E (4). A check that compared only decoded signatures would accept the
        // result.
        padded.back() = alphabet[alphabet.find(padded.back()) ^ 1];
        for (const std::string& forged : {changed, padded}) {
            reply = m_http->get("/auth/v1/user", forged);
            QCOMPARE(reply.status, 403);
            JSON_COMPARE(reply.json["code"], "bad_jwt");
        }
    }

    void refresh_rotates_and_spends_the_old_token() {
        const json first = m_http->sign_up("rotate@example.com");
        const HttpReply second = refresh(first["refresh_token"]);
        QCOMPARE(second.status, 200);
        QVERIFY(second.json["refresh_token"] != first["refresh_token"]);
        JSON_COMPARE(second.json["user"]["id"], first["user"]["id"]);
        JSON_COMPARE(m_http->get("/auth/v1/user", second.json["access_token"]).status, 200);
        // Spends the second token too, so the first is now two steps behind the current one when
        // it is sent again below.
        const HttpReply third = refresh(second.json["refresh_token"]);
        QCOMPARE(third.status, 200);

        // Within the grace a spent token still answers (a lost response must not sign out).
        const HttpReply again = refresh(first["refresh_token"]);
        QCOMPARE(again.status, 200);
        JSON_COMPARE(again.json["user"]["id"], first["user"]["id"]);

        // After the grace it is refused and the whole session ends.
        m_fixture->sql("update auth.refresh_tokens set updated_at = now() - interval '11 seconds' "
                       "where user_id = $1::uuid and revoked",
                       {QString::fromStdString(first["user"]["id"])});
        // The SQL above ages only revoked rows, so the third token stays current. Sending the
        // first again is what ends the session, so this must come before the two checks that
        // follow.
        const HttpReply late = refresh(first["refresh_token"]);
        QCOMPARE(late.status, 400);
        JSON_COMPARE(late.json["code"], "refresh_token_already_used");
        JSON_COMPARE(late.json["message"], "Invalid Refresh Token: Already Used");
        // The third token was never spent; it is refused because its session has ended.
        JSON_COMPARE(refresh(third.json["refresh_token"]).status, 400);
        // This access token has not expired, so the refusal shows that the server looks up the
        // session and does not rely on the signature alone.
        const HttpReply user = m_http->get("/auth/v1/user", third.json["access_token"]);
        QCOMPARE(user.status, 403);
        JSON_COMPARE(user.json["code"], "session_not_found");
    }

    void logout_revokes_the_session() {
        const json session = m_http->sign_up("logout@example.com");
        // Opens a second session before the logout, so there is something the logout could wrongly
        // end.
        const json other = m_http->sign_in("logout@example.com", "secret-pw").json;
        const HttpReply out = m_http->send("POST", "/auth/v1/logout", session["access_token"]);
        QCOMPARE(out.status, 204);
        QVERIFY(out.text.empty());
        const HttpReply after = refresh(session["refresh_token"]);
        QCOMPARE(after.status, 400);
        // After a logout the token is reported as not found, unlike a spent token after its grace,
        // which is reported as already used.
        JSON_COMPARE(after.json["code"], "refresh_token_not_found");
        const HttpReply user = m_http->get("/auth/v1/user", session["access_token"]);
        QCOMPARE(user.status, 403);
        JSON_COMPARE(user.json["code"], "session_not_found");
        // Another session of the same account is untouched.
        JSON_COMPARE(refresh(other["refresh_token"]).status, 200);
    }

    void concurrent_refreshes_of_one_token_all_keep_the_session() {
        const json session = m_http->sign_up("race@example.com");
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<int> statuses(6, 0);
        // The index is captured by value because the loop goes on changing it; the rest is shared
        // by reference. Each thread writes only its own element and the vector is never resized,
        // so no lock is needed. QThread::create does not start the thread.
        for (std::size_t i = 0; i < statuses.size(); ++i)
            threads.emplace_back(QThread::create(
                [&, i] { statuses[i] = refresh(session["refresh_token"]).status; }));
        // Starting them in a loop of their own, after all have been created, makes the requests
        // overlap as far as possible.
        for (auto& thread : threads)
            thread->start();
        // Every thread must have ended before the statuses are read and before the locals it
        // refers to go out of scope.
        for (auto& thread : threads)
            thread->wait();
        for (const int status : statuses)
            QCOMPARE(status, 200);
    }

    // Two callers renew with the same token at once: both are answered, but once the grace
    // has passed only the token issued last still renews; the other is spent.
    void raced_refresh_leaves_only_the_newest_token() {
        const json session = m_http->sign_up("sibling@example.com");
        std::vector<HttpReply> replies(2);
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t i = 0; i < replies.size(); ++i)
            threads.emplace_back(
                QThread::create([&, i] { replies[i] = refresh(session["refresh_token"]); }));
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(QDeadlineTimer(30000)));
        QCOMPARE(replies[0].status, 200);
        QCOMPARE(replies[1].status, 200);
        const QString user = QString::fromStdString(session["user"]["id"]);
        // The highest id marks the token issued last. The table keeps only hashes, so the reply
        // that carries this token is found by hashing both.
        const std::string newest_hash =
            m_fixture->sql("select token_hash from auth.refresh_tokens where user_id = $1::uuid "
                           "order by id desc limit 1",
                           {user})[0]["token_hash"];
        // Must match the stored form, SHA-256 in lower-case hex; with any other form neither reply
        // would be recognised.
        const auto hash_of = [](const json& reply) {
            return QCryptographicHash::hash(
                       QByteArray::fromStdString(reply["refresh_token"].get<std::string>()),
                       QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        };
        const bool first_is_newest = hash_of(replies[0].json) == newest_hash;
        // Without this check, a newest row that matched neither reply would silently make the
        // first reply pass for the older one.
        QVERIFY(first_is_newest || hash_of(replies[1].json) == newest_hash);
        const json& newest = replies[first_is_newest ? 0 : 1].json;
        const json& other = replies[first_is_newest ? 1 : 0].json;
        m_fixture->sql("update auth.refresh_tokens set updated_at = now() - interval '11 seconds' "
                       "where user_id = $1::uuid and revoked",
                       {user});
        // The newest token has to go first: using a spent one after its grace ends the whole
        // session, as refresh_rotates_and_spends_the_old_token shows, and would take the newest
        // down with it.
        QCOMPARE(refresh(newest["refresh_token"]).status, 200);
        const HttpReply late = refresh(other["refresh_token"]);
        QCOMPARE(late.status, 400);
        JSON_COMPARE(late.json["code"], "refresh_token_already_used");
    }

    void confirmation_gates_sign_in() {
        LocalbaseFixture confirming({.confirm_email = true});
        QVERIFY2(confirming.ok(), qPrintable(confirming.error()));
        LocalbaseHttp http(confirming);
        // With confirmation on, sign-up answers with the user itself, so email is read at the top
        // level and not under "user".
        const json user = http.sign_up("wait@example.com", "secret-pw", "Wait");
        QVERIFY(!user.contains("access_token"));
        QVERIFY(!user.contains("email_confirmed_at"));
        JSON_COMPARE(user["email"], "wait@example.com");

        HttpReply reply = http.sign_in("wait@example.com", "secret-pw");
        QCOMPARE(reply.status, 400);
        JSON_COMPARE(reply.json["code"], "email_not_confirmed");
        JSON_COMPARE(reply.json["message"], "Email not confirmed");
        // A wrong password says nothing about the confirmation.
        JSON_COMPARE(http.sign_in("wait@example.com", "wrong-pw").json["code"],
                     "invalid_credentials");

        const std::string confirm = "/auth/v1/admin/users/" + user["id"].get<std::string>();
        const std::string body = R"({"email_confirm": true})";
        // The same request is sent with both keys, so the key alone decides between 403 and 200.
        reply = http.send("PUT", confirm, http.anon_key(), body);
        QCOMPARE(reply.status, 403);
        reply = http.send("PUT", confirm, http.service_key(), body);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json.contains("email_confirmed_at"));
        // A well-formed id without an account: the answer is 404, not a success that changed
        // nothing.
        reply = http.send("PUT", "/auth/v1/admin/users/00000000-0000-0000-0000-000000000000",
                          http.service_key(), body);
        QCOMPARE(reply.status, 404);

        reply = http.sign_in("wait@example.com", "secret-pw");
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json.contains("access_token"));
    }

    void expired_tokens_are_refused() {
        LocalbaseFixture short_lived({.access_token_lifetime = 1});
        QVERIFY2(short_lived.ok(), qPrintable(short_lived.error()));
        LocalbaseHttp http(short_lived);
        const json session = http.sign_up("brief@example.com");
        JSON_COMPARE(session["expires_in"], 1);
        JSON_COMPARE(http.get("/auth/v1/user", session["access_token"]).status, 200);
        // Passes the one-second lifetime by more than another second, so rounding times to whole
        // seconds cannot keep the token alive.
        QTest::qWait(2100);
        HttpReply reply = http.get("/auth/v1/user", session["access_token"]);
        QCOMPARE(reply.status, 403);
        JSON_COMPARE(reply.json["code"], "bad_jwt");
        JSON_COMPARE(reply.json["message"],
                     "invalid JWT: unable to parse or verify signature, token "
                     "has invalid claims: token is expired");
        // The same expired token is 401 with a PGRST303 code under /rest and 403 with bad_jwt
        // under /auth.
        reply = http.get("/rest/v1/topics?select=*", session["access_token"]);
        QCOMPARE(reply.status, 401);
        JSON_COMPARE(reply.json["code"], "PGRST303");
        JSON_COMPARE(reply.json["message"], "JWT expired");
        // The refresh token still renews the session.
        reply = http.send("POST", "/auth/v1/token?grant_type=refresh_token", {},
                          json{{"refresh_token", session["refresh_token"]}}.dump());
        QCOMPARE(reply.status, 200);
        JSON_COMPARE(http.get("/auth/v1/user", reply.json["access_token"]).status, 200);
    }
};

// Runs the cases under QCoreApplication, without a display. The class is declared in a source
// file, so the moc output has to be included below it.
QTEST_GUILESS_MAIN(TestLocalbaseAuth)
#include "test_localbase_auth.moc"
