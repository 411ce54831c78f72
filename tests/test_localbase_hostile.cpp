// Hostile input against localbase: SQL in every place a request can carry text, malformed
// bodies, and many concurrent clients. Whatever arrives is data or is refused; nothing crashes
// and no write is half applied.
#include "support/localbase_fixture.h"
#include "support/localbase_http.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <csignal>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using nlohmann::json;

namespace {

// One element, quoted the way the client quotes it.
std::string in_list(const std::string& value) {
    std::string out = "(\"";
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\")";
}

// A figure in KiB from /proc/<pid>/status: "VmRSS" (resident now), "VmHWM" (peak).
long long process_kib(qint64 pid, const QByteArray& field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = false;
#endif

// A raw loopback connection, for clients that misbehave below HTTP; -1 on failure.
int connect_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class TestLocalbaseHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;
    std::unique_ptr<LocalbaseHttp> m_http;
    // On a PostgreSQL cluster of its own, for restarting and pausing it.
    std::unique_ptr<LocalbaseFixture> m_faulty;
    std::string m_uid;
    std::string m_token;
    long long m_topic = 0;

    void expect_intact() {
        const json tables =
            m_fixture->sql("select count(*) as n from pg_tables where schemaname = 'public'");
        JSON_COMPARE(tables[0]["n"], 9);
        JSON_COMPARE(m_fixture->sql("select count(*) as n from topics")[0]["n"], 1);
        JSON_COMPARE(m_fixture->sql("select count(*) as n from auth.users")[0]["n"], 1);
        QVERIFY(m_http->get("/rest/v1/topics?select=id", m_token).status == 200);
    }

private slots:
    void initTestCase() {
        // A server that refuses a body may close the connection while the body is still being
        // written: the write must fail, not end the test with SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        m_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_fixture->ok(), qPrintable(m_fixture->error()));
        m_http = std::make_unique<LocalbaseHttp>(*m_fixture);
        const json session = m_http->sign_up("target@example.com");
        m_uid = session["user"]["id"];
        m_token = session["access_token"];
        m_topic =
            m_http
                ->write("POST", "/rest/v1/topics", m_token, {{"user_id", m_uid}, {"name", "Keep"}})
                .json.at(0)["id"];
    }

    void sql_fragments_in_values_stay_values() {
        const std::vector<std::string> values = {"x'; drop table topics; --",
                                                 "1 or 1=1",
                                                 "Keep' or 'a'='a",
                                                 "\") or true --",
                                                 "$1",
                                                 "'; select pg_sleep(5); --",
                                                 "1); delete from topics; --"};
        for (const auto& value : values) {
            for (const std::string& filter :
                 {"name=eq." + url_encode(value), "name=in." + url_encode(in_list(value)),
                  "name=neq." + url_encode(value), "name=like." + url_encode(value)}) {
                const HttpReply reply = m_http->get("/rest/v1/topics?select=id&" + filter, m_token);
                QVERIFY2(reply.status == 200, (filter + " -> " + reply.text).c_str());
                QVERIFY2(reply.json.size() <= 1, filter.c_str());
            }
            // Stored verbatim as a value, read back verbatim.
            const HttpReply stored = m_http->write("POST", "/rest/v1/roadmap_items", m_token,
                                                   {{"topic_id", m_topic}, {"title", value}});
            QCOMPARE(stored.status, 201);
            JSON_COMPARE(stored.json[0]["title"], value);
            m_http->write("DELETE", "/rest/v1/roadmap_items?id=eq." + stored.json[0]["id"].dump(),
                          m_token);
        }
        expect_intact();
    }

    void sql_in_names_is_refused_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("body");
        QTest::newRow("select list") << "GET"
                                     << "/rest/v1/topics?select=id;drop%20table%20topics"
                                     << "";
        QTest::newRow("select subquery")
            << "GET"
            << "/rest/v1/topics?select=(select%20encrypted_password%20from%20auth.users)"
            << "";
        QTest::newRow("select cast") << "GET"
                                     << "/rest/v1/topics?select=id::text"
                                     << "";
        QTest::newRow("order") << "GET"
                               << "/rest/v1/topics?order=id;delete%20from%20topics"
                               << "";
        QTest::newRow("order expression") << "GET"
                                          << "/rest/v1/topics?order=(select%201).asc"
                                          << "";
        QTest::newRow("filter column") << "GET"
                                       << "/rest/v1/topics?id)%20or%20(1=1=eq.1"
                                       << "";
        QTest::newRow("quoted column") << "GET"
                                       << "/rest/v1/topics?%22id%22=eq.1"
                                       << "";
        QTest::newRow("on_conflict")
            << "POST"
            << "/rest/v1/topics?on_conflict=id)%20do%20nothing;--" << QString("{\"name\":\"x\"}");
        QTest::newRow("json key") << "POST"
                                  << "/rest/v1/topics"
                                  << QString::fromStdString(json{
                                         {"name\") values ('x'); drop table topics; --",
                                          "x"}}.dump());
        QTest::newRow("table") << "GET"
                               << "/rest/v1/topics;drop%20table%20topics"
                               << "";
        QTest::newRow("other schema") << "GET"
                                      << "/rest/v1/pg_catalog.pg_authid"
                                      << "";
        QTest::newRow("auth table") << "GET"
                                    << "/rest/v1/refresh_tokens"
                                    << "";
        QTest::newRow("nul in value") << "GET"
                                      << "/rest/v1/topics?name=eq.Keep%00x"
                                      << "";
        QTest::newRow("deep json")
            << "POST"
            << "/rest/v1/topics" << QString(100000, '[') + QString(100000, ']');
        QTest::newRow("invalid utf-8")
            << "POST"
            << "/rest/v1/topics" << QString::fromLatin1("{\"name\":\"\xff\xfe\"}");
        QTest::newRow("limit overflow") << "GET"
                                        << "/rest/v1/topics?limit=99999999999999999999"
                                        << "";
        // Written back out, a value nested this deep overflows the stack of the server.
        const QString deep = QString(50000, '[') + QString(50000, ']');
        QTest::newRow("deep column value") << "POST"
                                           << "/rest/v1/topics"
                                           << "{\"name\":\"x\",\"description\":" + deep + "}";
        QTest::newRow("deep column value in an update") << "PATCH"
                                                        << "/rest/v1/topics?name=eq.Keep"
                                                        << "{\"description\":" + deep + "}";
        QTest::newRow("deep sign-up data")
            << "POST"
            << "/auth/v1/signup"
            << "{\"email\":\"deep@example.com\",\"password\":\"secret-pw\",\"data\":{\"name\":" +
                   deep + "}}";
        QTest::newRow("65 levels") << "POST"
                                   << "/rest/v1/topics"
                                   << "{\"name\":" + QString(64, '[') + QString(64, ']') + "}";
        // Bytes that are not UTF-8 are quoted back in the error message.
        QTest::newRow("bad bytes, no operator") << "GET"
                                                << "/rest/v1/topics?name=%FF"
                                                << "";
        QTest::newRow("bad bytes in a column") << "GET"
                                               << "/rest/v1/topics?%FF=eq.1"
                                               << "";
        QTest::newRow("bad bytes in an order") << "GET"
                                               << "/rest/v1/topics?order=id.%FF"
                                               << "";
        QTest::newRow("bad bytes in a select") << "GET"
                                               << "/rest/v1/topics?select=%FE%FF"
                                               << "";
    }

