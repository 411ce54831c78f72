/*
 * Runs the client's controllers and widgets against a backend through a proxy that can refuse, cut
 * or stall connections, and checks what is shown, what waits to be sent and what is stored. A
 * typical test prepares rows while the proxy passes traffic, switches its mode, acts on the
 * widgets, lets the data service settle, then switches back and waits for the queue to empty.
 * Stored state is read with SQL past the proxy, so it can be checked while the client is cut off.
 * One test starts this same program as a child process, told apart by an environment variable.
 */
#include "controllers/item_controller.h"
#include "controllers/scheduler_controller.h"
#include "controllers/topic_controller.h"

#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/clock.h"
#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/reminder_scheduler.h"
#include "services/tips.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/fake_notification_server.h"
#include "support/fault_proxy.h"
#include "support/localbase_fixture.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/dialogs/add_item_dialog.h"
#include "views/dialogs/edit_item_dialog.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/tip_banner.h"
#include "views/topic_list_widget.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <iostream>
#include <memory>

namespace {

// Set only for the child process. initTestCase, init and cleanup return at once when they find it,
// because the child gets its backend and account from the CHILD_ variables and needs no window.
constexpr char CHILD[] = "QUILLMARK_OFFLINE_CHILD";
// Used for the sign-up in the parent and the sign-in in the child, so both reach the same account.
constexpr char PASSWORD[] = "secret-pw";

QStringList titles(const QList<RoadmapItem>& items) {
    QStringList result;
    for (const RoadmapItem& item : items)
        result.append(item.title);
    return result;
}

// Reads the labels in the rows, not the topic data, so it reports what the list displays. Each row
// must hold a label with this object name.
QStringList row_names(const TopicListWidget& list) {
    QStringList result;
    for (TopicRow* row : list.rows())
        result.append(row->findChild<QLabel*>(QStringLiteral("TopicRowName"))->text());
    return result;
}

QStringList tip_ids(const TipBanner& banner) {
    QStringList result;
    for (const tips::Tip& tip : banner.listed_tips())
        result.append(tip.id);
    return result;
}

// The bool from startsWith adds 1 or 0, so jobs without the prefix are not counted.
int reminder_jobs(scheduler::Scheduler& scheduler) {
    int count = 0;
    for (const scheduler::JobInfo& job : scheduler.get_jobs())
        count += job.id.startsWith(QLatin1String(reminder_scheduler::JOB_PREFIX));
    return count;
}

// Both conditions are needed: the service may have left the offline state while writes are still
// queued. The event loop keeps running during the wait, and the result is false if the timeout
// passes first.
bool back_online(int timeout_ms = 30000) {
    return QTest::qWaitFor(
        [] { return !data::service().offline() && data::service().waiting() == 0; }, timeout_ms);
}

} // namespace

// The backend, proxy, account and scheduler last for the whole run; the topic, window, panel and
// controller are made anew for each test.
class TestOffline : public QObject {
    Q_OBJECT

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<LocalbaseFixture> m_backend;
    std::unique_ptr<FaultProxy> m_proxy;
    // Stands at 09:00, the start of the reminder window set in the last test. Declared before
    // m_scheduler, which is built on it, so it is destroyed after it.
    ManualClock m_clock{QDateTime(QDate(2026, 1, 5), QTime(9, 0))};
    std::unique_ptr<scheduler::Scheduler> m_scheduler;
    std::unique_ptr<QWidget> m_window;
    // Created with m_window as its parent, so it goes with the window and must not be deleted
    // here.
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<ItemController> m_controller;
    // Collects what the controllers pass to their error callback. init clears it, so an empty list
    // means the current test has raised none.
    QStringList m_errors;
    qint64 m_topic = 0;
    QString m_email;

    // The topic's rows as the backend holds them, read past the proxy.
    QStringList stored_titles() const {
        QStringList result;
        for (const auto& row : m_backend->sql("select title from roadmap_items where topic_id = $1 "
                                              "order by item_order, id",
                                              {QString::number(m_topic)}))
            result.append(QString::fromStdString(row.at("title").get<std::string>()));
        return result;
    }

