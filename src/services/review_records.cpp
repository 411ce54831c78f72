/*
 * Translates between stored review records, which hold dates as ISO text, and the whole day
 * numbers the scheduler and the queue work with. A grade takes the stored review through state_of,
 * lets review_scheduler::apply work out the next state, and returns a log entry and a new stored
 * state that share one timestamp.
 */
#include "services/review_records.h"

#include "db/repository.h"

#include <algorithm>

namespace review_records {

namespace {

std::optional<int> next_day_of(const ItemReview& review) {
    const QDate next = QDate::fromString(review.next_review_date, Qt::ISODate);
    if (!next.isValid())
        return std::nullopt;
    return day_of(next);
}

} // namespace

std::optional<review_scheduler::ItemState> state_of(const ItemReview& review) {
    const std::optional<int> next = next_day_of(review);
    if (!next)
        return std::nullopt;
    return review_scheduler::ItemState{{review.stability, review.difficulty},
                                       review.review_count,
                                       review.lapse_count,
                                       *next - review.interval_days,
                                       review.interval_days};
}

GradedReview grade(qint64 item_id, const std::optional<ItemReview>& before,
                   review_scheduler::Grade grade, const QDateTime& at,
                   const review_scheduler::Schedule& schedule, const QString& client_key) {
    // A stored review whose next date does not read counts as none, so the grade starts the item
    // again at review count 1.
    const std::optional<review_scheduler::ItemState> prior =
        before ? state_of(*before) : std::nullopt;
    const int day = day_of(at.date());
    const review_scheduler::ItemState after = review_scheduler::apply(prior, day, grade, schedule);
    // Clamped as in apply, so the log holds the elapsed days the new state was worked out from.
    const int elapsed = prior ? std::max(day - prior->last_review_day, 0) : 0;
    const QString when = repository::timestamp_text(at.toMSecsSinceEpoch() * 1000);

    GradedReview graded;
    graded.entry = {item_id,
                    client_key,
                    int(grade),
                    elapsed,
                    after.interval_days,
                    after.memory.stability,
                    after.memory.difficulty,
                    when};
    // state_of relies on the date and the interval matching: day 100 with interval 7 is stored as
    // day 107, and 107 - 7 gives back 100.
    graded.state = {after.memory.stability,
                    after.memory.difficulty,
                    after.review_count,
                    after.lapse_count,
                    when,
                    after.interval_days,
                    QDate::fromJulianDay(after.due_day()).toString(Qt::ISODate)};
    return graded;
}

std::vector<review_queue::DueItem> due_items(const QList<RoadmapItem>& items) {
    std::vector<review_queue::DueItem> due;
    due.reserve(size_t(items.size()));
    for (const RoadmapItem& item : items) {
        if (!item.id || !item.review)
            continue;
        // An item whose next date does not read is left out, and so is also absent from a queue
        // built from the result.
        if (const std::optional<int> next = next_day_of(*item.review))
            due.push_back({*item.id, *next});
    }
    return due;
}

} // namespace review_records
