/*
 * Drives a job scheduler through virtual time and checks when its jobs run. Most cases build a
 * ManualClock, a Scheduler on top of it and a Recorder or two, start the scheduler, add jobs, then
 * move the clock by hand and compare the recorded runs or the next run time. Jobs run on threads
 * other than the test's, so a run that must happen is polled for with the QTRY macros, while the
 * absence of a run is checked after a real pause in settle(). The program also serves as its own
 * child process: main() takes another path when an environment variable is set, which lets one
 * test watch how the process exits.
 */
#include "services/scheduler.h"

#include "support/zone_guard.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

using namespace scheduler;

namespace {

// In seconds, the unit advance_secs() takes: 5 * MINUTE - 1 is 299, one second short of five
// minutes. Spans in milliseconds multiply by a further 1000. Being 64-bit, it keeps such products
// out of int arithmetic.
constexpr qint64 MINUTE = 60;
// Long enough for the dispatcher to react to a clock change, which it does at once.
constexpr int SETTLE_MSECS = 150;

// ISO text without an offset is read as local time, so the same string means a different instant
// in another zone.
QDateTime local(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODate);
}

// Passes real time only; the virtual clock stands still. Used before a check that nothing ran,
// where there is no condition to poll for.
void settle() {
    QTest::qWait(SETTLE_MSECS);
}

// Counts runs of a job and remembers the virtual moment of each.
struct Recorder {
    // Keeps a reference, so the clock must outlive the recorder.
    explicit Recorder(const Clock& clock) : clock(clock) {}

    // The returned function holds this, so the recorder must stay in place until the last run has
    // ended. Several jobs may share one recorder: each call returns a new function appending to
    // the same list.
    std::function<void()> job() {
        return [this] {
            std::lock_guard lock(mutex);
            // Records the clock at the time of running, not the slot the run was due at. A 13:00
            // slot caught up on waking at 14:00 is therefore recorded as 14:00.
            moments.append(clock.now());
        };
    }

    // Polled from the test thread while jobs may be appending, hence the lock.
    int count() const {
        std::lock_guard lock(mutex);
        return int(moments.size());
    }

    const Clock& clock;
    // Mutable so that the const count() can lock it.
    mutable std::mutex mutex;
    QList<QDateTime> moments;
};

// Set in the environment of this program run again as the child of the exit test.
constexpr char EXIT_CHILD[] = "QUILLMARK_TEST_SCHEDULER_EXIT_CHILD";

