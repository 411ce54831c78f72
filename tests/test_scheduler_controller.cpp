/*
 * Exercises the reminder path end to end: settings saved through a SchedulerController become jobs
 * in a Scheduler, a fired reminder appears on a fake notification server, and answers invoked
 * there come back as signals and stored changes. Time comes from a ManualClock, so slots and
 * snoozes can be checked without waiting for them. Stored data lives in a local backend, with a
 * new account signed up before each test. Much of the work finishes later than the call that
 * starts it, so tests wait with settle_data() or a QTRY macro before they read a result. The
 * callbacks record into m_errors and m_dots, which init() empties.
 */
#include "controllers/scheduler_controller.h"

#include "db/client.h"
#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_control.h"
#include "services/reminder_scheduler.h"
#include "strings.h"
#include "support/data_thread.h"
#include "support/fake_notification_server.h"
#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using scheduler::Scheduler;

namespace {

// Lives from initTestCase() to cleanupTestCase(). It is reset there by hand, while the application
// object still exists, instead of being left to static destruction after main().
std::unique_ptr<LocalbaseFixture> g_fixture;

void sign_up_fresh() {
    // The time keeps separate runs apart, and the serial keeps apart two sign-ups within the same
    // millisecond.
    static int serial = 0;
    const QString email = QStringLiteral("reminders-%1-%2@example.com")
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++serial);
    client::get_client().sign_up(email, QStringLiteral("password-1"), {{"name", "Tester"}});
}

// Saves the settings through the controller and waits for the outcome.
bool save(SchedulerController& controller, bool enabled, const QString& start_time,
          const QString& end_time, int count, int days_of_week,
          const std::optional<QString>& start_date = std::nullopt,
          const std::optional<QString>& end_date = std::nullopt) {
    // Still empty after settling means that the callback never ran. value_or(false) counts that as
    // a failed save, just like an explicit false.
    std::optional<bool> saved;
    controller.update_reminder_settings(enabled, start_time, end_time, count, days_of_week,
                                        start_date, end_date, [&saved](bool ok) { saved = ok; });
    return settle_data() && saved.value_or(false);
}

// Sorted as text, so the result does not depend on the order of get_jobs(). Text order would put
// reminder_10 before reminder_2, so compare whole lists of names for ten jobs or fewer.
QStringList reminder_ids(const Scheduler& s) {
    QStringList ids;
    for (const auto& job : s.get_jobs())
        if (job.id.startsWith("reminder_"))
            ids << job.id;
    ids.sort();
    return ids;
}

} // namespace

class TestSchedulerController : public QObject {
    Q_OBJECT

private:
    // Declared before m_server and so destroyed after it, since the server needs the bus.
    PrivateSessionBus m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    QStringList m_errors;
    // One entry for each call of the dots callback, holding topic ids and not item ids. The last
    // entry is the current state, and an empty set means no dots.
    QList<QSet<qint64>> m_dots;

    // The scheduler is used by reference and stays the test's own. Tests declare clock, scheduler
    // and controller in that order, so that they are destroyed in reverse and none outlives what
    // it uses.
    std::unique_ptr<SchedulerController> make(Scheduler& s) {
        return std::make_unique<SchedulerController>(
            [this](const QSet<qint64>& ids) { m_dots.append(ids); },
            [this](const QString& message) { m_errors.append(message); }, s);
    }

private slots:
    void initTestCase() {
        QString error;
        // A private bus that fails to start does not matter when a session bus is already there.
        // With neither, QSKIP here skips all tests instead of failing them.
        if (!m_bus.start(&error) && !FakeNotificationServer::session_bus_available())
            QSKIP("no D-Bus session bus; run the tests under dbus-run-session (scripts/test "
                  "does)");
        m_server = std::make_unique<FakeNotificationServer>();
        QVERIFY2(m_server->start(&error), qPrintable(error));
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        // Has to happen before init() signs up the first account, which is the first use of the
        // client.
        g_fixture->export_environment();
    }

    void cleanupTestCase() {
        // Torn down in the reverse order of the set-up: the client, then the backend it talks to,
        // then the notification server.
        client::reset_for_tests();
        g_fixture.reset();
        m_server.reset();
    }

