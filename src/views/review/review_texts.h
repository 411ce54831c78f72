#pragma once

#include "services/review_scheduler.h"

#include <QDate>
#include <QString>

#include <span>

// The review texts more than one view shows, in the active language.
namespace review_texts {

// "Again", "Hard", "Good", "Easy".
QString grade_name(review_scheduler::Grade grade);
// "6d": an interval in whole days.
QString interval(int days);
// "Good · 6d": a grade and the interval it would give.
QString grade_with_interval(review_scheduler::Grade grade, int days);
// "Due for review (3)".
QString due_entry(int count);
// "Reviews in the next 7 days: Thu 2 · Sat 5" for the counts of the days after `today`, the
// first count being tomorrow's; days with none are left out, and no day due gives an empty text.
QString forecast(std::span<const int> counts, const QDate& today);

} // namespace review_texts
