// Hostile input against localbase: SQL in every place a request can carry text, malformed
// bodies, and many concurrent clients. Whatever arrives is data or is refused; nothing crashes
// and no write is half applied.
#include "support/localbase_fixture.h"
#include "support/localbase_http.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
        // Without the backslash a quote in the value would close the element early. For example,
        // the value a"b becomes ("a\"b").
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\")";
}

// A figure in KiB from /proc/<pid>/status: "VmRSS" (resident now), "VmHWM" (peak).
long long process_kib(qint64 pid, const QByteArray& field) {
    QFile status(QString("/proc/%1/status").arg(pid));
    // -1 stands for no figure, both when the process has no readable status file and when the
    // field is not in it.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line looks like "VmRSS:     51234 kB". Matching the colon as well keeps a longer field
    // name from passing, and after trimming the first word is the number.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro, while Clang can also answer through __has_feature. The memory checks
// consult this constant, because the sanitizer's own memory use would drown the growth they
// measure.
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool BUILT_WITH_ADDRESS_SANITIZER = false;
#endif

// A raw loopback connection, for clients that misbehave below HTTP; -1 on failure. A receive
// buffer size, when given, keeps the kernel from taking in more of the answers than that.
int connect_to(int port, int receive_buffer = 0) {
    // On success the caller owns the descriptor and has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connect, because the window the two ends agree on while connecting depends on the
    // buffer size.
    if (receive_buffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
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

// How far a process's peak resident memory (VmHWM) rises above what it held when the measure
// began; the kernel's peak is reset for it.
class PeakGrowth {
public:
    explicit PeakGrowth(qint64 pid) : m_pid(pid) {
        QFile clear(QString("/proc/%1/clear_refs").arg(pid));
        // On Linux, writing 5 to clear_refs brings the recorded peak down to the present resident
        // size. Where the file cannot be opened for writing, m_reset stays false and
        // expect_bounded skips.
        m_reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
        m_before = process_kib(pid, "VmRSS");
    }
    // The start is resident memory and the end is the peak: 40,000 KiB before and a peak of 52,000
    // give 12,000, even if the memory has been released since. Work done later can still raise the
    // peak, so read this before further requests.
    long long kib() const { return process_kib(m_pid, "VmHWM") - m_before; }

    // Fails the test when the peak rose by 16 MiB or more (taken with kib() when the request
    // was answered); skips it where the peak cannot be measured.
    void expect_bounded(long long growth) const {
        // QSKIP and QVERIFY2 return only from this function, not from the test that called it, so
        // callers make it their last statement.
        if (BUILT_WITH_ADDRESS_SANITIZER)
            QSKIP("AddressSanitizer's own bookkeeping outgrows the bound");
        if (!m_reset)
            QSKIP("the peak memory of the server cannot be reset here");
        // 16 * 1024 KiB is 16 MiB, half of INFLATED_BYTES, so a body inflated whole would exceed
        // it.
        QVERIFY2(growth < 16 * 1024, qPrintable(QString("peak grew by %1 KiB").arg(growth)));
    }

private:
    qint64 m_pid;
    bool m_reset = false;
    long long m_before = 0;
};

// Zero bytes compressed as the HTTP library compresses them: a small body that the library
// would inflate to its full size in memory. Made once per coding; brotli takes seconds.
constexpr std::size_t INFLATED_BYTES = 32 << 20;

// Feeds the compressor 1 MiB at a time, so the zeros are never held in full here either. The
// rvalue reference lets callers pass a temporary of either compressor class through the common
// base.
std::string compressed_zeros(httplib::detail::compressor&& compressor) {
    const std::string zeros(1 << 20, '\0');
    std::string out;
    for (std::size_t done = 0; done < INFLATED_BYTES; done += zeros.size()) {
        // True in the 32nd round, when 31 MiB are done and this piece completes 32. It tells the
        // compressor to finish the stream; without it the body would lack its end.
        const bool last = done + zeros.size() >= INFLATED_BYTES;
        compressor.compress(zeros.data(), zeros.size(), last, [&](const char* data, size_t n) {
            out.append(data, n);
            return true;
        });
    }
    return out;
}

// The static is built on the first call, so a run that picks other cases does not pay for it, and
// the returned reference stays valid until the program ends.
const std::string& gzip_bomb() {
    static const std::string body = compressed_zeros(httplib::detail::gzip_compressor());
    return body;
}

const std::string& brotli_bomb() {
    static const std::string body = compressed_zeros(httplib::detail::brotli_compressor());
    return body;
}

// Reads one answer (head and a Content-Length body) from a raw connection; empty when none
// arrived whole within 30 s.
std::string read_answer(int fd) {
    std::string answer;
    // npos means the length is not known yet. The answer can never be that long, so the loop keeps
    // reading.
    std::size_t expected = std::string::npos;
    const QDeadlineTimer deadline(30000);
    while (answer.size() != expected && !deadline.hasExpired()) {
        pollfd entry{fd, POLLIN, 0};
        // Waits in steps of 100 ms so that the deadline is checked even when nothing arrives.
        if (::poll(&entry, 1, 100) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A connection closed or failed before the answer is whole gives an empty result, and what
        // was read so far is dropped.
        if (n <= 0)
            return {};
        answer.append(buffer, static_cast<std::size_t>(n));
        const auto head_end = answer.find("\r\n\r\n");
        const auto length = answer.find("Content-Length: ");
        // The total is the head, its four closing bytes and the body. A head that ends at 180 with
        // a length of 26 gives 180 + 4 + 26 = 210; the 16 skips "Content-Length: " itself.
        if (expected == std::string::npos && head_end != std::string::npos &&
            length != std::string::npos)
            expected = head_end + 4 + std::stoul(answer.substr(length + 16));
    }
    // Only an exact size counts, so this suits a connection with one request outstanding; bytes of
    // a second answer would make the sizes differ.
    return answer.size() == expected ? answer : std::string();
}

} // namespace

class TestLocalbaseHostile : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalbaseFixture> m_fixture;
    std::unique_ptr<LocalbaseHttp> m_http;
    // On a PostgreSQL cluster of its own, for restarting and pausing it.
    std::unique_ptr<LocalbaseFixture> m_faulty;
    // The account, its access token and its one topic, "Keep", are set in initTestCase and shared
    // by the cases. A case that adds a user or topic has to remove it before expect_intact runs.
    std::string m_uid;
    std::string m_token;
    long long m_topic = 0;

    // Checks directly in the database that the schema, the topic and the account are still there,
    // then that the server still answers over HTTP. The counts are exact, so they catch additions
    // as well as losses. A failed check returns only from this helper: the calling test goes on
    // but is marked as failed.
    void expect_intact() {
        const json tables =
            m_fixture->sql("select count(*) as n from pg_tables where schemaname = 'public'");
        JSON_COMPARE(tables[0]["n"], 10);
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
        // The write answers with an array of the stored rows; at(0) throws if it is empty, so no
        // later case runs with a topic id of 0.
        m_topic =
            m_http
                ->write("POST", "/rest/v1/topics", m_token, {{"user_id", m_uid}, {"name", "Keep"}})
                .json.at(0)["id"];
    }

    void sql_fragments_in_values_stay_values() {
        // Each text would do something if it were pasted into a statement: end a string, widen a
        // condition, close a bracket, pass for a parameter or add a statement.
        const std::vector<std::string> values = {"x'; drop table topics; --",
                                                 "1 or 1=1",
                                                 "Keep' or 'a'='a",
                                                 "\") or true --",
                                                 "$1",
                                                 "'; select pg_sleep(5); --",
                                                 "1); delete from topics; --"};
        for (const auto& value : values) {
            // Encoding keeps characters such as ; and spaces part of the value when the URL is
            // taken apart, so the text reaches the filter whole.
            for (const std::string& filter :
                 {"name=eq." + url_encode(value), "name=in." + url_encode(in_list(value)),
                  "name=neq." + url_encode(value), "name=like." + url_encode(value)}) {
                const HttpReply reply = m_http->get("/rest/v1/topics?select=id&" + filter, m_token);
                QVERIFY2(reply.status == 200, (filter + " -> " + reply.text).c_str());
                // The account has one topic, so a right answer holds at most that row, as neq does
                // by matching "Keep".
                QVERIFY2(reply.json.size() <= 1, filter.c_str());
            }
            // Stored verbatim as a value, read back verbatim.
            const HttpReply stored = m_http->write("POST", "/rest/v1/roadmap_items", m_token,
                                                   {{"topic_id", m_topic}, {"title", value}});
            QCOMPARE(stored.status, 201);
            JSON_COMPARE(stored.json[0]["title"], value);
            // expect_intact does not count roadmap items, so the loop removes its own row each
            // time round.
            m_http->write("DELETE", "/rest/v1/roadmap_items?id=eq." + stored.json[0]["id"].dump(),
                          m_token);
        }
        expect_intact();
    }

    // Many rows put text where a query names a column, a table or an order. SQL cannot take those
    // as bound parameters, so such text must be refused, whereas the values in the case above are
    // accepted and stored.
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
        // The key of a JSON body becomes a column name, so it needs the same check as names in the
        // URL. dump() escapes the quote inside it, which keeps the body valid JSON.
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
        // The table exists, but in the auth schema, as the queries on auth.refresh_tokens show.
        // Its bare name must not lead there.
        QTest::newRow("auth table") << "GET"
                                    << "/rest/v1/refresh_tokens"
                                    << "";
        // %00 decodes to a NUL byte, which PostgreSQL cannot hold in a text value.
        QTest::newRow("nul in value") << "GET"
                                      << "/rest/v1/topics?name=eq.Keep%00x"
                                      << "";
        // The brackets balance, so the depth of 100,000 is what is unusual about the body, not its
        // syntax.
        QTest::newRow("deep json")
            << "POST"
            << "/rest/v1/topics" << QString(100000, '[') + QString(100000, ']');
        // fromLatin1 turns each byte into one character, and the test turns it back with toLatin1,
        // so FF and FE reach the server as those raw bytes.
        QTest::newRow("invalid utf-8")
            << "POST"
            << "/rest/v1/topics" << QString::fromLatin1("{\"name\":\"\xff\xfe\"}");
        // Twenty nines exceed even the largest unsigned 64-bit number, 18446744073709551615.
        QTest::newRow("limit overflow") << "GET"
                                        << "/rest/v1/topics?limit=99999999999999999999"
                                        << "";
        // Written back out, a value nested this deep overflows the stack of the server.
        const QString deep = QString(50000, '[') + QString(50000, ']');
        QTest::newRow("deep column value") << "POST"
                                           << "/rest/v1/topics"
                                           << "{\"name\":\"x\",\"description\":" + deep + "}";
        // This filter matches the shared topic, so the update would have a real row to change if
        // it were let through.
        QTest::newRow("deep column value in an update") << "PATCH"
                                                        << "/rest/v1/topics?name=eq.Keep"
                                                        << "{\"description\":" + deep + "}";
        // If this were accepted there would be a second account, and expect_intact would see two
        // users.
        QTest::newRow("deep sign-up data")
            << "POST"
            << "/auth/v1/signup"
            << "{\"email\":\"deep@example.com\",\"password\":\"secret-pw\",\"data\":{\"name\":" +
                   deep + "}}";
        // The object is itself a level: 1 plus 64 nested arrays makes 65.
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
        // toLatin1 gives one byte for each character, the reverse of how the rows were built.
        // Converting to UTF-8 instead would turn the bad bytes into valid text and defeat those
        // rows.
        const HttpReply reply =
            m_http->send(method.toStdString(), target.toStdString(), m_token,
                         body.toLatin1().toStdString(), {{"Prefer", "return=representation"}});
        // Both statuses are refusals, and which one applies depends on the row. A 200 or a 500
        // would mean that the text got further than it should.
        QVERIFY2(reply.status == 400 || reply.status == 404, reply.text.c_str());
        // The error has to be a JSON object even when the request held bytes that JSON text cannot
        // carry.
        QVERIFY(reply.json.is_object());
        expect_intact();
    }

    void password_with_nul_is_refused() {
        // The length is given because a string built from the literal alone would stop at the NUL.
        // 6 + 1 + 4 = 11 characters; the part before the NUL is long enough to pass as a password
        // by itself.
        const HttpReply reply = m_http->send(
            "POST", "/auth/v1/signup", {},
            json{{"email", "nul@example.com"}, {"password", std::string("secret\0tail", 11)}}
                .dump());
        QCOMPARE(reply.status, 400);
        // Still only the shared account, so the refused sign-up left no user behind.
        JSON_COMPARE(m_fixture->sql("select count(*) as n from auth.users")[0]["n"], 1);
    }

    // However a body is framed, nothing beyond the cap is kept: a chunked body has no length
    // to refuse it by up front.
    void chunked_bodies_are_held_to_the_cap() {
        const qint64 pid = m_fixture->server_pid();
        // The peak is not reset here, unlike in PeakGrowth, so the difference counts only what
        // rises above the highest point the server had reached before.
        const long long peak_before = process_kib(pid, "VmHWM");
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        client.set_write_timeout(30);
        const httplib::Headers headers = {{"apikey", m_http->anon_key()},
                                          {"Authorization", "Bearer " + m_token},
                                          {"Prefer", "return=representation"}};
        // Posting through a provider without a length makes the library send the body in chunks.
        // The provider is called again with the number of bytes sent so far.
        const auto send_chunked = [&](std::size_t size) {
            const std::string head = "{\"user_id\":\"" + m_uid + "\",\"name\":\"";
            return client.Post(
                "/rest/v1/topics", headers,
                [&, size](std::size_t offset, httplib::DataSink& sink) {
                    // The first call sends the opening of the object. Its bytes count towards the
                    // offset, so size covers the head and the filler together.
                    if (offset == 0)
                        return sink.write(head.data(), head.size());
                    if (offset < size) {
                        // The last piece is shorter, so the filler ends exactly at size; the
                        // closing two characters then make the body size + 2 bytes of valid JSON.
                        const std::string piece(std::min<std::size_t>(65536, size - offset), 'x');
                        return sink.write(piece.data(), piece.size());
                    }
                    sink.write("\"}", 2);
                    sink.done();
                    return true;
                },
                "application/json");
        };
        // 2 MiB is already over the cap, yet small enough that the client is expected to get the
        // refusal, so here an answer is required.
        const auto small = send_chunked(2 << 20);
        QVERIFY(small);
        QCOMPARE(small->status, 413);
        // Far beyond the cap the answer may be cut off by the closed connection; the server
        // must neither keep the body nor grow by it.
        const auto large = send_chunked(64 << 20);
        QVERIFY(!large || large->status == 413);
        const long long growth = process_kib(pid, "VmHWM") - peak_before;
        // The bound is a quarter of the 64 MiB sent, so a server that kept the large body would
        // exceed it.
        QVERIFY2(growth < 16 * 1024, qPrintable(QString("peak grew by %1 KiB").arg(growth)));
        expect_intact();
    }

    void large_answers_give_their_memory_back() {
        // 12,000 rows with 2,000 characters each come to 24,000,000 bytes before any JSON around
        // them, which is the size checked below.
        m_fixture->sql("insert into roadmap_items (topic_id, title, body) "
                       "select $1, 'bulk', repeat('y', 2000) from generate_series(1, 12000)",
                       {QString::number(m_topic)});
        const qint64 pid = m_fixture->server_pid();
        // A small request first, so that memory the server takes on for serving at all is part of
        // the starting figure.
        QCOMPARE(m_http->get("/rest/v1/topics?select=id", m_token).status, 200);
        // Resident memory and not the peak: building a large answer may take memory, and this case
        // asks only what stays afterwards.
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
        // Removed before the checks below, because a skip or a failure returns at once and would
        // leave 24 MB of rows for later cases.
        m_fixture->sql("delete from roadmap_items where title = 'bulk'");
        if (BUILT_WITH_ADDRESS_SANITIZER)
            QSKIP("AddressSanitizer holds freed memory back in its quarantine");
        QVERIFY2(growth < 16 * 1024, qPrintable(QString("kept %1 KiB").arg(growth)));
    }

    // A compressed body is refused before it is read: the HTTP library would inflate it in
    // memory without limit, however small it is on the wire.
    void compressed_bodies_are_refused_unread_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("gzip") << "gzip" << false;
        // The library inflates a deflate body with the same decoder, which takes gzip framing.
        QTest::newRow("deflate") << "deflate" << false;
        QTest::newRow("br") << "br" << false;
        QTest::newRow("gzip, chunked") << "gzip" << true;
        // The header may list several codings, so the refused one need not stand first.
        QTest::newRow("gzip after identity") << "identity, gzip" << false;
    }

    void compressed_bodies_are_refused_unread() {
        QFETCH(QString, encoding);
        QFETCH(bool, chunked);
        // Only the chosen body gets built, and the reference avoids a copy.
        const std::string& body = encoding == "br" ? brotli_bomb() : gzip_bomb();
        // Confirms what the case rests on: the body is under 1% of its inflated size, less than
        // 335,545 bytes, so growth in the server cannot come from the bytes on the wire.
        QVERIFY(body.size() < INFLATED_BYTES / 100);
        const PeakGrowth peak(m_fixture->server_pid());
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        client.set_write_timeout(30);
        const httplib::Headers headers = {{"apikey", m_http->anon_key()},
                                          {"Authorization", "Bearer " + m_token},
                                          {"Content-Encoding", encoding.toStdString()}};
        // Passing the string sends a Content-Length, while the provider form sends chunks, so the
        // server cannot lean on a declared length.
        const auto reply = chunked
                               ? client.Post(
                                     "/rest/v1/topics", headers,
                                     [&body](std::size_t offset, httplib::DataSink& sink) {
                                         // Sends slices of up to 16,384 bytes. The one that
                                         // reaches the end of the body calls done(), without which
                                         // the chunked request would never finish.
                                         const std::size_t n =
                                             std::min<std::size_t>(16384, body.size() - offset);
                                         sink.write(body.data() + offset, n);
                                         if (offset + n == body.size())
                                             sink.done();
                                         return true;
                                     },
                                     "application/json")
                               : client.Post("/rest/v1/topics", headers, body, "application/json");
        QVERIFY2(reply, "no answer");
        QVERIFY2(reply->status == 415 || reply->status == 413, reply->body.c_str());
        // Taken before expect_intact, whose own requests could raise the peak.
        const long long growth = peak.kib();
        expect_intact();
        // Comes last because it may skip, and the checks on the answer and the data should count
        // even where memory cannot be measured.
        peak.expect_bounded(growth);
    }

    // Answers are whole, whatever Range asks for: the library would build one copy of the
    // answer per part (thousands fit in one header line) or cut JSON short under a 200.
    void range_headers_are_ignored_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("signed_in");
        QTest::addColumn<int>("status");
        // The opening "bytes=-" is one part and each ",-" adds another: 199 more make 200 in 405
        // characters.
        QString many_parts = "bytes=-";
        for (int i = 0; i < 199; ++i)
            many_parts += ",-";
        // 3,000 parts in a value of 6,005 characters.
        QString thousands_of_parts = "bytes=-";
        for (int i = 0; i < 2999; ++i)
            thousands_of_parts += ",-";
        QTest::newRow("200 parts of a large answer") << "Range" << many_parts << true << 200;
        QTest::newRow("one part of a large answer") << "Range"
                                                    << "bytes=0-99" << true << 200;
        // Header names do not depend on case, so removing only the usual spelling would let this
        // one through.
        QTest::newRow("one part, name in mixed case") << "rAnGe"
                                                      << "bytes=0-99" << true << 200;
        // Without a bearer the request is refused, which shows that error answers ignore Range as
        // well.
        QTest::newRow("3,000 parts of an error, client key only")
            << "Range" << thousands_of_parts << false << 401;
        QTest::newRow("malformed") << "Range"
                                   << "bytes=9-1" << false << 401;
    }

    void range_headers_are_ignored() {
        QFETCH(QString, name);
        QFETCH(QString, range);
        QFETCH(bool, signed_in);
        QFETCH(int, status);
        const QString topic = QString::number(m_topic);
        // 1,000 rows of 1,000 characters make an answer of over a megabyte. One copy for each of
        // 200 parts would take some 200 MB, far beyond the 16 MiB bound.
        m_fixture->sql("insert into roadmap_items (topic_id, title, body) "
                       "select $1, 'ranged', repeat('r', 1000) from generate_series(1, 1000)",
                       {topic});
        const qint64 pid = m_fixture->server_pid();
        const PeakGrowth peak(pid);
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        httplib::Headers headers = {{"apikey", m_http->anon_key()}};
        if (signed_in)
            headers.emplace("Authorization", "Bearer " + m_token);
        headers.emplace(name.toStdString(), range.toStdString());
        const auto reply = client.Get("/rest/v1/roadmap_items?select=*&title=eq.ranged", headers);
        // Read as soon as the answer is in, before the clean-up and the checks add work of their
        // own.
        const long long growth = peak.kib();
        m_fixture->sql("delete from roadmap_items where title = 'ranged'");
        QVERIFY2(reply, "no answer");
        QCOMPARE(reply->status, status);
        // An answer split by Range would be labelled multipart/byteranges.
        QVERIFY2(reply->get_header_value("Content-Type").rfind("application/json", 0) == 0,
                 reply->get_header_value("Content-Type").c_str());
        // The last argument turns exceptions off, so JSON cut short gives a discarded value and
        // the failure can show the start of the body.
        const json answer = json::parse(reply->body, nullptr, false);
        QVERIFY2(!answer.is_discarded(), reply->body.substr(0, 200).c_str());
        if (signed_in)
            QCOMPARE(answer.size(), std::size_t(1000));
        // The same process id means that the server was not replaced while it handled the request.
        QCOMPARE(m_fixture->server_pid(), pid);
        expect_intact();
        peak.expect_bounded(growth);
    }

    // Clients that take their answers a little at a time, as many as there are workers: each
    // answer has a deadline, so a normal request is still answered.
    void slow_readers_leave_room() {
        m_fixture->sql("insert into roadmap_items (topic_id, title, body) "
                       "select $1, 'slow', repeat('s', 1000) from generate_series(1, 1000)",
                       {QString::number(m_topic)});
        // The port is whatever follows the last colon of the URL.
        const int port = m_fixture->url().section(':', -1).toInt();
        // Several answers of a megabyte each, more than the kernel buffers between the two ends.
        std::string request = "GET /rest/v1/roadmap_items?select=*&title=eq.slow HTTP/1.1\r\n"
                              "Host: localhost\r\napikey: " +
                              m_http->anon_key() + "\r\nAuthorization: Bearer " + m_token +
                              "\r\n\r\n";
        // Sixteen requests sent in one go leave over 16 MB of answers waiting on each connection,
        // so a server that went on writing would be held up for a long time.
        std::string pipelined;
        for (int i = 0; i < 16; ++i)
            pipelined += request;
        std::vector<int> readers;
        for (int i = 0; i < 32; ++i) {
            // The small receive buffer leaves most of each answer on the server's side, so its
            // sends have to wait for this reader.
            const int fd = connect_to(port, 192 * 1024);
            QVERIFY(fd >= 0);
            readers.push_back(fd);
            QVERIFY(::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL) > 0);
        }
        // About 384 KiB a second each: enough for the server's sends to move every few seconds.
        std::atomic<bool> stop{false};
        // What is read is thrown away, so one buffer serves all connections. MSG_DONTWAIT keeps a
        // connection with nothing to read from holding up the rest.
        std::thread take([&] {
            std::vector<char> buffer(96 * 1024);
            while (!stop) {
                for (const int fd : readers)
                    ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        // Gives the slow readers time to occupy the workers before the normal request is timed.
        QTest::qWait(2000);
        QElapsedTimer timer;
        timer.start();
        httplib::Client client(m_fixture->url().toStdString());
        client.set_read_timeout(30);
        const auto reply =
            client.Get("/rest/v1/topics?select=id",
                       {{"apikey", m_http->anon_key()}, {"Authorization", "Bearer " + m_token}});
        const qint64 waited = timer.elapsed();
        // The thread has to stop before the sockets are closed; otherwise it could read from a
        // descriptor number that has since been given to something else.
        stop = true;
        take.join();
        for (const int fd : readers)
            ::close(fd);
        m_fixture->sql("delete from roadmap_items where title = 'slow'");
        QVERIFY2(reply, "no answer");
        QCOMPARE(reply->status, 200);
        // The limit is half the client's read time-out, so a late answer fails here with its time
        // instead of as a missing answer.
        QVERIFY2(waited < 15000, qPrintable(QString("answered after %1 ms").arg(waited)));
    }

    // The idle time the answers advertise is the one applied: a client that trusts it never
    // sends on a connection the server has just closed.
    void advertised_keep_alive_is_applied() {
        const int fd = connect_to(m_fixture->url().section(':', -1).toInt());
        QVERIFY(fd >= 0);
        const std::string request = "GET /rest/v1/topics?select=id HTTP/1.1\r\nHost: localhost\r\n"
                                    "apikey: " +
                                    m_http->anon_key() + "\r\nAuthorization: Bearer " + m_token +
                                    "\r\n\r\n";
        QVERIFY(::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0);
        const std::string answer = read_answer(fd);
        // Starts once the answer has been read whole, which is about when the server begins to
        // count the connection as idle.
        QElapsedTimer idle;
        idle.start();
        QVERIFY2(answer.rfind("HTTP/1.1 200", 0) == 0, answer.c_str());
        const auto advertised = answer.find("Keep-Alive: timeout=");
        QVERIFY2(advertised != std::string::npos, answer.c_str());
        // 20 is the length of "Keep-Alive: timeout=". stoi stops at the first character that is
        // not a digit, so anything after the number does no harm.
        const int seconds = std::stoi(answer.substr(advertised + 20));
        pollfd entry{fd, POLLIN, 0};
        char byte = 0;
        // Readable with zero bytes received means that the server closed the connection in order.
        // The wait ends after 20 s, so an advertised time at or above that cannot pass.
        const bool closed = ::poll(&entry, 1, 20000) > 0 && ::recv(fd, &byte, 1, 0) == 0;
        const qint64 waited = idle.elapsed();
        ::close(fd);
        QVERIFY(closed);
        // For an advertised 5 s, the close must come between 4.5 and 7 s. The half second below is
        // there because this clock starts a little after the server's.
        QVERIFY2(
            waited > seconds * 1000 - 500 && waited < seconds * 1000 + 2000,
            qPrintable(QString("advertised %1 s, closed after %2 ms").arg(seconds).arg(waited)));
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
        // The first of the connections, as many as slow says, start a request and are kept
        // dripping; the others never send anything. All stay open until the end, so this process
        // must be allowed over 1,000 open files.
        for (int i = 0; i < slow + silent; ++i) {
            const int fd = connect_to(port);
            QVERIFY(fd >= 0);
            all.push_back(fd);
            if (i < slow) {
                // The head stops inside a header value, so each further byte extends that value
                // and the request never becomes complete.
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
                // Ten naps of 100 ms space the bytes about a second apart, while stop is still
                // noticed quickly.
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
        // Closed only after the join, because the thread sends on these descriptors.
        for (const int fd : all)
            ::close(fd);
        QCOMPARE(reply.status, 200);
        QVERIFY2(waited < 5000, qPrintable(QString("answered after %1 ms").arg(waited)));
    }

    // Every pooled connection dies while idle; each must come back with its session settings
    // (the statement time-out among them) and without failing a request.
    void database_restart_costs_no_request() {
        // Kept in the member because paused_database_fails_requests_in_time goes on with this
        // server and its account. The short limits keep the waits brief, and a private cluster
        // lets the restart leave the shared fixture's database alone.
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
        // Each thread fills only its own reply, so the vector needs no lock; the index is copied
        // because the loop moves on.
        for (std::size_t i = 0; i < replies.size(); ++i)
            threads.emplace_back(QThread::create(
                [&, i] { replies[i] = http.get("/rest/v1/topics?select=id", token); }));
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(QDeadlineTimer(60000)));
        for (const HttpReply& reply : replies)
            QVERIFY2(reply.status == 200, reply.text.c_str());
        // Sign-in reads other tables through /auth, so service there has to have come back as
        // well.
        QCOMPARE(http.sign_in("restart@example.com", "secret-pw").status, 200);

        // A lock wait still ends at the statement time-out, as unavailable for now.
        m_faulty->sql("begin");
        m_faulty->sql("select id from topics where id = $1 for update",
                      {QString::number(topic["id"].get<long long>())});
        QElapsedTimer timer;
        timer.start();
        // The update waits for the row locked above and can end only through the time-out of 2 s.
        const HttpReply locked = http.write("PATCH", "/rest/v1/topics?id=eq." + topic["id"].dump(),
                                            token, {{"name", "Changed"}});
        const qint64 waited = timer.elapsed();
        // Rolled back before the checks, since a failed check returns at once and would leave the
        // row locked.
        m_faulty->sql("rollback");
        QCOMPARE(locked.status, 503);
        // 57014 is PostgreSQL's code for a cancelled query, which shows that the statement
        // time-out ended the wait and not some other failure.
        JSON_COMPARE(locked.json["code"], "57014");
        QVERIFY(!locked.header("retry-after").empty());
        QVERIFY2(waited < 6000, qPrintable(QString("waited %1 ms").arg(waited)));
    }

    // PostgreSQL stops answering: requests that need it fail within the deadline, the others
    // are answered, and service comes back when it does.
    void paused_database_fails_requests_in_time() {
        // Needs the fixture and the account from database_restart_costs_no_request, so this case
        // fails here when it is run alone. Qt Test runs the slots in the order they are declared.
        QVERIFY(m_faulty && m_faulty->ok());
        const LocalbaseHttp http(*m_faulty);
        // Signed in before the pause, because sign-in needs the database, as the 503 further down
        // shows.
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
        // The 404 has to come within a second, well under the 2 s database deadline, so it shows
        // that this answer does not wait for the database.
        QCOMPARE(http.get("/rest/v1/lessons?select=id", token).status, 404);
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString("waited %1 ms").arg(timer.elapsed())));
        const HttpReply sign_in = http.sign_in("restart@example.com", "secret-pw");
        QCOMPARE(sign_in.status, 503);
        JSON_COMPARE(sign_in.json["code"], "unexpected_failure");

        // Resumed here so that recovery can be tested. The guard above calls the same function
        // again on leaving, so resuming a cluster that is already running has to do no harm.
        m_faulty->pause_database(false);
        QCOMPARE(http.get("/rest/v1/topics?select=id", token).status, 200);
    }

    // Ends the extra server and its cluster as soon as the cases are done. When no case created
    // it, the pointer is empty and reset() does nothing.
    void cleanupTestCase() { m_faulty.reset(); }

    // 20 clients, 1,000 requests: inserts, multi-row updates, failing writes and reads, all at
    // once. Every answer arrives, every success is stored once, every failure leaves nothing.
    void concurrent_clients_leave_no_half_applied_write() {
        constexpr int clients = 20;
        constexpr int per_client = 50;
        // Adds a second topic and does not remove it, after which expect_intact would fail; a case
        // that calls it must be declared before this one.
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
        // The counters are atomic, but the list of samples is not, so every append takes this
        // lock.
        std::mutex samples_mutex;
        QStringList samples;
        const std::string url = m_fixture->url().toStdString();
        const std::string anon = m_fixture->anon_key().toStdString();
        std::vector<std::unique_ptr<QThread>> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back(QThread::create([&, c] {
                // A client for each thread, so that the requests really run side by side on
                // connections of their own.
                httplib::Client client(url);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_read_timeout(30);
                const httplib::Headers headers = {{"apikey", anon},
                                                  {"Authorization", "Bearer " + m_token},
                                                  {"Prefer", "return=representation"}};
                for (int r = 0; r < per_client; ++r) {
                    // Different for every request: client 3 in round 7 gives 3 * 50 + 7 = 157, and
                    // the whole runs from 0 to 999. Titles and column values built from it can be
                    // told apart.
                    const int k = c * per_client + r;
                    // Each client goes through the five kinds in turn, so its 50 requests hold ten
                    // of each, and the 20 clients together send 200 of each.
                    const int kind = r % 5;
                    const int expected = kind == 0 ? 201 : (kind == 2 || kind == 3) ? 400 : 200;
                    const std::string items = "/rest/v1/roadmap_items";
                    const std::string of_topic = items + "?topic_id=eq." + topic_id;
                    httplib::Result result = [&] {
                        switch (kind) {
                        // Both columns start at 0, so a new row already keeps the rule that the
                        // two are equal.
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
                            // -1 is a value no other request writes, so if the first column were
                            // applied without the second, the final count of negative orders would
                            // find it.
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
                    // Updates set both columns to the same k, so a row where they differ was read
                    // with only part of an update applied.
                    if (kind == 4 && result && result->status == 200)
                        for (const auto& row : json::parse(result->body, nullptr, false))
                            if (row["item_order"] != row["estimated_minutes"])
                                ++torn;
                    // Tested first because a result without an answer has no status to look at in
                    // the branches below.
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
        // Started only after all have been created, so the clients overlap from the beginning.
        for (auto& thread : threads)
            thread->start();
        for (auto& thread : threads)
            QVERIFY(thread->wait(QDeadlineTimer(300000)));
        // Shows the first five samples, enough to tell what went wrong without flooding the log.
        QVERIFY2(unanswered.load() == 0 && unexpected.load() == 0,
                 qPrintable(samples.mid(0, 5).join("\n")));
        JSON_COMPARE(torn.load(), 0);
        // Updates of the same rows in different orders can deadlock; the server retries them,
        // so only a few may give up.
        QVERIFY2(deadlocked.load() < clients * per_client / 5 / 10,
                 qPrintable(QString::number(deadlocked.load()) + " updates deadlocked"));
        // Titles are unique to each request, so an insert applied twice would make n larger than
        // titles. The filter counts rows left with unequal or negative columns.
        const json rows = m_fixture->sql(
            "select count(*) as n, count(distinct title) as titles, "
            "count(*) filter (where item_order <> estimated_minutes or item_order < 0) as torn "
            "from roadmap_items where topic_id = $1",
            {QString::fromStdString(topic_id)});
        // Inserts answered with 201 and stored rows must agree: fewer rows would mean that a
        // confirmed write was lost, more that a failed one was kept.
        JSON_COMPARE(rows[0]["n"], inserted.load());
        JSON_COMPARE(rows[0]["titles"], inserted.load());
        JSON_COMPARE(rows[0]["torn"], 0);
        // 1,000 / 5 = 200. Without this, the comparisons above would also hold if no insert had
        // succeeded.
        JSON_COMPARE(inserted.load(), clients * per_client / 5);
    }
};

QTEST_GUILESS_MAIN(TestLocalbaseHostile)
#include "test_localbase_hostile.moc"
