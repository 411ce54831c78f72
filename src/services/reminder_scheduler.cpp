/*
 * Turns the reminder settings into scheduler jobs and decides, when one runs, whether its reminder
 * is shown, held or dropped. schedule_reminders() computes the slots, as one-shot moments between
 * two dates or as times on chosen weekdays, and gives them all the same job, fire_reminder(). That
 * drops the slot in a pause, sets slot_held in quiet hours, and otherwise starts notification
 * chains for due reviews and for the next undone item. end_quiet_hours(), run by a daily job of
 * its own, releases what was held. reminder_control::load_preferences() has to run before
 * start_reminder_schedule(), or the slots handled by an earlier run are not known.
 */
#include "services/reminder_scheduler.h"

#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_control.h"
#include "services/review_records.h"
#include "services/review_settings.h"
#include "strings.h"

#include <QLoggingCategory>
#include <QStringList>

#include <atomic>

Q_LOGGING_CATEGORY(lcReminders, "quillmark.reminders")

namespace reminder_scheduler {

namespace {

// Two times of day become moments on one fixed day, so they can be subtracted and divided.
const QDate ANCHOR_DATE(2000, 1, 1);
// The index is the day number weekday_text() passes to includes_weekday(), with Monday as 0, so
// the order matters.
const QStringList WEEKDAY_NAMES = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr qint64 USECS_PER_MINUTE = 60'000'000;

// A slot that fell in quiet hours, shown when they end.
std::atomic<bool> slot_held{false};

// Slot offsets from the start in microseconds, for a span in milliseconds.
QList<qint64> slot_offsets(qint64 span_msecs, int count) {
    if (count <= 0 || span_msecs <= 0)
        return {};
    const qint64 span_usecs = span_msecs * 1000;
    // A single slot goes to the middle of the span: 09:00 to 21:00 gives 15:00.
    if (count == 1)
        return {span_usecs / 2};
    QList<qint64> offsets;
    // Slots begin at the start and the end is not one of them: 09:00 to 21:00 with a count of 4
    // has a step of 3 hours and gives 09:00, 12:00, 15:00 and 18:00.
    const qint64 step = span_usecs / count;
    for (int i = 0; i < count; ++i)
        offsets.append(i * step);
    return offsets;
}

QString label_for(qint64 span_msecs, int count) {
    if (count <= 0 || span_msecs <= 0)
        return {};
    return locale_service::tr(strings::REMINDERS_INTERVAL_EVERY,
                              {{QStringLiteral("step"), format_step(span_msecs * 1000 / count)}});
}

// A local date and time as milliseconds on a UTC scale: wall-clock arithmetic that daylight
// saving does not bend.
qint64 wall_msecs(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
}

// Negative when the end comes before the start, which slot_offsets() turns into no slots: 22:00 to
// 06:00 is minus 16 hours, not 8 hours across midnight.
qint64 daily_span(const QTime& start, const QTime& end) {
    return QDateTime(ANCHOR_DATE, start, Qt::UTC).msecsTo(QDateTime(ANCHOR_DATE, end, Qt::UTC));
}

QDate parse_date(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        throw ReminderError(QStringLiteral("not a date: %1").arg(text));
    return date;
}

// The reviews due now, read from the backend.
int reviews_due_now(const Clock& clock) {
    // The day and the daily cap are read on each call, so a chain that asks again later follows a
    // new date or a changed cap.
    return int(reviews_due_today(repository::get_review_items(), clock.now().date(),
                                 review_settings::load().daily_cap)
                   .item_ids.size());
}

void remind_of_reviews(quint64 mark, scheduler::Scheduler& scheduler) {
    int due = 0;
    // A failed read ends only the review part; fire_reminder() still goes on to the next undone
    // item.
    try {
        due = reviews_due_now(scheduler.clock());
    } catch (const QuillmarkError& error) {
        qCWarning(lcReminders, "review reminder skipped: %s", error.what());
        return;
    }
    if (due == 0)
        return;
    const Clock& clock = scheduler.clock();
    // The text keeps the count read above, while the condition reads the backend again when it is
    // called and is false once no review is due.
    notification::fire_chain_since(
        mark,
        {notification::REVIEW_CHAIN_ID, 0, locale_service::tr(strings::APP_NAME),
         locale_service::tr(strings::NOTIF_REVIEW_DUE,
                            {{QStringLiteral("count"), QString::number(due)}}),
         notification::DEFAULT_REPEAT_MINUTES},
        [&clock] { return reviews_due_now(clock) > 0; }, scheduler);
}

} // namespace

QList<QTime> compute_slot_times(const QTime& start, const QTime& end, int count) {
    QList<QTime> moments;
    // The cast fits: both times lie on one day, so an offset stays below 86,400,000 ms.
    for (const qint64 offset : slot_offsets(daily_span(start, end), count))
        moments.append(start.addMSecs(int(offset / 1000)));
    return moments;
}

QList<QDateTime> compute_period_slot_datetimes(const QDate& start_date, const QTime& start_time,
                                               const QDate& end_date, const QTime& end_time,
                                               int count) {
    // Spaced in wall-clock time, so a slot keeps its time of day across a daylight-saving
    // change; a time the clocks skip is taken when they jump, a repeated one at its first
    // occurrence.
    const qint64 start = wall_msecs(start_date, start_time);
    QList<QDateTime> moments;
    // From the 1st at 09:00 to the 3rd at 09:00 with a count of 4 the step is 12 hours: 09:00 and
    // 21:00 on the 1st and on the 2nd. These values are wall-clock readings on a UTC scale and
    // become real moments only through resolve_local().
    for (const qint64 offset : slot_offsets(wall_msecs(end_date, end_time) - start, count)) {
        const QDateTime wall = QDateTime::fromMSecsSinceEpoch(start + offset / 1000, Qt::UTC);
        moments.append(QDateTime::fromMSecsSinceEpoch(
            scheduler::resolve_local(wall.date(), wall.time()), Qt::LocalTime));
    }
    return moments;
}

QString interval_label(const QTime& start, const QTime& end, int count) {
    return label_for(daily_span(start, end), count);
}

QString period_interval_label(const QDate& start_date, const QTime& start_time,
                              const QDate& end_date, const QTime& end_time, int count) {
    return label_for(wall_msecs(end_date, end_time) - wall_msecs(start_date, start_time), count);
}

QString format_step(qint64 step_usecs) {
    // Rounded to the nearest minute: 12 hours in 7 steps is about 102.86 minutes, taken as 103 and
    // shown as 1 hour and 43 minutes.
    const qint64 total_minutes = (step_usecs + USECS_PER_MINUTE / 2) / USECS_PER_MINUTE;
    const qint64 days = total_minutes / 1440;
    const qint64 hours = total_minutes % 1440 / 60;
    const qint64 minutes = total_minutes % 60;
    const auto part = [](const char* key, qint64 value) {
        return locale_service::tr(key, {{QStringLiteral("count"), QString::number(value)}});
    };
    QStringList parts;
    if (days)
        parts << part(strings::REMINDERS_STEP_DAYS, days);
    if (hours)
        parts << part(strings::REMINDERS_STEP_HOURS, hours);
    // Zero parts are left out, except that a step under half a minute still shows as 0 minutes
    // instead of an empty text.
    if (minutes || parts.isEmpty())
        parts << part(strings::REMINDERS_STEP_MINUTES, minutes);
    return parts.join(QLatin1Char(' '));
}

QTime parse_time(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    bool hour_ok = false;
    bool minute_ok = false;
    // Exactly two parts are needed. With any other number both flags stay false, so "09:00:00" is
    // refused below; "24:00" has two parts but fails isValid().
    const int hour = parts.size() == 2 ? parts[0].toInt(&hour_ok) : 0;
    const int minute = parts.size() == 2 ? parts[1].toInt(&minute_ok) : 0;
    const QTime time(hour, minute);
    if (!hour_ok || !minute_ok || !time.isValid())
        throw ReminderError(QStringLiteral("not a time of day: %1").arg(text));
    return time;
}

// An empty text means no weekday is chosen, which schedule_reminders() takes as nothing to
// schedule.
QString weekday_text(int days_of_week) {
    QStringList names;
    for (int day = 0; day < 7; ++day)
        if (includes_weekday(days_of_week, day))
            names << WEEKDAY_NAMES[day];
    return names.join(QLatin1Char(','));
}

void schedule_reminders(const ReminderSettings& settings, scheduler::Scheduler& scheduler,
                        const std::optional<QDateTime>& missed_since) {
    // The old slots go first, also when reminders are switched off. Going from four slots to two
    // would otherwise leave the jobs with index 2 and 3 in place.
    unschedule_reminders(scheduler);
    if (!settings.enabled)
        return;
    schedule_quiet_hours_end(scheduler);
    // Without missed_since nothing before now is made up for. With it, the look back is cut to
    // CATCH_UP_MSECS, so a long time not running does not bring back every slot since.
    const QDateTime now = scheduler.clock().now();
    // Slots at or before this moment were handled already (or belong to an older setting).
    const QDateTime handled =
        missed_since ? std::max(*missed_since, now.addMSecs(-CATCH_UP_MSECS)) : now;
    // Text that does not parse throws ReminderError to the caller; the old slots are already
    // removed by then.
    const QTime start_time = parse_time(settings.start_time);
    const QTime end_time = parse_time(settings.end_time);
    // The job refers to the scheduler that keeps it, so the scheduler must stay in place for as
    // long as the job can run.
    const auto job = [&scheduler] { fire_reminder(scheduler); };
    const auto id = [](qsizetype index) {
        return QString::fromLatin1(JOB_PREFIX) + QString::number(index);
    };
    if (settings.start_date && settings.end_date) {
        // Period mode: one-shot moments over the whole span; weekdays do not apply.
        const QList<QDateTime> moments =
            compute_period_slot_datetimes(parse_date(*settings.start_date), start_time,
                                          parse_date(*settings.end_date), end_time, settings.count);
        // The id follows the position in the whole list, so a slot keeps its id however many
        // earlier ones are skipped as handled.
        for (qsizetype i = 0; i < moments.size(); ++i)
            if (moments[i] > handled)
                scheduler.add_job(job, scheduler::DateTrigger{moments[i], CATCH_UP_MSECS}, id(i),
                                  true);
        return;
    }
    const QString days = weekday_text(settings.days_of_week);
    if (days.isEmpty())
        return;
    scheduler::CronTrigger cron;
    cron.day_of_week = days;
    cron.catch_up_msecs = CATCH_UP_MSECS;
    // Left unset after a mere change of settings, so that the new slot times are not looked for in
    // the past.
    if (missed_since)
        cron.missed_since = handled;
    if (settings.start_date)
        cron.start_date = parse_date(*settings.start_date);
    // The last second of the day, so the slots of the end date itself still count.
    if (settings.end_date)
        cron.end = QDateTime(parse_date(*settings.end_date), QTime(23, 59, 59));
    const QList<QTime> moments = compute_slot_times(start_time, end_time, settings.count);
    // One trigger is reused and only its time changes. It takes hours and minutes alone: with 7
    // slots from 09:00 to 21:00 the second falls at 10:42:51 and is set for 10:42.
    for (qsizetype i = 0; i < moments.size(); ++i) {
        cron.hour = moments[i].hour();
        cron.minute = moments[i].minute();
        scheduler.add_job(job, cron, id(i), true);
    }
}

void unschedule_reminders(scheduler::Scheduler& scheduler) {
    for (const scheduler::JobInfo& job : scheduler.get_jobs()) {
        if (!job.id.startsWith(QLatin1String(JOB_PREFIX)))
            continue;
        // The list was read before this loop, so a job in it may be gone by now; that must not
        // keep the remaining ones from being removed.
        try {
            scheduler.remove_job(job.id);
        } catch (const scheduler::SchedulerError&) {
            // Removed by another caller meanwhile.
        }
    }
}

void schedule_quiet_hours_end(scheduler::Scheduler& scheduler) {
    const reminder_control::QuietHours quiet = reminder_control::quiet_hours();
    // The same test as in in_quiet_hours(): a window that is off or empty holds nothing, so a job
    // left from earlier hours is removed.
    if (!quiet.enabled || quiet.start == quiet.end) {
        try {
            scheduler.remove_job(QString::fromLatin1(QUIET_END_JOB));
        } catch (const scheduler::SchedulerError&) {
            // There was none.
        }
        return;
    }
    scheduler::CronTrigger cron;
    cron.hour = quiet.end.hour();
    cron.minute = quiet.end.minute();
    // Runs on all days, whatever weekdays the reminders use, because held notifications also have
    // to come out on a day without slots.
    cron.day_of_week = weekday_text(ALL_WEEKDAYS);
    cron.catch_up_msecs = CATCH_UP_MSECS;
    scheduler.add_job([&scheduler] { end_quiet_hours(scheduler); }, cron,
                      QString::fromLatin1(QUIET_END_JOB), true);
}

void end_quiet_hours(scheduler::Scheduler& scheduler) {
    // At the exact end time in_quiet_hours() is already false, so a run on time goes on unless a
    // pause is in force.
    const QDateTime now = scheduler.clock().now();
    // A pause still running keeps everything held; it resumes by itself.
    if (reminder_control::holds(now))
        return;
    // Released before the flag is looked at, since the number shown decides whether the slot is
    // still needed. The exchange comes first in the condition, so the flag is cleared even when
    // something was shown.
    const int shown = notification::release_held(scheduler);
    // Coalesced: a held slot adds nothing when a held repeat was just shown.
    if (slot_held.exchange(false) && shown == 0)
        fire_reminder(scheduler);
}

void start_reminder_schedule(scheduler::Scheduler& scheduler) {
    // When no settings are stored, the scheduler is left as it is.
    if (const std::optional<ReminderSettings> settings = repository::get_reminder_settings())
        schedule_reminders(*settings, scheduler, reminder_control::handled_until());
}

review_queue::Queue reviews_due_today(const QList<RoadmapItem>& items, const QDate& today,
                                      int daily_cap) {
    const int day = review_records::day_of(today);
    QList<RoadmapItem> reviewed;
    int reviewed_today = 0;
    for (const RoadmapItem& item : items) {
        if (!item.is_done || !item.review)
            continue;
        reviewed.append(item);
        // The first review, made by ticking the item done, is not a session's.
        const QDateTime last = QDateTime::fromString(item.review->last_reviewed_at, Qt::ISODate);
        // Each review after an item's first counts toward today: an item ticked done today has a
        // count of 1 and does not, one reviewed again today has at least 2 and does. The date is
        // taken in local time, so 23:30 UTC belongs to the next day at UTC+2.
        if (item.review->review_count > 1 && last.isValid() &&
            review_records::day_of(last.toLocalTime().date()) == day)
            ++reviewed_today;
    }
    return review_queue::build(review_records::due_items(reviewed), day, daily_cap, reviewed_today);
}

std::optional<std::pair<RoadmapItem, Topic>> next_undone_item() {
    const QList<RoadmapItem> items = repository::get_all_items();
    const auto next = std::find_if(items.begin(), items.end(),
                                   [](const RoadmapItem& item) { return !item.is_done; });
    // Only the first undone item in the repository's order is considered. If it has no id, or no
    // topic matches it, the result is nothing and later items are not tried.
    if (next == items.end() || !next->id)
        return std::nullopt;
    for (const Topic& topic : repository::get_all_topics())
        if (topic.id == next->topic_id)
            return std::make_pair(*next, topic);
    return std::nullopt;
}

void fire_reminder(scheduler::Scheduler& scheduler) {
    const QDateTime now = scheduler.clock().now();
    // Noted before the checks below, so a slot that is dropped or held counts as handled and is
    // not taken for a missed one at the next start.
    reminder_control::note_handled(now);
    // A slot in a pause is dropped; one in quiet hours is shown when they end.
    if (reminder_control::is_paused(now))
        return;
    if (reminder_control::in_quiet_hours(reminder_control::quiet_hours(), now)) {
        // One flag for all slots: three that fall in the same quiet hours lead to at most one
        // reminder at their end.
        slot_held = true;
        return;
    }
    // Read before the backend, so a sign-out, a tick or a finished review session during the
    // reads drops this run.
    const quint64 mark = notification::mark();
    // Both chains start from the same mark, taken before either of them read the backend.
    remind_of_reviews(mark, scheduler);
    std::optional<std::pair<RoadmapItem, Topic>> next;
    try {
        next = next_undone_item();
    } catch (const QuillmarkError& error) {
        qCWarning(lcReminders, "reminder skipped: %s", error.what());
        return;
    }
    if (!next)
        return;
    // next_undone_item() returns only items that have an id, so this is never empty.
    const qint64 item_id = *next->first.id;
    // The id is captured by value because the chain can call this after the function has returned.
    // It reads the item anew, so one that was deleted or ticked done meanwhile is no longer due.
    const auto still_due = [item_id] {
        const std::optional<RoadmapItem> item = repository::get_item_by_id(item_id);
        return item && !item->is_done;
    };
    notification::fire_chain_since(mark,
                                   {item_id, next->second.id.value_or(0), next->second.name,
                                    next->first.title, notification::DEFAULT_REPEAT_MINUTES},
                                   still_due, scheduler);
}

} // namespace reminder_scheduler
