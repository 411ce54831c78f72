#pragma once

#include <QDateTime>

#include <functional>
#include <map>
#include <mutex>

// The source of "now" for everything whose timing is the behaviour: the job scheduler, the
// reminder job, the toast and tip timers. Tests swap in a ManualClock and move it by hand.
class Clock {
public:
    using Observer = std::function<void()>;

    virtual ~Clock() = default;

    // Local wall-clock time.
    virtual QDateTime now() const = 0;
    qint64 now_msecs() const { return now().toMSecsSinceEpoch(); }

    // Observers hear when the time is moved by hand, so a waiter does not sleep through it.
    // The real clock just passes and never calls them.
    virtual int add_observer(Observer observer);
    virtual void remove_observer(int id);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// Stands still until told to move; starts at the moment it was made unless given one.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start = QDateTime::currentDateTime());

    QDateTime now() const override;
    int add_observer(Observer observer) override;
    void remove_observer(int id) override;

    void set(const QDateTime& moment);
    void advance_msecs(qint64 msecs);
    void advance_secs(qint64 secs) { advance_msecs(secs * 1000); }

private:
    void notify();

    mutable std::mutex m_mutex;
    qint64 m_msecs;
    int m_next_observer = 1;
    std::map<int, Observer> m_observers;
};

Clock& system_clock();

// The clock the program's timers read; the system clock unless a test installed another.
Clock& app_clock();
// nullptr goes back to the system clock. The clock must outlive its use.
void set_app_clock(Clock* clock);
