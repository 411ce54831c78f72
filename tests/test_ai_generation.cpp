/*
 * Exercises the AI client and the step and task generators against a local fake HTTP server,
 * checking what they send, how they retry, what they make of the answer and which errors they
 * raise. init() gives each test row a fresh server, points the environment variables at it and
 * swaps the transport's sleep for one that only records the delay. A typical test queues canned
 * responses, calls a generator, then compares the result or the text from failure_of() with the
 * requests the server saw and the delays in m_sleeps. Address checks, step parsing and delay
 * arithmetic are also called directly, with no request.
 */
#include "services/ai_client.h"
#include "services/ai_step_service.h"
#include "services/ai_task_service.h"
#include "support/fake_http_server.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using Json = nlohmann::json;

namespace {

// Distinctive enough to be searched for: failure_of() looks for it in error texts, and the header
// checks expect exactly this value.
constexpr char KEY[] = "sk-test-0123456789-secret";
// Must agree with init(): the base set there ends in "/proxy/" and the client appends
// "v1/messages" to it. If either changes alone, the queued responses sit on a path nobody asks
// for.
constexpr char MESSAGES_PATH[] = "/proxy/v1/messages";

// Builds a minimal successful answer. The braces are significant to the JSON library: a list whose
// elements are all pairs starting with a string becomes an object, so the extra level around
// "content" makes an array holding one text block.
FakeHttpServer::Response text_response(const QString& text) {
    const Json body = {{"id", "msg_1"},
                       {"type", "message"},
                       {"role", "assistant"},
                       {"content", {{{"type", "text"}, {"text", text.toStdString()}}}}};
    return {200, QByteArray::fromStdString(body.dump()), "application/json", {}, 0};
}

FakeHttpServer::Response error_response(int status, const QByteArray& body = {},
                                        QMap<QByteArray, QByteArray> headers = {}) {
    // An empty body is replaced by a stock error object. request_failures_data() spells out the
    // same text in its expected messages, so the two must change together.
    return {status, body.isEmpty() ? QByteArray(R"({"type":"error"})") : body, "application/json",
            headers, 0};
}

// The text of the nested cause, or empty when there is none.
QString nested_text(const std::exception& error) {
    // rethrow_if_nested throws only when the error carries a cause and otherwise just returns,
    // which leads to the empty string below. Only the direct cause is read, not a cause of the
    // cause.
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        return QString::fromUtf8(cause.what());
    }
    return {};
}

} // namespace

class TestAiGeneration : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_server;
    // Delays the client asked for, in order, since init(). No time is really spent on them, so
    // their number also tells how many retries were made.
    QList<std::chrono::milliseconds> m_sleeps;
    // The transport in force before init(), put back by cleanup() so that a replaced sleep or
    // timeout does not outlast its test.
    ai_client::Transport m_saved;

    // Runs `call`, which must throw; returns its what() and checks the key never leaks into it.
    QString failure_of(const std::function<void()>& call) {
        // Every outcome becomes a string, so a caller needs one comparison for success and failure
        // alike. The bracketed markers cannot be mistaken for a real message: an unexpected
        // success shows as "<no error>" in the comparison, and a leak replaces the message without
        // printing the key.
        try {
            call();
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            if (text.contains(KEY) || nested_text(error).contains(KEY))
                return QStringLiteral("<the key leaked into the error text>");
            return text;
        }
        return QStringLiteral("<no error>");
    }

