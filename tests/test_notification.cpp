/*
 * Checks desktop notifications and the chains that repeat a reminder until it is acknowledged,
 * against a fake notification service on a D-Bus session bus. init() brings that service up except
 * where a test needs the bus without it, and cleanup() restores PATH, drops pending items and
 * stops the service. Chain tests share one rhythm: fire an item, set a hand-driven clock to the
 * next due time, poll the service's count, then wait for the scheduler to go idle before moving
 * the clock again. Pending items are kept outside the Scheduler objects, so they would pass from
 * one test to the next if not cleared.
 */
#include "services/notification.h"

#include "services/reminder_control.h"
#include "services/reminder_scheduler.h"

#include "services/locale_service.h"
#include "strings.h"
#include "support/fake_notification_server.h"
#include "support/zone_guard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <latch>
#include <sys/prctl.h>
#include <memory>
#include <thread>

using namespace notification;

using scheduler::Scheduler;

namespace {

// Local time, since no zone is given. Tests count minutes from here, so minute 80 is 10:20.
const QDateTime START = QDateTime(QDate(2026, 1, 5), QTime(9, 0));

// A notify-send of our own on PATH that writes down each call's arguments.
class FakeNotifySend {
public:
    // Replaces PATH instead of extending it, so a lookup of notify-send by name finds this script
    // and never an installed one. cleanup() puts PATH back.
    FakeNotifySend() {
        QFile script(m_dir.filePath(QStringLiteral("notify-send")));
        if (script.open(QIODevice::WriteOnly))
            script.write("#!/bin/sh\n"
                         "for arg in \"$@\"; do printf '%s\\037' \"$arg\"; done >> \"$LOG\"\n"
                         "printf '\\n' >> \"$LOG\"\n");
        // Closing writes out the buffered text and gives up the write handle; Linux refuses to run
        // a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray log = m_dir.filePath(QStringLiteral("calls")).toUtf8();
        qputenv("PATH", m_dir.path().toUtf8());
        qputenv("LOG", log);
    }

    // One line of the log is one call, and the script ends each argument with the byte 0x1f (octal
    // 037). An argument that itself held a newline would be read as two calls, so the texts sent
    // through here have none.
    QList<QStringList> calls() const {
        QFile file(m_dir.filePath(QStringLiteral("calls")));
        QList<QStringList> calls;
        // The script creates the log on its first run, so a file that cannot be opened counts as
        // no calls.
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList arguments = QString::fromUtf8(line).split(QChar(0x1f));
            // The separator also follows the last argument, so splitting "--", "a" and "b" gives
            // four parts, the last one empty.
            arguments.removeLast();
            calls.append(arguments);
        }
        return calls;
    }

private:
    // Removes the script and its log with this object, which must therefore outlive the sends it
    // is to catch.
    QTemporaryDir m_dir;
};

// An urgent reminder's body as the English catalogue words it around `message`.
QString urgent(const QString& message) {
    return QStringLiteral("Still waiting for you: ") + message;
}

// A program started for the test that ends with it, also when the test crashes.
class Child {
public:
    // Asks politely first and kills after three seconds. The second wait collects a killed
    // process, so that QProcess is not destroyed with its program still running; after a clean
    // exit it returns at once.
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }

    bool start(const QString& program, const QStringList& arguments) {
        // Covers the crash, when no destructor runs: the kernel sends SIGTERM to the child once
        // its parent dies. The modifier runs in the child between fork and exec, so it has to be
        // set before start().
        process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(program, arguments);
        return process.waitForStarted(5000);
    }

    // Public so that a test can read the program's output or end it early; the destructor leaves a
    // process alone that is no longer running.
    QProcess process;
};

// Asks the bus whether the name has an owner, which neither starts a service nor sends a
// notification.
bool notification_service_registered() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));
}

} // namespace

// Names carry meaning here: a slot ending in _data fills the table of the slot it is named after,
// and init() looks at slot and row names to decide whether the fake service runs.
class TestNotification : public QObject {
    Q_OBJECT

private:
    // Declared before m_server, so it is destroyed after it and the bus is still there when the
    // server goes.
    PrivateSessionBus m_bus;
    // PATH as it was before the first test, for cleanup() to restore.
    QByteArray m_path;
    // Null between tests. A new server for a test means its counts start at zero.
    std::unique_ptr<FakeNotificationServer> m_server;

