/*
 * Supplies the current time either from the system or from a clock moved by hand. Moving a
 * ManualClock changes its time under the lock, then calls its observers after releasing it.
 * app_clock() picks the installed clock, falling back to the system one, through an atomic pointer
 * that threads may read while it is swapped.
 */
#include "services/clock.h"

#include <atomic>
#include <vector>

int Clock::add_observer(Observer) {
    // ManualClock hands out ids from 1, so 0 never names a real registration.
    return 0;
}

void Clock::remove_observer(int) {}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

ManualClock::ManualClock(const QDateTime& start) : m_msecs(start.toMSecsSinceEpoch()) {}

QDateTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    return QDateTime::fromMSecsSinceEpoch(m_msecs);
}

int ManualClock::add_observer(Observer observer) {
    std::lock_guard lock(m_mutex);
    const int id = m_next_observer++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void ManualClock::remove_observer(int id) {
    std::lock_guard lock(m_mutex);
    m_observers.erase(id);
}

void ManualClock::set(const QDateTime& moment) {
    {
        std::lock_guard lock(m_mutex);
        m_msecs = moment.toMSecsSinceEpoch();
    }
    notify();
}

void ManualClock::advance_msecs(qint64 msecs) {
    {
        std::lock_guard lock(m_mutex);
        m_msecs += msecs;
    }
    notify();
}

void ManualClock::notify() {
    // Called without the lock so that an observer may read now().
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, observer] : m_observers)
            observers.push_back(observer);
    }
    // Runs on a copy, so observers may add or remove observers. One removed after the copy was
    // taken is still called this time.
    for (const Observer& observer : observers)
        observer();
}

namespace {

std::atomic<Clock*> installed_clock{nullptr};

} // namespace

Clock& system_clock() {
    // Never destroyed: the process-wide scheduler reads it from its own threads, which may
    // still run while exit() destroys static objects.
    static Clock* const clock = new SystemClock;
    return *clock;
}

Clock& app_clock() {
    // Loaded once, so the null test and the dereference see the same pointer even during a swap.
    Clock* clock = installed_clock.load();
    return clock ? *clock : system_clock();
}

void set_app_clock(Clock* clock) {
    installed_clock.store(clock);
}
