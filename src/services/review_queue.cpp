/*
 * Picks the due items a day still has room for under the daily cap, and counts how many fall due
 * on each coming day. Both functions work only on the items passed in and keep nothing between
 * calls.
 */
#include "services/review_queue.h"

#include <algorithm>

namespace review_queue {

Queue build(std::span<const DueItem> items, int today, int daily_cap, int reviewed_today) {
    std::vector<DueItem> due;
    for (const DueItem& item : items)
        if (item.due_day <= today)
            due.push_back(item);
    const auto earlier = [](const DueItem& a, const DueItem& b) {
        return a.due_day != b.due_day ? a.due_day < b.due_day : a.item_id < b.item_id;
    };
    // Neither a negative count nor an overdrawn cap gets through: cap 50 with 60 reviewed leaves
    // room 0, and all due items wait.
    const size_t room = size_t(std::max(daily_cap - std::max(reviewed_today, 0), 0));
    const size_t taken = std::min(room, due.size());
    // Only the part shown needs an order; the rest merely waits.
    std::partial_sort(due.begin(), due.begin() + std::ptrdiff_t(taken), due.end(), earlier);

    Queue queue;
    queue.item_ids.reserve(taken);
    for (size_t i = 0; i < taken; ++i)
        queue.item_ids.push_back(due[i].item_id);
    queue.waiting = int(due.size() - taken);
    return queue;
}

std::vector<int> forecast(std::span<const DueItem> items, int today, int days) {
    std::vector<int> counts(size_t(std::max(days, 0)), 0);
    for (const DueItem& item : items) {
        // Overdue items and today's give less than 1 and are not counted; tomorrow's give 1 and go
        // to index 0.
        const int ahead = item.due_day - today;
        if (ahead >= 1 && ahead <= days)
            ++counts[size_t(ahead - 1)];
    }
    return counts;
}

} // namespace review_queue