    // Runs before each data row too, so the three rows of the missed slots test get an account
    // each. Tests compare exact counts, so records of earlier tests must be gone.
    void init() {
        sign_up_fresh();
        m_errors.clear();
        m_dots.clear();
        m_server->clear();
    }

    // Pending reminders are kept outside the test's scheduler, and a failed check returns from a
    // test early, so an item could stay pending into the next test. The test's own scheduler is
    // already destroyed here, hence a temporary one.
    void cleanup() {
        Scheduler leftover(system_clock());
        notification::clear_all(leftover);
    }

    // A save replaces the earlier jobs instead of adding to them: 6 jobs and then a count of 3
    // leave 3, numbered from reminder_0, not 9.
    void settings_become_jobs() {
        // Before the period below, so its moments are still ahead.
        ManualClock clock(QDateTime(QDate(2026, 1, 1), QTime(8, 0)));
        Scheduler s(clock);
        auto controller = make(s);
        QVERIFY(s.running());
        // Never saved: no job.
        controller->start_all();
        QVERIFY(settle_data());
        QVERIFY(reminder_ids(s).isEmpty());
        QVERIFY(save(*controller, true, "09:00", "21:00", 6, ALL_WEEKDAYS));
        QCOMPARE(reminder_ids(s).size(), 6);
        QVERIFY(save(*controller, true, "09:00", "21:00", 3, ALL_WEEKDAYS));
        QCOMPARE(reminder_ids(s), QStringList({"reminder_0", "reminder_1", "reminder_2"}));
        // Rebuilt from the stored settings, as at the next start.
        reminder_scheduler::unschedule_reminders(s);
        // Checked without settling, so the jobs must be back by the time refresh_reminders()
        // returns.
        controller->refresh_reminders();
        QCOMPARE(reminder_ids(s).size(), 3);
        // With a start and an end date the count covers the whole period: 2 reminders over three
        // days give 2 jobs with one-off date triggers, not 2 a day, which would be 6.
        QVERIFY(save(*controller, true, "09:00", "21:00", 2, ALL_WEEKDAYS, QString("2026-01-05"),
                     QString("2026-01-07")));
        QCOMPARE(reminder_ids(s).size(), 2);
        QVERIFY(std::holds_alternative<scheduler::DateTrigger>(s.get_job("reminder_0")->trigger));
        // Switching off wins over the count: 6 is passed, yet no job may remain.
        QVERIFY(save(*controller, false, "09:00", "21:00", 6, ALL_WEEKDAYS));
        QVERIFY(reminder_ids(s).isEmpty());
        QVERIFY(m_errors.isEmpty());
        controller->shutdown();
        QVERIFY(!s.running());
    }

    void unreadable_time_reports_the_reminder_error() {
        ManualClock clock;
        Scheduler s(clock);
        auto controller = make(s);
        // The same settings with "09:00" are accepted first, so the refusal that follows can only
        // come from the seconds in "09:00:00".
        QVERIFY(save(*controller, true, "09:00", "21:00", 2, ALL_WEEKDAYS));
        QVERIFY(!save(*controller, true, "09:00:00", "21:00", 2, ALL_WEEKDAYS));
        QCOMPARE(m_errors.size(), 1);
        QCOMPARE(m_errors.first(), locale_service::tr(strings::ERR_REMINDER));
    }

    void reminder_names_the_next_unread_item_across_topics() {
        const Topic first = repository::create_topic("First");
        const Topic second = repository::create_topic("Second");
        const RoadmapItem a0 = repository::create_roadmap_item(*first.id, "A0", {}, 0);
        const RoadmapItem a1 = repository::create_roadmap_item(*first.id, "A1", {}, 1);
        repository::create_roadmap_item(*first.id, "A2", {}, 2);
        // A2 is the first unread item of the first topic, with 2 as its last argument, while B0
        // has 0. The reminder must name B0 although its topic was created later.
        const RoadmapItem b0 = repository::create_roadmap_item(*second.id, "B0", {}, 0);
        repository::update_item_done(*a0.id, true);
        repository::update_item_done(*a1.id, true);

        ManualClock clock;
        Scheduler s(clock);
        // The controller is needed although the test never calls it: m_dots is filled through its
        // callback.
        auto controller = make(s);
        reminder_scheduler::fire_reminder(s);
        QCOMPARE(m_server->count(), 1);
        QCOMPARE(m_server->notifications().first().summary, QString("Second"));
        QCOMPARE(m_server->notifications().first().body, QString("B0"));
        QVERIFY(notification::is_pending(*b0.id));
        // A second slot while it is pending adds nothing.
        reminder_scheduler::fire_reminder(s);
        QCOMPARE(m_server->count(), 1);
        // The dots follow the pending item after the fire and after the acknowledgement.
        QTRY_VERIFY(!m_dots.isEmpty() && m_dots.last() == QSet<qint64>({*second.id}));
        notification::acknowledge(*b0.id, s);
        QTRY_VERIFY(m_dots.last().isEmpty());
    }

