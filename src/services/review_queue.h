#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Which items in review come up today: those due, oldest due first, no more per day than the
// daily cap. Pure functions over days counted from any fixed origin.
namespace review_queue {

inline constexpr int DEFAULT_DAILY_CAP = 50;

struct DueItem {
    std::int64_t item_id = 0;
    int due_day = 0;
};

struct Queue {
    // Today's reviews in the order they are shown: earliest due day first, then lowest id.
    std::vector<std::int64_t> item_ids;
    // Due items beyond the cap; they wait for the next day.
    int waiting = 0;
};

// `reviewed_today` reviews already count against the cap; a cap below 0 counts as 0.
Queue build(std::span<const DueItem> items, int today, int daily_cap, int reviewed_today = 0);

// How many items fall due on each of the `days` days after today (today itself left out).
std::vector<int> forecast(std::span<const DueItem> items, int today, int days);

} // namespace review_queue
