/*
 * Sends real requests through the shared client to a localbase service that runs for the whole
 * test program. The fixture must be up and its environment exported before the client is first
 * asked for, so initTestCase() comes first. Before each test init() drops the old client and signs
 * up a new account, which gives the test a user without topics or dismissed tips and lets it count
 * rows exactly. Failures are expected as exceptions, whose status, code and texts are then
 * compared. The last test also routes Qt's log through capture() and searches both errors and log
 * for secrets.
 */
#include "db/client.h"
#include "db/repository.h"
#include "errors.h"

#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QMutex>
#include <QTest>

#include <memory>

// The client's requests against a real localbase: encodings survive the trip, errors carry
// the service's texts, and no secret reaches an error text or the log.
namespace {

// Lives from initTestCase() to cleanupTestCase(), so it is gone before static objects are
// destroyed at exit.
std::unique_ptr<LocalbaseFixture> g_fixture;

// Guards g_log, because Qt calls a message handler on whichever thread logs.
QMutex g_log_mutex;
QStringList g_log;
QtMessageHandler g_previous_handler = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        // The inner scope ends the lock before the message is passed on, so the previous handler
        // runs without g_log_mutex held.
        QMutexLocker lock(&g_log_mutex);
        g_log << message;
    }
    if (g_previous_handler)
        g_previous_handler(type, context, message);
}

// Needs a signed-in user, which init() provides. The result changes with each init(), so a test
// that wants the earlier user must read it first.
QString user_id() {
    return QString::fromStdString(client::get_client().get_user().value()["id"].get<std::string>());
}

// A set makes the comparison independent of row order, but it also merges duplicates. The rows
// must have been selected with tip_id.
QSet<QString> tip_ids(const nlohmann::json& rows) {
    QSet<QString> ids;
    for (const nlohmann::json& row : rows)
        ids.insert(QString::fromStdString(row["tip_id"].get<std::string>()));
    return ids;
}

} // namespace