    // False also when no such row exists, so a false result alone does not prove that the item is
    // there.
    bool stored_done(const QString& title) const {
        const auto rows =
            m_backend->sql("select is_done from roadmap_items where topic_id = $1 and title = $2",
                           {QString::number(m_topic), title});
        return !rows.empty() && rows.at(0).at("is_done").get<bool>();
    }

    // Counts over all topics, not just m_topic, so a title checked this way must not be used by
    // another test.
    int stored_count(const QString& title) const {
        return int(m_backend->sql("select id from roadmap_items where title = $1", {title}).size());
    }

    // Call this while the proxy still passes traffic, because the creates and the read back go
    // through the client. The items are read back so that the panel gets them with their stored
    // ids; their order is their index, so A, B, C get 0, 1, 2.
    QList<RoadmapItem> make_items(const QStringList& names) {
        const client::DirectRequests prepared;
        for (int i = 0; i < names.size(); ++i)
            repository::create_roadmap_item(m_topic, names[i], QString(), i, 10);
        const QList<RoadmapItem> items = repository::get_items_by_topic(m_topic);
        m_panel->set_items(items);
        return items;
    }

    // Null if no item has the title. Tests use the result directly, so the title must be on the
    // panel at that moment; after an edit the new title is the one to ask for.
    ItemCard* card_titled(const QString& title) const {
        for (const RoadmapItem& item : m_panel->items())
            if (item.title == title)
                return m_panel->card(*item.id);
        return nullptr;
    }

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsEmpty(CHILD))
            return;
        QString error;
        // A failed start is accepted if a session bus is already there; the run is skipped only
        // when neither is available.
        if (!m_bus.start(&error) && !FakeNotificationServer::session_bus_available())
            QSKIP("no D-Bus session bus; run the tests under dbus-run-session (scripts/test does)");
        locale_service::set_locale("en");
        m_backend = std::make_unique<LocalbaseFixture>();
        QVERIFY2(m_backend->ok(), qPrintable(m_backend->error()));
        // The order matters: the proxy needs the backend's port, and the client needs the proxy's
        // address before signing up, so that later requests can be disturbed.
        m_proxy = std::make_unique<FaultProxy>(QUrl(m_backend->url()).port());
        QVERIFY(m_proxy->ok());
        client::override_settings_for_tests(m_proxy->url(), m_backend->anon_key());
        // The time in milliseconds gives each run its own account.
        m_email = QStringLiteral("offline-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(auth::sign_up(m_email, PASSWORD, "Offline"));
        data::service().open_account();
        QVERIFY(settle_data());
        m_scheduler = std::make_unique<scheduler::Scheduler>(m_clock);
        m_scheduler->start();
    }

    void init() {
        if (!qEnvironmentVariableIsEmpty(CHILD))
            return;
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        m_window = std::make_unique<QWidget>();
        m_panel = new ItemsPanel(m_window.get());
        m_errors.clear();
        m_topic = *direct([] { return repository::create_topic("Offline"); }).id;
        m_controller = std::make_unique<ItemController>(
            m_panel, m_topic, m_window.get(), [this](const QString& m) { m_errors.append(m); },
            ItemController::ChangedCallback(), *m_scheduler);
    }

    void cleanup() {
        if (!qEnvironmentVariableIsEmpty(CHILD))
            return;
        // Lets leftover writes go out before the next test, which would otherwise start with a
        // queue that is not empty.
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        QVERIFY(settle_data());
        // The controller was given the panel and the window, so it goes before them.
        m_controller.reset();
        m_window.reset();
    }

    void cleanupTestCase() {
        // Still null in the child process and when initTestCase stopped early.
        if (m_scheduler)
            m_scheduler->shutdown();
    }

    // Tick, add, edit, move and delete with the backend refusing connections: each shows at
    // once, waits in the outbox, and reaches the backend exactly once when it answers again.
    void offline_actions_wait_and_go_out_once() {
        make_items({"A", "B", "C"});
        m_proxy->set_mode(FaultProxy::Mode::Refuse);
        // Begins after make_items, whose requests run on this thread, so it covers only the user's
        // actions.
        const UiThreadGuard guard;

        QTest::mouseClick(card_titled("A")->check_circle(), Qt::LeftButton);
        QVERIFY(card_titled("A")->is_done());
        // Arranged before the signal is emitted, so that the handler is ready when the dialog
        // opens.
        when_open<AddItemDialog>([](AddItemDialog* dialog) {
            dialog->title_field()->setText("D");
            // The existing items have orders 0 to 2, so 5 puts D last.
            dialog->order_stepper()->setValue(5);
            dialog->submit_button()->click();
        });
        emit m_panel->add_item_requested();
        // Ticked while its create waits: the tick follows the item once it is stored.
        QVERIFY(settle_data());
        QTest::mouseClick(card_titled("D")->check_circle(), Qt::LeftButton);
        when_open<EditItemDialog>([](EditItemDialog* dialog) {
            dialog->title_field()->setText("B2");
            dialog->submit_button()->click();
        });
        emit m_panel->edit_item_requested(*card_titled("B")->item_id());
        emit m_panel->reorder_item_requested(*card_titled("C")->item_id(), -1);
        QVERIFY(settle_data());
        // From A, B, C, D the move by -1 takes C above B, and the edit renames B, giving A, C, B2,
        // D.
        QCOMPARE(titles(m_panel->items()), (QStringList{"A", "C", "B2", "D"}));
        QVERIFY(data::service().offline());
        // One write for each action: tick A, create D, tick D, edit B, move C.
        QCOMPARE(data::service().waiting(), 5);
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(stored_titles(), (QStringList{"A", "B", "C"}));

        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        QVERIFY(settle_data());
        QCOMPARE(stored_titles(), (QStringList{"A", "C", "B2", "D"}));
        QVERIFY(stored_done("A"));
        QVERIFY(stored_done("D"));
        QCOMPARE(stored_count("D"), 1);
        QCOMPARE(titles(m_panel->items()), stored_titles());
        QVERIFY(m_errors.isEmpty());
    }

    // The create reached the backend but its answer was cut off: sent again from the outbox,
    // it finds the row it made instead of making a second one.
    void a_lost_answer_makes_no_duplicate() {
        make_items({"A"});
        m_proxy->set_mode(FaultProxy::Mode::Cut);
        when_open<AddItemDialog>([](AddItemDialog* dialog) {
            dialog->title_field()->setText("Once");
            dialog->submit_button()->click();
        });
        emit m_panel->add_item_requested();
        QVERIFY(settle_data());
        // The write still waits although its row is already stored, which is the state that
        // sending it again has to cope with.
        QCOMPARE(data::service().waiting(), 1);
        QCOMPARE(stored_count("Once"), 1);
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        QVERIFY(settle_data());
        QCOMPARE(stored_count("Once"), 1);
        QCOMPARE(titles(m_panel->items()), (QStringList{"A", "Once"}));
    }

    // A deletion made elsewhere while a tick waited wins: the tick is dropped, and said so.
    void a_delete_elsewhere_wins_over_a_waiting_tick() {
        const QList<RoadmapItem> items = make_items({"Gone"});
        m_proxy->set_mode(FaultProxy::Mode::Refuse);
        // Connected before the tick, so that no signal can be missed.
        QSignalSpy dropped(&data::service(), &data::DataService::write_dropped);
        QTest::mouseClick(card_titled("Gone")->check_circle(), Qt::LeftButton);
        QVERIFY(settle_data());
        QCOMPARE(data::service().waiting(), 1);
        // Goes straight to the backend, as the proxy is refusing connections.
        m_backend->sql("delete from roadmap_items where id = $1", {QString::number(*items[0].id)});
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QVERIFY(back_online());
        // Retried because the signal may arrive after the queue is seen empty. Its first argument
        // is the title of the item concerned.
        QTRY_COMPARE(dropped.count(), 1);
        QCOMPARE(dropped.first().first().toString(), QString("Gone"));
        QVERIFY(m_errors.isEmpty());
    }

    // With the network stalled (connections open, no answer), a tick shows at once while its
    // request still hangs on the data thread.
    void a_stalled_network_does_not_hold_the_window() {
        make_items({"A"});
        m_proxy->set_mode(FaultProxy::Mode::Stall);
        const UiThreadGuard guard;
        QTest::mouseClick(card_titled("A")->check_circle(), Qt::LeftButton);
        QVERIFY(card_titled("A")->is_done());
        QTest::qWait(300);
        // Still busy after 300 ms, so the tick seen above did not depend on an answer.
        QVERIFY(!data::service().idle());
        m_proxy->set_mode(FaultProxy::Mode::Pass);
        QTRY_VERIFY_WITH_TIMEOUT(stored_done("A"), 30000);
    }

    // Run only as the child of the test below: signs in, makes two writes that cannot be sent
    // and reports, then waits to be killed.
    void child_writes_and_waits() {
        // Qt Test also reaches this slot in a normal run, where it has to step aside.
        if (qEnvironmentVariableIsEmpty(CHILD))
            QSKIP("runs as the child of killed_with_waiting_writes_replays_them_next_start");
        client::override_settings_for_tests(qEnvironmentVariable("CHILD_URL"),
                                            qEnvironmentVariable("CHILD_KEY"));
        auth::sign_in(qEnvironmentVariable("CHILD_EMAIL"), PASSWORD);
        data::service().open_account();
        QVERIFY(settle_data());
        // Comes after signing in and opening the account, which need a backend that answers.
        client::redirect_for_tests("http://127.0.0.1:9");
        const qint64 item = qEnvironmentVariable("CHILD_ITEM").toLongLong();
        const qint64 topic = qEnvironmentVariable("CHILD_TOPIC").toLongLong();
        // Written straight to the data service, since init built no controller in this process.
        data::service().write(nullptr, {outbox::ITEM_DONE, {{"id", item}, {"done", true}}, "A"});
        data::service().write(nullptr, {outbox::ITEM_CREATE,
                                        {{"id", data::service().provisional_id()},
                                         {"key", outbox::new_client_key().toStdString()},
                                         {"topic_id", topic},
                                         {"title", "Made offline"},
                                         {"order", 1},
                                         {"minutes", 10}},
                                        "Made offline"});
        QVERIFY(settle_data());
        QCOMPARE(data::service().waiting(), 2);
        // Printed only once both writes are waiting, as the parent kills the child on seeing it.
        // endl flushes, without which the word could stay in the buffer of the pipe.
        std::cout << "READY" << std::endl;
        // Keeps the process alive for the kill, but ends it after a minute if none comes.
        QTest::qWait(60000);
    }

    // The program is killed while two writes wait: the next start of the account sends them.
    void killed_with_waiting_writes_replays_them_next_start() {
        const QList<RoadmapItem> items = make_items({"A"});
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(CHILD, "1");
        environment.insert("CHILD_URL", m_backend->url());
        environment.insert("CHILD_KEY", m_backend->anon_key());
        environment.insert("CHILD_EMAIL", m_email);
        environment.insert("CHILD_ITEM", QString::number(*items[0].id));
        environment.insert("CHILD_TOPIC", QString::number(m_topic));
        child.setProcessEnvironment(environment);
        // Naming a test function on the command line makes Qt Test run that one alone.
        child.start(QCoreApplication::applicationFilePath(), {"child_writes_and_waits"});
        QVERIFY(child.waitForStarted());
        // peek leaves the output in place, so READY is found even if it arrives in pieces.
        QVERIFY(QTest::qWaitFor(
            [&child] {
                child.waitForReadyRead(50);
                return child.peek(1 << 16).contains("READY");
            },
            30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        // SIGKILL leaves the child no chance to save anything, so what is sent later must have
        // been stored before READY. The wait ensures that the child is gone before its account is
        // opened here.
        QVERIFY(child.waitForFinished(10000));
        // Neither write may have arrived yet, or the checks after the restart would prove nothing.
        QVERIFY(!stored_done("A"));
        QCOMPARE(stored_count("Made offline"), 0);

        // The next start of the same account opens its store and sends what waits there.
        data::service().open_account();
        QVERIFY(back_online());
        QVERIFY(settle_data());
        QVERIFY(stored_done("A"));
        QCOMPARE(stored_count("Made offline"), 1);
    }

    // A start with the backend unreachable shows the workspace last seen, without an error.
    void start_offline_shows_the_last_workspace() {
        QWidget window;
        auto* list = new TopicListWidget(&window);
        auto* stack = new QStackedWidget(&window);
        auto* panel = new ItemsPanel;
        const auto make = [&] {
            return std::make_unique<TopicController>(
                list, stack, panel, &window, [this](const QString& m) { m_errors.append(m); },
                *m_scheduler);
        };
        auto online = make();
        QVERIFY(settle_data());
        const QStringList shown = row_names(*list);
        // Guards against comparing two empty lists below.
        QVERIFY(shown.contains("Offline"));
        // The first controller goes before the second takes over the same widgets, and the list is
        // emptied so that rows left from the first start cannot pass for restored ones.
        online.reset();
        list->set_topics({});

        m_proxy->set_mode(FaultProxy::Mode::Refuse);
        auto offline = make();
        QVERIFY(settle_data());
        QCOMPARE(row_names(*list), shown);
        QVERIFY(m_errors.isEmpty());
        QVERIFY(data::service().offline());
    }

    // Reminders run and dismissed tips stay away on a start without the backend, a tip
    // dismissed while offline included.
    void start_offline_keeps_reminder_settings_and_dismissed_tips() {
        direct([] {
            repository::upsert_reminder_settings(true, "09:00", "21:00", 3, ALL_WEEKDAYS,
                                                 std::nullopt, std::nullopt);
            repository::dismiss_tip(tips::TIPS.at(0).id);
        });
        QString dismissed_online;
        // Returns both objects together so that the caller keeps them alive while it checks them.
        const auto start = [this] {
            auto controller = std::make_unique<SchedulerController>(
                SchedulerController::DotsCallback(),
                [this](const QString& m) { m_errors.append(m); }, *m_scheduler);
            controller->start_all();
            auto banner = std::make_unique<TipBanner>();
            banner->refresh();
            return std::make_pair(std::move(controller), std::move(banner));
        };
        {
            const auto online = start();
            QVERIFY(settle_data());
            QCOMPARE(reminder_jobs(*m_scheduler), 3);
            QVERIFY(!tip_ids(*online.second).contains(tips::TIPS.at(0).id));
            // Dismissed through the banner, unlike the first tip, which was dismissed through the
            // repository. The test needs at least three tips in all.
            dismissed_online = tip_ids(*online.second).first();
            online.second->dismiss_button()->click();
            QVERIFY(settle_data());
        }
        // Removes the jobs of the first start, so that the three counted next must come from the
        // offline one.
        reminder_scheduler::unschedule_reminders(*m_scheduler);

        m_proxy->set_mode(FaultProxy::Mode::Refuse);
        const auto offline = start();
        QVERIFY(settle_data());
        QVERIFY(data::service().offline());
        QCOMPARE(reminder_jobs(*m_scheduler), 3);
        const QStringList shown = tip_ids(*offline.second);
        QVERIFY(!shown.contains(tips::TIPS.at(0).id));
        QVERIFY(!shown.contains(dismissed_online));
        // Two tips are gone by now and a third follows below: out of ten, eight would be listed
        // here and seven in the reopened banner.
        QCOMPARE(shown.size(), tips::TIPS.size() - 2);

        offline.second->dismiss_button()->click();
        QVERIFY(settle_data());
        TipBanner reopened;
        reopened.refresh();
        QVERIFY(settle_data());
        QCOMPARE(tip_ids(reopened).size(), tips::TIPS.size() - 3);
        QVERIFY(m_errors.isEmpty());
        // The scheduler is shared by the tests, so no reminder jobs are left in it.
        reminder_scheduler::unschedule_reminders(*m_scheduler);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// it.
QTEST_MAIN(TestOffline)
#include "test_offline.moc"
