// Median CPU time of search_service::search over 10,000 items and 200 topics, per query length,
// and of the overlay's search per keystroke: the same collection lower-cased once (the cost of
// that is reported too), asked for the first 30 results.
// Build with a release configuration: cmake --build <dir> --target bench_search

#include "services/search_service.h"

#include <QRandomGenerator>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

const QStringList WORDS = {
    "Introduction", "advanced", "Patterns",  "data",     "Structures", "review", "Practice",
    "exercises",    "Project",  "reading",   "chapter",  "Notes",      "video",  "lecture",
    "Algorithms",   "graphs",   "functions", "Closures", "testing",    "Design", "memory"};

QString words(QRandomGenerator& random, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(WORDS[random.bounded(int(WORDS.size()))]);
    return out.join(' ');
}

// CPU time of this thread: other processes on a busy machine do not inflate it.
qint64 thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

int main(int argc, char** argv) {
    QRandomGenerator random(42);
    QList<Topic> topics;
    for (int i = 0; i < 200; ++i) {
        Topic topic{words(random, 3), words(random, 12)};
        topic.id = i + 1;
        topics.append(topic);
    }
    QList<RoadmapItem> items;
    for (int i = 0; i < 10000; ++i) {
        RoadmapItem item{random.bounded(1, 201), words(random, 4), words(random, 30)};
        item.id = i + 1;
        items.append(item);
    }

    QTextStream out(stdout);
    // Queries from the command line replace the default set (e.g. to profile one of them).
    QStringList queries{"a", "dat", "structures", "Project re", "zqxjkvwpyb"};
    if (argc > 1) {
        queries.clear();
        for (int i = 1; i < argc; ++i)
            queries.append(QString::fromLocal8Bit(argv[i]));
    }
    // Rounds run every query once, so a busy spell of the machine weighs on all of them alike.
    constexpr int ROUNDS = 201;
    constexpr qsizetype OVERLAY_LIMIT = 30;
    std::vector<std::vector<qint64>> times(size_t(queries.size()));
    std::vector<std::vector<qint64>> limited_times(size_t(queries.size()));
    std::vector<qsizetype> hits(size_t(queries.size()));
    std::vector<qint64> fold_times;
    for (int round = 0; round < ROUNDS; ++round) {
        qint64 start = thread_cpu_ns();
        const search_service::Collection collection(topics, items);
        fold_times.push_back(thread_cpu_ns() - start);
        for (qsizetype q = 0; q < queries.size(); ++q) {
            start = thread_cpu_ns();
            hits[size_t(q)] = search_service::search(queries[q], topics, items).size();
            times[size_t(q)].push_back(thread_cpu_ns() - start);
            start = thread_cpu_ns();
            collection.search(queries[q], OVERLAY_LIMIT);
            limited_times[size_t(q)].push_back(thread_cpu_ns() - start);
        }
    }
    const auto summary = [](std::vector<qint64>& spread) {
        std::sort(spread.begin(), spread.end());
        const auto ms = [&spread](size_t at) { return double(spread[at]) / 1e6; };
        return QStringLiteral("median %1 ms, p90 %2 ms, max %3 ms")
            .arg(ms(spread.size() / 2), 0, 'f', 3)
            .arg(ms(spread.size() * 9 / 10), 0, 'f', 3)
            .arg(ms(spread.size() - 1), 0, 'f', 3);
    };
    for (qsizetype q = 0; q < queries.size(); ++q)
        out << QStringLiteral("query %1 (%2 chars): %3 results, full search %4; first %5 of the "
                              "folded collection %6\n")
                   .arg('"' + queries[q] + '"', -14)
                   .arg(queries[q].size(), 2)
                   .arg(hits[size_t(q)], 5)
                   .arg(summary(times[size_t(q)]))
                   .arg(OVERLAY_LIMIT)
                   .arg(summary(limited_times[size_t(q)]));
    out << QStringLiteral("folding the collection once per opening: %1\n").arg(summary(fold_times));
    return 0;
}
