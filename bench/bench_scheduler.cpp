// Job scheduler figures with 1,000 registered jobs on the real clock: adding, listing and
// removing, and how late a due job starts. Run by hand; never a test.
#include "services/scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace scheduler;

namespace {

// The add loop and the remove loop both build the ids job_0 to job_999 from this count, so each id
// removed is one that was added.
constexpr int JOBS = 1000;
constexpr int SAMPLES = 100;

double micros(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Scheduler s(system_clock());
    s.start();

    QElapsedTimer timer;
    timer.start();
    // The interval values run from 60 to 119 and then repeat, so job 0 and job 60 share one.
    for (int i = 0; i < JOBS; ++i)
        s.add_job([] {}, IntervalTrigger{60 + i % 60}, QStringLiteral("job_%1").arg(i));
    std::printf("add %d interval jobs: %.0f us (%.2f us each)\n", JOBS, micros(timer),
                micros(timer) / JOBS);

    timer.restart();
    const QList<JobInfo> jobs = s.get_jobs();
    std::printf("list %lld jobs: %.0f us\n", static_cast<long long>(jobs.size()), micros(timer));

    // Dispatch latency: one-shot jobs due 20 ms ahead, the 1,000 others registered meanwhile.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<qint64> lateness;
    for (int sample = 0; sample < SAMPLES; ++sample) {
        const qint64 due = QDateTime::currentMSecsSinceEpoch() + 20;
        const qint64 due_nsecs = due * 1000000;
        bool ran = false;
        // Everything but due_nsecs is captured by reference. The wait below keeps ran alive until
        // the job has set it.
        s.add_job(
            [&, due_nsecs] {
                // Read before the lock is taken, so a wait for the mutex is not counted as
                // lateness. The clock gives whole milliseconds, so each figure is a multiple of
                // 1,000,000 ns.
                const qint64 now = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() * 1000000;
                std::lock_guard lock(mutex);
                lateness.push_back(now - due_nsecs);
                ran = true;
                done.notify_one();
            },
            DateTrigger{QDateTime::fromMSecsSinceEpoch(due)}, QStringLiteral("probe"));
        std::unique_lock lock(mutex);
        // The predicate covers a job that finished before this wait began, as well as spurious
        // wake-ups. One probe ends before the next is added.
        done.wait(lock, [&] { return ran; });
    }
    std::sort(lateness.begin(), lateness.end());
    const auto ms = [](qint64 nsecs) { return double(nsecs) / 1e6; };
    // With 100 sorted samples the median is index 50 and p95 is index 95.
    std::printf("dispatch lateness over %d runs: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                SAMPLES, ms(lateness[SAMPLES / 2]), ms(lateness[SAMPLES * 95 / 100]),
                ms(lateness.back()));

    timer.restart();
    for (int i = 0; i < JOBS; ++i)
        s.remove_job(QStringLiteral("job_%1").arg(i));
    std::printf("remove %d jobs: %.0f us (%.2f us each)\n", JOBS, micros(timer),
                micros(timer) / JOBS);
    s.shutdown();
    return 0;
}