class TestClientLocalbase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    void cleanupTestCase() {
        // The client goes first, so it does not outlive the fixture it was set up against.
        client::reset_for_tests();
        g_fixture.reset();
    }

    void init() {
        // Two tests can start within the same millisecond; the counter keeps their addresses
        // apart, while the time keeps separate runs apart.
        static int serial = 0;
        client::reset_for_tests();
        m_email = QStringLiteral("wire-%1-%2@example.com")
                      .arg(QDateTime::currentMSecsSinceEpoch())
                      .arg(++serial);
        client::get_client().sign_up(m_email, m_password);
    }

    // A bare plus sign in a query string reads as a space, so an offset such as +00:00 only
    // survives if the client encodes it. The check on the ending makes sure the value really has a
    // plus to lose.
    void greater_than_a_timestamp_with_an_offset() {
        const Topic topic = repository::create_topic("T");
        const nlohmann::json row = client::get_client()
                                       .table("topics")
                                       .select("updated_at")
                                       .eq("id", *topic.id)
                                       .maybe_single()
                                       .execute();
        const QString updated = QString::fromStdString(row["updated_at"].get<std::string>());
        QVERIFY2(updated.endsWith("+00:00"), qPrintable(updated));
        const auto newer_than = [](const QString& moment) {
            return client::get_client()
                .table("topics")
                .select("id")
                .gt("updated_at", moment)
                .execute()
                .size();
        };
        QCOMPARE(newer_than("2000-01-01T00:00:00+00:00"), size_t(1));
        // Strictly greater: the row's own moment does not match.
        QCOMPARE(newer_than(updated), size_t(0));
        // Half a day east of UTC, the same wall time is an earlier moment.
        const QDateTime utc = QDateTime::fromString(updated, Qt::ISODateWithMs);
        // For a row updated at 10:00:30 UTC this gives 22:00:30, less a minute, so 21:59:30+12:00,
        // which is 09:59:30 UTC and matches. If the offset were ignored, 21:59:30 would be later
        // than the row and the count would be 0.
        const QString east =
            utc.toOffsetFromUtc(12 * 3600).addSecs(-60).toString("yyyy-MM-ddTHH:mm:ss") + "+12:00";
        QCOMPARE(newer_than(east), size_t(1));
    }

    void membership_with_commas_and_quotes() {
        // "a" is stored as a trap: a list split at the bare comma would ask for "a" and "b" and so
        // return "a" in place of "a,b".
        const QStringList stored = {"a,b", "say \"hi\"", "back\\slash", "plain", "a"};
        for (const QString& tip : stored)
            repository::dismiss_tip(tip);
        const nlohmann::json rows =
            client::get_client()
                .table("dismissed_tips")
                .select("tip_id")
                .in_("tip_id", QStringList{"a,b", "say \"hi\"", "back\\slash", "missing"})
                .execute();
        QCOMPARE(tip_ids(rows), (QSet<QString>{"a,b", "say \"hi\"", "back\\slash"}));
        const nlohmann::json none = client::get_client()
                                        .table("dismissed_tips")
                                        .select()
                                        .in_("tip_id", QStringList())
                                        .execute();
        // A JSON null also counts as empty, so is_array() is what proves that an empty list gives
        // an array.
        QVERIFY(none.is_array() && none.empty());
    }

    void single_or_none() {
        const QString uid = user_id();
        // Runs the query anew on each call, so the same request is seen with zero, one and two
        // matching rows: null, the object itself, then an error.
        const auto single = [&] {
            return client::get_client()
                .table("topics")
                .select()
                .eq("user_id", uid)
                .maybe_single()
                .execute();
        };
        QVERIFY(single().is_null());
        repository::create_topic("One");
        QCOMPARE(QString::fromStdString(single()["name"].get<std::string>()), QString("One"));
        repository::create_topic("Two");
        try {
            single();
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QString("Cannot coerce the result to a single JSON object"));
            QCOMPARE(error.details(), QString("The result contains more than one row."));
        }
    }

    void service_errors_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown table") << "no_such_table"
                                       << "name" << 404 << "PGRST205";
        QTest::newRow("unknown column") << "topics"
                                        << "no_such_column" << 400 << "PGRST204";
    }

    void service_errors() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, status);
        QFETCH(QString, code);
        try {
            client::get_client().table(table).insert({{column.toStdString(), "x"}}).execute();
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.status(), status);
            QCOMPARE(error.code(), code);
            QVERIFY(!error.message().isEmpty());
        }
    }

    void row_security_refuses_foreign_rows() {
        const QString mine = user_id();
        // Signs up a second user and makes it the current one; the row below still names the first
        // user as owner. The id has to be read before this call.
        init();
        try {
            client::get_client()
                .table("topics")
                .insert({{"user_id", mine.toStdString()}, {"name", "Not mine"}})
                .execute();
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.status(), 403);
            QCOMPARE(error.code(), QString("42501"));
        }
    }

    void secrets_stay_out_of_errors_and_log() {
        const client::Session session = client::get_client().get_session().value();
        const QStringList secrets = {g_fixture->anon_key(), session.access_token,
                                     session.refresh_token, m_password};
        {
            QMutexLocker lock(&g_log_mutex);
            g_log.clear();
        }
        g_previous_handler = qInstallMessageHandler(capture);
        QStringList errors;
        try {
            client::get_client().table("no_such_table").select().execute();
        } catch (const BackendError& error) {
            errors << error.message() << error.details() << error.code();
        }
        try {
            // The wrong password contains the right one, so the search below also catches a text
            // that merely echoes what was sent.
            client::Client(g_fixture->url(), g_fixture->anon_key())
                .sign_in_with_password(m_email, m_password + "-wrong");
        } catch (const BackendError& error) {
            errors << error.message() << error.details() << error.code();
            QCOMPARE(error.message(), QString("Invalid login credentials"));
        }
        try {
            // Nothing is expected to listen on this port, so the request fails before any service
            // answers and raises NetworkError, which adds one text instead of three.
            client::Client("http://127.0.0.1:1", g_fixture->anon_key())
                .sign_in_with_password(m_email, m_password);
        } catch (const NetworkError& error) {
            errors << error.message();
        }
        qInstallMessageHandler(g_previous_handler);
        QStringList log;
        {
            QMutexLocker lock(&g_log_mutex);
            log = g_log;
        }
        // Three texts from each of the two service errors and one from the network error. This
        // also proves that all three requests failed, since the try blocks have no QFAIL of their
        // own.
        QCOMPARE(errors.size(), 7);
        // Each failure left a line: the capture did see the client's logging.
        QVERIFY2(log.size() >= 3, qPrintable(log.join('\n')));
        for (const QString& secret : secrets) {
            // Every string contains the empty string, so an empty secret would make the search
            // below fail for the wrong reason.
            QVERIFY(!secret.isEmpty());
            for (const QString& text : errors + log)
                QVERIFY2(!text.contains(secret), qPrintable(text));
        }
    }

private:
    QString m_email;
    const QString m_password = QStringLiteral("password-1");
};

// Needs no display, only an event loop. The .moc include must stay because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestClientLocalbase)
#include "test_client_localbase.moc"
