#include "services/reminder_scheduler.h"

#include "db/repository.h"
#include "services/notification.h"

#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcReminders, "quillmark.reminders")

namespace reminder_scheduler {

namespace {

// Two times of day become moments on one fixed day, so they can be subtracted and divided.
const QDate ANCHOR_DATE(2000, 1, 1);
const QStringList WEEKDAY_NAMES = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr qint64 USECS_PER_MINUTE = 60'000'000;

QString label_lead() {
    return QString::fromUtf8("\u2248 every ");
}

// Slot offsets from the start in microseconds, for a span in milliseconds.
QList<qint64> slot_offsets(qint64 span_msecs, int count) {
    if (count <= 0 || span_msecs <= 0)
        return {};
    const qint64 span_usecs = span_msecs * 1000;
    if (count == 1)
        return {span_usecs / 2};
    QList<qint64> offsets;
    const qint64 step = span_usecs / count;
    for (int i = 0; i < count; ++i)
        offsets.append(i * step);
    return offsets;
}

QString label_for(qint64 span_msecs, int count) {
    if (count <= 0 || span_msecs <= 0)
        return {};
    return label_lead() + format_step(span_msecs * 1000 / count);
}

qint64 daily_span(const QTime& start, const QTime& end) {
    return QDateTime(ANCHOR_DATE, start, Qt::UTC).msecsTo(QDateTime(ANCHOR_DATE, end, Qt::UTC));
}

QDate parse_date(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        throw ReminderError(QStringLiteral("not a date: %1").arg(text));
    return date;
}

} // namespace

QList<QTime> compute_slot_times(const QTime& start, const QTime& end, int count) {
    QList<QTime> moments;
    for (const qint64 offset : slot_offsets(daily_span(start, end), count))
        moments.append(start.addMSecs(int(offset / 1000)));
    return moments;
}

QList<QDateTime> compute_period_slot_datetimes(const QDate& start_date, const QTime& start_time,
                                               const QDate& end_date, const QTime& end_time,
                                               int count) {
    const QDateTime start(start_date, start_time);
    const QDateTime end(end_date, end_time);
    QList<QDateTime> moments;
    for (const qint64 offset : slot_offsets(start.msecsTo(end), count))
        moments.append(start.addMSecs(offset / 1000));
    return moments;
}

QString interval_label(const QTime& start, const QTime& end, int count) {
    return label_for(daily_span(start, end), count);
}

QString period_interval_label(const QDate& start_date, const QTime& start_time,
                              const QDate& end_date, const QTime& end_time, int count) {
    return label_for(QDateTime(start_date, start_time).msecsTo(QDateTime(end_date, end_time)),
                     count);
}

QString format_step(qint64 step_usecs) {
    const qint64 total_minutes = (step_usecs + USECS_PER_MINUTE / 2) / USECS_PER_MINUTE;
    const qint64 days = total_minutes / 1440;
    const qint64 hours = total_minutes % 1440 / 60;
    const qint64 minutes = total_minutes % 60;
    QStringList parts;
    if (days)
        parts << QString::number(days) + QLatin1Char('d');
    if (hours)
        parts << QString::number(hours) + QLatin1Char('h');
    if (minutes || parts.isEmpty())
        parts << QString::number(minutes) + QLatin1Char('m');
    return parts.join(QLatin1Char(' '));
}

QTime parse_time(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    bool hour_ok = false;
    bool minute_ok = false;
    const int hour = parts.size() == 2 ? parts[0].toInt(&hour_ok) : 0;
    const int minute = parts.size() == 2 ? parts[1].toInt(&minute_ok) : 0;
    const QTime time(hour, minute);
    if (!hour_ok || !minute_ok || !time.isValid())
        throw ReminderError(QStringLiteral("not a time of day: %1").arg(text));
    return time;
}

QString weekday_text(int days_of_week) {
    QStringList names;
    for (int day = 0; day < 7; ++day)
        if (includes_weekday(days_of_week, day))
            names << WEEKDAY_NAMES[day];
    return names.join(QLatin1Char(','));
}

void schedule_reminders(const ReminderSettings& settings, scheduler::Scheduler& scheduler) {
    unschedule_reminders(scheduler);
    if (!settings.enabled)
        return;
    const QTime start_time = parse_time(settings.start_time);
    const QTime end_time = parse_time(settings.end_time);
    const auto job = [&scheduler] { fire_reminder(scheduler); };
    const auto id = [](qsizetype index) {
        return QString::fromLatin1(JOB_PREFIX) + QString::number(index);
    };
    if (settings.start_date && settings.end_date) {
        // Period mode: one-shot moments over the whole span; weekdays do not apply.
        const QList<QDateTime> moments =
            compute_period_slot_datetimes(parse_date(*settings.start_date), start_time,
                                          parse_date(*settings.end_date), end_time, settings.count);
        for (qsizetype i = 0; i < moments.size(); ++i)
            scheduler.add_job(job, scheduler::DateTrigger{moments[i]}, id(i), true);
        return;
    }
    const QString days = weekday_text(settings.days_of_week);
    if (days.isEmpty())
        return;
    scheduler::CronTrigger cron;
    cron.day_of_week = days;
    if (settings.start_date)
        cron.start_date = parse_date(*settings.start_date);
    if (settings.end_date)
        cron.end = QDateTime(parse_date(*settings.end_date), QTime(23, 59, 59));
    const QList<QTime> moments = compute_slot_times(start_time, end_time, settings.count);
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
        try {
            scheduler.remove_job(job.id);
        } catch (const scheduler::SchedulerError&) {
            // Removed by another caller meanwhile.
        }
    }
}

void start_reminder_schedule(scheduler::Scheduler& scheduler) {
    if (const std::optional<ReminderSettings> settings = repository::get_reminder_settings())
        schedule_reminders(*settings, scheduler);
}

std::optional<std::pair<RoadmapItem, Topic>> next_undone_item() {
    const QList<RoadmapItem> items = repository::get_all_items();
    const auto next = std::find_if(items.begin(), items.end(),
                                   [](const RoadmapItem& item) { return !item.is_done; });
    if (next == items.end() || !next->id)
        return std::nullopt;
    for (const Topic& topic : repository::get_all_topics())
        if (topic.id == next->topic_id)
            return std::make_pair(*next, topic);
    return std::nullopt;
}

void fire_reminder(scheduler::Scheduler& scheduler) {
    // Read before the backend, so a sign-out during the reads silences this run.
    const quint64 generation = notification::clear_generation();
    std::optional<std::pair<RoadmapItem, Topic>> next;
    try {
        next = next_undone_item();
    } catch (const QuillmarkError& error) {
        qCWarning(lcReminders, "reminder skipped: %s", error.what());
        return;
    }
    if (!next)
        return;
    notification::fire_until_ack_since(generation, *next->first.id, next->second.name,
                                       next->first.title, notification::DEFAULT_REPEAT_MINUTES,
                                       scheduler);
}

} // namespace reminder_scheduler