    // Starts the server on the first call and returns the same one until cleanup(). Merely calling
    // this registers the service, so tests that need the bus without one must not touch it. A
    // server that cannot start ends the whole run.
    FakeNotificationServer& server() {
        if (!m_server) {
            m_server = std::make_unique<FakeNotificationServer>();
            QString error;
            if (!m_server->start(&error))
                qFatal("fake notification server: %s", qPrintable(error));
        }
        return *m_server;
    }

    // Fires "Channels" for `item_id` at START and moves the clock through its repeats (base five
    // minutes) up to the first urgent one, at minute 20.
    void repeat_until_urgent(qint64 item_id, ManualClock& clock, Scheduler& s) {
        // A failed check in this helper returns from the helper alone, so callers have to look at
        // QTest::currentTestFailed() before relying on the chain's state.
        fire_until_ack(item_id, "Go", "Channels", s);
        int fires = 1;
        for (const int minute : {5, 10, 15, 20}) {
            clock.set(START.addSecs(60 * minute));
            ++fires;
            QTRY_COMPARE(server().count(), fires);
            // Minutes 5, 10 and 15 lead to a repeat five minutes later. The one at minute 20 is
            // the fourth miss, which moves the chain to tier two, so the next is due at 22.
            QTRY_COMPARE(*s.get_job(QString("notif_%1").arg(item_id))->next_run_time,
                         START.addSecs(60 * (minute == 20 ? 22 : minute + 5)));
            // A clock moved on before the run has ended would find it running and skip a repeat.
            QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        }
    }

private slots:
    void initTestCase() {
        QString error;
        if (!m_bus.start(&error)) {
            // A private bus that fails to start is no obstacle while the run has a session bus of
            // its own. Skipping here skips the whole class.
            if (!FakeNotificationServer::session_bus_available())
                QSKIP("no D-Bus session bus and no dbus-daemon to start one; run the tests "
                      "under dbus-run-session (scripts/test does)");
            qWarning("using the run's session bus: %s", qPrintable(error));
        }
        m_path = qgetenv("PATH");
    }

    void init() {
        // These tests need the service name unowned: the "no service" rows to see what happens
        // without it, the daemon test so that a real daemon can take it.
        if (!QByteArray(QTest::currentDataTag()).contains("no service") &&
            !QByteArray(QTest::currentTestFunction()).contains("daemon"))
            server();
    }

    void cleanup() {
        qputenv("PATH", m_path);
        // A failed check must not leave pending items to the next test.
        Scheduler leftover(system_clock());
        // A new scheduler without jobs is enough here, because the pending items are not stored in
        // the scheduler that fired them.
        clear_all(leftover);
        m_server.reset();
    }

    // The rows sit on both sides of the tier limits, 3 and 4 misses, then 6 and 7. The intervals
    // fit half the base in tier two and a quarter in tier three, rounded down but at least one
    // minute: 5 gives 2 and 1, 12 gives 3 in tier three, and 1 stays 1.
    void tiers_and_intervals_data() {
        QTest::addColumn<int>("misses");
        QTest::addColumn<int>("tier");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("interval");
        QTest::newRow("0 misses") << 0 << 1 << 5 << 5;
        QTest::newRow("3 misses") << 3 << 1 << 5 << 5;
        QTest::newRow("4 misses") << 4 << 2 << 5 << 2;
        QTest::newRow("6 misses") << 6 << 2 << 5 << 2;
        QTest::newRow("7 misses") << 7 << 3 << 5 << 1;
        QTest::newRow("base 3 tier 2") << 5 << 2 << 3 << 1;
        QTest::newRow("base 1 tier 3") << 9 << 3 << 1 << 1;
        QTest::newRow("base 12 tier 3") << 100 << 3 << 12 << 3;
    }

    void tiers_and_intervals() {
        QFETCH(int, misses);
        QFETCH(int, tier);
        QFETCH(int, base);
        QFETCH(int, interval);
        QCOMPARE(tier_for(misses), tier);
        QCOMPARE(interval_for_tier(base, tier), interval);
    }

