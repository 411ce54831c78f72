#pragma once

#include "models/records.h"

#include <QList>

// Moving a roadmap item by one place within its topic, and the proposed order of a new item.
// Items are shown in the stored order (item_order, then id), and several may share a value.
namespace item_ordering {

struct OrderChange {
    qint64 item_id = 0;
    int old_order = 0;
    int new_order = 0;

    bool operator==(const OrderChange&) const = default;
};

// One more than the highest item_order, 1 for a topic without items.
int next_order(const QList<RoadmapItem>& items);

// The item_order changes that swap the item at `position` of `items` (in the stored order) with
// its neighbour in `direction` (-1 up, +1 down) and keep every other item in its place: the
// two values swapped when that is enough, else the topic renumbered to distinct rising values,
// upwards from the top or downwards from the end, whichever changes fewer items (needed when
// values are shared: the swap would change nothing, or pass a third item). Empty when the
// neighbour would lie outside the list.
QList<OrderChange> plan_move(const QList<RoadmapItem>& items, int position, int direction);

// Writes the changes in turn. When one fails, the ones already written get their old value
// back (as far as the backend lets them) and the failure is raised again.
void apply(const QList<OrderChange>& changes);

} // namespace item_ordering
