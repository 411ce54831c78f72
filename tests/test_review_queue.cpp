/*
 * Checks how the review queue picks the day's items and counts the days ahead, using plain integer
 * day numbers instead of dates or a clock. Fixed rows pin down the order, the cap and the waiting
 * count, and random sets are then compared with a simple sort-and-cut model. Each case passes its
 * own items to the queue functions, so the cases share no state and can run in any order.
 */
#include "services/review_queue.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using review_queue::DueItem;
using Ids = std::vector<std::int64_t>;
using Items = std::vector<DueItem>;

Q_DECLARE_METATYPE(Items)

class TestReviewQueue : public QObject {
    Q_OBJECT

private slots:
    // QTest runs build() once for each row here. The values after << must follow the column order
    // and types.
    void build_data() {
        QTest::addColumn<Items>("items");
        QTest::addColumn<int>("cap");
        QTest::addColumn<int>("reviewed_today");
        QTest::addColumn<Ids>("expected");
        QTest::addColumn<int>("waiting");

        // Today is day 100 in every row.
        const Items mixed = {{5, 100}, {3, 90}, {9, 101}, {1, 100}, {7, 40}, {2, 250}, {4, 90}};
        QTest::newRow("nothing in review") << Items{} << 50 << 0 << Ids{} << 0;
        QTest::newRow("nothing due yet") << Items{{1, 101}, {2, 300}} << 50 << 0 << Ids{} << 0;
        QTest::newRow("oldest due first, then lowest id")
            << mixed << 50 << 0 << Ids{7, 3, 4, 1, 5} << 0;
        QTest::newRow("cap keeps the oldest") << mixed << 3 << 0 << Ids{7, 3, 4} << 2;
        // Two reviews leave 3 - 2 = 1 place, which goes to item 7 (day 40); the other four due
        // items wait.
        QTest::newRow("reviews done today use up the cap") << mixed << 3 << 2 << Ids{7} << 4;
        // 3 - 5 is below zero and counts as no room, so all five due items wait.
        QTest::newRow("cap already reached") << mixed << 3 << 5 << Ids{} << 5;
        QTest::newRow("cap of zero") << mixed << 0 << 0 << Ids{} << 5;
        QTest::newRow("negative cap") << mixed << -4 << 0 << Ids{} << 5;
        QTest::newRow("cap equal to the due count") << mixed << 5 << 0 << Ids{7, 3, 4, 1, 5} << 0;
    }

    void build() {
        QFETCH(Items, items);
        QFETCH(int, cap);
        QFETCH(int, reviewed_today);
        QFETCH(Ids, expected);
        QFETCH(int, waiting);
        const review_queue::Queue queue = review_queue::build(items, 100, cap, reviewed_today);
        QCOMPARE(queue.item_ids, expected);
        QCOMPARE(queue.waiting, waiting);
    }

    // What waits today comes before what falls due tomorrow.
    void items_over_the_cap_come_first_the_next_day() {
        Items items = {{1, 10}, {2, 10}, {3, 10}, {4, 11}};
        const review_queue::Queue today = review_queue::build(items, 10, 2);
        QCOMPARE(today.item_ids, (Ids{1, 2}));
        QCOMPARE(today.waiting, 1);
        // Reviewed items move on; item 3 waited.
        items = {{1, 14}, {2, 13}, {3, 10}, {4, 11}};
        // On day 11 only items 3 (day 10) and 4 (day 11) are due, and they just fill the cap of 2.
        QCOMPARE(review_queue::build(items, 11, 2).item_ids, (Ids{3, 4}));
    }

    // Large shuffled sets, with many items sharing a due day, agree with a full sort.
    void agrees_with_a_full_sort() {
        // The fixed seed gives the same sets on each run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (int round = 0; round < 20; ++round) {
            Items items(size_t(random.bounded(3000)));
            for (size_t i = 0; i < items.size(); ++i)
                items[i] = {std::int64_t(random.bounded(1000000)), random.bounded(60)};
            // Stays within 0 to 199, so the cast to size_t below can't wrap.
            const int cap = random.bounded(200);
            const int today = 30;

            Items due;
            std::copy_if(items.begin(), items.end(), std::back_inserter(due),
                         [&](const DueItem& item) { return item.due_day <= today; });
            // Ids may repeat, but entries that tie on both day and id are identical, so their
            // order can't change the result.
            std::sort(due.begin(), due.end(), [](const DueItem& a, const DueItem& b) {
                return std::pair(a.due_day, a.item_id) < std::pair(b.due_day, b.item_id);
            });
            Ids expected;
            for (size_t i = 0; i < std::min(due.size(), size_t(cap)); ++i)
                expected.push_back(due[i].item_id);

            const review_queue::Queue queue = review_queue::build(items, today, cap);
            QCOMPARE(queue.item_ids, expected);
            QCOMPARE(queue.waiting, int(due.size() - expected.size()));
        }
    }

    void forecast_counts_the_coming_days() {
        // Today is day 50: overdue and today's items are not ahead; day 58 is past the week.
        const Items items = {{1, 49}, {2, 50}, {3, 51}, {4, 51}, {5, 53}, {6, 57}, {7, 58}};
        // Index 0 is tomorrow: items 3 and 4 (day 51) give the 2, item 5 (day 53) lands at index 2
        // and item 6 (day 57) at index 6.
        QCOMPARE(review_queue::forecast(items, 50, 7), (std::vector<int>{2, 0, 1, 0, 0, 0, 1}));
        QCOMPARE(review_queue::forecast(items, 50, 0), std::vector<int>{});
        QCOMPARE(review_queue::forecast({}, 50, 3), (std::vector<int>{0, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestReviewQueue)
#include "test_review_queue.moc"
