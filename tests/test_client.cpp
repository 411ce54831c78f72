/*
 * Exercises the backend client at two levels. Builder tests inspect the method, URL and body of a
 * query without sending it; the others run real HTTP against a fake server on which answers are
 * set up first, then read back the requests it recorded, the client's counters or the error
 * thrown. Calls to that server go through short-lived threads so that it can stop promptly. The
 * session tests sign in with a token that is almost expired, so that the next table call has to
 * renew it. The session listener and the settings override are process-wide, so tests that set
 * them also clear them.
 */
#include "db/client.h"
#include "db/query_string.h"
#include "errors.h"

#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Build = std::function<void(client::QueryBuilder&)>;

// No query is executed against this address; it only gives builders and settings a base to work
// with.
constexpr char BASE[] = "http://127.0.0.1:5999";
// The header test spells this value out again in its expected bearer text, so the two must change
// together.
constexpr char KEY[] = "client-key";

// The last field is the delay in milliseconds before the answer is sent; zero answers at once.
FakeHttpServer::Response json_response(int status, const nlohmann::json& body) {
    return FakeHttpServer::Response{
        status, QByteArray::fromStdString(body.dump()), "application/json", {}, 0};
}

// The expiry is in seconds from now: 30 falls inside the client's renewal margin, 3600 well
// outside it.
nlohmann::json session_body(const char* access, const char* refresh, int expires_in) {
    return {{"access_token", access},
            {"token_type", "bearer"},
            {"expires_in", expires_in},
            {"refresh_token", refresh},
            {"user", {{"id", "11111111-2222-3333-4444-555555555555"}, {"email", "a@b.c"}}}};
}

// Runs `work` on a thread of its own and rethrows its failure here. The thread's kept-alive
// connection closes when it ends, so the fake server then stops without waiting for it.
void on_own_thread(const std::function<void()>& work) {
    // An exception leaving a std::thread's function would terminate the process, so it is captured
    // and carried over. The join comes before the read, so the pointer needs no lock; it stays
    // null when the work succeeds.
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Sign-ins and renewals share one path. A sign-in body holds only email and password, so the text
// refresh_token in the body singles out the renewals.
int refresh_requests(const FakeHttpServer& server) {
    int count = 0;
    for (const FakeHttpServer::Request& request : server.requests())
        if (request.path == "/auth/v1/token" && request.body.contains("refresh_token"))
            ++count;
    return count;
}

} // namespace

// Lets the test table store a Build in a column and fetch it again. The macro has to stand at
// global scope, hence its place after the unnamed namespace closes.
Q_DECLARE_METATYPE(Build)

