// Round trips and wall time of repository::get_all_items for 50 topics x 20 items against a
// private localbase on loopback. Run: build/bench/data_path_bench [runs]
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
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    LocalbaseFixture fixture;
    if (!fixture.ok()) {
        std::fprintf(stderr, "localbase did not start: %s\n", qPrintable(fixture.error()));
        return 1;
    }
    fixture.export_environment();
    client::Client& client = client::get_client();
    const client::AuthResponse account = client.sign_up(
        QStringLiteral("bench-%1@example.com").arg(QDateTime::currentMSecsSinceEpoch()),
        QStringLiteral("password-1"));
    const QString user = QString::fromStdString(account.user.value()["id"].get<std::string>());
    fixture.sql("insert into topics (user_id, name) "
                "select $1::uuid, 'Topic ' || t from generate_series(1, 50) t",
                {user});
    fixture.sql("insert into roadmap_items (topic_id, title, body, item_order) "
                "select t.id, 'Item ' || i, repeat('x', 300), i from topics t "
                "cross join generate_series(1, 20) i where t.user_id = $1::uuid",
                {user});

    repository::get_all_items(); // warm the connection and the server's caches
    std::vector<double> times;
    qint64 requests = 0;
    qsizetype items = 0;
    for (int run = 0; run < runs; ++run) {
        const qint64 before = client.request_count();
        QElapsedTimer timer;
        timer.start();
        items = repository::get_all_items().size();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        requests = client.request_count() - before;
    }
    // Where the time goes: the three requests on their own, answers parsed but not converted.
    std::vector<double> user_ms, topics_ms, items_ms;
    QList<qint64> topic_ids;
    for (const nlohmann::json& row :
         client.table("topics").select("id").eq("user_id", user).execute())
        topic_ids << row["id"].get<qint64>();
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
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("median ms per request: user %.2f  topics %.2f  items %.2f\n", median(user_ms),
                median(topics_ms), median(items_ms));
    std::sort(times.begin(), times.end());
    std::printf("get_all_items: %lld items, %lld requests per call, %d runs\n",
                static_cast<long long>(items), static_cast<long long>(requests), runs);
    std::printf("wall time ms: min %.2f  median %.2f  p90 %.2f  max %.2f\n", times.front(),
                times[times.size() / 2], times[times.size() * 9 / 10], times.back());
    return 0;
}
