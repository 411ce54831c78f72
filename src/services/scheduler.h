#pragma once

#include "errors.h"
#include "services/clock.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

class QThread;

// The program's timed jobs: reminders and notification repeats. Jobs run on the scheduler's
// own worker threads; every time is local wall-clock time read from a Clock.
//
// Rules the callers rely on:
// - A run more than LATE_TOLERANCE_MSECS behind its moment (paused, machine asleep, moment
//   already past when added) is skipped, unless the trigger catches up: then it runs once when
//   its latest missed moment lies within the catch-up span. Either way the next moment is
//   computed after now, so missed runs are never replayed in a burst. A job has at most one
//   run in progress.
// - A wall clock set back moves interval jobs back with it, so they neither stall nor fire
//   early; cron and date jobs keep their moments and never run twice for one moment.
// - Daylight saving, for cron jobs: a time of day that does not exist on a day (02:30 when the
//   clocks go from 02:00 to 03:00) runs once, at the moment the clocks jump (03:00 local); a
//   time that exists twice (01:30 when the clocks go back from 02:00 to 01:00) runs once, at
//   its first occurrence.
namespace scheduler {

inline constexpr qint64 LATE_TOLERANCE_MSECS = 1000;

class SchedulerError : public QuillmarkError {
public:
    using QuillmarkError::QuillmarkError;
};

// First run one interval after the job is added or rescheduled, or at `first_run` when given,
// then every interval.
struct IntervalTrigger {
    int minutes = 1;
    std::optional<QDateTime> first_run = std::nullopt;
};

// One run at that moment.
struct DateTrigger {
    QDateTime moment;
    qint64 catch_up_msecs = 0;
};

// hour:minute:00 on each listed weekday ("mon,wed,fri"), from the start date's midnight up to
// and including the end moment.
struct CronTrigger {
    int hour = 0;
    int minute = 0;
    QString day_of_week;
    std::optional<QDate> start_date = std::nullopt;
    std::optional<QDateTime> end = std::nullopt;
    qint64 catch_up_msecs = 0;
    // Moments after this one count as missed when the job is added (not when rescheduled), so
    // a program started late catches up; none when absent.
    std::optional<QDateTime> missed_since = std::nullopt;
};

using Trigger = std::variant<IntervalTrigger, DateTrigger, CronTrigger>;

struct JobInfo {
    QString id;
    Trigger trigger;
    // Absent when the job will not run again.
    std::optional<QDateTime> next_run_time;
};

class Scheduler {
public:
    explicit Scheduler(Clock& clock = system_clock(), int max_workers = 4);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // start, shutdown, pause and resume are meant for one controlling thread.
    void start();
    // Returns at once, also when called from inside a job: nothing new starts, running jobs
    // finish on their own. Jobs stay registered for the next start.
    void shutdown();
    // Waits until no job is running or the time is up; true when none is.
    bool wait_until_idle(std::chrono::milliseconds timeout);
    bool running() const;
    void pause();
    void resume();
    bool paused() const;
    // Looks at the clock now instead of at the next check, as after the machine woke up.
    void wake();
    Clock& clock() const { return m_clock; }

    // Safe from any thread, including from inside a running job.
    // Throws SchedulerError for an invalid trigger, or an existing id without replace.
    JobInfo add_job(std::function<void()> function, const Trigger& trigger, const QString& id,
                    bool replace_existing = true);
    // Keeps the function; the next run is computed from now. Throws for an unknown id.
    JobInfo reschedule_job(const QString& id, const Trigger& trigger);
    // Throws SchedulerError for an unknown id.
    void remove_job(const QString& id);
    QList<JobInfo> get_jobs() const;
    std::optional<JobInfo> get_job(const QString& id) const;

private:
    struct Job;
    enum class State { Stopped, Running, Paused };

    void dispatch_loop();
    void worker_loop();
    void enqueue_locked(const std::shared_ptr<Job>& job);
    std::optional<qint64> next_after_locked(const Job& job, qint64 after) const;
    bool catches_up_locked(const Job& job, qint64 now) const;
    JobInfo info_locked(const Job& job) const;

    Clock& m_clock;
    const int m_max_workers;
    int m_observer = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    int m_running_jobs = 0;
    State m_state = State::Stopped;
    bool m_destroying = false;
    qint64 m_last_seen = 0;
    std::map<QString, std::shared_ptr<Job>> m_jobs;
    std::deque<std::shared_ptr<Job>> m_queue;
    int m_idle_workers = 0;
    QThread* m_dispatcher = nullptr;
    std::vector<QThread*> m_workers;
};

// The process-wide scheduler, made on first use on the app clock and kept for the process.
Scheduler& get_scheduler();
void start();
// Does nothing when the scheduler was never made.
void shutdown();
// Stops new runs and waits up to `timeout` for running ones; true when none is left running.
bool shutdown_and_wait(std::chrono::milliseconds timeout);

// The weekday list as indexes 0 (Monday) to 6; throws SchedulerError for an unknown name.
QList<int> parse_weekdays(const QString& day_of_week);

// The moment a local date and time stands for, by the daylight-saving rule above.
qint64 resolve_local(const QDate& date, const QTime& time);

} // namespace scheduler
