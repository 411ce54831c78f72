#pragma once

#include "models/records.h"
#include "services/review_queue.h"
#include "services/review_scheduler.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

// Between the scheduler's day numbers and the stored review records. A day is a local calendar
// date, numbered as its Julian day.
namespace review_records {

inline int day_of(const QDate& date) {
    return int(date.toJulianDay());
}

// The scheduler's state of a stored review (the last review day is the next date less the
// interval); absent when the next date does not read.
std::optional<review_scheduler::ItemState> state_of(const ItemReview& review);

struct GradedReview {
    ReviewLogEntry entry;
    ItemReview state;
};

// What to store for a grade given at local time `at`. `before` is the item's stored review,
// absent for the first one (marking the item done grades it Good); `client_key` names the
// review so that sending it again stores it once.
GradedReview grade(qint64 item_id, const std::optional<ItemReview>& before,
                   review_scheduler::Grade grade, const QDateTime& at,
                   const review_scheduler::Schedule& schedule, const QString& client_key);

// The due days of the items in review, for the queue; others are left out.
std::vector<review_queue::DueItem> due_items(const QList<RoadmapItem>& items);

} // namespace review_records
