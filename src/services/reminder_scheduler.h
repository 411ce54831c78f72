#pragma once

#include "errors.h"
#include "models/records.h"
#include "services/review_queue.h"
#include "services/scheduler.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>
#include <utility>

// Turns the account's reminder settings into jobs on the scheduler, and the job that reminds
// about the next unread item.
namespace reminder_scheduler {

inline constexpr char JOB_PREFIX[] = "reminder_";
// Shows at the end of the quiet hours what they held back.
inline constexpr char QUIET_END_JOB[] = "reminder_quiet_end";
// Slots missed (asleep, not running) within this span still remind, once.
inline constexpr qint64 CATCH_UP_MSECS = 12 * 60 * 60 * 1000;

class ReminderError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};

// Daily window: count slots from `start`, evenly spaced, the end never getting one; a single
// slot sits in the middle. Empty for a count below 1 or an end not after the start.
QList<QTime> compute_slot_times(const QTime& start, const QTime& end, int count);
// The same over a whole period of local date-times, with the slots' full precision.
QList<QDateTime> compute_period_slot_datetimes(const QDate& start_date, const QTime& start_time,
                                               const QDate& end_date, const QTime& end_time,
                                               int count);
// "≈ every 1h 43m" for span / count, in the current language; empty where there are no slots.
QString interval_label(const QTime& start, const QTime& end, int count);
QString period_interval_label(const QDate& start_date, const QTime& start_time,
                              const QDate& end_date, const QTime& end_time, int count);
// A step rounded to the nearest minute, halves up: "2d 12h", "1h 43m", "0m" (units in the
// current language).
QString format_step(qint64 step_usecs);

// "HH:MM" (also "9:5"); throws ReminderError for anything but two whole numbers and a colon.
QTime parse_time(const QString& text);
// "mon,wed,fri" for mask 21; bits above Sunday are ignored.
QString weekday_text(int days_of_week);

// Replaces every reminder job by those for `settings`. Slots after `missed_since` and within
// CATCH_UP_MSECS of now that already passed remind once; without it only later slots count.
// Throws ReminderError for a stored time or date it cannot read.
void schedule_reminders(const ReminderSettings& settings,
                        scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                        const std::optional<QDateTime>& missed_since = std::nullopt);
// Adds (or, without quiet hours, removes) the job that ends the quiet hours.
void schedule_quiet_hours_end(scheduler::Scheduler& scheduler);
// Shows what the quiet hours held back, coalesced into one notification.
void end_quiet_hours(scheduler::Scheduler& scheduler);
// Removes every job whose id begins with "reminder_".
void unschedule_reminders(scheduler::Scheduler& scheduler = scheduler::get_scheduler());
// Schedules the stored settings, catching up on the slots missed since the last one this device
// handled; does nothing when the user has none. Backend errors propagate.
void start_reminder_schedule(scheduler::Scheduler& scheduler = scheduler::get_scheduler());

// The first unread item in the global order (item_order, then id, across topics) with its
// topic; nothing when all are read or the topic is not found.
std::optional<std::pair<RoadmapItem, Topic>> next_undone_item();
// Today's reviews among `items` (the done ones in review), oldest due first: no more than
// `daily_cap`, less the reviews a session gave today. What the window shows and the reminder
// counts.
review_queue::Queue reviews_due_today(const QList<RoadmapItem>& items, const QDate& today,
                                      int daily_cap);
// The job run at each reminder slot: nothing in a pause, held in quiet hours. It reminds about
// the next unread item, and, while reviews are due, about them in one notification.
void fire_reminder(scheduler::Scheduler& scheduler);

} // namespace reminder_scheduler
