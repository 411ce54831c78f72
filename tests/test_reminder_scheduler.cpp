/*
 * Checks how reminder settings become times of day, dated moments, label texts and finally jobs in
 * a scheduler. The first tests call the calculating functions directly with tables of inputs; the
 * later ones pass whole settings to schedule_reminders() and inspect the jobs it registers. Each
 * of those has its own Scheduler on a ManualClock, so the next run times do not depend on the real
 * date. The expected labels are English unless a test sets another language, which it must undo.
 */
#include "services/reminder_scheduler.h"

#include "services/locale_service.h"
#include "support/zone_guard.h"

#include <QTest>

using namespace reminder_scheduler;
using scheduler::CronTrigger;
using scheduler::DateTrigger;
using scheduler::JobInfo;

using scheduler::Scheduler;

namespace {

QTime hm(const QString& text) {
    return QTime::fromString(text, QStringLiteral("HH:mm"));
}

QStringList times_text(const QList<QTime>& times, const QString& format) {
    QStringList texts;
    for (const QTime& time : times)
        texts << time.toString(format);
    return texts;
}

// Sorted, so that the comparisons do not depend on the order in which the scheduler lists its
// jobs.
QStringList ids(const Scheduler& s) {
    QStringList ids;
    for (const JobInfo& job : s.get_jobs())
        ids << job.id;
    ids.sort();
    return ids;
}

// Enabled settings with a window of twelve hours and no dates, so the step between slots is 12 h
// divided by the count. Tests change single fields of the returned copy.
ReminderSettings settings(int count, int days = ALL_WEEKDAYS) {
    ReminderSettings settings;
    settings.enabled = true;
    settings.start_time = "09:00";
    settings.end_time = "21:00";
    settings.count = count;
    settings.days_of_week = days;
    return settings;
}

// The English start of an interval label, up to the step. Tests add it only where a label is
// expected, since input without slots gives an empty string.
const QString LEAD = QString::fromUtf8("\u2248 every ");

} // namespace

