/*
 * Checks the plain record types without a window or database: the values that omitted fields take,
 * the reading of a weekday bit mask, and the trip of a record through QVariant. The tests share no
 * state and can run in any order.
 */
#include "models/records.h"
#include "models/user.h"

#include <QTest>

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void defaults_of_records_made_with_required_fields_only() {
        const Topic topic{.name = "Go"};
        QCOMPARE(topic.description, QString());
        QCOMPARE(topic.color, QString("#1A73E8"));
        QVERIFY(!topic.category.has_value());
        QVERIFY(!topic.id.has_value());

        const RoadmapItem item{.topic_id = 4, .title = "Slices"};
        QCOMPARE(item.body, QString());
        QCOMPARE(item.item_order, 0);
        QCOMPARE(item.estimated_minutes, 30);
        QVERIFY(!item.is_done);
        QVERIFY(!item.id.has_value());

        // No field is given here, so this covers the whole default: reminders off, two a day
        // between 09:00 and 21:00, on all seven weekdays (127 sets bits 0 to 6), without date
        // limits.
        const ReminderSettings settings;
        QVERIFY(!settings.enabled);
        QCOMPARE(settings.start_time, QString("09:00"));
        QCOMPARE(settings.end_time, QString("21:00"));
        QCOMPARE(settings.count, 2);
        QCOMPARE(settings.days_of_week, 127);
        QVERIFY(!settings.start_date && !settings.end_date);

        const DailySchedule schedule{.topic_id = 4};
        QCOMPARE(schedule.minutes_per_day, 30);
        QCOMPARE(schedule.notify_time, QString("09:00"));

        const Progress progress{.item_id = 9};
        QVERIFY(progress.date_read.isEmpty());

        const ComprehensionTask task{.item_id = 9, .body = "Explain"};
        QCOMPARE(task.task_type, QString("comprehension"));

        const User user{.id = "u", .email = "a@b.c"};
        QCOMPARE(user.name, QString());
        QVERIFY(!user.last_sync_at && !user.last_sync_device);
    }

    void weekday_mask_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QList<int>>("weekdays");
        // Bit 0 is Monday and bit 6 Sunday: 21 = 1 + 4 + 16 sets bits 0, 2 and 4.
        QTest::newRow("Mon Wed Fri") << 21 << QList<int>{0, 2, 4};
        QTest::newRow("every day") << 127 << QList<int>{0, 1, 2, 3, 4, 5, 6};
        QTest::newRow("Sunday only") << 64 << QList<int>{6};
        QTest::newRow("none") << 0 << QList<int>{};
    }

    void weekday_mask() {
        QFETCH(int, mask);
        QFETCH(QList<int>, weekdays);
        QList<int> included;
        // Runs one step past both ends, so days -1 and 7 must be answered with false even when the
        // mask is 127.
        for (int day = -1; day <= 7; ++day)
            if (includes_weekday(mask, day))
                included << day;
        QCOMPARE(included, weekdays);
    }

    // Needs RoadmapItem to be known to Qt's metatype system and comparable with ==.
    void records_travel_as_variants() {
        const RoadmapItem item{.topic_id = 1, .title = "T", .id = 5};
        const QVariant variant = QVariant::fromValue(item);
        QCOMPARE(variant.value<RoadmapItem>(), item);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