    // The answers on a reminder, chosen on the notification service: Mark as Read stores the
    // item as done and stops its chain, Snooze holds the chain an hour, Open asks for the item.
    void answers_from_the_notification() {
        const Topic topic = repository::create_topic("Answers");
        const RoadmapItem first = repository::create_roadmap_item(*topic.id, "First", {}, 0);
        const RoadmapItem second = repository::create_roadmap_item(*topic.id, "Second", {}, 1);
        ManualClock clock;
        Scheduler s(clock);
        auto controller = make(s);
        // Both spies are attached before the reminder fires, so that no signal is missed.
        QSignalSpy marked(controller.get(), &SchedulerController::item_marked_read);
        QSignalSpy open(controller.get(), &SchedulerController::open_item_requested);

        reminder_scheduler::fire_reminder(s);
        QCOMPARE(m_server->count(), 1);
        m_server->invoke_action(m_server->notifications().last().id, "mark-read");
        QTRY_COMPARE(marked.count(), 1);
        QCOMPARE(marked.last().at(0).toLongLong(), *first.id);
        // The signal alone does not show that the write is through, so the data work is settled
        // before the item is read back.
        QVERIFY(settle_data());
        QVERIFY(repository::get_item_by_id(*first.id)->is_done);
        QVERIFY(!notification::is_pending(*first.id));
        QVERIFY(!s.get_job(notification::job_id_for(*first.id)));

        reminder_scheduler::fire_reminder(s);
        QCOMPARE(m_server->notifications().last().body, QString("Second"));
        // The same notification is answered twice, first with snooze and then with default, so its
        // id is kept.
        const uint shown = m_server->notifications().last().id;
        m_server->invoke_action(shown, "snooze");
        // Nothing moves the clock in this test, so the new run time can be compared exactly with
        // now plus the snooze. The job is dereferenced on each try and therefore has to exist
        // throughout.
        QTRY_COMPARE(*s.get_job(notification::job_id_for(*second.id))->next_run_time,
                     clock.now().addSecs(60 * notification::SNOOZE_MINUTES));
        QVERIFY(notification::is_pending(*second.id));
        m_server->invoke_action(shown, "default");
        QTRY_COMPARE(open.count(), 1);
        QCOMPARE(open.last().at(0).toLongLong(), *second.id);
        QCOMPARE(open.last().at(1).toLongLong(), *topic.id);
        // Opening an item must not mark it as read.
        QVERIFY(!repository::get_item_by_id(*second.id)->is_done);
        QVERIFY(m_errors.isEmpty());
        notification::clear_all(s);
    }

    // Asleep through slots: those missed within 12 hours remind once, together, on waking.
    void missed_slots_remind_once_after_waking_data() {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("notifications");
        // Wakes at 11:30 on Monday, having missed 09:00, 10:00 and 11:00.
        QTest::newRow("3 hours over three slots") << 3 << 1;
        // Wakes at 04:30 on Tuesday. The limit reaches back to 16:30, which leaves the slots at
        // 17:00, 18:00, 19:00 and 20:00.
        QTest::newRow("20 hours, four slots within 12 hours") << 20 << 1;
        // Wakes at 00:30 on Wednesday. The limit reaches back to 12:30 on Tuesday, long after the
        // last slot at 20:00 on Monday.
        QTest::newRow("40 hours, every slot older") << 40 << 0;
    }

