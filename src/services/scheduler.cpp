/*
 * Runs functions at set times on a pool of worker threads. One dispatcher thread sleeps until the
 * earliest next run, queues the jobs that are due and works out when each runs again; workers take
 * jobs from the front of the queue and call them with the lock released. The jobs, the queue and
 * the state are shared under m_mutex, which methods ending in _locked expect to be held already.
 * Jobs may be added at any time, but none is dispatched before start().
 */
#include "services/scheduler.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>

Q_LOGGING_CATEGORY(lcScheduler, "quillmark.scheduler")

namespace scheduler {

namespace {

constexpr qint64 MSECS_PER_MINUTE = 60 * 1000;
constexpr qint64 MSECS_PER_HOUR = 60 * MSECS_PER_MINUTE;
// The real clock is looked at again at least this often, so a wall clock that was set or a
// machine that slept is noticed even while no job is due.
constexpr qint64 MAX_WAIT_MSECS = 1000;

// The position is the weekday number, Monday 0 to Sunday 6, that cron_next_after compares with, so
// the order must stay.
const QStringList WEEKDAY_NAMES = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Local wall-clock time of an instant, as milliseconds on a UTC scale.
qint64 wall_of(qint64 instant) {
    return instant +
           qint64(QDateTime::fromMSecsSinceEpoch(instant, Qt::LocalTime).offsetFromUtc()) * 1000;
}

// Called before a job is made or changed, so a bad trigger throws and leaves the jobs as they
// were. Later code relies on it: an interval of at least a minute keeps next_after_locked from
// dividing by zero.
void validate(const Trigger& trigger) {
    if (const auto* interval = std::get_if<IntervalTrigger>(&trigger)) {
        if (interval->minutes < 1)
            throw SchedulerError(QStringLiteral("interval must be at least one minute"));
        if (interval->first_run && !interval->first_run->isValid())
            throw SchedulerError(QStringLiteral("interval trigger with an invalid first run"));
    } else if (const auto* date = std::get_if<DateTrigger>(&trigger)) {
        if (!date->moment.isValid())
            throw SchedulerError(QStringLiteral("date trigger without a valid moment"));
    } else {
        const auto& cron = std::get<CronTrigger>(trigger);
        if (cron.hour < 0 || cron.hour > 23 || cron.minute < 0 || cron.minute > 59)
            throw SchedulerError(QStringLiteral("cron time out of range"));
        // An unknown name already throws inside parse_weekdays; this catches text without any
        // name, such as a lone comma.
        if (parse_weekdays(cron.day_of_week).isEmpty())
            throw SchedulerError(QStringLiteral("cron trigger without a weekday"));
    }
}

// Tries local days in turn and returns the first moment strictly after `after` that falls on a
// listed weekday within the start and end. Being strict keeps a run at exactly `after` from being
// given twice.
std::optional<qint64> cron_next_after(const CronTrigger& cron, qint64 after) {
    const QList<int> weekdays = parse_weekdays(cron.day_of_week);
    const qint64 start_bound = cron.start_date ? resolve_local(*cron.start_date, QTime(0, 0))
                                               : std::numeric_limits<qint64>::min();
    const qint64 end_bound =
        cron.end ? cron.end->toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    // From the day before, as a moment moved out of a daylight-saving gap can cross midnight.
    QDate day = QDateTime::fromMSecsSinceEpoch(after, Qt::LocalTime).date().addDays(-1);
    // Without this jump, a start date several weeks ahead would lie beyond the days tried below
    // and the job would get no run at all.
    if (cron.start_date && *cron.start_date > day)
        day = *cron.start_date;
    const QTime time(cron.hour, cron.minute);
    // Sixteen days hold every weekday at least twice, so when the first match has already passed,
    // the one a week later is still found.
    for (int i = 0; i < 16; ++i, day = day.addDays(1)) {
        // Qt counts Monday as 1, parse_weekdays as 0.
        if (!weekdays.contains(day.dayOfWeek() - 1))
            continue;
        const qint64 moment = resolve_local(day, time);
        if (moment < start_bound || moment <= after)
            continue;
        if (moment > end_bound)
            return std::nullopt;
        return moment;
    }
    return std::nullopt;
}

// The result may lie in the past: a date or first run already gone by, or, when adding, the first
// cron moment after `missed_since`. The dispatcher then decides whether such a run is made up for
// or skipped. Rescheduling ignores `missed_since` and counts from now.
std::optional<qint64> first_run(const Trigger& trigger, qint64 now, bool adding) {
    if (const auto* interval = std::get_if<IntervalTrigger>(&trigger))
        return interval->first_run ? interval->first_run->toMSecsSinceEpoch()
                                   : now + interval->minutes * MSECS_PER_MINUTE;
    if (const auto* date = std::get_if<DateTrigger>(&trigger))
        return date->moment.toMSecsSinceEpoch();
    const auto& cron = std::get<CronTrigger>(trigger);
    if (adding && cron.missed_since && cron.missed_since->toMSecsSinceEpoch() < now)
        return cron_next_after(cron, cron.missed_since->toMSecsSinceEpoch());
    return cron_next_after(cron, now);
}

// Interval jobs have no span, so a run of theirs later than LATE_TOLERANCE_MSECS is skipped.
qint64 catch_up_of(const Trigger& trigger) {
    if (const auto* date = std::get_if<DateTrigger>(&trigger))
        return date->catch_up_msecs;
    if (const auto* cron = std::get_if<CronTrigger>(&trigger))
        return cron->catch_up_msecs;
    return 0;
}

} // namespace

// Held by shared pointers in the job map, the queue and the worker running it, so a job can be
// removed or replaced while a run is under way.
struct Scheduler::Job {
    QString id;
    std::shared_ptr<const std::function<void()>> function;
    Trigger trigger;
    // Empty when no run is left; the dispatcher then drops the job.
    std::optional<qint64> next_run;
    // Set from queueing, not from the actual start, until the function ends or shutdown() empties
    // the queue. A run falling due meanwhile is skipped.
    bool running = false;
};

// Case, surrounding spaces and repeats do not matter: "Mon, wed,mon" gives 0 and 2.
QList<int> parse_weekdays(const QString& day_of_week) {
    QList<int> days;
    for (const QString& part : day_of_week.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int index = WEEKDAY_NAMES.indexOf(part.trimmed().toLower());
        if (index < 0)
            throw SchedulerError(QStringLiteral("unknown weekday: %1").arg(part));
        if (!days.contains(index))
            days.append(index);
    }
    return days;
}

// A wall time that occurs twice gives its first occurrence; one that is skipped gives the moment
// of the jump. With clocks going from 02:00 to 03:00, 02:30 becomes the instant that reads 03:00.
qint64 resolve_local(const QDate& date, const QTime& time) {
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // Every instant whose wall time this is has one of the offsets in force around it; the
    // earliest such instant is the first occurrence.
    std::optional<qint64> first;
    // The instant sought lies at most 14 hours from `wall`, so the outer probes fall before and
    // after it and see the offsets on both sides of a nearby change.
    for (const qint64 probe : {wall - 26 * MSECS_PER_HOUR, wall, wall + 26 * MSECS_PER_HOUR}) {
        // Subtracts the offset in force at the probe. That offset may not apply at the candidate
        // itself, hence the check that it reads back as the wanted wall time.
        const qint64 candidate = wall - (wall_of(probe) - probe);
        if (wall_of(candidate) == wall && (!first || candidate < *first))
            first = candidate;
    }
    if (first)
        return *first;
    // The wall time was skipped: take the first instant whose wall time is past it, the moment
    // the clocks jumped. Offsets lie within -12 h and +14 h.
    // Searched in whole seconds, as offsets change on whole seconds.
    qint64 low = (wall - 15 * MSECS_PER_HOUR) / 1000;
    qint64 high = (wall + 13 * MSECS_PER_HOUR) / 1000;
    // Throughout, `low` reads earlier than the wanted wall time and `high` reads at or past it, so
    // `high` is the jump once they are a second apart.
    while (high - low > 1) {
        const qint64 middle = low + (high - low) / 2;
        if (wall_of(middle * 1000) >= wall)
            high = middle;
        else
            low = middle;
    }
    return high * 1000;
}

Scheduler::Scheduler(Clock& clock, int max_workers)
    : m_clock(clock), m_max_workers(std::max(1, max_workers)) {
    // Notifying under the lock means the wake-up cannot fall between the dispatcher's reading of
    // the clock and its going to sleep.
    m_observer = m_clock.add_observer([this] {
        std::lock_guard lock(m_mutex);
        m_wake.notify_all();
    });
}

// The order matters. The observer goes first, as it uses the mutex and condition of this object.
// The dispatcher is waited for before the workers because it alone adds to m_workers. Both waits
// are made without the lock, which the threads need to leave their loops. Runs in progress are
// waited for; queued ones are dropped.
Scheduler::~Scheduler() {
    m_clock.remove_observer(m_observer);
    {
        std::lock_guard lock(m_mutex);
        m_destroying = true;
        m_wake.notify_all();
        m_work.notify_all();
    }
    if (m_dispatcher) {
        m_dispatcher->wait();
        delete m_dispatcher;
    }
    for (QThread* worker : m_workers) {
        worker->wait();
        delete worker;
    }
}

void Scheduler::start() {
    std::lock_guard lock(m_mutex);
    if (m_state != State::Stopped)
        return;
    m_state = State::Running;
    // Read afresh so that a clock set back while stopped is not taken for a jump that moves the
    // interval jobs.
    m_last_seen = m_clock.now_msecs();
    // shutdown() leaves this thread waiting rather than ending it, so a later start only has to
    // wake it.
    if (!m_dispatcher) {
        m_dispatcher = QThread::create([this] { dispatch_loop(); });
        m_dispatcher->setObjectName(QStringLiteral("scheduler"));
        m_dispatcher->start();
    }
    m_wake.notify_all();
}

// Keeps the jobs and the threads, and does not wait for functions in progress. The running flags
// of queued jobs are cleared here because no worker will do it; left set, they would make every
// later run after a restart be skipped.
void Scheduler::shutdown() {
    std::lock_guard lock(m_mutex);
    m_state = State::Stopped;
    // Runs handed out but not yet begun never begin.
    for (const auto& job : m_queue)
        job->running = false;
    m_queue.clear();
    m_wake.notify_all();
}

// Counts functions being called, not runs still queued, so it settles things only after shutdown()
// has emptied the queue. False on timeout; a job calling this would wait for itself until then.
bool Scheduler::wait_until_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, timeout, [this] { return m_running_jobs == 0; });
}

