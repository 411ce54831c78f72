// Round trips and wall time of repository::get_all_items for 50 topics x 20 items against a
// private localbase on loopback; then the tasks of a topic of 10,000 items, read as opening it
// reads them, against the same ids in `in` lists of IN_LIST_BATCH, as they were read before.
// Run: build/bench/data_path_bench [runs]
#include "db/client.h"
#include "db/repository.h"

#include "support/localbase_fixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and is raised to 1, so at least one run fills
    // the vectors that are indexed below.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    LocalbaseFixture fixture;
    if (!fixture.ok()) {
        std::fprintf(stderr, "localbase did not start: %s\n", qPrintable(fixture.error()));
        return 1;
    }
    fixture.export_environment();
    client::Client& client = client::get_client();
    // The milliseconds in the address make it differ from one start of the program to the next.
    const client::AuthResponse account = client.sign_up(
        QStringLiteral("bench-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch()),
        QStringLiteral("password-1"));
    const QString user = QString::fromStdString(account.user.value()["id"].get<std::string>());
    fixture.sql("insert into topics (user_id, name) "
                "select $1::uuid, 'Topic ' || t from generate_series(1, 50) t",
                {user});
    // The cross join pairs each of the 50 topics with 20 numbers: 1,000 items, with item_order
    // from 1 to 20 inside each topic and a body of 300 characters.
    fixture.sql("insert into roadmap_items (topic_id, title, body, item_order) "
                "select t.id, 'Item ' || i, repeat('x', 300), i from topics t "
                "cross join generate_series(1, 20) i where t.user_id = $1::uuid",
                {user});

    repository::get_all_items(); // warm the connection and the server's caches
    std::vector<double> times;
    qint64 requests = 0;
    qsizetype items = 0;
    for (int run = 0; run < runs; ++run) {
        // The counter is cumulative, so the difference around the call gives its round trips. The
        // count and the number of items are overwritten each run, and the report shows those of
        // the last one.
        const qint64 before = client.request_count();
        QElapsedTimer timer;
        timer.start();
        items = repository::get_all_items().size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        requests = client.request_count() - before;
    }
    // Where the time goes: the three requests on their own, answers parsed but not converted.
    std::vector<double> user_ms, topics_ms, items_ms;
    // Collected before the timed loop, so that the items request can be measured without the
    // lookup of the ids it filters by.
    QList<qint64> topic_ids;
    for (const nlohmann::json& row :
         client.table("topics").select("id").eq("user_id", user).execute())
        topic_ids << row["id"].get<qint64>();
    // One timer is restarted between the three requests, so each figure covers a single round
    // trip, and a slow moment of the machine can touch all three.
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        client.get_user();
        user_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        client.table("topics").select().eq("user_id", user).order("id").execute();
        topics_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        client.table("roadmap_items")
            .select()
            .in_("topic_id", topic_ids)
            .order("item_order")
            .order("id")
            .execute();
        items_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Takes a copy, so sorting leaves the caller's vector in run order. For an even count it picks
    // the upper of the two middle values: index 25 of 50. The vector must not be empty.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("median ms per request: user %.2f  topics %.2f  items %.2f\n", median(user_ms),
                median(topics_ms), median(items_ms));
    // Sorted in place because the report reads several ranks from it: front is the minimum, back
    // the maximum, and with 50 runs p90 is index 45.
    std::sort(times.begin(), times.end());
    std::printf("get_all_items: %lld items, %lld requests per call, %d runs\n",
                static_cast<long long>(items), static_cast<long long>(requests), runs);
    std::printf("wall time ms: min %.2f  median %.2f  p90 %.2f  max %.2f\n", times.front(),
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());

    // Created only after the first measurements, since this topic belongs to the same user and its
    // 10,000 items would otherwise be part of what they read.
    const qint64 long_topic = fixture
                                  .sql("insert into topics (user_id, name) values ($1::uuid, "
                                       "'Long') returning id",
                                       {user})[0]["id"]
                                  .get<qint64>();
    fixture.sql("insert into roadmap_items (topic_id, title, item_order) "
                "select $1, 'Step ' || i, i from generate_series(1, 10000) i",
                {QString::number(long_topic)});
    // One task per item, so there are 10,000 tasks of 200 characters to read back.
    fixture.sql("insert into comprehension_tasks (item_id, body) "
                "select id, repeat('t', 200) from roadmap_items where topic_id = $1",
                {QString::number(long_topic)});
    // Both ways of reading below get this same list, which is built outside the timed part.
    QList<qint64> item_ids;
    for (const RoadmapItem& item : repository::get_items_by_topic(long_topic))
        item_ids << *item.id;
    std::vector<double> by_range, by_lists;
    qint64 range_requests = 0, list_requests = 0;
    // At most 15 rounds, as each one reads all the tasks twice: the default of 50 runs becomes 15,
    // while 3 stays 3. Both ways run in every round, so a drift in machine load weighs on both.
    for (int run = 0; run < std::min(runs, 15); ++run) {
        qint64 before = client.request_count();
        QElapsedTimer timer;
        timer.start();
        repository::get_tasks_by_item_ids(item_ids);
        by_range.push_back(double(timer.nsecsElapsed()) / 1e6);
        range_requests = client.request_count() - before;
        before = client.request_count();
        timer.restart();
        // mid() returns a shorter list when fewer ids are left, so the last batch needs no special
        // case. The batches go one after another, and the time is their sum.
        for (qsizetype from = 0; from < item_ids.size(); from += repository::IN_LIST_BATCH)
            client.table("comprehension_tasks")
                .select()
                .in_("item_id", item_ids.mid(from, repository::IN_LIST_BATCH))
                .execute();
        by_lists.push_back(double(timer.nsecsElapsed()) / 1e6);
        list_requests = client.request_count() - before;
    }
    // The factor divides the range time by the list time, so a value below 1 means that reading by
    // range was quicker: 50 ms against 100 ms prints 0.50x.
    std::printf("tasks of 10,000 items: %lld requests, median %.1f ms; in lists: %lld requests, "
                "median %.1f ms (%.2fx)\n",
                static_cast<long long>(range_requests), median(by_range),
                static_cast<long long>(list_requests), median(by_lists),
                median(by_range) / median(by_lists));
    return 0;
}