class TestClient : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a function that fills in a query with the method and the URL it must produce.
    // The URL is given without the base address, and parameters are expected in the order shown.
    void builds_the_contract_requests_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<Build>("build");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("url");

        QTest::newRow("select, equality, ordering")
            << "topics"
            << Build([](client::QueryBuilder& q) { q.select().eq("user_id", "u-1").order("id"); })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=*&user_id=eq.u-1&order=id.asc");
        // Colons and the plus sign must be percent-encoded: a bare + in a query string is commonly
        // read as a space, which would spoil the +00:00 offset.
        QTest::newRow("greater than a +00:00 timestamp, one row")
            << "topics" << Build([](client::QueryBuilder& q) {
                   q.select("id").gt("updated_at", "2026-03-05T14:07:00+00:00").limit(1);
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=id&updated_at=gt.2026-03-05T14%3A07%3A00%2B00%"
                          "3A00&limit=1");
        // Two layers of escaping apply. Each element is put in double quotes with inner quotes and
        // backslashes escaped by a backslash, then percent-encoded: c\d becomes "c\\d" and then
        // %22c%5C%5Cd%22. Commas between elements stay bare, while one inside an element becomes
        // %2C.
        QTest::newRow("membership with a comma, quotes and a backslash")
            << "dismissed_tips" << Build([](client::QueryBuilder& q) {
                   q.select("tip_id").in_("tip_id", QStringList{"a,b", "say \"hi\"", "c\\d"});
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/dismissed_tips?select=tip_id&tip_id=in.(%22a%2Cb%22,%22say%"
                          "20%5C%22hi%5C%22%22,%22c%5C%5Cd%22)");
        // Numbers are quoted just like strings, and a second order call extends the same order
        // parameter instead of adding another one.
        QTest::newRow("membership of numbers, two orderings")
            << "roadmap_items" << Build([](client::QueryBuilder& q) {
                   q.select().in_("topic_id", QList<qint64>{3, 12}).order("item_order").order("id");
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/roadmap_items?select=*&topic_id=in.(%223%22,%2212%22)&order="
                          "item_order.asc,id.asc");
        // An empty list still sends its filter. Dropping it would turn a query for no topics into
        // one for all rows.
        QTest::newRow("empty membership") << "roadmap_items" << Build([](client::QueryBuilder& q) {
            q.select().in_("topic_id", QList<qint64>{});
        }) << QByteArray("GET") << QByteArray("/rest/v1/roadmap_items?select=*&topic_id=in.()");
        // Text is encoded as UTF-8 bytes, so é becomes %C3%A9. An unescaped & would start a new
        // parameter and an unescaped # would cut the URL short.
        QTest::newRow("non-ASCII and reserved characters in a value")
            << "topics" << Build([](client::QueryBuilder& q) {
                   q.select("id").eq("name", "Data Structures & Algorithms é?#=");
               })
            << QByteArray("GET")
            << QByteArray("/rest/v1/topics?select=id&name=eq.Data%20Structures%20%26%20Algorithms"
                          "%20%C3%A9%3F%23%3D");
        QTest::newRow("insert") << "topics" << Build([](client::QueryBuilder& q) {
            q.insert({{"name", "x"}});
        }) << QByteArray("POST") << QByteArray("/rest/v1/topics");
        // Rows of an array name the union of their keys: a key a row leaves out is defaulted.
        QTest::newRow("insert of several rows")
            << "roadmap_items" << Build([](client::QueryBuilder& q) {
                   // The union keeps the order in which keys are first met, not a sorted one. The
                   // first row gives title and topic_id, the second adds only body, hence
                   // title,topic_id,body. A single object, as in the row above, gets no columns
                   // parameter.
                   q.insert(nlohmann::json::array(
                       {{{"title", "a"}, {"topic_id", 1}}, {{"body", "b"}, {"title", "c"}}}));
               })
            << QByteArray("POST")
            << QByteArray("/rest/v1/roadmap_items?columns=title,topic_id,body");
        QTest::newRow("update by id") << "roadmap_items" << Build([](client::QueryBuilder& q) {
            q.update({{"is_done", true}}).eq("id", 5);
        }) << QByteArray("PATCH") << QByteArray("/rest/v1/roadmap_items?id=eq.5");
        // The conflict columns are passed as one string, and their comma must stay unencoded in
        // the URL.
        QTest::newRow("upsert on a pair of columns")
            << "dismissed_tips" << Build([](client::QueryBuilder& q) {
                   q.upsert({{"tip_id", "t"}}, "user_id,tip_id");
               })
            << QByteArray("POST")
            << QByteArray("/rest/v1/dismissed_tips?on_conflict=user_id,tip_id");
        QTest::newRow("delete by foreign key")
            << "daily_schedules"
            << Build([](client::QueryBuilder& q) { q.delete_().eq("topic_id", 7); })
            << QByteArray("DELETE") << QByteArray("/rest/v1/daily_schedules?topic_id=eq.7");
    }

    void builds_the_contract_requests() {
        QFETCH(QString, table);
        QFETCH(Build, build);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, url);
        // A trailing slash on the configured address must not double the separator.
        client::Client client(QString::fromLatin1(BASE) + "/", "key");
        client::QueryBuilder query = client.table(table);
        // The function changes the builder in place, so the method and URL are read only
        // afterwards. The zero request count at the end shows that building a query sends nothing.
        build(query);
        QCOMPARE(query.method(), method);
        QCOMPARE(query.url(), QByteArray(BASE) + url);
        QCOMPARE(client.request_count(), 0);
    }

    void write_bodies_carry_only_the_given_columns() {
        client::Client client(BASE, "key");
        client::QueryBuilder query = client.table("topics");
        // An explicit null must stay in the body, since it clears the column, whereas a column
        // left out is untouched. The id filter belongs to the URL and must not leak into the body.
        // Both sides are compared as parsed JSON, so key order does not matter.
        query.update({{"name", "Graphs"}, {"category", nullptr}}).eq("id", 1);
        QVERIFY(nlohmann::json::parse(query.body().toStdString()) ==
                nlohmann::json({{"name", "Graphs"}, {"category", nullptr}}));
    }

    void in_list_quotes_each_element() {
        // Decoded, the list reads as the contract spells it.
        QCOMPARE(QByteArray::fromPercentEncoding(query_string::in_list({"a,b", "x\"y", "p\\q"})),
                 QByteArray(R"(in.("a,b","x\"y","p\\q"))"));
        QCOMPARE(query_string::in_list({}), QByteArray("in.()"));
        // A space becomes %20, not +, so the two characters remain distinct after encoding.
        QCOMPARE(query_string::percent_encode("a+b c"), QByteArray("a%2Bb%20c"));
    }

    void missing_configuration_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("no url") << ""
                                << "key"
                                << "SUPABASE_URL not set";
        QTest::newRow("no key") << BASE << ""
                                << "SUPABASE_KEY not set";
        QTest::newRow("neither: the url is named first") << ""
                                                         << ""
                                                         << "SUPABASE_URL not set";
        // An address of nothing but spaces counts as not set.
        QTest::newRow("blank url") << "  "
                                   << "key"
                                   << "SUPABASE_URL not set";
    }

    void missing_configuration() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, message);
        try {
            client::Client client(url, key);
            QFAIL("no error");
        } catch (const ConfigError& error) {
            QCOMPARE(error.message(), message);
        }
        // The process's client is not remembered as failed: the next call tries again.
        client::override_settings_for_tests(url, key);
        QVERIFY_THROWS_EXCEPTION(ConfigError, client::get_client());
        // Good settings after the failed call must produce a working client in the same process.
        client::override_settings_for_tests(BASE, "key");
        QCOMPARE(client::get_client().base_url(), QString::fromLatin1(BASE));
        // Drops the process-wide client so that later tests do not inherit it.
        client::reset_for_tests();
    }

    void unreachable_backend_is_a_network_error_without_secrets() {
        const QString key = "secret-client-key-123";
        // Port 1 on loopback: nothing listens, the connection is refused at once.
        client::Client client("http://127.0.0.1:1", key);
        try {
            client.table("topics").select().execute();
            QFAIL("no error");
        } catch (const NetworkError& error) {
            // The text must say something, yet never quote the key, because error messages can end
            // up in logs or on screen.
            QVERIFY(!error.message().isEmpty());
            QVERIFY(!error.message().contains(key));
        }
        QVERIFY_THROWS_EXCEPTION(NetworkError, client.sign_in_with_password("a@b.c", "pw"));
        // A failed sign-in leaves no session behind.
        QVERIFY(!client.get_session());
        // The read was sent three times, the sign-in (not a read) once.
        QCOMPARE(client.request_count(), 3 + 1);
    }

    // A read that met a passing fault is sent again; a refusal, or a write, is not.
    void reads_try_again_after_a_passing_fault_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("first_status");
        QTest::addColumn<qint64>("requests");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("read after a server fault") << true << 503 << qint64(2) << true;
        QTest::newRow("read after a bad gateway") << true << 502 << qint64(2) << true;
        QTest::newRow("read refused") << true << 404 << qint64(1) << false;
        // A server fault does not tell whether the row was stored, so sending the insert again
        // could store it twice. One request and a failure are expected.
        QTest::newRow("write after a server fault") << false << 503 << qint64(1) << false;
    }

    void reads_try_again_after_a_passing_fault() {
        QFETCH(bool, read);
        QFETCH(int, first_status);
        QFETCH(qint64, requests);
        QFETCH(bool, succeeds);
        FakeHttpServer server;
        QVERIFY(server.ok());
        // The queued answer is used once, then the standing one takes over. A second attempt
        // therefore gets 200 and an empty array, and the request count shows whether it was made.
        server.enqueue("/rest/v1/topics", json_response(first_status, {{"message", "no"}}));
        server.set_response("/rest/v1/topics", json_response(200, nlohmann::json::array()));
        client::Client client(server.url(), KEY);
        bool succeeded = true;
        try {
            on_own_thread([&] {
                if (read)
                    client.table("topics").select().execute();
                else
                    client.table("topics").insert({{"name", "x"}}).execute();
            });
        } catch (const BackendError&) {
            succeeded = false;
        }
        QCOMPARE(succeeded, succeeds);
        QCOMPARE(client.request_count(), requests);
    }

    // A peer that takes the request and then sends nothing is given up, not waited for.
    void a_stalled_answer_is_given_up() {
        FakeHttpServer server;
        QVERIFY(server.ok());
        // The answer is held back for 60000 ms, so an elapsed time below 40000 ms can only mean
        // that the client gave up by itself.
        server.set_response("/rest/v1/topics", {200, "[]", "application/json", {}, 60000});
        client::Client client(server.url(), KEY);
        QElapsedTimer waited;
        waited.start();
        QVERIFY_THROWS_EXCEPTION(NetworkError,
                                 on_own_thread([&] { client.table("topics").select().execute(); }));
        // Well before the answer would come; the limit itself is the client's to choose.
        QVERIFY(waited.elapsed() < 40000);
        // Unlike a refused connection, which is tried three times, a timeout is not tried again;
        // repeating it would multiply the wait.
        QCOMPARE(client.request_count(), 1);
    }

    void requests_carry_the_contract_headers() {
        FakeHttpServer server;
        QVERIFY(server.ok());
        server.set_response("/rest/v1/topics", json_response(201, {{{"id", 1}}}));
        server.set_response("/auth/v1/token", json_response(200, session_body("acc", "ref", 3600)));
        client::Client client(server.url(), KEY);

        // All three calls run one after another on a single thread, so the recorded requests can
        // be picked by index: insert, sign-in, read.
        on_own_thread([&] {
            client.table("topics").insert({{"name", "x"}}).execute();
            client.sign_in_with_password("a@b.c", "pw");
            client.table("topics").select().execute();
        });

        const QList<FakeHttpServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 3);
        const FakeHttpServer::Request& insert = requests[0];
        QCOMPARE(insert.method, QByteArray("POST"));
        QCOMPARE(insert.headers.value("apikey"), QByteArray(KEY));
        // Before sign-in the key doubles as the bearer token. Afterwards the access token takes
        // that place, as the read below shows, while apikey keeps carrying the key.
        QCOMPARE(insert.headers.value("authorization"), QByteArray("Bearer client-key"));
        QCOMPARE(insert.headers.value("prefer"), QByteArray("return=representation"));
        QCOMPARE(insert.headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(insert.headers.value("accept"), QByteArray("application/json"));
        // The version header belongs to auth requests only: absent here, present on the sign-in.
        QVERIFY(!insert.headers.contains("x-supabase-api-version"));

        const FakeHttpServer::Request& sign_in = requests[1];
        QCOMPARE(sign_in.headers.value("x-supabase-api-version"), QByteArray("2024-01-01"));
        QCOMPARE(sign_in.headers.value("apikey"), QByteArray(KEY));
        QVERIFY(nlohmann::json::parse(sign_in.body.toStdString()) ==
                nlohmann::json({{"email", "a@b.c"}, {"password", "pw"}}));

        const FakeHttpServer::Request& read = requests[2];
        QCOMPARE(read.method, QByteArray("GET"));
        QCOMPARE(read.headers.value("authorization"), QByteArray("Bearer acc"));
        QCOMPARE(read.headers.value("apikey"), QByteArray(KEY));
        // A read has no body, so it must not announce a content type.
        QVERIFY(!read.headers.contains("content-type"));
    }

    void error_texts_from_every_shape_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::newRow("table API") << 409
                                   << QByteArray(R"({"code":"23505","message":"duplicate key",)"
                                                 R"("details":"Key exists.","hint":null})")
                                   << "duplicate key"
                                   << "23505";
        QTest::newRow("auth, current shape")
            << 400
            << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
            << "Invalid login credentials"
            << "invalid_credentials";
        // A numeric code is turned into text, so callers can compare codes as strings whatever the
        // JSON type.
        QTest::newRow("auth, msg and a numeric code")
            << 422 << QByteArray(R"({"code":422,"msg":"User already registered"})")
            << "User already registered"
            << "422";
        // The error field serves as the message only when nothing better is present, as in the
        // next row, and it is not taken as the code, which stays empty.
        QTest::newRow("OAuth shape: the description wins")
            << 400 << QByteArray(R"({"error":"invalid_grant","error_description":"Bad token"})")
            << "Bad token"
            << "";
        QTest::newRow("bare error")
            << 401 << QByteArray(R"({"error":"unauthorized"})") << "unauthorized"
            << "";
        // The body is served as application/json although it is HTML, so the client has to survive
        // a failed parse. It then builds the message from the status.
        QTest::newRow("not JSON") << 502 << QByteArray("<html>Bad gateway</html>")
                                  << "The backend answered with status 502"
                                  << "";
    }

    void error_texts_from_every_shape() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QFETCH(QString, code);
        FakeHttpServer server;
        QVERIFY(server.ok());
        // A standing answer is needed because a 502 read is sent again; each attempt must meet the
        // same error.
        server.set_response("/rest/v1/topics", {status, body, "application/json", {}, 0});
        client::Client client(server.url(), KEY);
        try {
            on_own_thread([&] { client.table("topics").select().execute(); });
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.message(), message);
            QCOMPARE(error.code(), code);
        }
    }

    void one_renewal_for_many_threads() {
        FakeHttpServer server;
        QVERIFY(server.ok());
        // The sign-in's token has 30 s left: less than the margin, so the next call renews.
        server.enqueue("/auth/v1/token", json_response(200, session_body("old", "r1", 30)));
        // A slow renewal: every thread asks for the token while it is under way.
        FakeHttpServer::Response renewal = json_response(200, session_body("new", "r2", 3600));
        renewal.delay_ms = 300;
        server.set_response("/auth/v1/token", renewal);
        server.set_response("/rest/v1/topics", json_response(200, nlohmann::json::array()));
        std::vector<std::optional<client::Session>> heard;
        // The listener may be called from whichever thread performs the renewal, so the list is
        // guarded.
        std::mutex heard_mutex;
        client::set_session_listener([&](const std::optional<client::Session>& session) {
            std::lock_guard lock(heard_mutex);
            heard.push_back(session);
        });
        client::Client client(server.url(), KEY);
        on_own_thread([&] { client.sign_in_with_password("a@b.c", "pw"); });

        std::atomic<int> succeeded{0};
        // Threads spin on this flag until all twenty exist, so that their calls overlap instead of
        // running in turn.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 20; ++i)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                // A failure must not escape the thread, which would end the process. It shows up
                // as a missing count in succeeded instead.
                try {
                    client.table("topics").select().execute();
                    ++succeeded;
                } catch (const std::exception&) {
                }
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        // The listener refers to local variables, so it is removed before they go out of scope.
        // All threads have been joined by now, so the list can be read without the lock.
        client::set_session_listener({});

        QCOMPARE(succeeded.load(), 20);
        // The renewal is counted twice, from the requests the server saw and from the client's own
        // counter, and both must say one.
        QCOMPARE(refresh_requests(server), 1);
        QCOMPARE(client.renewal_count(), 1);
        // The listener was installed before the sign-in, so a single entry means that only the
        // renewal is reported to it, not the sign-in.
        QCOMPARE(int(heard.size()), 1);
        QCOMPARE(heard[0]->refresh_token, QString("r2"));
        QCOMPARE(client.get_session()->refresh_token, QString("r2"));
        // No table request may have gone out with the old token: threads that arrived during the
        // renewal must have waited for the new one.
        for (const FakeHttpServer::Request& request : server.requests())
            if (request.path == "/rest/v1/topics")
                QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer new"));
    }

    void refused_renewal_ends_the_session() {
        FakeHttpServer server;
        QVERIFY(server.ok());
        server.enqueue("/auth/v1/token", json_response(200, session_body("old", "r1", 30)));
        // The queued answer above serves the sign-in, so this refusal meets the renewal that the
        // table call triggers.
        server.set_response(
            "/auth/v1/token",
            json_response(400, {{"code", "refresh_token_already_used"},
                                {"message", "Invalid Refresh Token: Already Used"}}));
        std::vector<std::optional<client::Session>> heard;
        // No lock is needed here, as each call's thread is joined before the next step begins.
        client::set_session_listener(
            [&](const std::optional<client::Session>& session) { heard.push_back(session); });
        client::Client client(server.url(), KEY);
        on_own_thread([&] { client.sign_in_with_password("a@b.c", "pw"); });
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 on_own_thread([&] { client.table("topics").select().execute(); }));
        client::set_session_listener({});
        QCOMPARE(int(heard.size()), 1);
        // The one notification carries an empty optional, which is how the listener learns that
        // the session has ended.
        QVERIFY(!heard[0]);
        QVERIFY(!client.get_session());
    }

    void server_fault_during_renewal_keeps_the_session() {
        FakeHttpServer server;
        QVERIFY(server.ok());
        server.enqueue("/auth/v1/token", json_response(200, session_body("old", "r1", 30)));
        // The token answers are used in order: sign-in, failed renewal, then the standing success.
        // A renewal is not repeated within one call; otherwise the first read would reach the
        // success and not throw.
        server.enqueue("/auth/v1/token", json_response(503, {{"message", "unavailable"}}));
        server.set_response("/auth/v1/token", json_response(200, session_body("new", "r2", 3600)));
        server.set_response("/rest/v1/topics", json_response(200, nlohmann::json::array()));
        client::Client client(server.url(), KEY);
        on_own_thread([&] { client.sign_in_with_password("a@b.c", "pw"); });
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 on_own_thread([&] { client.table("topics").select().execute(); }));
        // The refresh token was not refused: the next call renews and goes through.
        on_own_thread([&] { client.table("topics").select().execute(); });
        // The new token proves that the second read renewed with the refresh token kept from the
        // sign-in.
        QCOMPARE(client.get_session()->access_token, QString("new"));
    }
};

QTEST_GUILESS_MAIN(TestClient)
#include "test_client.moc"
