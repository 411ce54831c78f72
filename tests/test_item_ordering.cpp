/*
 * Checks how item_ordering numbers a new item and plans the writes that move an item one place up
 * or down. stored() turns a row of order numbers into lettered items, plan_move() makes the plan,
 * and after() applies it and returns the letters in their resulting order. Fixed rows pin the
 * outcome and the number of writes, and a seeded random run checks the outcome over many small
 * lists with ties.
 */
#include "db/item_ordering.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using item_ordering::OrderChange;

namespace {

// Items with ids 1, 2, … and these orders, in the stored order (item_order, then id).
QList<RoadmapItem> stored(const QList<int>& orders) {
    // The letter is tied to the id, not to the place: {2, 1, 1} gives A the order 2 and comes back
    // as B, C, A. Positions in the tests count in this sorted list.
    QList<RoadmapItem> items;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        RoadmapItem item;
        item.id = i + 1;
        item.title = QString(QChar(char16_t(u'A' + i)));
        item.item_order = orders[i];
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
        return std::pair(a.item_order, *a.id) < std::pair(b.item_order, *b.id);
    });
    return items;
}

// The titles in the order the backend shows them once the changes are written.
QString after(QList<RoadmapItem> items, const QList<OrderChange>& changes) {
    for (const OrderChange& change : changes)
        for (RoadmapItem& item : items)
            if (*item.id == change.item_id) {
                // Changes are applied one after another, so an old order has to match the value at
                // that moment. The text returned on a mismatch cannot equal a string of item
                // letters, so the caller's comparison fails.
                if (item.item_order != change.old_order)
                    return "stale old order";
                item.item_order = change.new_order;
            }
    std::sort(items.begin(), items.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
        return std::pair(a.item_order, *a.id) < std::pair(b.item_order, *b.id);
    });
    QString titles;
    for (const RoadmapItem& item : items)
        titles += item.title;
    return titles;
}

QString swapped(QString titles, int position, int other) {
    std::swap(titles[position], titles[other]);
    return titles;
}

} // namespace

class TestItemOrdering : public QObject {
    Q_OBJECT

private slots:
    void next_order_data() {
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<int>("next");
        // The result is one above the highest order, so the gap at 2 and 3 is not filled. An empty
        // list starts at 1.
        QTest::newRow("gap") << QList<int>{0, 1, 4} << 5;
        QTest::newRow("empty") << QList<int>{} << 1;
        QTest::newRow("single zero") << QList<int>{0} << 1;
        QTest::newRow("duplicates") << QList<int>{3, 3} << 4;
    }

    void next_order() {
        QFETCH(QList<int>, orders);
        QFETCH(int, next);
        QCOMPARE(item_ordering::next_order(stored(orders)), next);
    }

    // In the row {2, 1, 1} the list starts as B, C, A. Moving C to 3 gives B 1, A 2, C 3 with one
    // write, while exchanging the values of A and C would put A at 1, ahead of B by its lower id.
    void plan_data() {
        QTest::addColumn<QList<int>>("orders");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("writes");
        // One new value is enough: the item moved down goes just above the one it passes.
        QTest::newRow("distinct, up") << QList<int>{0, 1, 2} << 2 << -1 << "ACB" << 1;
        QTest::newRow("distinct, down") << QList<int>{10, 20, 30} << 0 << 1 << "BAC" << 1;
        // B at 3 would meet D and C at 0 would meet A, so neither can move alone and 1 and 2 are
        // exchanged.
        QTest::newRow("distinct, swapped") << QList<int>{0, 1, 2, 3} << 1 << 1 << "ACBD" << 2;
        // A at 7 would meet C, but B can go below A, for example to 4, which is still one write.
        QTest::newRow("down from the end") << QList<int>{5, 6, 7} << 0 << 1 << "BAC" << 1;
        QTest::newRow("tie after the pair") << QList<int>{0, 1, 1} << 0 << 1 << "BAC" << 2;
        // Exchanging equal values moves nothing. Numbering A, B, D, C as 0, 1, 2, 3 changes three
        // of them.
        QTest::newRow("equal values, last up") << QList<int>{0, 0, 0, 0} << 3 << -1 << "ABDC" << 3;
        QTest::newRow("equal values, first down") << QList<int>{5, 5, 5} << 0 << 1 << "BAC" << 2;
        // Shared values are renumbered once; values stay at zero or above.
        QTest::newRow("run of zeros, first down")
            << QList<int>{0, 0, 0, 0, 0} << 0 << 1 << "BACDE" << 4;
        // A swap of the values would also pass the item sharing the lower value.
        QTest::newRow("tie beyond the pair") << QList<int>{2, 1, 1} << 2 << -1 << "BAC" << 1;
        QTest::newRow("first up") << QList<int>{0, 1} << 0 << -1 << "AB" << 0;
        QTest::newRow("last down") << QList<int>{0, 1} << 1 << 1 << "AB" << 0;
    }

    void plan() {
        QFETCH(QList<int>, orders);
        QFETCH(int, position);
        QFETCH(int, direction);
        QFETCH(QString, shown);
        QFETCH(int, writes);
        const QList<RoadmapItem> items = stored(orders);
        const QList<OrderChange> changes = item_ordering::plan_move(items, position, direction);
        QCOMPARE(after(items, changes), shown);
        QCOMPARE(changes.size(), writes);
    }

    // Whatever the orders, a move swaps exactly the two neighbours and nothing else.
    void every_move_swaps_the_neighbours() {
        // The fixed seed repeats the same cases on each run. Upper bounds are exclusive, giving 2
        // to 8 items with orders 0 to 3, so five or more items must contain a tie.
        QRandomGenerator random(15);
        for (int round = 0; round < 2000; ++round) {
            QList<int> orders;
            const int count = random.bounded(2, 9);
            for (int i = 0; i < count; ++i)
                orders.append(random.bounded(0, 4));
            const QList<RoadmapItem> items = stored(orders);
            QString titles;
            for (const RoadmapItem& item : items)
                titles += item.title;
            const int position = random.bounded(0, count);
            const int direction = random.bounded(2) ? 1 : -1;
            const int other = position + direction;
            const auto changes = item_ordering::plan_move(items, position, direction);
            const QString expected =
                other < 0 || other >= count ? titles : swapped(titles, position, other);
            QVERIFY2(after(items, changes) == expected,
                     qPrintable(QString("orders %1, position %2, direction %3")
                                    .arg(QString::number(orders.size()))
                                    .arg(position)
                                    .arg(direction)));
            QVERIFY(changes.size() <= count);
            // Either the two values swapped, or every value distinct from then on.
            const bool swap = changes.size() == 2 && changes[0].new_order == changes[1].old_order &&
                              changes[1].new_order == changes[0].old_order;
            // An exchange keeps the same set of values, so ties elsewhere may remain, as with {0,
            // 1, 1}. Other plans must leave the whole list without ties.
            if (!changes.isEmpty() && !swap) {
                QList<int> orders_after;
                for (const RoadmapItem& item : items) {
                    int order = item.item_order;
                    for (const OrderChange& change : changes)
                        if (change.item_id == *item.id)
                            order = change.new_order;
                    QVERIFY(order >= 0);
                    orders_after.append(order);
                }
                std::sort(orders_after.begin(), orders_after.end());
                QVERIFY(std::adjacent_find(orders_after.begin(), orders_after.end()) ==
                        orders_after.end());
            }
        }
    }
};

QTEST_MAIN(TestItemOrdering)
#include "test_item_ordering.moc"
