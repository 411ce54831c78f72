#include "services/data_service.h"

#include "db/client.h"
#include "errors.h"
#include "support/data_thread.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr char GUARD_CHILD[] = "QUILLMARK_GUARD_CHILD";

// Holds the data thread in a call until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void wait_entered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

class TestDataService : public QObject {
    Q_OBJECT

private slots:
    // Run only as the child of guard_fires_on_the_ui_thread: a request on the guarded thread.
    void guard_child() {
        if (qEnvironmentVariableIsEmpty(GUARD_CHILD))
            QSKIP("runs as the child of guard_fires_on_the_ui_thread");
        client::override_settings_for_tests("http://127.0.0.1:9", "anon-key");
        client::forbid_requests_on_this_thread();
        client::get_client().table("topics").select().execute();
    }

    // A backend request on the UI thread ends the process, naming the request; the same request
    // made through the data thread just fails as the network makes it fail.
    void guard_fires_on_the_ui_thread() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(GUARD_CHILD, "1");
        // The abort is what is tested: no debugger walks the stack, no core is written.
        environment.insert("QTEST_DISABLE_STACK_DUMP", "1");
        environment.insert("QTEST_DISABLE_CORE_DUMP", "1");
        child.setProcessEnvironment(environment);
        // The test library prints the fatal message on standard output.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"guard_child"});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray errors = child.readAll();
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY2(errors.contains("backend request on the UI thread: GET /rest/v1/topics"),
                 errors.constData());

        client::override_settings_for_tests("http://127.0.0.1:9", "anon-key");
        const UiThreadGuard guard;
        std::optional<data::Failure> failure;
        data::service().change(
            this, [] { client::get_client().table("topics").select().execute(); }, {},
            [&failure](const data::Failure& failed) { failure = failed; });
        QVERIFY(settle_data());
        QVERIFY(failure);
        QVERIFY(!failure->refused);
        QVERIFY2(failure->message.contains("Could not reach the backend"),
                 qPrintable(failure->message));
        client::reset_for_tests();
    }

    // A refusal comes again on a retry; a server fault or no answer may pass.
    void failures_say_whether_they_were_refused_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::newRow("not found") << 404 << true;
        QTest::newRow("conflict") << 409 << true;
        QTest::newRow("server fault") << 503 << false;
        QTest::newRow("no answer") << 0 << false;
    }

    void failures_say_whether_they_were_refused() {
        QFETCH(int, status);
        QFETCH(bool, refused);
        FakeHttpServer server;
        QVERIFY(server.ok());
        server.set_response("/rest/v1/topics",
                            {status, R"({"message":"no"})", "application/json", {}, 0});
        client::override_settings_for_tests(status ? server.url() : "http://127.0.0.1:9", "key");
        std::optional<data::Failure> failure;
        data::service().change(
            this, [] { client::get_client().table("topics").select().execute(); }, {},
            [&failure](const data::Failure& failed) { failure = failed; });
        QVERIFY(settle_data());
        QVERIFY(failure);
        QCOMPARE(failure->refused, refused);
        client::reset_for_tests();
    }

    // Calls run in the order asked, one at a time, and answer on the UI thread.
    void calls_run_in_order_and_answer_on_the_ui_thread() {
        auto order = std::make_shared<QList<int>>();
        QList<int> answered;
        QThread* ui = QThread::currentThread();
        bool all_on_ui = true;
        for (int i = 0; i < 20; ++i)
            data::service().query_store<int>(
                this, false,
                [order, i](LocalStore&) {
                    order->append(i);
                    return i;
                },
                [&, ui](int value) {
                    answered.append(value);
                    all_on_ui = all_on_ui && QThread::currentThread() == ui;
                });
        QVERIFY(settle_data());
        QList<int> expected;
        for (int i = 0; i < 20; ++i)
            expected.append(i);
        QCOMPARE(*order, expected);
        QCOMPARE(answered, expected);
        QVERIFY(all_on_ui);
    }

    // After a sign-out the answer on its way is dropped and what is still queued never runs.
    void an_ended_session_drops_answers_and_skips_queued_calls() {
        Gate gate;
        bool answered = false;
        bool failed = false;
        auto queued_ran = std::make_shared<std::atomic<bool>>(false);
        data::service().query_store<int>(
            this, false,
            [&gate](LocalStore&) {
                gate.pass();
                return 1;
            },
            [&answered](int) { answered = true; },
            [&failed](const data::Failure&) { failed = true; });
        data::service().change(this, [queued_ran] { *queued_ran = true; });
        gate.wait_entered();
        data::service().end_session();
        gate.release();
        QVERIFY(settle_data());
        QVERIFY(!answered);
        QVERIFY(!failed);
        QVERIFY(!queued_ran->load());

        data::service().change(this, [queued_ran] { *queued_ran = true; });
        QVERIFY(settle_data());
        QVERIFY(queued_ran->load());
    }

    // An answer for a widget that went away meanwhile is dropped.
    void an_answer_for_a_deleted_context_is_dropped() {
        Gate gate;
        auto context = std::make_unique<QObject>();
        bool answered = false;
        data::service().query_store<int>(
            context.get(), false,
            [&gate](LocalStore&) {
                gate.pass();
                return 1;
            },
            [&answered](int) { answered = true; });
        gate.wait_entered();
        context.reset();
        gate.release();
        QVERIFY(settle_data());
        QVERIFY(!answered);
    }

    // A call queued after a create finds the stored id of the row it created.
    void provisional_ids_resolve_once_stored() {
        data::DataService& data = data::service();
        const qint64 provisional = data.provisional_id();
        QVERIFY(provisional < 0);
        QVERIFY(data.provisional_id() != provisional);
        QCOMPARE(data.resolve(42), 42);
        auto seen = std::make_shared<qint64>(0);
        data.change(this, [&data, provisional] { data.settle_id(provisional, 7001); });
        data.change(this, [&data, provisional, seen] { *seen = data.resolve(provisional); });
        QVERIFY(settle_data());
        QCOMPARE(*seen, 7001);
    }
};

QTEST_MAIN(TestDataService)
#include "test_data_service.moc"