private slots:
    void init() {
        // The server comes first because its address, with a port known only once it exists, goes
        // into the base URL below.
        m_server = std::make_unique<FakeHttpServer>();
        QVERIFY(m_server->ok());
        // Set again before every row, so tests may change or unset these variables without
        // restoring them.
        qputenv("ANTHROPIC_API_KEY", KEY);
        qputenv("ANTHROPIC_BASE_URL", (m_server->url() + "/proxy/").toUtf8());
        m_sleeps.clear();
        // Starts from a default transport and replaces only the sleep, so requests still go over a
        // real connection to the fake server. set_transport() returns the previous transport,
        // which is kept for cleanup().
        ai_client::Transport transport;
        transport.sleep = [this](std::chrono::milliseconds delay) { m_sleeps.append(delay); };
        m_saved = ai_client::set_transport(transport);
    }

    void cleanup() {
        // The installed sleep captures this object, so it is taken out before the fixture is torn
        // down.
        ai_client::set_transport(m_saved);
        m_server.reset();
    }

    // The key goes wherever the base points: only https, or http to this machine.
    void base_url_data() {
        QTest::addColumn<QByteArray>("base");
        QTest::addColumn<QString>("url"); // empty: refused
        // A null QByteArray stands for an unset variable, as opposed to the blank one in the next
        // row. Both must lead to the public address.
        QTest::newRow("unset") << QByteArray() << "https://api.anthropic.com/v1/messages";
        QTest::newRow("blank") << QByteArray("  ") << "https://api.anthropic.com/v1/messages";
        QTest::newRow("host") << QByteArray("http://127.0.0.1:9")
                              << "http://127.0.0.1:9/v1/messages";
        QTest::newRow("localhost")
            << QByteArray("http://localhost:9/") << "http://localhost:9/v1/messages";
        // A path in the base is kept and its trailing slash does not double: "/ai/" plus
        // "v1/messages" gives "/ai/v1/messages".
        QTest::newRow("prefix kept") << QByteArray("https://gateway.example/ai/")
                                     << "https://gateway.example/ai/v1/messages";
        // Plain http is refused unless the host is this machine. The next row shows why the whole
        // host has to be compared: "127.0.0.1.example" merely begins like the loopback address and
        // is a different host.
        QTest::newRow("plain http elsewhere") << QByteArray("http://gateway.example") << QString();
        QTest::newRow("loopback lookalike") << QByteArray("http://127.0.0.1.example") << QString();
        QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1") << QString();
        // Three slashes leave the host part empty, so even https is refused here.
        QTest::newRow("no host") << QByteArray("https:///v1") << QString();
    }

    void base_url() {
        QFETCH(QByteArray, base);
        QFETCH(QString, url);
        // isNull() tells the unset row from the blank one, which isEmpty() could not do for an
        // empty value.
        if (base.isNull())
            qunsetenv("ANTHROPIC_BASE_URL");
        else
            qputenv("ANTHROPIC_BASE_URL", base);
        if (!url.isEmpty()) {
            QCOMPARE(ai_client::messages_url(), url);
            return;
        }
        // A refused base must raise ConfigError when the address is asked for, and a generator
        // must pass the error on with the variable's name in it, so the user learns which setting
        // to correct.
        QVERIFY_THROWS_EXCEPTION(ConfigError, ai_client::messages_url());
        QVERIFY(failure_of([] {
                    ai_step_service::generate_roadmap_steps("T", "D");
                }).contains("ANTHROPIC_BASE_URL"));
    }

    void step_request_is_exact_and_steps_parsed() {
        // The reply mixes a leading blank line, hyphens, an inner blank line and a bullet. Three
        // clean titles must remain, in their original order.
        m_server->enqueue(MESSAGES_PATH, text_response("\n- Ownership\n- Borrowing\n\n• Traits\n"));
        const QStringList steps = ai_step_service::generate_roadmap_steps("Rust", "");
        QCOMPARE(steps, (QStringList{"Ownership", "Borrowing", "Traits"}));

        const auto requests = m_server->requests();
        // The count is checked before first() is used, since that call needs a non-empty list.
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QByteArray(MESSAGES_PATH));
        QCOMPARE(request.headers.value("x-api-key"), QByteArray(KEY));
        QCOMPARE(request.headers.value("anthropic-version"), QByteArray("2023-06-01"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
        // The key travels in x-api-key alone, so an authorization header as well would be a
        // regression.
        QVERIFY(!request.headers.contains("authorization"));

        // With an empty description the "Description:" heading is still sent, with nothing after
        // it.
        const Json expected = {
            {"model", "claude-haiku-4-5-20251001"},
            {"max_tokens", 400},
            {"system", "You are a learning assistant. Given a topic name and description, "
                       "generate a concise ordered list of 5-8 roadmap steps for someone "
                       "learning it. Return only the step titles, one per line, no numbering or "
                       "preamble."},
            {"messages", {{{"role", "user"}, {"content", "Topic: Rust\n\nDescription:\n"}}}}};
        // Both sides pass through the same parser and serialiser, which sorts object keys. Key
        // order and spacing in the sent bytes therefore do not matter, but an added, dropped or
        // altered field fails.
        QCOMPARE(QString::fromStdString(Json::parse(request.body.toStdString()).dump()),
                 QString::fromStdString(expected.dump()));
    }

    // The two generators share everything except the system prompt, so that is the only expected
    // text that varies by row.
    void item_requests_are_exact_data() {
        QTest::addColumn<bool>("practice");
        QTest::addColumn<QString>("system");
        QTest::newRow("comprehension")
            << false
            << "You are a learning assistant. Generate a single concise comprehension task (1-3 "
               "sentences: a clear question or exercise) that tests understanding of the "
               "provided learning item. Return only the task text, no preamble.";
        QTest::newRow("practice exercise")
            << true
            << QString::fromUtf8(
                   "You are a learning assistant. Generate a single short, hands-on practice "
                   "exercise (1-3 sentences) that has the learner apply the provided item in a "
                   "concrete, actionable way \xE2\x80\x94 distinct from a comprehension question, "
                   "this should be something they *do*, not just answer. Return only the "
                   "exercise text, no preamble.");
    }

    void item_requests_are_exact() {
        QFETCH(bool, practice);
        QFETCH(QString, system);
        // White space is trimmed only at the ends of the reply: the bold marks and the blank line
        // in the middle belong to the task text and must survive.
        m_server->enqueue(MESSAGES_PATH, text_response("  **Explain** why\n\nthe sky is blue.\n "));
        const QString text = practice ? ai_task_service::generate_practice_exercise("Light", "")
                                      : ai_task_service::generate_task("Light", "");
        QCOMPARE(text, QString("**Explain** why\n\nthe sky is blue."));

        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 1);
        const Json body = Json::parse(requests.first().body.toStdString());
        // Exactly model, max_tokens, system and messages. The size check catches a field added by
        // mistake, which the checks by name below would miss.
        QCOMPARE(body.size(), size_t(4));
        QCOMPARE(body["model"].get<std::string>(), std::string("claude-haiku-4-5-20251001"));
        // Half the allowance of a step request, which asks for 400.
        QCOMPARE(body["max_tokens"].get<int>(), 200);
        QCOMPARE(QString::fromStdString(body["system"].get<std::string>()), system);
        QCOMPARE(body["messages"].size(), size_t(1));
        QCOMPARE(body["messages"][0]["role"].get<std::string>(), std::string("user"));
        QCOMPARE(QString::fromStdString(body["messages"][0]["content"].get<std::string>()),
                 QString("Item title: Light\n\nItem content:\n"));
    }

    void parse_steps_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("markers and blank line")
            << QString::fromUtf8("- Basics\n- Syntax\n\n\xE2\x80\xA2 Projects")
            << QStringList{"Basics", "Syntax", "Projects"};
        // Runs of markers are stripped from both ends, not just one marker from the front.
        QTest::newRow("hyphens both sides") << "-- Word --" << QStringList{"Word"};
        // Digits are not markers, so numbering the model adds against its instructions stays in
        // the title.
        QTest::newRow("numbering kept")
            << "1. Intro\n2. More" << QStringList{"1. Intro", "2. More"};
        // Pins the order of two trims. Hyphens, bullets and spaces go first, and here the leading
        // tab stops them at once. White space goes second and removes the tab, which leaves the
        // hyphen now in front. Swapping the two would give "Indented".
        QTest::newRow("tab before hyphen keeps it") << "\t- Indented" << QStringList{"- Indented"};
        // Lines with nothing left are dropped, so the result is an empty list and not a list of
        // empty titles.
        QTest::newRow("only blank lines") << "\n \n\t\n" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("line of markers dropped")
            << "- A\n- - -\n\xE2\x80\xA2\nB" << QStringList{"A", "B"};
        // CR LF counts as one line break, and a lone CR is a break as well.
        QTest::newRow("CR LF and CR") << "One\r\nTwo\rThree" << QStringList{"One", "Two", "Three"};
        // The literal is cut into pieces because a hex escape takes in every hex digit that
        // follows: "\xA8" directly before "B" would be read as one longer escape. Each separator
        // between the letters must split the line.
        QTest::newRow("unicode separators") << QString::fromUtf8("A\xE2\x80\xA8"
                                                                 "B\xC2\x85"
                                                                 "C\x0B"
                                                                 "D\x0C"
                                                                 "E\xE2\x80\xA9"
                                                                 "F")
                                            << QStringList{"A", "B", "C", "D", "E", "F"};
        QTest::newRow("inner hyphen kept") << "- Error-handling -" << QStringList{"Error-handling"};
        // The mirror image of the tab row: the tab at the end shields the hyphen from the first
        // trim, and only the tab is removed afterwards.
        QTest::newRow("trailing white space after marker")
            << "Closures -\t" << QStringList{"Closures -"};
    }

    void parse_steps() {
        QFETCH(QString, text);
        QFETCH(QStringList, steps);
        QCOMPARE(ai_step_service::parse_steps(text), steps);
    }

    void request_failures_data() {
        QTest::addColumn<bool>("steps");          // the step generator, else the task generator
        QTest::addColumn<QList<int>>("statuses"); // the answers in order; 200 succeeds
        QTest::addColumn<int>("expected_requests");
        QTest::addColumn<QString>("error"); // empty when the call succeeds
        const QString body = R"({"type":"error"})";
        // Both generators go through the same cases, so their retry rules cannot drift apart. The
        // prefix in the message is the only difference.
        for (const bool steps : {true, false}) {
            const QString prefix =
                steps ? "AI step generation failed: " : "AI task generation failed: ";
            const char* name = steps ? "steps" : "task";
            // Repeating these requests would not help, so a single request is expected and its
            // status and body appear in the message.
            for (int status : {400, 401, 403, 404, 413})
                QTest::addRow("%s: %d not retried", name, status)
                    << steps << QList<int>{status} << 1
                    << prefix + QString("Error code: %1 - %2").arg(status).arg(body);
            // One failure followed by a 200 must end in success after two requests, with no trace
            // of the first error.
            for (int status : {408, 409, 429, 500, 529})
                QTest::addRow("%s: %d then success", name, status)
                    << steps << QList<int>{status, 200} << 2 << QString();
            // Three failures use up the first attempt and both retries. The error reports the last
            // status seen, 500, not the first, 529, and the queued 200 is never fetched.
            QTest::addRow("%s: two retries at most", name)
                << steps << QList<int>{529, 503, 500, 200} << 3
                << prefix + "Error code: 500 - " + body;
        }
    }

    void request_failures() {
        QFETCH(bool, steps);
        QFETCH(QList<int>, statuses);
        QFETCH(int, expected_requests);
        QFETCH(QString, error);
        // Responses are queued in full beforehand, so the server hands them out in the order of
        // the attempts.
        for (int status : statuses)
            m_server->enqueue(MESSAGES_PATH,
                              status == 200 ? text_response("Done") : error_response(status));
        const QString outcome = failure_of([steps] {
            if (steps)
                ai_step_service::generate_roadmap_steps("T", "D");
            else
                ai_task_service::generate_task("T", "B");
        });
        QCOMPARE(outcome, error.isEmpty() ? QString("<no error>") : error);
        QCOMPARE(m_server->requests().size(), expected_requests);
        // One pause lies between two consecutive requests, so three requests mean two recorded
        // delays and a single request means none.
        QCOMPARE(m_sleeps.size(), expected_requests - 1);
        // These responses carry no retry header, so the client's own back-off with real jitter
        // applies. The first pause is 500 ms less up to a quarter, hence the lower bound of 375
        // ms. The second starts from 1000 ms, hence the upper one.
        for (auto delay : m_sleeps)
            QVERIFY2(delay >= 375ms && delay <= 1000ms, qPrintable(QString::number(delay.count())));
    }

    void cause_is_nested_api_error() {
        // The caller sees a message prefixed for the user, while the original API error stays
        // attached with its status, so code further up can still react to a 401.
        m_server->enqueue(MESSAGES_PATH, error_response(401, R"({"error":"invalid x-api-key"})"));
        try {
            ai_task_service::generate_practice_exercise("T", "B");
            QFAIL("no error raised");
        } catch (const AiError& error) {
            QCOMPARE(
                error.message(),
                QString(
                    R"(AI task generation failed: Error code: 401 - {"error":"invalid x-api-key"})"));
            try {
                // Throws the attached cause, so reaching the line after it means there was none.
                std::rethrow_if_nested(error);
                QFAIL("no cause attached");
            } catch (const ai_client::ApiError& cause) {
                QCOMPARE(cause.status(), 401);
                QCOMPARE(cause.message(),
                         QString(R"(Error code: 401 - {"error":"invalid x-api-key"})"));
            }
        }
    }

    void retry_after_is_honoured() {
        // The first header is in seconds and the second in milliseconds: "7" must become 7000 ms
        // and "1250" stay 1250 ms. Neither is shortened by jitter. Since the sleep only records,
        // the test does not wait these eight seconds.
        m_server->enqueue(MESSAGES_PATH, error_response(429, {}, {{"retry-after", "7"}}));
        m_server->enqueue(MESSAGES_PATH, error_response(529, {}, {{"retry-after-ms", "1250"}}));
        m_server->enqueue(MESSAGES_PATH, text_response("- Step"));
        QCOMPARE(ai_step_service::generate_roadmap_steps("T", ""), QStringList{"Step"});
        QCOMPARE(m_sleeps, (QList<std::chrono::milliseconds>{7000ms, 1250ms}));
    }

    // Without a usable header the delay is 500 ms, doubled on the second retry, less up to a
    // quarter by the random value. For retry 2 and 0.5 that is 1000 × (1 − 0.25 × 0.5) = 875. For
    // retry 1 and 0.999 it is 375.125, cut to 375.
    void retry_delay_data() {
        QTest::addColumn<int>("retry");
        QTest::addColumn<QByteArray>("after_ms");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<double>("random");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("first, no jitter")
            << 1 << QByteArray() << QByteArray() << 0.0 << qint64(500);
        QTest::newRow("first, most jitter")
            << 1 << QByteArray() << QByteArray() << 0.999 << qint64(375);
        QTest::newRow("second") << 2 << QByteArray() << QByteArray() << 0.0 << qint64(1000);
        QTest::newRow("second, half jitter")
            << 2 << QByteArray() << QByteArray() << 0.5 << qint64(875);
        // A delay named by the server is taken as it stands: the random value of 0.5 has no effect
        // on 2.5 seconds.
        QTest::newRow("retry-after seconds")
            << 1 << QByteArray() << QByteArray("2.5") << 0.5 << qint64(2500);
        // Sixty seconds is the longest wait accepted. At 61 the header is ignored altogether, not
        // cut to 60, and the ordinary 500 ms applies.
        QTest::newRow("retry-after at the cap")
            << 1 << QByteArray() << QByteArray("60") << 0.0 << qint64(60000);
        QTest::newRow("retry-after over the cap")
            << 1 << QByteArray() << QByteArray("61") << 0.0 << qint64(500);
        // Zero, negative and unreadable values all fall back to the ordinary back-off, here the
        // 1000 ms of the second retry, so a retry does not follow without a pause.
        QTest::newRow("retry-after zero")
            << 2 << QByteArray() << QByteArray("0") << 0.0 << qint64(1000);
        QTest::newRow("retry-after negative")
            << 1 << QByteArray() << QByteArray("-3") << 0.0 << qint64(500);
        QTest::newRow("retry-after unreadable")
            << 1 << QByteArray() << QByteArray("soon") << 0.0 << qint64(500);
        // When both headers are present the millisecond one wins, 120 ms over 9 s. If it cannot be
        // read, the seconds are used: "9" gives 9000.
        QTest::newRow("retry-after-ms first")
            << 1 << QByteArray("120") << QByteArray("9") << 0.0 << qint64(120);
        QTest::newRow("retry-after-ms unreadable")
            << 1 << QByteArray("x") << QByteArray("9") << 0.0 << qint64(9000);
    }

    void retry_delay() {
        QFETCH(int, retry);
        QFETCH(QByteArray, after_ms);
        QFETCH(QByteArray, after);
        QFETCH(double, random);
        QFETCH(qint64, expected);
        QCOMPARE(ai_client::retry_delay(retry, after_ms, after, random).count(), expected);
    }

    void retry_after_as_http_date() {
        // The C locale keeps day and month names in English, as the HTTP date format demands,
        // whatever language the machine uses.
        const QByteArray when = QLocale::c()
                                    .toString(QDateTime::currentDateTimeUtc().addSecs(20),
                                              "ddd, dd MMM yyyy hh:mm:ss 'GMT'")
                                    .toLatin1();
        const auto delay = ai_client::retry_delay(1, {}, when, 0.0);
        // The date holds whole seconds, so up to one second of the 20 is lost in formatting, and a
        // little more passes before the call. The lower bound leaves room for that, while the
        // result can never exceed 20 s.
        QVERIFY2(delay > 17s && delay <= 20s, when.constData());
        const QByteArray past = QLocale::c()
                                    .toString(QDateTime::currentDateTimeUtc().addSecs(-20),
                                              "ddd, dd MMM yyyy hh:mm:ss 'GMT'")
                                    .toLatin1();
        // A date already past leaves no time to wait, so the first retry's ordinary 500 ms is
        // used.
        QCOMPARE(ai_client::retry_delay(1, {}, past, 0.0), 500ms);
    }

    void missing_key_sends_nothing_data() {
        // A separate flag says whether the variable exists at all, so that unset and set to
        // nothing are tried as two different cases.
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("unset") << false << QByteArray();
        QTest::newRow("empty") << true << QByteArray("");
        QTest::newRow("blank") << true << QByteArray("  ");
    }

    void missing_key_sends_nothing() {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        if (set)
            qputenv("ANTHROPIC_API_KEY", value);
        else
            qunsetenv("ANTHROPIC_API_KEY");
        // The server would answer any request with success. A generator that skipped the key check
        // would thus return normally and be caught by QFAIL, and its request would show in the
        // count at the end.
        m_server->set_response(MESSAGES_PATH, text_response("Task"));
        for (const auto& call : QList<std::function<void()>>{
                 [] { ai_step_service::generate_roadmap_steps("T", "D"); },
                 [] { ai_task_service::generate_task("T", "B"); },
                 [] { ai_task_service::generate_practice_exercise("T", "B"); }}) {
            try {
                call();
                QFAIL("no error raised");
            } catch (const ConfigError& error) {
                // The message must name the variable to set. Any exception other than ConfigError
                // is not caught here and fails the test.
                QVERIFY(error.message().contains("ANTHROPIC_API_KEY"));
            }
        }
        QCOMPARE(m_server->requests().size(), 0);
    }

    void key_is_read_at_each_call() {
        m_server->set_response(MESSAGES_PATH, text_response("Task"));
        ai_task_service::generate_task("T", "B");
        // The key changes between two calls in the same process. The second request must carry the
        // new one, so the client may not remember the key from its first use.
        qputenv("ANTHROPIC_API_KEY", "sk-second");
        ai_task_service::generate_task("T", "B");
        const auto requests = m_server->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].headers.value("x-api-key"), QByteArray(KEY));
        QCOMPARE(requests[1].headers.value("x-api-key"), QByteArray("sk-second"));
    }

    void response_without_text_is_a_clear_error_data() {
        // All bodies are valid JSON sent with status 200, so the failure has to come from looking
        // for the text: no list, an empty list, no text block, a number as text, or a plain string
        // as content.
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no content") << QByteArray(R"({"type":"message"})");
        QTest::newRow("empty content") << QByteArray(R"({"content":[]})");
        QTest::newRow("only tool use")
            << QByteArray(R"({"content":[{"type":"tool_use","id":"x"}]})");
        QTest::newRow("text not text") << QByteArray(R"({"content":[{"type":"text","text":5}]})");
        QTest::newRow("content not a list") << QByteArray(R"({"content":"hello"})");
    }

    void response_without_text_is_a_clear_error() {
        QFETCH(QByteArray, body);
        // A standing response and not a queued one, because both generators are called against it.
        m_server->set_response(MESSAGES_PATH, {200, body, "application/json", {}, 0});
        // Unlike HTTP failures, this message has no "generation failed" prefix and is the same for
        // both generators.
        QCOMPARE(failure_of([] { ai_task_service::generate_task("T", "B"); }),
                 QString("The AI service's response contained no text."));
        QCOMPARE(failure_of([] { ai_step_service::generate_roadmap_steps("T", "D"); }),
                 QString("The AI service's response contained no text."));
    }

    void first_text_block_is_used() {
        // The thinking block is passed over, " A \n" is trimmed to "A", and the second text block
        // is neither joined on nor chosen.
        m_server->enqueue(
            MESSAGES_PATH,
            {200,
             R"({"content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":" A \n"},{"type":"text","text":"B"}]})",
             "application/json",
             {},
             0});
        QCOMPARE(ai_task_service::generate_task("T", "B"), QString("A"));
    }

    void connection_failure_is_retried_then_reported() {
        int closed_port = 0;
        {
            // A server is started only to learn a free port. It is destroyed at the closing brace,
            // so nothing listens there and connecting is refused.
            FakeHttpServer gone;
            closed_port = gone.port();
        }
        qputenv("ANTHROPIC_BASE_URL", QString("http://127.0.0.1:%1").arg(closed_port).toUtf8());
        QCOMPARE(failure_of([] { ai_step_service::generate_roadmap_steps("T", "D"); }),
                 QString("AI step generation failed: Connection error."));
        // Two pauses mean three attempts, the same limit as for error statuses. No server saw the
        // requests, so the delays are the only way to count them.
        QCOMPARE(m_sleeps.size(), 2);
    }

    void time_out_is_retried_then_reported() {
        // Begins with the current transport, so the recording sleep set in init() stays in place
        // and only the time limit changes. A default one would really pause between the attempts.
        ai_client::Transport transport = ai_client::transport();
        transport.timeout = 300ms;
        ai_client::set_transport(transport);
        // The answer is held back for 3000 ms, ten times the limit, so every attempt times out
        // even on a slow machine.
        m_server->set_response(MESSAGES_PATH, {200, "{}", "application/json", {}, 3000});
        QCOMPARE(failure_of([] { ai_task_service::generate_task("T", "B"); }),
                 QString("AI task generation failed: Request timed out."));
        QCOMPARE(m_server->requests().size(), 3);
    }
};

// Networking needs an application object but no windows, so the test can run without a display.
QTEST_GUILESS_MAIN(TestAiGeneration)
#include "test_ai_generation.moc"
