/*
 * Plans and writes the order changes that move one item a place up or down. plan_move builds the
 * wished list, tries a plain swap of two values, works out a renumbering from either end and
 * returns the shortest plan that fits, without writing anything. apply then sends such a plan to
 * the repository change by change.
 */
#include "db/item_ordering.h"

#include "db/repository.h"

#include <QMap>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace item_ordering {

namespace {

using Key = std::pair<int, qint64>;

Key key_of(const RoadmapItem& item, int order) {
    return {order, item.id.value_or(0)};
}

// Whether the items of `target`, given these orders, sort into exactly the order of `target`.
bool sorts_as(const QList<RoadmapItem>& target, const QMap<qint64, int>& orders) {
    // Comparing neighbours is enough because the pair order is transitive. Equal keys fail.
    for (qsizetype i = 1; i < target.size(); ++i) {
        const auto order_of = [&](const RoadmapItem& item) {
            return orders.value(*item.id, item.item_order);
        };
        if (!(key_of(target[i - 1], order_of(target[i - 1])) <
              key_of(target[i], order_of(target[i]))))
            return false;
    }
    return true;
}

QList<OrderChange> swap_values(const RoadmapItem& moved, const RoadmapItem& neighbour) {
    return {{*moved.id, moved.item_order, neighbour.item_order},
            {*neighbour.id, neighbour.item_order, moved.item_order}};
}

// Distinct, rising values in the target order: each item keeps its value when it is above the
// previous item's, else takes one more than that.
QList<OrderChange> renumber_upwards(const QList<RoadmapItem>& target) {
    // Target orders 2, 1, 5 become 2, 3, 5: one change.
    QList<OrderChange> changes;
    std::optional<int> previous;
    for (const RoadmapItem& item : target) {
        const int order = previous ? std::max(item.item_order, *previous + 1) : item.item_order;
        if (order != item.item_order)
            changes.append({*item.id, item.item_order, order});
        previous = order;
    }
    return changes;
}

// The same from the end of the list, lowering values instead; absent when that would take a
// value below zero.
std::optional<QList<OrderChange>> renumber_downwards(const QList<RoadmapItem>& target) {
    QList<OrderChange> changes;
    std::optional<int> next;
    for (auto it = target.crbegin(); it != target.crend(); ++it) {
        const int order = next ? std::min(it->item_order, *next - 1) : it->item_order;
        if (order < 0)
            return std::nullopt;
        // Prepending keeps the changes in list order although the walk runs backwards.
        if (order != it->item_order)
            changes.prepend({*it->id, it->item_order, order});
        next = order;
    }
    return changes;
}

} // namespace

int next_order(const QList<RoadmapItem>& items) {
    if (items.isEmpty())
        return 1;
    // The list need not be sorted here: orders 7, 3 give 8.
    const auto highest = std::max_element(
        items.begin(), items.end(),
        [](const RoadmapItem& a, const RoadmapItem& b) { return a.item_order < b.item_order; });
    return highest->item_order + 1;
}

QList<OrderChange> plan_move(const QList<RoadmapItem>& items, int position, int direction) {
    const int other = position + direction;
    if (position < 0 || position >= items.size() || other < 0 || other >= items.size() ||
        other == position)
        return {};
    // The helpers dereference each id and the map is keyed by it, so one unsaved item rules out a
    // plan.
    if (std::any_of(items.begin(), items.end(), [](const RoadmapItem& i) { return !i.id; }))
        return {};
    QList<RoadmapItem> target = items;
    target.swapItemsAt(position, other);

    const QList<OrderChange> swapped = swap_values(items[position], items[other]);
    QMap<qint64, int> swapped_orders;
    for (const OrderChange& change : swapped)
        swapped_orders.insert(change.item_id, change.new_order);
    // With (order, id) of (1,5), (2,2), (2,3), moving the first down by a swap gives (1,2), (2,5),
    // (2,3): item 5 would sort behind item 3, so the swap is rejected.
    const bool swap_works =
        items[position].item_order != items[other].item_order && sorts_as(target, swapped_orders);

    const QList<OrderChange> upwards = renumber_upwards(target);
    const std::optional<QList<OrderChange>> downwards = renumber_downwards(target);
    const QList<OrderChange>& renumbered =
        downwards && downwards->size() < upwards.size() ? *downwards : upwards;
    // The swap costs two writes and wins ties. For orders 1, 2, 5 with the first moved down,
    // raising it to 3 is a single write and is preferred.
    if (swap_works && swapped.size() <= renumbered.size())
        return swapped;
    return renumbered;
}

void apply(const QList<OrderChange>& changes) {
    // Declared outside the try block so that the handler knows how many changes went through; the
    // one at this index failed and is not undone.
    qsizetype written = 0;
    try {
        for (; written < changes.size(); ++written)
            repository::update_item_order(changes[written].item_id, changes[written].new_order);
    } catch (const std::exception&) {
        for (qsizetype i = written - 1; i >= 0; --i) {
            try {
                repository::update_item_order(changes[i].item_id, changes[i].old_order);
            } catch (const std::exception&) {
                // The backend refuses this one too; the rest still get their value back.
            }
        }
        // Rethrows the first failure, since those of the restoring writes were already handled
        // inside the loop.
        throw;
    }
}

} // namespace item_ordering
