/*
 * Checks when reminders are held back, either by daily quiet hours or by a pause, and that this
 * state survives a reload from the preference file. The functions take the current moment as an
 * argument, so the tests choose their own times and do not wait. The state itself is shared by the
 * whole process and is cleared after each test.
 */
#include "services/reminder_control.h"

#include "services/preferences.h"
#include "support/zone_guard.h"

#include <QTest>

using namespace reminder_control;

namespace {

QTime hm(const char* text) {
    return QTime::fromString(QString::fromLatin1(text), QStringLiteral("HH:mm"));
}

// The text must end in "Z": Qt::ISODate reads a text without an offset as local time.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

class TestReminderControl : public QObject {
    Q_OBJECT

private slots:
    // Clears the state held in memory only; the preference file keeps its content, as the reload
    // test below relies on.
    void cleanup() { reset(); }

    // The window includes its start and excludes its end: 22:00 is inside and 07:00 is not. A
    // start later than the end means a window across midnight, and equal times mean an empty
    // window, not a full day.
    void quiet_hours_window_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("inside");
        QTest::newRow("across midnight, late evening") << "22:00"
                                                       << "07:00"
                                                       << "23:30" << true;
        QTest::newRow("across midnight, at the start") << "22:00"
                                                       << "07:00"
                                                       << "22:00" << true;
        QTest::newRow("across midnight, small hours") << "22:00"
                                                      << "07:00"
                                                      << "03:00" << true;
        QTest::newRow("across midnight, at the end") << "22:00"
                                                     << "07:00"
                                                     << "07:00" << false;
        QTest::newRow("across midnight, daytime") << "22:00"
                                                  << "07:00"
                                                  << "12:00" << false;
        QTest::newRow("same day, inside") << "12:00"
                                          << "14:00"
                                          << "13:00" << true;
        QTest::newRow("same day, before") << "12:00"
                                          << "14:00"
                                          << "11:59" << false;
        QTest::newRow("empty window") << "09:00"
                                      << "09:00"
                                      << "09:00" << false;
    }