bool Scheduler::running() const {
    std::lock_guard lock(m_mutex);
    return m_state != State::Stopped;
}

// Stops only the dispatching: runs already queued still begin. Has no effect on a stopped
// scheduler.
void Scheduler::pause() {
    std::lock_guard lock(m_mutex);
    if (m_state == State::Running)
        m_state = State::Paused;
}

// Runs that fell due during the pause go through the same lateness check as any others.
void Scheduler::resume() {
    std::lock_guard lock(m_mutex);
    if (m_state != State::Paused)
        return;
    m_state = State::Running;
    m_last_seen = m_clock.now_msecs();
    m_wake.notify_all();
}

bool Scheduler::paused() const {
    std::lock_guard lock(m_mutex);
    return m_state == State::Paused;
}

void Scheduler::wake() {
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

// Replacing makes a new job object; a run of the old one already queued or in progress still goes
// on with the old function.
JobInfo Scheduler::add_job(std::function<void()> function, const Trigger& trigger,
                           const QString& id, bool replace_existing) {
    validate(trigger);
    auto job = std::make_shared<Job>();
    job->id = id;
    job->function = std::make_shared<const std::function<void()>>(std::move(function));
    job->trigger = trigger;
    const qint64 now = m_clock.now_msecs();
    std::lock_guard lock(m_mutex);
    if (!replace_existing && m_jobs.contains(id))
        throw SchedulerError(QStringLiteral("a job with the id %1 exists").arg(id));
    // May be empty, as for a cron trigger whose end has passed. The job is added all the same, and
    // a running dispatcher drops it on its next pass.
    job->next_run = first_run(trigger, now, true);
    m_jobs[id] = job;
    m_wake.notify_all();
    return info_locked(*job);
}

// Changes the job in place, so its function and running flag stay and a run in progress still
// holds back the next one.
JobInfo Scheduler::reschedule_job(const QString& id, const Trigger& trigger) {
    validate(trigger);
    const qint64 now = m_clock.now_msecs();
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        throw SchedulerError(QStringLiteral("no job with the id %1").arg(id));
    Job& job = *found->second;
    job.trigger = trigger;
    job.next_run = first_run(trigger, now, false);
    m_wake.notify_all();
    return info_locked(job);
}

// A run already queued or in progress still goes on. A job that has had its last run is dropped by
// the dispatcher, so removing it afterwards throws.
void Scheduler::remove_job(const QString& id) {
    std::lock_guard lock(m_mutex);
    if (m_jobs.erase(id) == 0)
        throw SchedulerError(QStringLiteral("no job with the id %1").arg(id));
}

QList<JobInfo> Scheduler::get_jobs() const {
    std::lock_guard lock(m_mutex);
    QList<JobInfo> jobs;
    jobs.reserve(qsizetype(m_jobs.size()));
    for (const auto& [id, job] : m_jobs)
        jobs.append(info_locked(*job));
    return jobs;
}

std::optional<JobInfo> Scheduler::get_job(const QString& id) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_jobs.find(id);
    if (found == m_jobs.end())
        return std::nullopt;
    return info_locked(*found->second);
}