    void missed_slots_remind_once_after_waking() {
        QFETCH(int, hours);
        QFETCH(int, notifications);
        const Topic topic = repository::create_topic("Asleep");
        repository::create_roadmap_item(*topic.id, "Due", {}, 0);
        // Monday 08:30; slots every hour from 09:00 to 20:00, Mondays only.
        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 30)));
        Scheduler s(clock);
        auto controller = make(s);
        // The last argument, 1, limits the slots to Mondays. With all weekdays the 40 hour row
        // would have Tuesday's slots from 13:00 on within its limit and would expect a reminder.
        QVERIFY(save(*controller, true, "09:00", "21:00", 12, 1));
        clock.set(QDateTime(QDate(2026, 1, 5), QTime(8, 30)).addSecs(hours * 3600));
        // A fixed wait in real time, because with 0 expected a QTRY_COMPARE would pass before the
        // scheduler had a chance to act on the new time.
        QTest::qWait(1500);
        QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        QCOMPARE(m_server->count(), notifications);
        // A little later the count must be unchanged: the other missed slots may not follow with
        // notifications of their own.
        clock.advance_secs(30);
        QTest::qWait(500);
        QCOMPARE(m_server->count(), notifications);
        notification::clear_all(s);
    }

    // The only item is done, so firing finds nothing to name. It must neither notify nor leave
    // anything pending.
    void all_read_passes_silently() {
        const Topic topic = repository::create_topic("Done");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Only");
        repository::update_item_done(*item.id, true);
        ManualClock clock;
        Scheduler s(clock);
        reminder_scheduler::fire_reminder(s);
        QCOMPARE(m_server->count(), 0);
        QVERIFY(notification::pending_ids().isEmpty());
    }

    void dots_without_pending_clear_everything() {
        ManualClock clock;
        Scheduler s(clock);
        auto controller = make(s);
        controller->refresh_notification_dots();
        QVERIFY(settle_data());
        // One call with an empty set, not no call at all: this is what removes dots shown earlier.
        QCOMPARE(m_dots, QList<QSet<qint64>>({{}}));
    }

    // The dots cost one read of the pending items' topics, however many topics there are.
    void dot_refresh_does_not_grow_with_the_topics() {
        const Topic topic = repository::create_topic("Pending");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Due");
        ManualClock clock;
        Scheduler s(clock);
        auto controller = make(s);
        notification::fire_until_ack(*item.id, "Pending", "Due", s);
        // The refresh the fire asked for comes first.
        QTRY_VERIFY(!m_dots.isEmpty());
        // Lets the refresh started by the firing finish, so that its requests are not counted
        // below.
        QVERIFY(settle_data());
        QList<qint64> costs;
        for (const int more_topics : {0, 60}) {
            // Written straight to the database, so the client's request count is not touched. The
            // user is taken from the pending topic's row, which puts the new topics in the same
            // account. For 0 the series is empty and nothing is inserted.
            g_fixture->sql("insert into topics (user_id, name) select user_id, 'T' || t "
                           "from topics, generate_series(1, $2::int) t where id = $1",
                           {QString::number(*topic.id), QString::number(more_topics)});
            m_dots.clear();
            const qint64 before = client::get_client().request_count();
            controller->refresh_notification_dots();
            QVERIFY(settle_data());
            costs.append(client::get_client().request_count() - before);
            QCOMPARE(m_dots, QList<QSet<qint64>>({{*topic.id}}));
        }
        // One request without extra topics and one with 60 more.
        QCOMPARE(costs, (QList<qint64>{1, 1}));
        notification::acknowledge(*item.id, s);
    }

    void schedules_store_and_delete() {
        ManualClock clock;
        Scheduler s(clock);
        auto controller = make(s);
        const Topic topic = repository::create_topic("Budget");
        controller->update_schedule(*topic.id, 45);
        QVERIFY(settle_data());
        QCOMPARE(repository::get_schedule_by_topic(*topic.id)->minutes_per_day, 45);
        // A schedule stores minutes per day for a topic and must not create reminder jobs.
        QVERIFY(reminder_ids(s).isEmpty());
        controller->remove_schedule(*topic.id);
        QVERIFY(settle_data());
        QVERIFY(!repository::get_schedule_by_topic(*topic.id));
        QVERIFY(m_errors.isEmpty());
    }
};

QTEST_MAIN(TestSchedulerController)
#include "test_scheduler_controller.moc"
