// Median CPU time of search_service::search over 10,000 items and 200 topics, per query length.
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
    for (const QString& query : queries) {
        std::vector<qint64> times;
        qsizetype hits = 0;
        for (int run = 0; run < 101; ++run) {
            const qint64 start = thread_cpu_ns();
            hits = search_service::search(query, topics, items).size();
            times.push_back(thread_cpu_ns() - start);
        }
        std::sort(times.begin(), times.end());
        out << QStringLiteral("query %1 (%2 chars): %3 results, median %4 ms, max %5 ms\n")
                   .arg('"' + query + '"', -14)
                   .arg(query.size(), 2)
                   .arg(hits, 5)
                   .arg(double(times[times.size() / 2]) / 1e6, 0, 'f', 3)
                   .arg(double(times.back()) / 1e6, 0, 'f', 3);
    }
    return 0;
}