JobInfo Scheduler::info_locked(const Job& job) const {
    JobInfo info{job.id, job.trigger, std::nullopt};
    if (job.next_run)
        info.next_run_time = QDateTime::fromMSecsSinceEpoch(*job.next_run, Qt::LocalTime);
    return info;
}

std::optional<qint64> Scheduler::next_after_locked(const Job& job, qint64 after) const {
    if (const auto* interval = std::get_if<IntervalTrigger>(&job.trigger)) {
        // Stay on the job's own series, skipping every moment already passed.
        const qint64 step = interval->minutes * MSECS_PER_MINUTE;
        const qint64 base = job.next_run.value_or(after);
        if (base > after)
            return base;
        // Strictly later than `after`: from 10:00 in steps of 15 minutes, 10:40 gives 40 / 15 = 2,
        // plus 1, so 10:45; exactly 10:30 gives 10:45 too.
        return base + ((after - base) / step + 1) * step;
    }
    if (std::holds_alternative<DateTrigger>(job.trigger))
        return std::nullopt;
    return cron_next_after(std::get<CronTrigger>(job.trigger), after);
}

bool Scheduler::catches_up_locked(const Job& job, qint64 now) const {
    const qint64 span = catch_up_of(job.trigger);
    if (span <= 0 || !job.next_run)
        return false;
    // The latest moment already passed decides: a week asleep still catches up this morning's.
    qint64 latest = *job.next_run;
    // A daily 08:00 job missed since Monday, looked at on Friday at 10:00, moves `latest` to
    // Friday 08:00: two hours late, within a span of 12. A date trigger has no later moment, so
    // its own decides.
    for (std::optional<qint64> later = next_after_locked(job, latest); later && *later <= now;
         later = next_after_locked(job, latest))
        latest = *later;
    return now - latest <= span;
}