class TestReminderScheduler : public QObject {
    Q_OBJECT

private slots:
    // The step is the window divided by the count and the slots start at the window's start, so
    // the end itself is not a slot: six over 12 h run from 09:00 to 19:00. A single slot is the
    // exception and lies in the middle, at 15:00, while its label still names the full 12 h.
    void daily_slots_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("moments");
        QTest::addColumn<QString>("label");
        QTest::newRow("1") << "09:00"
                           << "21:00" << 1 << QStringList{"15:00:00"} << "12h";
        QTest::newRow("2") << "09:00"
                           << "21:00" << 2 << QStringList{"09:00:00", "15:00:00"} << "6h";
        QTest::newRow("6") << "09:00"
                           << "21:00" << 6 << QStringList{"09:00:00", "11:00:00", "13:00:00",
                                                          "15:00:00", "17:00:00", "19:00:00"}
                           << "2h";
        // 43200 s / 7 is about 6171.43 s, or 1:42:51. Each slot is worked out from the start and
        // not from the rounded slot before it, so the fourth is 09:00 plus 18514 s, 14:08:34. The
        // label rounds the step of 102.86 minutes to 1h 43m.
        QTest::newRow("7") << "09:00"
                           << "21:00" << 7
                           << QStringList{"09:00:00", "10:42:51", "12:25:42", "14:08:34",
                                          "15:51:25", "17:34:17", "19:17:08"}
                           << "1h 43m";
        // The slots keep their seconds, 30 s apart, while the label rounds this half minute up to
        // 1m.
        QTest::newRow("one minute, 2")
            << "08:00"
            << "08:01" << 2 << QStringList{"08:00:00", "08:00:30"} << "1m";
        // Daily slots need an end later than the start; a window across midnight gives no slots
        // and no label, unlike quiet hours, which may span it.
        QTest::newRow("across midnight") << "22:00"
                                         << "06:00" << 3 << QStringList{} << "";
        QTest::newRow("empty window") << "09:00"
                                      << "09:00" << 3 << QStringList{} << "";
        QTest::newRow("count 0") << "09:00"
                                 << "21:00" << 0 << QStringList{} << "";
        QTest::newRow("count -1") << "09:00"
                                  << "21:00" << -1 << QStringList{} << "";
    }

    void daily_slots() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        QFETCH(QStringList, moments);
        QFETCH(QString, label);
        QCOMPARE(times_text(compute_slot_times(hm(start), hm(end), count), "HH:mm:ss"), moments);
        QCOMPARE(interval_label(hm(start), hm(end), count),
                 label.isEmpty() ? QString() : LEAD + label);
    }

    // 12 h / 24 is exactly 30 minutes, so no rounding may show in any slot, and the last one lies
    // one step before the end.
    void twenty_four_slots_every_half_hour() {
        const QList<QTime> times = compute_slot_times(hm("09:00"), hm("21:00"), 24);
        QCOMPARE(times.size(), 24);
        for (int i = 0; i < 24; ++i)
            QCOMPARE(times[i], hm("09:00").addSecs(i * 30 * 60));
        QCOMPARE(times.last(), hm("20:30"));
        QCOMPARE(interval_label(hm("09:00"), hm("21:00"), 24), LEAD + "30m");
    }

    // The same division as for daily slots, but over one continuous span from the first date and
    // time to the last. Nights are not left out, so a slot may fall at midnight or in the small
    // hours.
    void period_slots_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("moments");
        QTest::addColumn<QString>("label");
        QTest::newRow("4 over 60 hours")
            << "2026-01-05T09:00"
            << "2026-01-07T21:00" << 4
            << QStringList{"2026-01-05T09:00:00", "2026-01-06T00:00:00", "2026-01-06T15:00:00",
                           "2026-01-07T06:00:00"}
            << "15h";
        // Seven days and twelve hours are 180 h, which gives a step of 60 h, or 2d 12h.
        QTest::newRow("3 over a week")
            << "2026-01-05T09:00"
            << "2026-01-12T21:00" << 3
            << QStringList{"2026-01-05T09:00:00", "2026-01-07T21:00:00", "2026-01-10T09:00:00"}
            << "2d 12h";
        // As in daily mode, a single slot lies halfway: 12 h into a span of 24 h, at 21:00, with
        // the whole span as its step.
        QTest::newRow("1 in the middle")
            << "2026-01-05T09:00"
            << "2026-01-06T09:00" << 1 << QStringList{"2026-01-05T21:00:00"} << "1d";
        // 60 s / 7 is about 8.57 s. The third slot is 17.14 s after the start, shown as 17, which
        // repeated adding of a rounded 8 or 9 would miss. The step is under half a minute, so the
        // label says 0m.
        QTest::newRow("seconds kept")
            << "2026-01-05T09:00"
            << "2026-01-05T09:01" << 7
            << QStringList{"2026-01-05T09:00:00", "2026-01-05T09:00:08", "2026-01-05T09:00:17",
                           "2026-01-05T09:00:25", "2026-01-05T09:00:34", "2026-01-05T09:00:42",
                           "2026-01-05T09:00:51"}
            << "0m";
        QTest::newRow("end before start") << "2026-01-07T09:00"
                                          << "2026-01-05T09:00" << 3 << QStringList{} << "";
        QTest::newRow("count 0") << "2026-01-05T09:00"
                                 << "2026-01-07T09:00" << 0 << QStringList{} << "";
    }

    void period_slots() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        QFETCH(QStringList, moments);
        QFETCH(QString, label);
        const QDateTime from = QDateTime::fromString(start, Qt::ISODate);
        const QDateTime to = QDateTime::fromString(end, Qt::ISODate);
        QStringList texts;
        for (const QDateTime& slot :
             compute_period_slot_datetimes(from.date(), from.time(), to.date(), to.time(), count))
            texts << slot.toString(Qt::ISODate);
        QCOMPARE(texts, moments);
        QCOMPARE(period_interval_label(from.date(), from.time(), to.date(), to.time(), count),
                 label.isEmpty() ? QString() : LEAD + label);
    }

    // Slots are spread in local wall-clock time: across a change of the clocks each keeps its
    // time of day, a time the clocks skip is taken when they jump, a repeated one at its first
    // occurrence, and the interval line tells the wall-clock step.
    void period_slots_across_clock_changes_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("moments_utc");
        // The span is 48 h by the clock but only 47 h of elapsed time. The 12 h step leads to
        // 09:00 and 21:00 on both days; in UTC the second pair comes an hour earlier, at 07:00 and
        // 19:00.
        QTest::newRow("Berlin, clocks go forward")
            << QByteArray("Europe/Berlin") << "2026-03-28T09:00"
            << "2026-03-30T09:00" << 4
            << QStringList{"2026-03-28T08:00:00Z", "2026-03-28T20:00:00Z", "2026-03-29T07:00:00Z",
                           "2026-03-29T19:00:00Z"};
        QTest::newRow("New York, clocks go back")
            << QByteArray("America/New_York") << "2026-10-31T09:00"
            << "2026-11-02T09:00" << 4
            << QStringList{"2026-10-31T13:00:00Z", "2026-11-01T01:00:00Z", "2026-11-01T14:00:00Z",
                           "2026-11-02T02:00:00Z"};
        // 14:30 plus 12 h is 02:30, which this night does not have. The slot moves to the jump at
        // 01:00 UTC, when the clocks show 03:00.
        QTest::newRow("Berlin, slot in the skipped hour")
            << QByteArray("Europe/Berlin") << "2026-03-28T14:30"
            << "2026-03-29T14:30" << 2
            << QStringList{"2026-03-28T13:30:00Z", "2026-03-29T01:00:00Z"};
        // 01:30 occurs twice on 1 November, at 05:30 UTC and at 06:30 UTC. The first is expected.
        QTest::newRow("New York, slot in the repeated hour")
            << QByteArray("America/New_York") << "2026-10-31T13:30"
            << "2026-11-01T13:30" << 2
            << QStringList{"2026-10-31T17:30:00Z", "2026-11-01T05:30:00Z"};
    }

    void period_slots_across_clock_changes() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, count);
        QFETCH(QStringList, moments_utc);
        // The zone has to be in place before the texts are parsed, since they carry no offset and
        // are read as local time.
        ZoneGuard guard(zone);
        const QDateTime from = QDateTime::fromString(start, Qt::ISODate);
        const QDateTime to = QDateTime::fromString(end, Qt::ISODate);
        QStringList texts;
        for (const QDateTime& slot :
             compute_period_slot_datetimes(from.date(), from.time(), to.date(), to.time(), count))
            texts << slot.toUTC().toString(Qt::ISODate);
        QCOMPARE(texts, moments_utc);
        // The step is 12h in each row, although the elapsed time between two slots around the
        // change is 11 or 13 hours.
        QCOMPARE(period_interval_label(from.date(), from.time(), to.date(), to.time(), count),
                 LEAD + "12h");
    }

    // The daily column uses the step of 1 h 43 min and the period column that of 2 days 12 h, both
    // worked out in the slot tables above. Word order differs between languages, so whole lines
    // are compared and not a translated start plus a step.
    void interval_line_in_the_current_language_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("daily");
        QTest::addColumn<QString>("period");
        QTest::newRow("de") << "de" << QString::fromUtf8("\u2248 alle 1 Std. 43 Min.")
                            << QString::fromUtf8("\u2248 alle 2 T. 12 Std.");
        QTest::newRow("ja") << "ja" << QString::fromUtf8("\u2248 1時間 43分ごと")
                            << QString::fromUtf8("\u2248 2日 12時間ごと");
        QTest::newRow("sw") << "sw" << QString::fromUtf8("\u2248 kila saa 1 dk 43")
                            << QString::fromUtf8("\u2248 kila siku 2 saa 12");
    }

    void interval_line_in_the_current_language() {
        QFETCH(QString, locale);
        QFETCH(QString, daily);
        QFETCH(QString, period);
        locale_service::set_locale(locale);
        const QString daily_label = interval_label(hm("09:00"), hm("21:00"), 7);
        const QString period_label = period_interval_label(QDate(2026, 1, 5), hm("09:00"),
                                                           QDate(2026, 1, 12), hm("21:00"), 3);
        // Back to English before the comparisons, because a failing QCOMPARE leaves the function
        // at once and later tests expect English labels.
        locale_service::set_locale("en");
        QCOMPARE(daily_label, daily);
        QCOMPARE(period_label, period);
    }

    // Rounds to whole minutes with the half going up, then names days, hours and minutes and
    // leaves out parts that are zero. Only when nothing remains is "0m" written: 29 s gives 0m,
    // but one day and 29 s gives just 1d.
    void step_formatting_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("29 s") << qint64(29) << "0m";
        QTest::newRow("30 s") << qint64(30) << "1m";
        QTest::newRow("90 s") << qint64(90) << "2m";
        QTest::newRow("2 h") << qint64(7200) << "2h";
        QTest::newRow("1 d") << qint64(86400) << "1d";
        QTest::newRow("1 d 1 m") << qint64(86460) << "1d 1m";
        QTest::newRow("1 d 29 s") << qint64(86429) << "1d";
        QTest::newRow("2 d 3 h 4 m") << qint64(2 * 86400 + 3 * 3600 + 4 * 60) << "2d 3h 4m";
        QTest::newRow("0") << qint64(0) << "0m";
    }

    void step_formatting() {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        // format_step() takes microseconds, so the seconds of the table are multiplied by a
        // million.
        QCOMPARE(format_step(seconds * 1'000'000), text);
    }

    // A stored time is hours and minutes separated by one colon, with one or two digits each. An
    // empty expected time marks a text that must be refused, including the well-formed but
    // impossible 24:00.
    void stored_times_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("time");
        QTest::newRow("two digits") << "09:30"
                                    << "09:30";
        QTest::newRow("single digits") << "9:5"
                                       << "09:05";
        QTest::newRow("midnight") << "00:00"
                                  << "00:00";
        QTest::newRow("with seconds") << "09:30:00"
                                      << "";
        QTest::newRow("no colon") << "0930"
                                  << "";
        QTest::newRow("letters") << "ab:cd"
                                 << "";
        QTest::newRow("hour 24") << "24:00"
                                 << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void stored_times() {
        QFETCH(QString, text);
        QFETCH(QString, time);
        // Refusal is a ReminderError and not an invalid QTime, so callers have to be ready for the
        // exception.
        if (time.isEmpty())
            QVERIFY_THROWS_EXCEPTION(ReminderError, parse_time(text));
        else
            QCOMPARE(parse_time(text), hm(time));
    }

    void weekday_texts_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QString>("text");
        QTest::newRow("21") << 21 << "mon,wed,fri";
        QTest::newRow("all") << 127 << "mon,tue,wed,thu,fri,sat,sun";
        QTest::newRow("sunday") << 64 << "sun";
        QTest::newRow("none") << 0 << "";
        // Only bits 0 to 6 are weekdays: 128 | 256 | 1 leaves Monday, and 128 alone gives an empty
        // text.
        QTest::newRow("high bits ignored") << (128 | 256 | 1) << "mon";
        QTest::newRow("only high bits") << 128 << "";
    }

    void weekday_texts() {
        QFETCH(int, mask);
        QFETCH(QString, text);
        QCOMPARE(weekday_text(mask), text);
    }

    // Goes through a series of settings on one scheduler, each call replacing the reminders of the
    // one before. The order matters, as each step checks what is left from the previous one.
    void daily_mode_registers_cron_jobs_per_slot() {
        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
        Scheduler s(clock);
        schedule_reminders(settings(6), s);
        QCOMPARE(ids(s), QStringList({"reminder_0", "reminder_1", "reminder_2", "reminder_3",
                                      "reminder_4", "reminder_5"}));
        for (int i = 0; i < 6; ++i) {
            // std::get throws if the trigger is of another kind, so this line also checks that
            // daily slots become cron jobs.
            const auto cron =
                std::get<CronTrigger>(s.get_job(QString("reminder_%1").arg(i))->trigger);
            // Six slots over 12 h are two hours apart: 9, 11, 13, 15, 17 and 19.
            QCOMPARE(cron.hour, 9 + 2 * i);
            QCOMPARE(cron.minute, 0);
            QCOMPARE(cron.day_of_week, QString("mon,tue,wed,thu,fri,sat,sun"));
            QVERIFY(!cron.start_date);
            QVERIFY(!cron.end);
        }
        // A smaller count leaves no stale job; other jobs are left alone.
        s.add_job([] {}, scheduler::IntervalTrigger{5}, "notif_3");
        schedule_reminders(settings(3), s);
        QCOMPARE(ids(s), QStringList({"notif_3", "reminder_0", "reminder_1", "reminder_2"}));
        schedule_reminders(settings(1), s);
        // reminder_0 existed already, at 09:00. It must be replaced, not kept, because a single
        // reminder moves to the middle of the window.
        const auto single = std::get<CronTrigger>(s.get_job("reminder_0")->trigger);
        QCOMPARE(QTime(single.hour, single.minute), hm("15:00"));
        ReminderSettings off = settings(6);
        off.enabled = false;
        schedule_reminders(off, s);
        QCOMPARE(ids(s), QStringList({"notif_3"}));
        // Without a weekday there is no day to run on, so no job is registered in daily mode, even
        // though the settings are enabled.
        schedule_reminders(settings(6, 0), s);
        QCOMPARE(ids(s), QStringList({"notif_3"}));
        // Registers jobs again, so that unschedule_reminders() has something to remove.
        schedule_reminders(settings(6), s);
        unschedule_reminders(s);
        QCOMPARE(ids(s), QStringList({"notif_3"}));
    }

    // A single date, be it the start or the end, keeps the settings in daily mode and only limits
    // the cron jobs. It takes both to switch to period mode.
    void date_bounds_in_daily_mode() {
        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
        Scheduler s(clock);
        // 1 | 4 sets Monday and Wednesday; 5 January 2026 is a Monday, so the first run falls on
        // the clock's own day.
        ReminderSettings bounded = settings(2, 1 | 4);
        bounded.end_date = "2026-01-07";
        schedule_reminders(bounded, s);
        QCOMPARE(ids(s), QStringList({"reminder_0", "reminder_1"}));
        const auto cron = std::get<CronTrigger>(s.get_job("reminder_1")->trigger);
        QCOMPARE(cron.day_of_week, QString("mon,wed"));
        // The end date counts in full: the limit is its last second, so Wednesday's slots on 7
        // January still run.
        QCOMPARE(*cron.end, QDateTime(QDate(2026, 1, 7), QTime(23, 59, 59)));
        QCOMPARE(*s.get_job("reminder_1")->next_run_time,
                 QDateTime(QDate(2026, 1, 5), QTime(15, 0)));
        // Past the end date the jobs have nothing left to run.
        clock.set(QDateTime(QDate(2026, 1, 7), QTime(16, 0)));
        schedule_reminders(bounded, s);
        // By 16:00 on the last day both slots, 09:00 and 15:00, have passed. The job is still
        // registered but has no next run time, so callers must check that before using it.
        QVERIFY(!s.get_job("reminder_0")->next_run_time);

        ReminderSettings later = settings(2);
        later.start_date = "2026-02-01";
        schedule_reminders(later, s);
        QCOMPARE(*s.get_job("reminder_0")->next_run_time,
                 QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
    }

    void period_mode_registers_one_shot_jobs() {
        ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(8, 0)));
        Scheduler s(clock);
        // The weekday mask is 0 on purpose: with both dates set the mask plays no part, whereas in
        // daily mode it would leave no jobs.
        ReminderSettings period = settings(4, 0);
        period.start_date = "2026-01-05";
        period.end_date = "2026-01-07";
        schedule_reminders(period, s);
        QCOMPARE(ids(s), QStringList({"reminder_0", "reminder_1", "reminder_2", "reminder_3"}));
        // From 5 January 09:00 to 7 January 21:00 are 60 h, so the step is 15 h. Slot 1 falls on
        // midnight of the 6th and slot 3 on 06:00 of the 7th, each as a one-shot job with a full
        // date.
        QCOMPARE(std::get<DateTrigger>(s.get_job("reminder_1")->trigger).moment,
                 QDateTime(QDate(2026, 1, 6), QTime(0, 0)));
        QCOMPARE(std::get<DateTrigger>(s.get_job("reminder_3")->trigger).moment,
                 QDateTime(QDate(2026, 1, 7), QTime(6, 0)));
    }

    void unreadable_settings_fail_data() {
        QTest::addColumn<QString>("start_time");
        QTest::addColumn<QString>("start_date");
        QTest::newRow("time with seconds") << "09:00:00"
                                           << "";
        QTest::newRow("bad date") << "09:00"
                                  << "2026-13-01";
    }

    // A time or date that cannot be read must reach the caller as a ReminderError and not be
    // replaced by a default.
    void unreadable_settings_fail() {
        QFETCH(QString, start_time);
        QFETCH(QString, start_date);
        ManualClock clock;
        Scheduler s(clock);
        ReminderSettings broken = settings(2);
        broken.start_time = start_time;
        // The empty text stands for "leave the date unset", so that the first row fails because of
        // its time alone.
        if (!start_date.isEmpty())
            broken.start_date = start_date;
        QVERIFY_THROWS_EXCEPTION(ReminderError, schedule_reminders(broken, s));
    }
};

QTEST_GUILESS_MAIN(TestReminderScheduler)
#include "test_reminder_scheduler.moc"