    void quiet_hours_window() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, time);
        QFETCH(bool, inside);
        const QuietHours quiet{true, QTime::fromString(start, "HH:mm"),
                               QTime::fromString(end, "HH:mm")};
        const QDateTime now(QDate(2026, 1, 5), QTime::fromString(time, "HH:mm"));
        QCOMPARE(in_quiet_hours(quiet, now), inside);
        // The same window and moment with the switch off must be outside, whatever the row
        // expects.
        QVERIFY(!in_quiet_hours({false, quiet.start, quiet.end}, now));
    }

    // The end of the quiet hours and of a pause "until tomorrow morning" are local times of
    // day, also on a night the clocks change.
    void local_ends_across_clock_changes_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("quiet_end");
        QTest::addColumn<QString>("morning");
        QTest::newRow("Berlin, ordinary night") << QByteArray("Europe/Berlin") << "2026-01-05T22:30"
                                                << "2026-01-06T06:00:00Z"
                                                << "2026-01-06T07:00:00Z";
        // In the night to 29 March Berlin moves from UTC+1 to UTC+2, so 07:00 local is 05:00 UTC,
        // not 06:00 as on an ordinary night. Adding the 8.5 hours between 22:30 and 07:00 as
        // elapsed time would end an hour late.
        QTest::newRow("Berlin, clocks go forward")
            << QByteArray("Europe/Berlin") << "2026-03-28T22:30"
            << "2026-03-29T05:00:00Z"
            << "2026-03-29T06:00:00Z";
        // The moment is already on the day of the end, so both ends fall on the same date and not
        // on the next one.
        QTest::newRow("Berlin, after midnight that night")
            << QByteArray("Europe/Berlin") << "2026-03-29T01:30"
            << "2026-03-29T05:00:00Z"
            << "2026-03-29T06:00:00Z";
        // New York is back at UTC-5 by the morning of 1 November, which puts 07:00 at 12:00 UTC
        // and 08:00, the end of the pause, at 13:00 UTC.
        QTest::newRow("New York, clocks go back")
            << QByteArray("America/New_York") << "2026-10-31T22:30"
            << "2026-11-01T12:00:00Z"
            << "2026-11-01T13:00:00Z";
    }

    void local_ends_across_clock_changes() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, now);
        QFETCH(QString, quiet_end);
        QFETCH(QString, morning);
        // Set before the moment is parsed, so that the text without an offset is read as
        // wall-clock time of this zone.
        ZoneGuard guard(zone);
        const QDateTime moment = QDateTime::fromString(now, Qt::ISODate);
        QCOMPARE(quiet_hours_end({true, hm("22:00"), hm("07:00")}, moment).toUTC(),
                 QDateTime::fromString(quiet_end, Qt::ISODate));
        QCOMPARE(pause_end(PauseLength::UNTIL_MORNING, moment).toUTC(),
                 QDateTime::fromString(morning, Qt::ISODate));
        // Unlike the morning, an hour is elapsed time: 3600 seconds, whatever the clocks do. A
        // pause without an end is expressed as an invalid QDateTime.
        QCOMPARE(pause_end(PauseLength::ONE_HOUR, moment), moment.addSecs(3600));
        QVERIFY(!pause_end(PauseLength::UNTIL_RESUMED, moment).isValid());
    }

    // 02:30 does not exist on this night, as the clocks jump from 02:00 to 03:00. The end is then
    // the jump itself, 01:00 UTC.
    void quiet_hours_ending_in_the_skipped_hour_end_when_the_clocks_jump() {
        ZoneGuard guard("Europe/Berlin");
        const QDateTime night = QDateTime::fromString("2026-03-29T01:00", Qt::ISODate);
        QCOMPARE(quiet_hours_end({true, hm("23:00"), hm("02:30")}, night).toUTC(),
                 utc("2026-03-29T01:00:00Z"));
    }

    // The end is exclusive: one second before 08:00 local the pause still holds, and at 08:00 it
    // is over without a call to resume().
    void a_pause_until_morning_ends_by_itself_at_local_morning() {
        ZoneGuard guard("Europe/Berlin");
        const QDateTime evening = QDateTime::fromString("2026-03-28T22:00", Qt::ISODate);
        pause(PauseLength::UNTIL_MORNING, evening);
        const QDateTime end = utc("2026-03-29T06:00:00Z");
        QVERIFY(is_paused(end.addSecs(-1)));
        QVERIFY(holds(end.addSecs(-1)));
        QCOMPARE(paused_until(evening)->toUTC(), end);
        QVERIFY(!is_paused(end));
        QVERIFY(!paused_until(end));
        QVERIFY(status_text(end).isEmpty());
        pause(PauseLength::UNTIL_RESUMED, end);
        QVERIFY(is_paused(end.addYears(1)));
        // An open-ended pause has no end to report, so an empty paused_until() does not mean that
        // nothing is paused; is_paused() has to be asked.
        QVERIFY(!paused_until(end));
        resume();
        QVERIFY(!is_paused(end));
    }

    // reset() followed by load_preferences() stands in for a restart of the program: what is found
    // afterwards can only come from the file.
    void state_lives_in_the_preference_file() {
        const QDateTime now = utc("2026-01-05T12:00:00Z");
        preferences::merge_write({{"theme", "dark"}});
        load_preferences();
        set_quiet_hours({true, hm("21:30"), hm("06:45")});
        pause(PauseLength::ONE_HOUR, now);
        note_handled(now);
        // An older moment never moves it back.
        note_handled(now.addSecs(-600));
        reset();
        QCOMPARE(quiet_hours(), QuietHours{});
        QVERIFY(!is_paused(now));
        load_preferences();
        QCOMPARE(quiet_hours(), (QuietHours{true, hm("21:30"), hm("06:45")}));
        QCOMPARE(paused_until(now)->toUTC(), now.addSecs(3600));
        QCOMPARE(handled_until()->toUTC(), now);
        // The theme was written before the reminder state, so this shows that saving the state
        // leaves other keys in place.
        QCOMPARE(preferences::read_string("theme"), QString("dark"));
        pause(PauseLength::UNTIL_RESUMED, now);
        reset();
        load_preferences();
        // Asked a year later to tell the open-ended pause from the one-hour pause saved earlier.
        // The second round below checks that resume() is saved too.
        QVERIFY(is_paused(now.addYears(1)));
        resume();
        reset();
        load_preferences();
        QVERIFY(!is_paused(now));
    }
};

QTEST_GUILESS_MAIN(TestReminderControl)
#include "test_reminder_control.moc"