    void sql_in_names_is_refused() {
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QString, body);
        const HttpReply reply =
            m_http->send(method.toStdString(), target.toStdString(), m_token,
                         body.toLatin1().toStdString(), {{"Prefer", "return=representation"}});
        QVERIFY2(reply.status == 400 || reply.status == 404, reply.text.c_str());
        QVERIFY(reply.json.is_object());
        expect_intact();
    }

    void password_with_nul_is_refused() {
        const HttpReply reply = m_http->send(
            "POST", "/auth/v1/signup", {},
            json{{"email", "nul@example.com"}, {"password", std::string("secret\0tail", 11)}}
                .dump());
        QCOMPARE(reply.status, 400);
        JSON_COMPARE(m_fixture->sql("select count(*) as n from auth.users")[0]["n"], 1);
    }

    // However a body is framed, nothing beyond the cap is kept: a chunked body has no length
    // to refuse it by up front.
    void chunked_bodies_are_held_to_the_cap() {
        const qint64 pid = m_fixture->server_pid();
        const long long peak_before = process_kib(pid, "VmHWM");
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        client.set_write_timeout(30);
        const httplib::Headers headers = {{"apikey", m_http->anon_key()},
                                          {"Authorization", "Bearer " + m_token},
                                          {"Prefer", "return=representation"}};
        const auto send_chunked = [&](std::size_t size) {
            const std::string head = "{\"user_id\":\"" + m_uid + "\",\"name\":\"";
            return client.Post(
                "/rest/v1/topics", headers,
                [&, size](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0)
                        return sink.write(head.data(), head.size());
                    if (offset < size) {
                        const std::string piece(std::min<std::size_t>(65536, size - offset), 'x');
                        return sink.write(piece.data(), piece.size());
                    }
                    sink.write("\"}", 2);
                    sink.done();
                    return true;
                },
                "application/json");
        };
        const auto small = send_chunked(2 << 20);
        QVERIFY(small);
        QCOMPARE(small->status, 413);
        // Far beyond the cap the answer may be cut off by the closed connection; the server
        // must neither keep the body nor grow by it.
        const auto large = send_chunked(64 << 20);
        QVERIFY(!large || large->status == 413);
        const long long growth = process_kib(pid, "VmHWM") - peak_before;
        QVERIFY2(growth < 16 * 1024, qPrintable(QString("peak grew by %1 KiB").arg(growth)));
        expect_intact();
    }

    void large_answers_give_their_memory_back() {
        m_fixture->sql("insert into roadmap_items (topic_id, title, body) "
                       "select $1, 'bulk', repeat('y', 2000) from generate_series(1, 12000)",
                       {QString::number(m_topic)});
        const qint64 pid = m_fixture->server_pid();
        QCOMPARE(m_http->get("/rest/v1/topics?select=id", m_token).status, 200);
        const long long before = process_kib(pid, "VmRSS");
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        const auto reply =
            client.Get("/rest/v1/roadmap_items?select=*&title=eq.bulk",
                       {{"apikey", m_http->anon_key()}, {"Authorization", "Bearer " + m_token}});
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QVERIFY(reply->body.size() > 24000000);
        // The memory goes back once the answer is out, just after the client has it.
        QTest::qWait(300);
        const long long growth = process_kib(pid, "VmRSS") - before;
        m_fixture->sql("delete from roadmap_items where title = 'bulk'");
        if (BUILT_WITH_ADDRESS_SANITIZER)
            QSKIP("AddressSanitizer holds freed memory back in its quarantine");
        QVERIFY2(growth < 16 * 1024, qPrintable(QString("kept %1 KiB").arg(growth)));
    }

    // Connections that send a byte now and then, or nothing at all, while a normal client
    // asks for its topics: it is answered within a few seconds.
    void slow_and_silent_clients_leave_room_data() {
        QTest::addColumn<int>("slow");
        QTest::addColumn<int>("silent");
        QTest::newRow("64 slow senders") << 64 << 0;
        QTest::newRow("1,000 silent connections") << 0 << 1000;
    }

    void slow_and_silent_clients_leave_room() {
        QFETCH(int, slow);
        QFETCH(int, silent);
        const int port = m_fixture->url().section(':', -1).toInt();
        std::vector<int> dripping;
        std::vector<int> all;
        for (int i = 0; i < slow + silent; ++i) {
            const int fd = connect_to(port);
            QVERIFY(fd >= 0);
            all.push_back(fd);
            if (i < slow) {
                const std::string start = "GET /rest/v1/topics HTTP/1.1\r\nX-Slow: ";
                QVERIFY(::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0);
                dripping.push_back(fd);
            }
        }
        std::atomic<bool> stop{false};
        std::thread drip([&] {
            while (!stop) {
                for (const int fd : dripping)
                    ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                for (int i = 0; i < 10 && !stop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        QTest::qWait(300);
        QElapsedTimer timer;
        timer.start();
        const HttpReply reply = m_http->get("/rest/v1/topics?select=id", m_token);
        const qint64 waited = timer.elapsed();
        stop = true;
        drip.join();
        for (const int fd : all)
            ::close(fd);
        QCOMPARE(reply.status, 200);
        QVERIFY2(waited < 5000, qPrintable(QString("answered after %1 ms").arg(waited)));
    }

    // Every pooled connection dies while idle; each must come back with its session settings
    // (the statement time-out among them) and without failing a request.
    void database_restart_costs_no_request() {
        m_faulty = std::make_unique<LocalbaseFixture>(LocalbaseOptions{
            .statement_timeout = 2, .database_deadline = 2, .private_cluster = true});
        QVERIFY2(m_faulty->ok(), qPrintable(m_faulty->error()));
        const LocalbaseHttp http(*m_faulty);
        const json session = http.sign_up("restart@example.com");
        const std::string token = session["access_token"];
        const json topic = http.write("POST", "/rest/v1/topics", token,
                                      {{"user_id", session["user"]["id"]}, {"name", "Locked"}})
                               .json.at(0);
        QVERIFY(m_faulty->restart_database());

        // More requests at once than the pool has connections.
        std::vector<HttpReply> replies(12);
        std::vector<std::unique_ptr<QThread>> threads;
        for (std::size_t i = 0; i < replies.size(); ++i)
            threads.emplace_back(QThread::create(
                [&, i] { replies[i] = http.get("/rest/v1/topics?select=id", token); }));
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(QDeadlineTimer(60000)));
        for (const HttpReply& reply : replies)
            QVERIFY2(reply.status == 200, reply.text.c_str());
        QCOMPARE(http.sign_in("restart@example.com", "secret-pw").status, 200);

        // A lock wait still ends at the statement time-out, as unavailable for now.
        m_faulty->sql("begin");
        m_faulty->sql("select id from topics where id = $1 for update",
                      {QString::number(topic["id"].get<long long>())});
        QElapsedTimer timer;
        timer.start();
        const HttpReply locked = http.write("PATCH", "/rest/v1/topics?id=eq." + topic["id"].dump(),
                                            token, {{"name", "Changed"}});
        const qint64 waited = timer.elapsed();
        m_faulty->sql("rollback");
        QCOMPARE(locked.status, 503);
        JSON_COMPARE(locked.json["code"], "57014");
        QVERIFY(!locked.header("retry-after").empty());
        QVERIFY2(waited < 6000, qPrintable(QString("waited %1 ms").arg(waited)));
    }

    // PostgreSQL stops answering: requests that need it fail within the deadline, the others
    // are answered, and service comes back when it does.
    void paused_database_fails_requests_in_time() {
        QVERIFY(m_faulty && m_faulty->ok());
        const LocalbaseHttp http(*m_faulty);
        const std::string token =
            http.sign_in("restart@example.com", "secret-pw").json.value("access_token", "");
        QVERIFY(!token.empty());
        QVERIFY(m_faulty->pause_database(true));
        // Whatever happens below, the cluster runs again when this test ends.
        const std::unique_ptr<LocalbaseFixture, void (*)(LocalbaseFixture*)> resume(
            m_faulty.get(), [](LocalbaseFixture* fixture) { fixture->pause_database(false); });
        QElapsedTimer timer;
        timer.start();
        const HttpReply read = http.get("/rest/v1/topics?select=id", token);
        const qint64 waited = timer.elapsed();
        QCOMPARE(read.status, 503);
        QVERIFY(!read.header("retry-after").empty());
        QVERIFY2(waited < 5000, qPrintable(QString("waited %1 ms").arg(waited)));
        timer.restart();
        QCOMPARE(http.get("/rest/v1/lessons?select=id", token).status, 404);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString("waited %1 ms").arg(timer.elapsed())));
        const HttpReply sign_in = http.sign_in("restart@example.com", "secret-pw");
        QCOMPARE(sign_in.status, 503);
        JSON_COMPARE(sign_in.json["code"], "unexpected_failure");

        m_faulty->pause_database(false);
        QCOMPARE(http.get("/rest/v1/topics?select=id", token).status, 200);
    }

    void cleanupTestCase() { m_faulty.reset(); }

    // 20 clients, 1,000 requests: inserts, multi-row updates, failing writes and reads, all at
    // once. Every answer arrives, every success is stored once, every failure leaves nothing.
    void concurrent_clients_leave_no_half_applied_write() {
        constexpr int clients = 20;
        constexpr int per_client = 50;
        const json topic =
            m_http
                ->write("POST", "/rest/v1/topics", m_token, {{"user_id", m_uid}, {"name", "Busy"}})
                .json.at(0);
        const std::string topic_id = topic["id"].dump();
        std::atomic<int> inserted{0};
        std::atomic<int> unanswered{0};
        std::atomic<int> unexpected{0};
        std::atomic<int> torn{0};
        std::atomic<int> deadlocked{0};
        std::mutex samples_mutex;
        QStringList samples;
        const std::string url = m_fixture->url().toStdString();
        const std::string anon = m_fixture->anon_key().toStdString();
        std::vector<std::unique_ptr<QThread>> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back(QThread::create([&, c] {
                httplib::Client client(url);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_read_timeout(30);
                const httplib::Headers headers = {{"apikey", anon},
                                                  {"Authorization", "Bearer " + m_token},
                                                  {"Prefer", "return=representation"}};
                for (int r = 0; r < per_client; ++r) {
                    const int k = c * per_client + r;
                    const int kind = r % 5;
                    const int expected = kind == 0 ? 201 : (kind == 2 || kind == 3) ? 400 : 200;
                    const std::string items = "/rest/v1/roadmap_items";
                    const std::string of_topic = items + "?topic_id=eq." + topic_id;
                    httplib::Result result = [&] {
                        switch (kind) {
                        case 0: // insert
                            return client.Post(items, headers,
                                               json{{"topic_id", topic["id"]},
                                                    {"title", "c" + std::to_string(k)},
                                                    {"item_order", 0},
                                                    {"estimated_minutes", 0}}
                                                   .dump(),
                                               "application/json");
                        case 1: // one update of every item of the topic: both columns to k
                            return client.Patch(
                                of_topic, headers,
                                json{{"item_order", k}, {"estimated_minutes", k}}.dump(),
                                "application/json");
                        case 2: // fails on its second column: nothing of it may stick
                            return client.Patch(
                                of_topic, headers,
                                json{{"item_order", -1}, {"estimated_minutes", "many"}}.dump(),
                                "application/json");
                        case 3: // an insert that fails
                            return client.Post(
                                items, headers,
                                json{{"topic_id", topic["id"]}, {"title", nullptr}}.dump(),
                                "application/json");
                        default: // a read: one snapshot, so every row shows one update
                            return client.Get(
                                items + "?select=item_order,estimated_minutes&topic_id=eq." +
                                    topic_id,
                                headers);
                        }
                    }();
                    if (kind == 4 && result && result->status == 200)
                        for (const auto& row : json::parse(result->body, nullptr, false))
                            if (row["item_order"] != row["estimated_minutes"])
                                ++torn;
                    if (!result) {
                        ++unanswered;
                        const std::lock_guard lock(samples_mutex);
                        samples << QString::fromStdString("no answer: " +
                                                          httplib::to_string(result.error()));
                    } else if (kind == 1 && result->status == 500 &&
                               result->body.find("\"40P01\"") != std::string::npos)
                        ++deadlocked; // rolled back as a whole; the invariants below still hold
                    else if (result->status != expected) {
                        ++unexpected;
                        const std::lock_guard lock(samples_mutex);
                        samples << QString::number(result->status) + " " +
                                       QString::fromStdString(result->body).left(200);
                    } else if (kind == 0)
                        ++inserted;
                }
            }));
        }
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(QDeadlineTimer(300000)));
        QVERIFY2(unanswered.load() == 0 && unexpected.load() == 0,
                 qPrintable(samples.mid(0, 5).join("\n")));
        JSON_COMPARE(torn.load(), 0);
        // Updates of the same rows in different orders can deadlock; the server retries them,
        // so only a few may give up.
        QVERIFY2(deadlocked.load() < clients * per_client / 5 / 10,
                 qPrintable(QString::number(deadlocked.load()) + " updates deadlocked"));
        const json rows = m_fixture->sql(
            "select count(*) as n, count(distinct title) as titles, "
            "count(*) filter (where item_order <> estimated_minutes or item_order < 0) as torn "
            "from roadmap_items where topic_id = $1",
            {QString::fromStdString(topic_id)});
        JSON_COMPARE(rows[0]["n"], inserted.load());
        JSON_COMPARE(rows[0]["titles"], inserted.load());
        JSON_COMPARE(rows[0]["torn"], 0);
        JSON_COMPARE(inserted.load(), clients * per_client / 5);
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseHostile)
#include "test_localbase_hostile.moc"