void Scheduler::enqueue_locked(const std::shared_ptr<Job>& job) {
    job->running = true;
    m_queue.push_back(job);
    // Compared with the queue length because an idle worker already signalled still counts as idle
    // until it wakes. With one idle worker and two jobs due together, the second job starts a new
    // thread.
    if (qsizetype(m_queue.size()) > m_idle_workers && int(m_workers.size()) < m_max_workers) {
        QThread* worker = QThread::create([this] { worker_loop(); });
        worker->setObjectName(QStringLiteral("scheduler worker"));
        m_workers.push_back(worker);
        worker->start();
    }
    // A worker just started may miss this signal, but it checks the queue before it sleeps.
    m_work.notify_one();
}

void Scheduler::dispatch_loop() {
    std::unique_lock lock(m_mutex);
    while (!m_destroying) {
        // Stopped or paused, the thread sleeps without a time limit, so start(), resume() and the
        // destructor have to wake it.
        if (m_state != State::Running) {
            m_wake.wait(lock);
            continue;
        }
        const qint64 now = m_clock.now_msecs();
        if (now < m_last_seen) {
            // The wall clock went back: interval jobs go back with it so that they come after
            // the same elapsed time instead of stalling for the size of the jump.
            const qint64 jump = m_last_seen - now;
            // A job due at 10:30 when the clock goes from 10:20 back to 10:05 moves to 10:15,
            // still ten minutes away. Cron and date jobs keep their wall time.
            for (auto& [id, job] : m_jobs)
                if (std::holds_alternative<IntervalTrigger>(job->trigger) && job->next_run)
                    *job->next_run -= jump;
        }
        m_last_seen = now;
        std::optional<qint64> earliest;
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            Job& job = *it->second;
            if (job.next_run && *job.next_run <= now) {
                const qint64 lateness = now - *job.next_run;
                if (lateness > LATE_TOLERANCE_MSECS && !catches_up_locked(job, now))
                    qCDebug(lcScheduler, "run of %s skipped, %lld ms late", qUtf8Printable(job.id),
                            lateness);
                else if (job.running)
                    qCDebug(lcScheduler, "run of %s skipped, previous run still in progress",
                            qUtf8Printable(job.id));
                else
                    enqueue_locked(it->second);
                // Done whether the run was queued or skipped, and counted from now, so several
                // missed moments bring at most one run. It must follow catches_up_locked, which
                // reads the old value.
                job.next_run = next_after_locked(job, now);
            }
            if (!job.next_run) {
                // A run just queued is not lost, as the queue holds the job too.
                it = m_jobs.erase(it);
                continue;
            }
            earliest = earliest ? std::min(*earliest, *job.next_run) : *job.next_run;
            ++it;
        }
        const qint64 wait =
            earliest ? std::clamp(*earliest - now, qint64(0), MAX_WAIT_MSECS) : MAX_WAIT_MSECS;
        m_wake.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

void Scheduler::worker_loop() {
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle_workers;
        m_work.wait(lock, [this] { return m_destroying || !m_queue.empty(); });
        --m_idle_workers;
        // Leaves even with runs still queued, so that the destructor waits only for functions in
        // progress.
        if (m_destroying)
            return;
        const std::shared_ptr<Job> job = m_queue.front();
        m_queue.pop_front();
        const auto function = job->function;
        // Counted before the lock is released, so wait_until_idle cannot miss a run that has left
        // the queue but not yet begun.
        ++m_running_jobs;
        // Other threads, and the function itself, can use the scheduler while the job runs.
        lock.unlock();
        // An exception leaving the thread would end the whole program, so a failed run is only
        // logged and the job keeps its later runs.
        try {
            (*function)();
        } catch (const std::exception& error) {
            qCWarning(lcScheduler, "job %s failed: %s", qUtf8Printable(job->id), error.what());
        } catch (...) {
            qCWarning(lcScheduler, "job %s failed", qUtf8Printable(job->id));
        }
        lock.lock();
        job->running = false;
        if (--m_running_jobs == 0)
            m_idle.notify_all();
    }
}

namespace {

// Null until get_scheduler() is first called, which lets the shutdown functions do nothing instead
// of making a scheduler just to stop it.
std::atomic<Scheduler*> instance{nullptr};

} // namespace

Scheduler& get_scheduler() {
    // Kept for the whole process: a job may still be running on one of its threads at exit.
    static Scheduler* const made = [] {
        auto* scheduler = new Scheduler(app_clock());
        instance = scheduler;
        return scheduler;
    }();
    return *made;
}

void start() {
    get_scheduler().start();
}

void shutdown() {
    if (Scheduler* scheduler = instance.load())
        scheduler->shutdown();
}

// Shuts down first so that no queued run can begin during the wait. False means a function was
// still running at the timeout.
bool shutdown_and_wait(std::chrono::milliseconds timeout) {
    Scheduler* scheduler = instance.load();
    if (!scheduler)
        return true;
    scheduler->shutdown();
    return scheduler->wait_until_idle(timeout);
}

} // namespace scheduler