    void send_reaches_the_service_with_the_app_name() {
        // Stands in PATH to show that the fallback was not used: a send the service accepts must
        // leave its log empty.
        FakeNotifySend notify_send;
        QVERIFY(send_notification("Rust <basics>", "Read \"ownership\" & borrow"));
        const auto received = server().notifications();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].app_name, QString("Quillmark"));
        QCOMPARE(received[0].summary, QString("Rust <basics>"));
        QCOMPARE(received[0].body, QString("Read \"ownership\" & borrow"));
        QVERIFY(notify_send.calls().isEmpty());
    }

    // The notification server lays the texts out itself: in a right-to-left language a Latin
    // title or body gets a right-to-left mark in front; Arabic text needs none.
    void right_to_left_texts_reach_the_service_marked() {
        FakeNotifySend notify_send;
        locale_service::set_locale("ar");
        // The result is kept and the locale set back before it is checked, since a failed QVERIFY
        // returns at once and would leave Arabic to the later tests.
        const bool sent = send_notification("C++", QString::fromUtf8("اقرأ C++"));
        locale_service::set_locale("en");
        QVERIFY(sent);
        const auto received = server().notifications();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].summary, QString(QChar(0x200F)) + "C++");
        QCOMPARE(received[0].body, QString::fromUtf8("اقرأ C++"));
    }

    // Two different failures: a service that answers with an error, and a name nobody owns. The
    // second row's name is what keeps init() from starting the server.
    void failed_send_falls_back_to_notify_send_without_a_shell_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("service refuses") << true;
        QTest::newRow("no service") << false;
    }

    void failed_send_falls_back_to_notify_send_without_a_shell() {
        QFETCH(bool, service);
        if (service)
            server().set_failing(true);
        FakeNotifySend notify_send;
        // The leading dash would be taken for an option without the "--" in front, and a shell
        // would run the $(...) here and the backquotes in the message. Both texts must arrive as
        // one argument each, unchanged.
        const QString title = "-u critical $(touch pwned)";
        const QString message = "it's; `id` | cat";
        QVERIFY(send_notification(title, message));
        QCOMPARE(notify_send.calls(), QList<QStringList>({{"--", title, message}}));
    }

    void failed_send_without_notify_send_reports_false() {
        server().set_failing(true);
        // An empty directory as PATH means no notify-send can be found, so both ways of sending
        // fail.
        QTemporaryDir empty;
        qputenv("PATH", empty.path().toUtf8());
        QVERIFY(!send_notification("title", "message"));
    }

    // The second row is where the probe differs from send_notification(): with no service on the
    // bus it reports missing_dependency and leaves notify-send unused although it is on PATH,
    // while a plain send would fall back to it.
    void probe_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("notify_send");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("notify_send_calls");
        QTest::newRow("accepted") << "working" << true << "ok" << 0;
        QTest::newRow("no service sends nothing") << "none" << true << "missing_dependency" << 0;
        QTest::newRow("refused, notify-send runs") << "failing" << true << "ok" << 1;
        QTest::newRow("refused, no notify-send") << "failing" << false << "send_failed" << 0;
    }

    void probe() {
        QFETCH(QString, service);
        QFETCH(bool, notify_send);
        QFETCH(QString, result);
        QFETCH(int, notify_send_calls);
        // For "none" the server must not even be asked for, as server() would start it.
        if (service != "none")
            server().set_failing(service == "failing");
        FakeNotifySend fake;
        QTemporaryDir empty;
        // Has to follow the construction of the fake, which sets PATH itself. The fake is then out
        // of reach and its log shows that nothing was called.
        if (!notify_send)
            qputenv("PATH", empty.path().toUtf8());
        QCOMPARE(availability_value(check_availability()), result);
        const QString app = locale_service::tr(strings::APP_NAME);
        const QString body = locale_service::tr(strings::NOTIF_TEST_BODY);
        QCOMPARE(fake.calls().size(), notify_send_calls);
        // The probe is itself a send, with the app's name as title, so its text must appear in
        // whichever channel accepted it.
        if (notify_send_calls)
            QCOMPARE(fake.calls().first(), QStringList({"--", app, body}));
        if (service == "working") {
            const auto received = server().notifications();
            QCOMPARE(received.size(), 1);
            QCOMPARE(received[0].app_name, app);
            QCOMPARE(received[0].summary, app);
            QCOMPARE(received[0].body, body);
        }
    }

    // Base 5 reads as four gaps of 5 up to minute 20, three of 2 up to 26, then gaps of 1. The
    // position in the list equals the misses so far, so the gaps change at positions 4 and 7, as
    // the tiers do. Base 3 goes from 3 straight to 1, because half of it rounds down to 1.
    void escalation_on_virtual_time_data() {
        QTest::addColumn<int>("base");
        QTest::addColumn<QList<int>>("minutes");
        QTest::newRow("base 5") << 5 << QList<int>{0, 5, 10, 15, 20, 22, 24, 26, 27, 28};
        QTest::newRow("base 1") << 1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("base 3") << 3 << QList<int>{0, 3, 6, 9, 12, 13, 14, 15, 16, 17};
    }

    void escalation_on_virtual_time() {
        QFETCH(int, base);
        QFETCH(QList<int>, minutes);
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        // The first notification goes out within this call, which is why the count is checked
        // without waiting; the repeats come from the scheduler and have to be polled for.
        fire_until_ack(11, "Rust", "Ownership", base, s);
        QCOMPARE(server().count(), 1);
        QVERIFY(is_pending(11));
        for (int i = 0; i < minutes.size(); ++i) {
            if (i > 0) {
                clock.set(START.addSecs(60 * minutes[i]));
                QTRY_COMPARE(server().count(), i + 1);
            }
            // The fourth repeat is the first urgent one.
            const QString expected = i >= 4 ? urgent("Ownership") : QString("Ownership");
            QCOMPARE(server().notifications().last().body, expected);
            QCOMPARE(server().notifications().last().summary, QString("Rust"));
            if (i + 1 < minutes.size())
                QTRY_COMPARE(*s.get_job("notif_11")->next_run_time,
                             START.addSecs(60 * minutes[i + 1]));
            // The run reschedules itself just before it ends; a clock moved on before it has
            // ended finds the job still running and skips the next repeat.
            QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        }
        // Ten notifications later there is still a single job, since a repeat reschedules the same
        // one.
        QCOMPARE(s.get_jobs().size(), 1);
        clear_all(s);
    }

    // In a right-to-left language the message sits isolated inside the urgent wording, so a
    // Latin title cannot pull the words around it into its own direction.
    void urgent_message_is_isolated_in_arabic() {
        locale_service::set_locale("ar");
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        repeat_until_urgent(14, clock, s);
        // Locale and item are put in order before the check for failure, so a helper that stopped
        // early leaves neither Arabic nor a pending chain behind.
        locale_service::set_locale("en");
        acknowledge(14, s);
        if (QTest::currentTestFailed())
            return;
        const QString body = server().notifications().last().body;
        QVERIFY2(body.contains(QChar(locale_service::FIRST_STRONG_ISOLATE) + QString("Channels") +
                               QChar(locale_service::POP_DIRECTIONAL_ISOLATE)),
                 qPrintable(body));
        QVERIFY(!locale_service::starts_left_to_right(body));
    }

    void acknowledge_stops_and_a_new_fire_starts_at_tier_one() {
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        repeat_until_urgent(12, clock, s);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(server().notifications().last().body, urgent("Channels"));
        acknowledge(12, s);
        QVERIFY(!is_pending(12));
        QVERIFY(s.get_jobs().isEmpty());
        const int sent = server().count();
        // Minute 22 is when the next urgent repeat would have been due. The short real wait after
        // it gives a wrongly surviving job time to show itself.
        clock.set(START.addSecs(60 * 22));
        QTest::qWait(150);
        QCOMPARE(server().count(), sent);
        // Acknowledging again, or an unknown item, changes nothing.
        acknowledge(12, s);
        acknowledge(999, s);
        fire_until_ack(12, "Go", "Channels", s);
        QCOMPARE(server().count(), sent + 1);
        QCOMPARE(server().notifications().last().body, QString("Channels"));
        // The new chain began at minute 22, so a tier-one repeat falls on 27. Had the earlier
        // misses been kept, it would have come at 24 with the urgent wording.
        clock.set(START.addSecs(60 * 27));
        QTRY_COMPARE(server().count(), sent + 2);
        QCOMPARE(server().notifications().last().body, QString("Channels"));
        clear_all(s);
    }

    // A slot's job reads the next unread item; the learner ticks it while the read is under
    // way; then the job fires. The tick came after the read, so no chain may start.
    void a_fire_from_a_read_older_than_the_tick_is_dropped() {
        ManualClock clock(START);
        Scheduler s(clock);
        // The order is the point of this test: the mark stands for the moment of the read and must
        // be taken before the acknowledgement. The scheduler is never started, as a first fire
        // sends without it.
        const quint64 read = mark();
        acknowledge(61, s);
        fire_until_ack_since(read, 61, "T", "ticked", 5, s);
        QVERIFY(!is_pending(61));
        QCOMPARE(server().count(), 0);
        QVERIFY(s.get_jobs().isEmpty());
        // Another item from the same read, and the same item from a later read, still fire.
        fire_until_ack_since(read, 62, "T", "other", 5, s);
        QVERIFY(is_pending(62));
        // A mark taken after the tick counts as a later read, so the same item may start a chain
        // again.
        fire_until_ack_since(mark(), 61, "T", "unread again", 5, s);
        QVERIFY(is_pending(61));
        QCOMPARE(server().count(), 2);
        clear_all(s);
    }

    void a_chain_stops_when_its_item_was_read_elsewhere() {
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        // Atomic because the chain's check reads it while the scheduler runs the repeat, and the
        // test writes it from its own thread.
        std::atomic<bool> read{false};
        // The function passed in tells whether the item is still unread. A repeat that gets false
        // sends nothing and ends the chain, taking both the pending entry and the job with it.
        fire_chain_since(
            mark(), Chain{63, 7, "T", "body", 5}, [&read] { return !read.load(); }, s);
        clock.set(START.addSecs(5 * 60));
        QTRY_COMPARE(server().count(), 2);
        QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        read = true;
        clock.set(START.addSecs(10 * 60));
        // Waits on the pending state because the count is expected to stay at 2 and so cannot show
        // that the repeat has run.
        QTRY_VERIFY(!is_pending(63));
        QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        QCOMPARE(server().count(), 2);
        QVERIFY(!s.get_job("notif_63"));
    }

    void snooze_holds_the_chain_an_hour_then_resumes_at_the_same_urgency() {
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        fire_until_ack(14, "Rust", "Traits", 5, s);
        int fires = 1;
        for (const int minute : {5, 10, 15, 20}) {
            clock.set(START.addSecs(60 * minute));
            ++fires;
            QTRY_COMPARE(server().count(), fires);
            QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        }
        QCOMPARE(server().notifications().last().body, urgent("Traits"));
        QVERIFY(snooze(14, SNOOZE_MINUTES, s));
        // Snoozing at minute 20 for 60 minutes moves the next repeat from 22 to 80.
        QCOMPARE(*s.get_job("notif_14")->next_run_time, START.addSecs(60 * 80));
        clock.set(START.addSecs(60 * 79));
        // One minute short of the end nothing may be sent; the real wait lets a premature repeat
        // appear.
        QTest::qWait(150);
        QCOMPARE(server().count(), fires);
        clock.set(START.addSecs(60 * 80));
        ++fires;
        QTRY_COMPARE(server().count(), fires);
        QCOMPARE(server().notifications().last().body, urgent("Traits"));
        // Still the second tier's pace: the hour asleep counted as no miss.
        QTRY_COMPARE(*s.get_job("notif_14")->next_run_time, START.addSecs(60 * 82));
        // An item that is not pending has nothing to put off, and the call says so by returning
        // false.
        QVERIFY(!snooze(999, SNOOZE_MINUTES, s));
        clear_all(s);
    }

    // Quiet hours hold the repeats back without escalating them; when they end, in local time
    // whatever the clocks did that night, the chain shows once.
    void quiet_hours_hold_repeats_until_they_end_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("evening");
        QTest::addColumn<QString>("quiet_end_utc");
        // Quiet hours end at 07:00 local time, which is 06:00 UTC in a Berlin winter, 05:00 UTC
        // once summer time has begun, and 12:00 UTC in New York once it has ended. From 22:00
        // these nights last nine, eight and ten hours, so adding a fixed length would miss two of
        // them.
        QTest::newRow("ordinary night") << QByteArray("Europe/Berlin") << "2026-01-05T21:50"
                                        << "2026-01-06T06:00:00Z";
        QTest::newRow("clocks go forward") << QByteArray("Europe/Berlin") << "2026-03-28T21:50"
                                           << "2026-03-29T05:00:00Z";
        QTest::newRow("clocks go back") << QByteArray("America/New_York") << "2026-10-31T21:50"
                                        << "2026-11-01T12:00:00Z";
    }

    void quiet_hours_hold_repeats_until_they_end() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, evening);
        QFETCH(QString, quiet_end_utc);
        // Must come before the evening is parsed, because that text has no zone and is read as
        // local time. The end carries a Z and does not depend on it.
        ZoneGuard guard(zone);
        const QDateTime start = QDateTime::fromString(evening, Qt::ISODate);
        const QDateTime quiet_end = QDateTime::fromString(quiet_end_utc, Qt::ISODate);
        ManualClock clock(start);
        Scheduler s(clock);
        s.start();
        // The range runs over midnight. The job that marks its end is scheduled from these hours,
        // so they have to be set first.
        reminder_control::set_quiet_hours({true, QTime(22, 0), QTime(7, 0)});
        reminder_scheduler::schedule_quiet_hours_end(s);
        QCOMPARE(s.get_job(reminder_scheduler::QUIET_END_JOB)->next_run_time->toUTC(), quiet_end);
        fire_until_ack(15, "Go", "Maps", 5, s);
        clock.set(start.addSecs(5 * 60));
        QTRY_COMPARE(server().count(), 2);
        QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        // 22:00: the repeat is held.
        clock.set(start.addSecs(10 * 60));
        // The chain was shown at 21:50 and 21:55. The repeat due at 22:00 sends nothing and is put
        // off by the base interval to 22:05.
        QTRY_COMPARE(*s.get_job("notif_15")->next_run_time, start.addSecs(15 * 60));
        QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        clock.set(quiet_end.addSecs(-60));
        QTest::qWait(200);
        QCOMPARE(server().count(), 2);
        clock.set(quiet_end);
        QTRY_COMPARE(server().count(), 3);
        // The end of quiet hours and the chain's own job could both show the reminder, so the
        // count must still be 3 a moment later.
        QTest::qWait(200);
        QCOMPARE(server().count(), 3);
        QCOMPARE(server().notifications().last().body, QString("Maps"));
        clear_all(s);
        // Quiet hours are not part of the scheduler and outlive it, so they are undone here.
        reminder_control::reset();
    }

    void a_paused_chain_neither_shows_nor_escalates() {
        ManualClock clock(START);
        Scheduler s(clock);
        s.start();
        fire_until_ack(17, "C", "Pointers", 5, s);
        // The hour is counted from the virtual clock, which makes it end at minute 60 of the test.
        reminder_control::pause(reminder_control::PauseLength::ONE_HOUR, clock.now());
        for (int minute = 5; minute < 60; minute += 5) {
            clock.set(START.addSecs(60 * minute));
            // Eleven repeats, at minutes 5 to 55, are held, and the gap stays at five minutes
            // throughout. Counted as misses they would have taken the chain into tier three, since
            // that begins at seven.
            QTRY_COMPARE(*s.get_job("notif_17")->next_run_time, START.addSecs(60 * (minute + 5)));
            QVERIFY(s.wait_until_idle(std::chrono::seconds(5)));
        }
        QCOMPARE(server().count(), 1);
        // The pause ends by itself; the chain goes on where it was, not at the urgent tier.
        clock.set(START.addSecs(60 * 60));
        QTRY_COMPARE(server().count(), 2);
        QCOMPARE(server().notifications().last().body, QString("Pointers"));
        clear_all(s);
        reminder_control::reset();
    }

    void reminders_carry_their_actions_and_the_answers_reach_the_listener() {
        ManualClock clock(START);
        Scheduler s(clock);
        ActionListener listener;
        // The listener has to be on the bus before an action is invoked, or the signal would pass
        // unheard.
        QVERIFY(listener.listening());
        QSignalSpy invoked(&listener, &ActionListener::invoked);
        // Gives no check for whether the item is still unread. The first two numbers, 16 and 4,
        // are what the listener must hand back with the answer.
        fire_chain_since(mark(), Chain{16, 4, "Go", "Maps", 5}, {}, s);
        const FakeNotificationServer::Notification sent = server().notifications().last();
        // Actions travel as a flat list in which a key is followed by its label. The keys are
        // fixed words that come back in the answer; the labels follow the locale.
        QCOMPARE(sent.actions,
                 QStringList({"default", locale_service::tr(strings::NOTIF_ACTION_OPEN),
                              "mark-read", locale_service::tr(strings::NOTIF_ACTION_MARK_READ),
                              "snooze", locale_service::tr(strings::NOTIF_ACTION_SNOOZE)}));
        const QList<std::pair<QString, ReminderAction>> answers = {
            {"mark-read", ReminderAction::MARK_READ},
            {"snooze", ReminderAction::SNOOZE},
            {"default", ReminderAction::OPEN}};
        for (const auto& [key, action] : answers) {
            const qsizetype before = invoked.count();
            server().invoke_action(sent.id, key);
            QTRY_COMPARE(invoked.count(), before + 1);
            QCOMPARE(invoked.last().at(0).toLongLong(), 16);
            QCOMPARE(invoked.last().at(1).toLongLong(), 4);
            QVERIFY(invoked.last().at(2).value<ReminderAction>() == action);
        }
        // Another program's notification, or an action of no reminder, is not ours.
        server().invoke_action(sent.id + 1000, "mark-read");
        server().invoke_action(sent.id, "settings");
        QTest::qWait(200);
        QCOMPARE(invoked.count(), answers.size());
        clear_all(s);
    }

    void second_fire_for_a_pending_item_does_nothing() {
        ManualClock clock(START);
        Scheduler s(clock);
        fire_until_ack(13, "A", "first", s);
        // Title, message and base all differ, so a trace of this call would show: with a base of 1
        // the next run would be at minute 1, not 5.
        fire_until_ack(13, "B", "second", 1, s);
        QCOMPARE(server().count(), 1);
        QCOMPARE(s.get_jobs().size(), 1);
        QCOMPARE(*s.get_job("notif_13")->next_run_time, START.addSecs(5 * 60));
        clear_all(s);
    }

    void two_jobs_firing_together_start_one_chain() {
        ManualClock clock(START);
        Scheduler s(clock);
        constexpr int ROUNDS = 100;
        for (int round = 0; round < ROUNDS; ++round) {
            // A new id for each round, because an item still pending from the round before would
            // turn both threads away.
            const qint64 item = 1000 + round;
            // Holds both threads until the other has arrived, so that the two fires overlap as
            // closely as possible. A latch works once, hence one per round.
            std::latch go(2);
            auto fire_now = [&] {
                go.arrive_and_wait();
                fire_until_ack(item, "Topic", "Item", s);
            };
            { std::jthread first(fire_now), second(fire_now); }
            // The threads are joined at the end of the inner block, so the count is final here:
            // one send per round, whichever thread came first.
            QCOMPARE(server().count(), round + 1);
        }
        QCOMPARE(s.get_jobs().size(), ROUNDS);
        QCOMPARE(pending_ids().size(), ROUNDS);
        clear_all(s);
        QVERIFY(s.get_jobs().isEmpty());
        QVERIFY(pending_ids().isEmpty());
    }

    void pending_ids_is_a_snapshot() {
        ManualClock clock(START);
        Scheduler s(clock);
        fire_until_ack(21, "T", "a", s);
        fire_until_ack(22, "T", "b", s);
        // Taken before the acknowledgement and compared after it: the list must keep 21 although
        // the item is gone by then.
        const QList<qint64> before = pending_ids();
        acknowledge(21, s);
        QCOMPARE(before, QList<qint64>({21, 22}));
        QCOMPARE(pending_ids(), QList<qint64>({22}));
        clear_all(s);
        QVERIFY(!is_pending(22));
    }

    void slow_send_holds_no_lock_and_a_quick_acknowledge_wins() {
        ManualClock clock(START);
        Scheduler s(clock);
        // Makes the send long enough to act in the middle of it.
        server().set_delay_msecs(1500);
        std::jthread firing([&] { fire_until_ack(31, "T", "slow", s); });
        // The item is marked pending before the send has finished, which is what lets an
        // acknowledgement reach it in time.
        QTRY_VERIFY(is_pending(31));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(pending_ids(), QList<qint64>({31}));
        acknowledge(31, s);
        // Both calls together must take well under the 1500 ms of the send; waiting for a lock
        // held during it would go past 500.
        QVERIFY2(timer.elapsed() < 500, "the maps were locked during the send");
        // The outcome can be judged only once the fire has returned: finding its item acknowledged
        // meanwhile, it must not schedule a repeat.
        firing.join();
        QVERIFY(!is_pending(31));
        QVERIFY(!s.get_job("notif_31"));
    }

    void a_job_begun_before_clear_all_does_not_notify() {
        ManualClock clock(START);
        Scheduler s(clock);
        // Taken before clear_all(), like the mark of a job that had already begun. Item 41 was
        // never acknowledged, so it is the clearing alone that makes this mark too old.
        const quint64 generation = mark();
        clear_all(s);
        fire_until_ack_since(generation, 41, "T", "left", 5, s);
        QVERIFY(!is_pending(41));
        QCOMPARE(server().count(), 0);
        fire_until_ack_since(mark(), 41, "T", "current", 5, s);
        QVERIFY(is_pending(41));
        QCOMPARE(server().count(), 1);
        clear_all(s);
    }

    void real_daemon_receives_title_body_and_app_name() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        const QString dunst = QStandardPaths::findExecutable("dunst");
        const QString dunstctl = QStandardPaths::findExecutable("dunstctl");
        if (xvfb.isEmpty() || dunst.isEmpty() || dunstctl.isEmpty())
            QSKIP("Xvfb, dunst or dunstctl is not installed (scripts/install-deps installs them)");
        // The daemon started below has to own this name, which it could not do if something else
        // on the bus held it.
        QVERIFY(!notification_service_registered());

        // Declared before the daemon and so destroyed after it: dunst is stopped while its display
        // still exists.
        Child display;
        QVERIFY(display.start(
            xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"}));
        // With -displayfd the X server picks a free display itself and writes the number to
        // standard output once it accepts connections, so this line is also the sign that it is
        // ready.
        QTRY_VERIFY_WITH_TIMEOUT(display.process.canReadLine(), 10000);
        const QByteArray number = display.process.readLine().trimmed();
        QVERIFY(!number.isEmpty());
        const QByteArray old_display = qgetenv("DISPLAY");
        // A child copies the environment when it starts, so the variable is needed just around the
        // daemon's start and is put back at once.
        qputenv("DISPLAY", ":" + number);
        Child daemon;
        QVERIFY(daemon.start(dunst, {}));
        qputenv("DISPLAY", old_display);
        QTRY_VERIFY_WITH_TIMEOUT(notification_service_registered(), 10000);

        QCOMPARE(availability_value(check_availability()), QString("ok"));
        QVERIFY(send_notification("Rust & <Go>", "Read \"chapter 1\""));
        QProcess control;
        // Closing the notifications moves them into dunst's history, which is where the next step
        // can read them.
        control.start(dunstctl, {"close-all"});
        QVERIFY(control.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // Asked again on each poll, as the history may lag behind the close. The body is
                // searched for without its quotation marks, which the printed history may write in
                // escaped form.
                control.start(dunstctl, {"history"});
                control.waitForFinished(10000);
                const QByteArray history = control.readAllStandardOutput();
                return history.contains("Rust & <Go>") && history.contains("chapter 1") &&
                       history.contains("\"Quillmark\"");
            }(),
            10000);

        // Without the daemon nothing on this bus offers notifications: the probe says so
        // without sending, and a send goes through notify-send.
        daemon.process.terminate();
        QVERIFY(daemon.process.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!notification_service_registered(), 5000);
        QCOMPARE(availability_value(check_availability()), QString("missing_dependency"));
        // Has to be announced before the send that causes it. The test also fails if this warning
        // never comes, so it proves that the bus was tried first.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("notification failed on linux: .*ServiceUnknown"));
        // PATH is the run's own here, so the result depends on whether the machine has notify-send
        // installed.
        QCOMPARE(send_notification("title", "message"),
                 !QStandardPaths::findExecutable("notify-send").isEmpty());
    }
};

// Provides an event loop without a GUI application, so the tests need no display; the daemon test
// brings its own.
QTEST_GUILESS_MAIN(TestNotification)
#include "test_notification.moc"