// The process-wide scheduler is never destroyed, and its threads may run while exit() tears
// the static objects down (Qt exits so when the display goes away). Keeps both the dispatcher
// and a caller busy through that, then leaves by exit().
[[noreturn]] void exit_while_the_scheduler_runs() {
    // Registered before the system clock exists, so it runs after the clock would be gone.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); });
    // The first use of the process-wide scheduler in the child, after the handler above is
    // registered. Exit handlers and static destructors run in reverse order of registration, so
    // the order of these two steps matters.
    Scheduler& s = get_scheduler();
    s.start();
    // Detached, because destroying a joinable thread would end the process through std::terminate.
    // Every pass uses the same id and so replaces the one job instead of growing the list.
    std::thread([&s] {
        while (true)
            s.add_job([] {}, IntervalTrigger{1}, "spin");
    }).detach();
    // Gives the dispatcher and the spinning thread time to get going before the exit begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // std::exit() runs exit handlers and static destructors without stopping other threads, which
    // is the overlap wanted here. A quick exit would skip that teardown.
    std::exit(0);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table instead,
// and the slot of the same name without the suffix runs once per row, reading its columns with
// QFETCH. Column names and types must match between the two. Apart from the first test, which uses
// the process-wide scheduler, the cases build their own clock and scheduler and share no state.
class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void process_wide_scheduler_is_one_and_restartable() {
        // Shutting down before the scheduler exists must not make one running.
        scheduler::shutdown();
        Scheduler& first = get_scheduler();
        // Compares addresses: both calls must yield the same object, not merely an equal one.
        QCOMPARE(&get_scheduler(), &first);
        QVERIFY(!first.running());
        scheduler::start();
        QVERIFY(first.running());
        scheduler::shutdown();
        QVERIFY(!first.running());
        scheduler::start();
        QVERIFY(first.running());
        // Leaves the shared scheduler stopped so that it does not run on behind the later tests.
        scheduler::shutdown();
    }

    // Starts this same executable with the marker variable set and judges it by how it ends. A
    // crash during teardown shows up as an abnormal exit status.
    void exit_while_running_is_clean() {
        QProcess child;
        // The environment given to QProcess replaces the inherited one, so it starts from a full
        // copy; with the marker alone the child could lack the variables it needs to load its
        // libraries.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(EXIT_CHILD, "1");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath());
        // The limit turns a child that hangs while exiting into a failed test instead of a stuck
        // run.
        QVERIFY(child.waitForFinished(20000));
        const QByteArray output = child.readAllStandardError() + child.readAllStandardOutput();
        // The exit code means something only after a normal exit, so both are checked. What the
        // child printed becomes the failure message.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
    }

    // Timeline: added at 08:00, nothing at 08:04:59, runs at 08:05 and 08:10, rescheduled at
    // 08:12, runs at 08:14. Had the old series survived, its next run would have been 08:15.
    void interval_runs_every_interval_from_add_and_reschedule() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder runs(clock);
        s.start();
        s.add_job(runs.job(), IntervalTrigger{5}, "notif_1");
        clock.advance_secs(5 * MINUTE - 1);
        settle();
        QCOMPARE(runs.count(), 0);
        clock.advance_secs(1);
        QTRY_COMPARE(runs.count(), 1);
        clock.advance_secs(5 * MINUTE);
        QTRY_COMPARE(runs.count(), 2);
        // Rescheduled at 08:12, the next run is one new interval later: 08:14.
        clock.advance_secs(2 * MINUTE);
        const JobInfo info = s.reschedule_job("notif_1", IntervalTrigger{2});
        QCOMPARE(info.id, QString("notif_1"));
        QCOMPARE(*info.next_run_time, local("2026-01-05T08:14:00"));
        clock.advance_secs(2 * MINUTE);
        QTRY_COMPARE(runs.count(), 3);
        QCOMPARE(runs.moments.last(), local("2026-01-05T08:14:00"));
    }

    // A machine asleep (the clock jumps) through slots of jobs that catch up: the latest
    // slot missed within the span runs once, however many were missed; older ones are dropped.
    void missed_slots_catch_up_once_within_the_span_data() {
        QTest::addColumn<QString>("asleep_at");
        QTest::addColumn<int>("hours");
        // The moments of waking at which jobs ran, not the slots that were missed.
        QTest::addColumn<QStringList>("runs");
        // Slots at 09:00, 13:00 and 17:00 every day.
        QTest::newRow("3 hours over one slot")
            << "2026-01-05T08:00:00" << 3 << QStringList{"2026-01-05T11:00:00"};
        // Asleep from 08:00 to 14:00, past 09:00 and 13:00. The two jobs concerned both run at
        // 14:00, which counts as one moment.
        QTest::newRow("6 hours over two slots")
            << "2026-01-05T08:00:00" << 6 << QStringList{"2026-01-05T14:00:00"};
        // Wakes at 04:00. Only the 17:00 slot lies within the 12-hour span; 13:00 is already 15
        // hours back.
        QTest::newRow("20 hours, last slot 11 hours back")
            << "2026-01-05T08:00:00" << 20 << QStringList{"2026-01-06T04:00:00"};
        // Wakes at 06:00, 13 hours after the 17:00 slot, so even the latest one is too old.
        QTest::newRow("20 hours, last slot 13 hours back")
            << "2026-01-05T10:00:00" << 20 << QStringList{};
        // 7 * 24 - 8 is 160 hours, from Monday 18:00 to the next Monday 10:00. That morning's
        // 09:00 slot is one hour back, and the days before it leave no extra runs.
        QTest::newRow("a week, this morning's slot")
            << "2026-01-05T18:00:00" << 7 * 24 - 8 << QStringList{"2026-01-12T10:00:00"};
    }

    void missed_slots_catch_up_once_within_the_span() {
        QFETCH(QString, asleep_at);
        QFETCH(int, hours);
        QFETCH(QStringList, runs);
        ManualClock clock(local(asleep_at));
        Scheduler s(clock);
        // One recorder for all three jobs: coalescing across jobs is the caller's, so count
        // the wake-ups in which any job ran.
        Recorder recorder(clock);
        s.start();
        CronTrigger cron;
        cron.day_of_week = "mon,tue,wed,thu,fri,sat,sun";
        // Twelve hours in milliseconds: 12 * 60 * 60 * 1000 = 43,200,000.
        cron.catch_up_msecs = 12 * 60 * MINUTE * 1000;
        for (const int hour : {9, 13, 17}) {
            cron.hour = hour;
            s.add_job(recorder.job(), cron, QString("reminder_%1").arg(hour));
        }
        // Lets the dispatcher take in the three jobs at the moment of falling asleep, before the
        // clock jumps.
        settle();
        clock.advance_secs(qint64(hours) * 60 * MINUTE);
        settle();
        // The clock stands still while the jobs of one wake-up run, so they record equal moments
        // and fold into one entry here. A second wake-up would add a second entry.
        QStringList moments;
        for (const QDateTime& moment : recorder.moments)
            if (!moments.contains(moment.toString(Qt::ISODate)))
                moments << moment.toString(Qt::ISODate);
        QCOMPARE(moments, runs);
        // Then nothing more until the next slot.
        const qsizetype after = recorder.count();
        clock.advance_secs(MINUTE);
        settle();
        QCOMPARE(recorder.count(), after);
    }

    // A job added with the moment of the last slot handled finds the slots missed since.
    void a_job_added_late_catches_up_from_the_missed_moment() {
        ManualClock clock(local("2026-01-05T12:00:00"));
        Scheduler s(clock);
        Recorder recorder(clock);
        s.start();
        CronTrigger cron;
        cron.hour = 9;
        cron.day_of_week = "mon,tue,wed,thu,fri,sat,sun";
        cron.catch_up_msecs = 12 * 60 * MINUTE * 1000;
        cron.missed_since = local("2026-01-05T08:00:00");
        s.add_job(recorder.job(), cron, "reminder_0");
        QTRY_COMPARE(recorder.count(), 1);
        QCOMPARE(*s.get_job("reminder_0")->next_run_time, local("2026-01-06T09:00:00"));
        // Rescheduling is no start: nothing missed is replayed.
        s.reschedule_job("reminder_0", cron);
        settle();
        QCOMPARE(recorder.count(), 1);
        // Without catching up, the missed slot is skipped as before.
        cron.catch_up_msecs = 0;
        s.add_job(recorder.job(), cron, "reminder_1");
        settle();
        QCOMPARE(recorder.count(), 1);
    }

    // The second trigger field fixes the first run. Without it the job would be due at 08:05; with
    // it nothing runs until 09:00, and the five-minute series counts from there to 09:05.
    void interval_first_run_at_a_given_moment() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder recorder(clock);
        s.start();
        s.add_job(recorder.job(), IntervalTrigger{5, local("2026-01-05T09:00:00")}, "notif_1");
        clock.set(local("2026-01-05T08:59:00"));
        settle();
        QCOMPARE(recorder.count(), 0);
        clock.set(local("2026-01-05T09:00:00"));
        QTRY_COMPARE(recorder.count(), 1);
        QTRY_COMPARE(*s.get_job("notif_1")->next_run_time, local("2026-01-05T09:05:00"));
    }

    // The rows sit on both sides of a one-second tolerance: half a second late still runs, a
    // second and a half late does not.
    void date_job_runs_once_and_past_moments_are_skipped_data() {
        QTest::addColumn<qint64>("offset_msecs");
        QTest::addColumn<int>("runs");
        QTest::newRow("future") << qint64(60000) << 1;
        QTest::newRow("just now") << qint64(-500) << 1;
        QTest::newRow("past by more than a second") << qint64(-1500) << 0;
        QTest::newRow("long past") << qint64(-86400000) << 0;
    }

    void date_job_runs_once_and_past_moments_are_skipped() {
        QFETCH(qint64, offset_msecs);
        QFETCH(int, runs);
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder recorder(clock);
        s.start();
        s.add_job(recorder.job(), DateTrigger{clock.now().addMSecs(offset_msecs)}, "reminder_0");
        settle();
        // A past moment needs no clock movement, so a negative offset becomes zero: 60000 advances
        // a minute, -1500 advances nothing.
        clock.advance_msecs(std::max(offset_msecs, qint64(0)));
        QTRY_COMPARE(recorder.count(), runs);
        // A date job leaves the list once it is dealt with, whether it ran or was skipped.
        QTRY_VERIFY(s.get_jobs().isEmpty());
        clock.advance_secs(MINUTE);
        settle();
        // For rows expecting no run the poll above succeeds at once, so it is this check after the
        // pause that shows nothing came late.
        QCOMPARE(recorder.count(), runs);
    }

    void cron_next_run_data() {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("start_date");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("next");
        // 2026-01-05 is a Monday.
        QTest::newRow("later today") << "2026-01-05T08:00:00" << 9 << 0 << "mon,tue"
                                     << ""
                                     << ""
                                     << "2026-01-05T09:00:00";
        // The next run lies strictly after now: at exactly 09:00:00 the slot of that day no longer
        // counts, and Tuesday's is next.
        QTest::newRow("the minute itself has begun") << "2026-01-05T09:00:00" << 9 << 0 << "mon,tue"
                                                     << ""
                                                     << ""
                                                     << "2026-01-06T09:00:00";
        // Monday's 09:00 has passed at 10:00, so the search goes on over three unlisted days to
        // Friday the 9th.
        QTest::newRow("next listed weekday") << "2026-01-05T10:00:00" << 9 << 0 << "mon,fri"
                                             << ""
                                             << ""
                                             << "2026-01-09T09:00:00";
        // With Monday as the only day and its slot gone, the next one is seven days on.
        QTest::newRow("wraps to next week") << "2026-01-05T10:00:00" << 9 << 0 << "mon"
                                            << ""
                                            << ""
                                            << "2026-01-12T09:00:00";
        // 1 February is itself eligible: the start date is inclusive.
        QTest::newRow("start date bounds below")
            << "2026-01-05T08:00:00" << 9 << 30 << "mon,tue,wed,thu,fri,sat,sun"
            << "2026-02-01"
            << ""
            << "2026-02-01T09:30:00";
        QTest::newRow("end bound includes its day") << "2026-01-05T10:00:00" << 23 << 59 << "tue"
                                                    << ""
                                                    << "2026-01-06T23:59:59"
                                                    << "2026-01-06T23:59:00";
        // The 09:00 slot of the 7th has passed and the one on the 8th lies beyond the bound, so
        // there is no next run.
        QTest::newRow("after the end bound no run")
            << "2026-01-07T10:00:00" << 9 << 0 << "mon,tue,wed,thu,fri,sat,sun"
            << ""
            << "2026-01-07T23:59:59"
            << "";
    }

    // The scheduler is never started: add_job() works out the next run itself and returns it, so
    // no waiting is needed.
    void cron_next_run() {
        QFETCH(QString, now);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, days);
        QFETCH(QString, start_date);
        QFETCH(QString, end);
        QFETCH(QString, next);
        ManualClock clock(local(now));
        Scheduler s(clock);
        CronTrigger cron{hour, minute, days};
        // An empty column leaves the trigger's bound unset.
        if (!start_date.isEmpty())
            cron.start_date = QDate::fromString(start_date, Qt::ISODate);
        if (!end.isEmpty())
            cron.end = local(end);
        const JobInfo info = s.add_job([] {}, cron, "reminder_0");
        // A trigger with no run left is accepted by add_job() and reported with an empty next run
        // time.
        if (next.isEmpty())
            QVERIFY(!info.next_run_time);
        else
            QCOMPARE(*info.next_run_time, local(next));
    }

    // Sets the clock to 09:00 on seven days in a row, Monday the 5th to Sunday the 11th. Only
    // offsets 0 and 2, Monday and Wednesday, are listed.
    void cron_runs_on_listed_days_only() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder runs(clock);
        s.start();
        s.add_job(runs.job(), CronTrigger{9, 0, "mon,wed"}, "reminder_0");
        int expected = 0;
        for (int day = 0; day < 7; ++day) {
            clock.set(local("2026-01-05T09:00:00").addDays(day));
            if (day == 0 || day == 2) {
                ++expected;
                // Waits for the run before the clock moves on; a jump of a day would otherwise
                // overtake it and make it late.
                QTRY_COMPARE(runs.count(), expected);
            } else {
                settle();
            }
        }
        QCOMPARE(runs.count(), 2);
        QCOMPARE(runs.moments[0], local("2026-01-05T09:00:00"));
        QCOMPARE(runs.moments[1], local("2026-01-07T09:00:00"));
    }

    void invalid_triggers_and_ids_fail_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("zero interval") << 0;
        QTest::newRow("unknown weekday") << 1;
        QTest::newRow("no weekday") << 2;
        QTest::newRow("hour out of range") << 3;
        QTest::newRow("existing id without replace") << 4;
        QTest::newRow("reschedule unknown") << 5;
        QTest::newRow("remove unknown") << 6;
    }

    // Each kind picks one call that must throw SchedulerError, on a scheduler that is not started.
    // One valid job is present beforehand to show that a failed call changes nothing.
    void invalid_triggers_and_ids_fail() {
        QFETCH(int, kind);
        ManualClock clock;
        Scheduler s(clock);
        s.add_job([] {}, IntervalTrigger{1}, "taken");
        const auto call = [&] {
            switch (kind) {
            case 0:
                s.add_job([] {}, IntervalTrigger{0}, "a");
                break;
            case 1:
                s.add_job([] {}, CronTrigger{9, 0, "mon,funday"}, "a");
                break;
            case 2:
                s.add_job([] {}, CronTrigger{9, 0, ""}, "a");
                break;
            case 3:
                s.add_job([] {}, CronTrigger{24, 0, "mon"}, "a");
                break;
            case 4:
                // The last argument is what makes the existing id an error. Left out, add_job()
                // replaces the job.
                s.add_job([] {}, IntervalTrigger{1}, "taken", false);
                break;
            case 5:
                s.reschedule_job("missing", IntervalTrigger{1});
                break;
            default:
                s.remove_job("missing");
            }
        };
        QVERIFY_THROWS_EXCEPTION(SchedulerError, call());
        // A job registered before its trigger was rejected would show up here as a second entry,
        // and a failed add under the taken id must not have removed the first.
        QCOMPARE(s.get_jobs().size(), 1);
        QCOMPARE(s.get_jobs().first().id, QString("taken"));
    }

    // By 08:02 the old one-minute job would have been due, so its count of zero shows that its
    // schedule went along with its function.
    void replacing_keeps_one_job_with_the_new_function() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder old_runs(clock), new_runs(clock);
        s.start();
        s.add_job(old_runs.job(), IntervalTrigger{1}, "notif_7");
        s.add_job(new_runs.job(), IntervalTrigger{2}, "notif_7");
        QCOMPARE(s.get_jobs().size(), 1);
        clock.advance_secs(2 * MINUTE);
        QTRY_COMPARE(new_runs.count(), 1);
        QCOMPARE(old_runs.count(), 0);
        s.remove_job("notif_7");
        QVERIFY(s.get_jobs().isEmpty());
        // Looking up an unknown id gives an empty result, whereas removing one throws.
        QVERIFY(!s.get_job("notif_7"));
    }

    // The 09:00 slot passes while paused and the scheduler resumes five minutes later. The slot is
    // dropped, the next run is Tuesday's, and the job then runs normally.
    void pausing_over_a_slot_does_not_fire_it_late() {
        ManualClock clock(local("2026-01-05T08:59:00"));
        Scheduler s(clock);
        Recorder runs(clock);
        s.start();
        s.add_job(runs.job(), CronTrigger{9, 0, "mon,tue"}, "reminder_0");
        s.pause();
        QVERIFY(s.paused());
        clock.set(local("2026-01-05T09:00:00"));
        settle();
        clock.set(local("2026-01-05T09:05:00"));
        s.resume();
        settle();
        QCOMPARE(runs.count(), 0);
        QCOMPARE(*s.get_job("reminder_0")->next_run_time, local("2026-01-06T09:00:00"));
        clock.set(local("2026-01-06T09:00:00"));
        QTRY_COMPARE(runs.count(), 1);
    }

    void late_runs_are_skipped_not_replayed() {
        // A machine waking from sleep: the wall clock jumps ten minutes past four due runs.
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder runs(clock);
        s.start();
        s.add_job(runs.job(), IntervalTrigger{2}, "notif_1");
        clock.advance_secs(10 * MINUTE + 30);
        settle();
        QCOMPARE(runs.count(), 0);
        // The series goes on from where it would have been.
        QCOMPARE(*s.get_job("notif_1")->next_run_time, local("2026-01-05T08:12:00"));
        clock.set(local("2026-01-05T08:12:00"));
        QTRY_COMPARE(runs.count(), 1);
        settle();
        QCOMPARE(runs.count(), 1);
    }

    // Cron jobs follow the wall clock and must not repeat a slot that comes round again. Interval
    // jobs follow elapsed time and must not wait for the wall clock to regain the lost hour.
    void wall_clock_going_back_neither_repeats_nor_stalls() {
        ManualClock clock(local("2026-01-05T08:59:00"));
        Scheduler s(clock);
        Recorder cron_runs(clock), interval_runs(clock);
        s.start();
        s.add_job(cron_runs.job(), CronTrigger{9, 0, "mon,tue,wed,thu,fri,sat,sun"}, "reminder_0");
        s.add_job(interval_runs.job(), IntervalTrigger{5}, "notif_1");
        clock.set(local("2026-01-05T09:00:00"));
        QTRY_COMPARE(cron_runs.count(), 1);
        settle();
        // One minute into the five-minute interval, the clock is set back an hour.
        clock.set(local("2026-01-05T08:00:00"));
        settle();
        // The interval job was added at 08:59 and due at 09:04. With one minute elapsed, four
        // remain, so after going back to 08:00 it is due at 08:04.
        clock.set(local("2026-01-05T08:04:00"));
        QTRY_COMPARE(interval_runs.count(), 1);
        // The same 09:00 comes a second time, and the cron job has already run for it.
        clock.set(local("2026-01-05T09:00:00"));
        settle();
        QCOMPARE(cron_runs.count(), 1);
        QCOMPARE(*s.get_job("reminder_0")->next_run_time, local("2026-01-06T09:00:00"));
    }

    void one_run_of_a_job_at_a_time() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        std::atomic<int> started{0}, in_progress{0}, most{0};
        // A latch opens once and stays open: it blocks the first run until count_down() and lets
        // later runs straight through.
        std::latch release(1);
        s.start();
        s.add_job(
            [&] {
                const int now_running = ++in_progress;
                most = std::max(most.load(), now_running);
                ++started;
                release.wait();
                --in_progress;
            },
            IntervalTrigger{1}, "slow");
        clock.advance_secs(MINUTE);
        QTRY_COMPARE(started.load(), 1);
        // Three more runs fall due while the first is still blocked. They are skipped rather than
        // started beside it.
        for (int i = 0; i < 3; ++i) {
            clock.advance_secs(MINUTE);
            settle();
        }
        QCOMPARE(started.load(), 1);
        release.count_down();
        // The first run must have ended before the clock moves again, or the next one would be
        // skipped as well.
        QTRY_COMPARE(in_progress.load(), 0);
        clock.advance_secs(MINUTE);
        QTRY_COMPARE(started.load(), 2);
        QCOMPARE(most.load(), 1);
    }

    // The slow job stays blocked over two due times, and the fast one must still run at both. This
    // fails if jobs run one after another on a single thread.
    void a_slow_job_does_not_hold_up_others() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder fast(clock);
        std::latch release(1);
        s.start();
        s.add_job([&] { release.wait(); }, IntervalTrigger{1}, "slow");
        s.add_job(fast.job(), IntervalTrigger{1}, "fast");
        clock.advance_secs(MINUTE);
        QTRY_COMPARE(fast.count(), 1);
        clock.advance_secs(MINUTE);
        QTRY_COMPARE(fast.count(), 2);
        release.count_down();
        // The slow job still reads the latch as it wakes: it must be done before the latch goes.
        s.shutdown();
        QVERIFY(s.wait_until_idle(std::chrono::seconds(10)));
    }

    // Quitting waits for a run under way, but only for as long as it is told to.
    void waiting_for_running_jobs_is_bounded() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        std::atomic<bool> started{false}, finished{false};
        std::latch release(1);
        // With nothing started there is nothing to wait for, so even a zero timeout reports idle.
        QVERIFY(s.wait_until_idle(std::chrono::milliseconds(0)));
        s.start();
        s.add_job(
            [&] {
                started = true;
                release.wait();
                finished = true;
            },
            IntervalTrigger{1}, "slow");
        clock.advance_secs(MINUTE);
        QTRY_VERIFY(started.load());
        // Returns while the job is still blocked: shutdown() stops further runs but does not wait
        // for the one under way. Waiting is left to wait_until_idle().
        s.shutdown();
        QVERIFY(!s.wait_until_idle(std::chrono::milliseconds(50)));
        // Opens the latch from another thread, because this one is about to block in
        // wait_until_idle().
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release.count_down();
        });
        QVERIFY(s.wait_until_idle(std::chrono::seconds(10)));
        // Idle may be reported only after the job's function has returned, so its last statement
        // must have taken effect.
        QVERIFY(finished.load());
        releaser.join();
    }

    // A job may list, reschedule, add and remove jobs, itself included. This would deadlock if the
    // scheduler held a non-recursive lock while running a job's function.
    void jobs_call_the_scheduler_from_inside() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        Recorder follow_up(clock);
        std::atomic<int> seen_jobs{0};
        s.start();
        s.add_job(
            [&] {
                seen_jobs = int(s.get_jobs().size());
                s.reschedule_job("self", IntervalTrigger{3});
                s.add_job(follow_up.job(), IntervalTrigger{1}, "follow_up");
                s.remove_job("doomed");
            },
            IntervalTrigger{1}, "self");
        s.add_job([] {}, IntervalTrigger{30}, "doomed");
        clock.advance_secs(MINUTE);
        QTRY_VERIFY(s.get_job("follow_up").has_value());
        // Taken before the job changed anything, so it counts "self" and "doomed".
        QCOMPARE(seen_jobs.load(), 2);
        QVERIFY(!s.get_job("doomed"));
        // Rescheduled from inside its own run at 08:01, so three minutes on gives 08:04. The new
        // interval must not be overwritten when that run finishes.
        QCOMPARE(*s.get_job("self")->next_run_time, local("2026-01-05T08:04:00"));
        clock.advance_secs(MINUTE);
        QTRY_COMPARE(follow_up.count(), 1);
    }

    // Shutting down from a job must return, so it cannot wait for running jobs: it would wait for
    // itself. Jobs can still be removed and added while the scheduler is stopped.
    void shutdown_from_inside_a_job_and_start_again() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        std::atomic<bool> returned{false};
        s.start();
        s.add_job(
            [&] {
                s.shutdown();
                returned = true;
            },
            IntervalTrigger{1}, "stopper");
        clock.advance_secs(MINUTE);
        QTRY_VERIFY(returned.load());
        QVERIFY(!s.running());
        s.remove_job("stopper");
        // Stopped: nothing runs, the job stays registered; its 08:02 run passes unseen.
        Recorder kept(clock), added(clock);
        // Added at 08:01 and so due at 08:02. The clock goes to 08:02:30 before the restart, and
        // that run is not made up for; the next is 08:03.
        s.add_job(kept.job(), IntervalTrigger{1}, "notif_1");
        clock.advance_secs(MINUTE + 30);
        settle();
        QCOMPARE(kept.count(), 0);
        s.start();
        // Its interval counts from the add at 08:02:30, so it is first due at 08:03:30, half a
        // minute after the other job.
        s.add_job(added.job(), IntervalTrigger{1}, "notif_2");
        settle();
        QCOMPARE(kept.count(), 0);
        clock.set(local("2026-01-05T08:03:00"));
        QTRY_COMPARE(kept.count(), 1);
        clock.set(local("2026-01-05T08:03:30"));
        QTRY_COMPARE(added.count(), 1);
    }

    // The clock never moves, so no job falls due and the test is purely about concurrent access to
    // the job list.
    void many_threads_add_and_remove_at_once() {
        ManualClock clock(local("2026-01-05T08:00:00"));
        Scheduler s(clock);
        s.start();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&s, t] {
                for (int i = 0; i < 200; ++i) {
                    // Thread and loop number make each id unique, so no thread replaces or removes
                    // another's job.
                    const QString id = QStringLiteral("job_%1_%2").arg(t).arg(i);
                    s.add_job([] {}, IntervalTrigger{1 + i % 5}, id);
                    // Odd numbers are removed again, leaving 100 of 200 jobs per thread and 400 in
                    // all.
                    if (i % 2)
                        s.remove_job(id);
                    s.get_jobs();
                }
            });
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(s.get_jobs().size(), 400);
    }

    void daylight_saving_moments_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("utc");
        QTest::newRow("Berlin ordinary day") << QByteArray("Europe/Berlin") << "2026-01-05"
                                             << "09:00"
                                             << "2026-01-05T08:00:00Z";
        // At 01:00 UTC the clocks go from 02:00 to 03:00, so 02:30 does not exist that day. It
        // resolves to the jump itself, not to half an hour after it.
        QTest::newRow("Berlin spring gap runs when the clocks jump")
            << QByteArray("Europe/Berlin") << "2026-03-29"
            << "02:30"
            << "2026-03-29T01:00:00Z";
        // 02:30 occurs at 00:30 UTC in summer time and again at 01:30 UTC in winter time. The
        // earlier one is taken.
        QTest::newRow("Berlin autumn twice runs at the first")
            << QByteArray("Europe/Berlin") << "2026-10-25"
            << "02:30"
            << "2026-10-25T00:30:00Z";
        QTest::newRow("New York spring gap") << QByteArray("America/New_York") << "2026-03-08"
                                             << "02:30"
                                             << "2026-03-08T07:00:00Z";
        // The first 01:30 is in summer time, four hours behind UTC; the second would be 06:30 UTC.
        QTest::newRow("New York autumn twice") << QByteArray("America/New_York") << "2026-11-01"
                                               << "01:30"
                                               << "2026-11-01T05:30:00Z";
    }

    void daylight_saving_moments() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QString, utc);
        // resolve_local() is given no zone, so the zone must be in place before it is called.
        ZoneGuard guard(zone);
        const qint64 moment = resolve_local(QDate::fromString(date, Qt::ISODate),
                                            QTime::fromString(time, QStringLiteral("HH:mm")));
        // Compared in UTC, so that the expected value does not itself depend on local time rules.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(moment, Qt::UTC),
                 QDateTime::fromString(utc, Qt::ISODate));
    }

    void cron_runs_once_across_daylight_saving_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::newRow("Berlin spring 02:30")
            << QByteArray("Europe/Berlin") << "2026-03-29" << 2 << 30;
        QTest::newRow("Berlin autumn 02:30")
            << QByteArray("Europe/Berlin") << "2026-10-25" << 2 << 30;
        QTest::newRow("New York spring 02:30")
            << QByteArray("America/New_York") << "2026-03-08" << 2 << 30;
        QTest::newRow("New York autumn 01:30")
            << QByteArray("America/New_York") << "2026-11-01" << 1 << 30;
    }

    void cron_runs_once_across_daylight_saving() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, day);
        QFETCH(int, hour);
        QFETCH(int, minute);
        // Declared ahead of the clock and scheduler, and therefore destroyed after them.
        ZoneGuard guard(zone);
        const QDate date = QDate::fromString(day, Qt::ISODate);
        // Walk the night in half-hour steps of real elapsed time, which visit both occurrences
        // of a repeated hour and the moment the clocks jump forward.
        ManualClock clock(QDateTime::fromMSecsSinceEpoch(resolve_local(date, QTime(0, 0))));
        Scheduler s(clock);
        Recorder runs(clock);
        s.start();
        s.add_job(runs.job(), CronTrigger{hour, minute, "mon,tue,wed,thu,fri,sat,sun"}, "dst");
        const qint64 moment = resolve_local(date, QTime(hour, minute));
        // Twelve half hours cover six hours from midnight, enough to pass both kinds of change but
        // not to reach the next day's slot.
        for (int step = 0; step < 12; ++step) {
            clock.advance_secs(30 * MINUTE);
            // Each visited moment is seen before the next, so a lagging thread skips nothing.
            if (clock.now_msecs() == moment)
                QTRY_COMPARE(runs.count(), 1);
            else
                QTest::qWait(30);
        }
        QCOMPARE(runs.count(), 1);
        QCOMPARE(runs.moments.first().toMSecsSinceEpoch(),
                 resolve_local(date, QTime(hour, minute)));
        // The next run is back at the trigger's own time, even when the spring run took place at
        // the jump instead of 02:30.
        QCOMPARE(s.get_job("dst")->next_run_time->date(), date.addDays(1));
        QCOMPARE(s.get_job("dst")->next_run_time->time(), QTime(hour, minute));
    }
};

int main(int argc, char* argv[]) {
    // Must come before the tests are run: a child that reached them would start a child of its
    // own, and so on. The call does not return.
    if (qEnvironmentVariableIsSet(EXIT_CHILD))
        exit_while_the_scheduler_runs();
    // The tests need an application object for the event loop behind qWait() and for the path of
    // the executable.
    QCoreApplication application(argc, argv);
    TestScheduler test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_scheduler.moc"
