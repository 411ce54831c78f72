// Every repository read and write for one user on a hosted-size database (20,000 other users
// with 5 topics x 20 items each, their readings, tasks, schedules and settings), beside the
// same call on a database that holds only that user. Both databases sit in a private cluster
// behind their own localbase on loopback; the user has 50 topics x 20 items in both.
// Run: build/bench/scale_bench [rounds]   (a release build)
#include "db/client.h"
#include "db/repository.h"

#include "support/localbase_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// Multiplied out, the others own 100,000 topics and 2,000,000 items, and taking every fourth id
// gives about 500,000 readings and as many tasks. Load time grows with the product of these
// constants.
constexpr int OTHER_USERS = 20000;
constexpr int OTHER_TOPICS_EACH = 5;
constexpr int OWN_TOPICS = 50;
// Used for the others' topics and for the user's own, so one topic weighs the same in both
// databases. The "(20)" in two operation names is plain text and has to be changed along with this
// value.
constexpr int ITEMS_PER_TOPIC = 20;

// The tables whose secondary indexes are dropped while the others' rows go in and rebuilt
// afterwards: building an index once is far cheaper than keeping it up to date row by row.
constexpr char BULK_TABLES[] = "'topics', 'roadmap_items', 'progress', 'comprehension_tasks', "
                               "'daily_schedules', 'reminder_settings'";

// Other users, each with topics, items, a schedule per topic, reminder settings, a reading on
// every fourth item and a task on another fourth, a dismissed tip and a sync. Their changes spread
// over the last 30 days, so many are newer than the moment our user last synced.
constexpr const char* OTHERS_SQL[] = {
    "insert into auth.users (id, email, encrypted_password) "
    "select ('00000000-0000-4000-8000-' || lpad(to_hex(u), 12, '0'))::uuid, "
    "'other' || u || '@example.com', 'x' from generate_series(1, $1::int) u",
    "insert into public.users (id, email, name) "
    "select id, email, 'Other' from auth.users where email like 'other%'",
    "insert into topics (user_id, name, updated_at) "
    "select u.id, 'Topic ' || t, now() - random() * interval '30 days' "
    "from auth.users u, generate_series(1, $1::int) t where u.email like 'other%'",
    "insert into roadmap_items (topic_id, title, body, item_order, updated_at) "
    "select t.id, 'Item ' || i, 'Body', i, now() - random() * interval '30 days' "
    "from topics t, generate_series(1, $1::int) i where t.user_id is not null",
    "insert into progress (item_id, created_at) "
    "select id, now() - random() * interval '30 days' from roadmap_items where id % 4 = 0",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select id, 'Task', now() - random() * interval '30 days' from roadmap_items "
    "where id % 4 = 1",
    "insert into daily_schedules (topic_id, updated_at) "
    "select id, now() - random() * interval '30 days' from topics where user_id is not null",
    "insert into reminder_settings (user_id, updated_at) "
    "select id, now() - random() * interval '30 days' from public.users",
    "insert into dismissed_tips (user_id, tip_id) select id, 'shortcuts' from public.users",
    "insert into sync_history (user_id, device, trigger) "
    "select id, 'Desktop', 'manual' from public.users",
};

// Curated topics with their items and tasks, readable by everyone; in both databases.
constexpr const char* CURATED_SQL[] = {
    "insert into topics (user_id, is_curated, name, updated_at) "
    "select null, true, 'Curated ' || t, now() - interval '2 days' from generate_series(1, 5) t",
    "insert into roadmap_items (topic_id, title, item_order, updated_at) "
    "select t.id, 'Curated item ' || i, i, now() - interval '2 days' "
    "from topics t, generate_series(1, 20) i where t.is_curated",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select i.id, 'Curated task', now() - interval '2 days' "
    "from roadmap_items i join topics t on t.id = i.topic_id where t.is_curated",
};

// Our user's own data, all of it two days old.
constexpr const char* OWN_SQL[] = {
    "insert into public.users (id, email, name) values ($1::uuid, $2, 'Bench')",
    "insert into topics (user_id, name, updated_at) "
    "select $1::uuid, 'Own ' || t, now() - interval '2 days' from generate_series(1, $2::int) t",
    "insert into roadmap_items (topic_id, title, body, item_order, updated_at) "
    "select t.id, 'Own item ' || i, repeat('x', 300), i, now() - interval '2 days' "
    "from topics t, generate_series(1, $2::int) i where t.user_id = $1::uuid",
    "insert into progress (item_id, created_at) "
    "select i.id, now() - interval '2 days' from roadmap_items i "
    "join topics t on t.id = i.topic_id where t.user_id = $1::uuid",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select i.id, 'Explain it.', now() - interval '2 days' from roadmap_items i "
    "join topics t on t.id = i.topic_id where t.user_id = $1::uuid",
    "insert into daily_schedules (topic_id, updated_at) "
    "select id, now() - interval '2 days' from topics where user_id = $1::uuid",
    "insert into reminder_settings (user_id, updated_at) values ($1::uuid, now() - interval '2 "
    "days')",
};

// The bench's writes make the user's rows new; this puts them back to two days old so that
// every round's has_pending_changes walks all six tables (triggers are off in this session).
constexpr const char* AGE_OWN_SQL[] = {
    "update topics set updated_at = now() - interval '2 days' where user_id = $1::uuid",
    "update roadmap_items i set updated_at = now() - interval '2 days' from topics t "
    "where t.id = i.topic_id and t.user_id = $1::uuid",
    "update daily_schedules s set updated_at = now() - interval '2 days' from topics t "
    "where t.id = s.topic_id and t.user_id = $1::uuid",
    "update reminder_settings set updated_at = now() - interval '2 days' where user_id = $1::uuid",
    "delete from progress p using roadmap_items i, topics t where p.item_id = i.id and "
    "t.id = i.topic_id and t.user_id = $1::uuid and p.created_at > now() - interval '1 day'",
    "delete from comprehension_tasks c using roadmap_items i, topics t where c.item_id = i.id and "
    "t.id = i.topic_id and t.user_id = $1::uuid and c.created_at > now() - interval '1 day'",
};

// One database with the server in front of it, the signed-in client and the ids that the timed
// calls use. build() fills it once; after that only the scratch ids change. main() uses the
// address of each Site as a map key, so a Site has to stay in place while results are collected.
struct Site {
    explicit Site(const char* label) : name(label) {}
    const char* name;
    // Declared before the client: members are destroyed in reverse order, so the client goes while
    // its server is still there.
    std::unique_ptr<LocalbaseFixture> fixture;
    std::unique_ptr<client::Client> client;
    QString user_id;
    QString email;
    qint64 topic_id = 0;
    qint64 item_id = 0;
    QList<qint64> topic_item_ids;
    QString since; // the user's last sync: a day ago, before many of the others' changes
    // Ids handed from one operation to the next within a round: the create calls set them, and the
    // later updates and deletes read them. Each round overwrites them.
    qint64 scratch_topic = 0;
    qint64 scratch_item = 0;
};

// Does not return, so a caller can go on as if its check had passed, as build() does when it uses
// the fixture right after testing it.
void fail(const Site& site, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", site.name, qPrintable(what));
    std::exit(1);
}

// Has to run while the tables hold no curated rows and none of our user's. Several of the
// statements select from a whole table, for example every item whose id divides by 4, and would
// otherwise add readings or tasks to those rows too.
void bulk_load_others(Site& site) {
    LocalbaseFixture& db = *site.fixture;
    // An index that backs a primary key or unique constraint carries the constraint's name, and
    // PostgreSQL refuses to drop it on its own, so those are left out. The definitions are read
    // before the drop because afterwards this result is the only record of them.
    const nlohmann::json indexes = db.sql(
        QStringLiteral("select indexname, indexdef from pg_indexes where schemaname = 'public' "
                       "and tablename in (%1) and indexname not in "
                       "(select conname from pg_constraint)")
            .arg(QLatin1String(BULK_TABLES)));
    for (const nlohmann::json& index : indexes)
        db.sql(
            QString::fromStdString("drop index public." + index["indexname"].get<std::string>()));
    // Matched by position to the first four statements of OTHERS_SQL; the second takes no
    // parameter, hence the empty list. A statement inserted among those four needs its entry at
    // the same place here.
    const QStringList counts[] = {{QString::number(OTHER_USERS)},
                                  {},
                                  {QString::number(OTHER_TOPICS_EACH)},
                                  {QString::number(ITEMS_PER_TOPIC)}};
    // The order of the statements matters, since each selects from tables filled by earlier ones:
    // accounts, then profiles and topics, then items, then the readings and tasks on those items.
    for (std::size_t i = 0; i < std::size(OTHERS_SQL); ++i)
        db.sql(QString::fromLatin1(OTHERS_SQL[i]),
               i < std::size(counts) ? counts[i] : QStringList());
    // indexdef holds a complete CREATE INDEX statement with the schema in it, so it can be run as
    // it stands. The curated and own rows come later and enter the finished indexes in the normal
    // way.
    for (const nlohmann::json& index : indexes)
        db.sql(QString::fromStdString(index["indexdef"].get<std::string>()));
}

// Apart from with_others, both databases go through the same steps, so a difference in the timings
// comes from the other users' rows. The account comes first because its id is a parameter of every
// own row.
void build(Site& site, bool with_others) {
    site.fixture = std::make_unique<LocalbaseFixture>();
    if (!site.fixture->ok())
        fail(site, QStringLiteral("localbase did not start: ") + site.fixture->error());
    LocalbaseFixture& db = *site.fixture;
    site.client = std::make_unique<client::Client>(db.url(), db.anon_key());
    site.email = QStringLiteral("bench@example.com");
    // Signing up through the client, rather than inserting into auth.users, leaves this client
    // with a session that use() can pass on later. The returned id ties all own rows to the
    // account.
    const client::AuthResponse account =
        site.client->sign_up(site.email, QStringLiteral("password-1"), {{"name", "Bench"}});
    site.user_id = QString::fromStdString(account.user.value()["id"].get<std::string>());

    // Triggers and foreign-key checks off for this session's bulk writes and ageing updates.
    db.sql(QStringLiteral("set session_replication_role = replica"));
    // Lets the index rebuilds sort more in memory. Like the setting above, it lasts only as long
    // as the database session, so it depends on the fixture's sql() calls sharing one connection.
    db.sql(QStringLiteral("set maintenance_work_mem = '256MB'"));
    // Before the curated and own inserts, because the others' statements would also pick up those
    // rows and the user's data would then differ between the two databases.
    if (with_others)
        bulk_load_others(site);
    for (const char* statement : CURATED_SQL)
        db.sql(QString::fromLatin1(statement));
    // Parameters of the first three OWN_SQL statements, by position; the remaining ones need only
    // the user id. The result is 50 topics and 1,000 items, each item with one reading and one
    // task.
    const QStringList own_params[] = {{site.user_id, site.email},
                                      {site.user_id, QString::number(OWN_TOPICS)},
                                      {site.user_id, QString::number(ITEMS_PER_TOPIC)}};
    for (std::size_t i = 0; i < std::size(OWN_SQL); ++i)
        db.sql(QString::fromLatin1(OWN_SQL[i]),
               i < std::size(own_params) ? own_params[i] : QStringList{site.user_id});
    // Bulk loading leaves the planner with old or no statistics. Gathering them now keeps the
    // query plans from resting on default guesses or changing midway when autovacuum gets there.
    db.sql(QStringLiteral("analyze"));

    // Ids differ between the two databases, so they are looked up instead of assumed. The lowest
    // topic id gives both sites the same choice, the user's first topic.
    site.topic_id = db.sql(QStringLiteral("select min(id) as id from topics where user_id = $1"),
                           {site.user_id})[0]["id"]
                        .get<qint64>();
    for (const nlohmann::json& row :
         db.sql(QStringLiteral("select id from roadmap_items where topic_id = $1 order by id"),
                {QString::number(site.topic_id)}))
        site.topic_item_ids << row["id"].get<qint64>();
    // The list is ordered by id, so this is the topic's first item. value(0) gives 0 instead of
    // failing if the list is empty.
    site.item_id = site.topic_item_ids.value(0);
    // Own and curated rows are two days old and so lie before this moment, which is why no pending
    // change is expected. The others' dates spread evenly over 30 days, so about one in thirty is
    // later: some 67,000 of the 2,000,000 items.
    site.since = QString::fromStdString(
        db.sql(QStringLiteral("select to_char(now() - interval '1 day', "
                              "'YYYY-MM-DD\"T\"HH24:MI:SS') || '+00:00' as t"))[0]["t"]
            .get<std::string>());
}

// Points the repository's client at the site, signed in as its user.
void use(Site& site) {
    // The settings are replaced before get_client() is called, so that the session goes to a
    // client that talks to this site's server. The repository works through this shared client, so
    // the switch is needed before each call on another site.
    client::override_settings_for_tests(site.fixture->url(), site.fixture->anon_key());
    client::get_client().adopt_session_of(*site.client);
}

struct Operation {
    const char* name;
    std::function<void(Site& s)> run;
};

// Reads first, so that no write of the round is seen by has_pending_changes; the writes leave
// the user's data as it was (the scratch rows are removed again).
std::vector<Operation> operations() {
    // As long as the bodies of the user's own items. The lambdas capture it by copy because they
    // run after this function has returned.
    const QString body(300, QLatin1Char('y'));
    // The writes form a chain: the topic is created first, then its item, then both are changed,
    // and the item is deleted before its topic. Moving an entry can leave a later one with an id
    // that is not there yet or already gone.
    return {
        {"get_all_topics", [](Site&) { repository::get_all_topics(); }},
        {"get_topic_by_id", [](Site& s) { repository::get_topic_by_id(s.topic_id); }},
        {"get_all_items", [](Site&) { repository::get_all_items(); }},
        {"get_items_by_topic", [](Site& s) { repository::get_items_by_topic(s.topic_id); }},
        {"get_item_by_id", [](Site& s) { repository::get_item_by_id(s.item_id); }},
        {"get_schedule_by_topic", [](Site& s) { repository::get_schedule_by_topic(s.topic_id); }},
        {"get_reminder_settings", [](Site&) { repository::get_reminder_settings(); }},
        {"get_progress_by_item", [](Site& s) { repository::get_progress_by_item(s.item_id); }},
        {"get_task_by_item", [](Site& s) { repository::get_task_by_item(s.item_id); }},
        {"get_tasks_by_item", [](Site& s) { repository::get_tasks_by_item(s.item_id); }},
        {"get_tasks_by_item_ids (20)",
         [](Site& s) { repository::get_tasks_by_item_ids(s.topic_item_ids); }},
        {"get_comprehension_tasks_by_item_ids (20)",
         [](Site& s) { repository::get_comprehension_tasks_by_item_ids(s.topic_item_ids); }},
        {"get_user", [](Site& s) { repository::get_user(s.user_id); }},
        {"has_pending_changes (none: 6 tables)",
         [](Site& s) {
             // A true result means a change was found, so the call no longer measures the full
             // walk over unchanged tables that its label promises. The run stops instead of
             // reporting that figure.
             if (repository::has_pending_changes(s.since))
                 fail(s, QStringLiteral("has_pending_changes found a change"));
         }},
        {"get_dismissed_tip_ids", [](Site&) { repository::get_dismissed_tip_ids(); }},
        {"create_topic",
         [](Site& s) {
             s.scratch_topic = *repository::create_topic(QStringLiteral("Scratch")).id;
         }},
        {"update_topic",
         [](Site& s) {
             repository::update_topic(s.scratch_topic, QStringLiteral("Scratch 2"), {},
                                      QStringLiteral("#00AA00"));
         }},
        {"create_roadmap_item",
         [body](Site& s) {
             s.scratch_item =
                 *repository::create_roadmap_item(s.scratch_topic, QStringLiteral("Step"), body).id;
         }},
        {"update_item_done", [](Site& s) { repository::update_item_done(s.scratch_item, true); }},
        {"update_roadmap_item",
         [body](Site& s) {
             repository::update_roadmap_item(s.scratch_item, QStringLiteral("Step 2"), body, 45);
         }},
        {"update_item_order", [](Site& s) { repository::update_item_order(s.scratch_item, 3); }},
        {"update_item_sr",
         [](Site& s) {
             repository::update_item_sr(s.scratch_item, 2.5, 6, QStringLiteral("2026-03-11"));
         }},
        {"upsert_schedule", [](Site& s) { repository::upsert_schedule(s.scratch_topic, 40); }},
        {"record_progress", [](Site& s) { repository::record_progress(s.scratch_item); }},
        {"create_task",
         [](Site& s) { repository::create_task(s.scratch_item, QStringLiteral("Explain it.")); }},
        {"delete_schedule", [](Site& s) { repository::delete_schedule(s.scratch_topic); }},
        {"delete_roadmap_item", [](Site& s) { repository::delete_roadmap_item(s.scratch_item); }},
        {"delete_topic", [](Site& s) { repository::delete_topic(s.scratch_topic); }},
        {"upsert_reminder_settings",
         [](Site&) {
             // Changes the user's real settings row, not a scratch one, so AGE_OWN_SQL has to date
             // it back before the next round's has_pending_changes.
             repository::upsert_reminder_settings(true, QStringLiteral("08:00"),
                                                  QStringLiteral("20:00"), 2, 127);
         }},
        {"upsert_user",
         [](Site& s) { repository::upsert_user(s.user_id, s.email, QStringLiteral("Bench")); }},
        {"update_last_sync",
         [](Site& s) {
             repository::update_last_sync(s.user_id,
                                          QString::fromLatin1(repository::DEVICE_DESKTOP));
         }},
        {"record_sync_event",
         [](Site& s) {
             repository::record_sync_event(s.user_id,
                                           QString::fromLatin1(repository::DEVICE_DESKTOP));
         }},
        {"dismiss_tip", [](Site&) { repository::dismiss_tip(QStringLiteral("shortcuts")); }},
    };
}

// Takes its argument by value, so sorting leaves the caller's samples in the order they were
// measured. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With 9 values this is index 4, the true middle; with 4 values it is index 2, the upper of
    // the two middle ones, with no averaging.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and the lower bound turns that and negative
    // values into 1. At least one round is therefore measured and median() has a value to return.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    Site empty{"empty database"};
    Site large{"large database"};
    QElapsedTimer build_timer;
    build_timer.start();
    build(empty, false);
    // restart() returns the milliseconds so far and sets the clock to zero in one step, so the
    // second build is timed from here.
    const double empty_seconds = double(build_timer.restart()) / 1e3;
    build(large, true);
    const double large_seconds = double(build_timer.elapsed()) / 1e3;
    // The totals include our user and the curated rows. From the inserts above, topics come to
    // 100,000 + 50 + 5 = 100,055 and items to 2,000,000 + 1,000 + 100 = 2,001,100.
    const nlohmann::json sizes = large.fixture->sql(QStringLiteral(
        "select (select count(*) from auth.users) as users, (select count(*) from topics) as "
        "topics, (select count(*) from roadmap_items) as items, (select count(*) from progress) "
        "as readings, (select count(*) from comprehension_tasks) as tasks"))[0];
    std::printf("large database: %lld users, %lld topics, %lld items, %lld readings, %lld tasks; "
                "built in %.1f s (empty one in %.1f s)\n",
                sizes["users"].get<long long>(), sizes["topics"].get<long long>(),
                sizes["items"].get<long long>(), sizes["readings"].get<long long>(),
                sizes["tasks"].get<long long>(), large_seconds, empty_seconds);

    const std::vector<Operation> ops = operations();
    // Indexed by site, then by position in ops, then by measured round. The inner lists are sized
    // up front so that the loop can append to times[site][i] directly.
    std::map<const Site*, std::vector<std::vector<double>>> times;
    Site* const sites[] = {&empty, &large};
    for (Site* site : sites)
        times[site].resize(ops.size());
    // Each call runs on both sites in turn, the first site alternating by round, so that a slow
    // spell of the machine weighs on both alike. The first round only warms up.
    for (int round = 0; round <= rounds; ++round) {
        // Both sites finish an operation before the next one starts, so the chain of scratch
        // writes moves forward in step on each.
        for (std::size_t i = 0; i < ops.size(); ++i) {
            for (int turn = 0; turn < 2; ++turn) {
                // Round 1 gives index 1 and then 0, the large database first; round 2 gives 0 and
                // then 1, the empty one first.
                Site* site = sites[(round + turn) % 2];
                // Switches the shared client before the timer starts, so that its cost stays out
                // of the figure.
                use(*site);
                QElapsedTimer timer;
                timer.start();
                ops[i].run(*site);
                if (round > 0)
                    times[site][i].push_back(double(timer.nsecsElapsed()) / 1e6);
            }
        }
        // Runs after the warm-up round too, since its writes would otherwise show up as pending
        // changes in round 1. It is outside the timed part and goes through the fixture's own
        // session, where triggers are off.
        for (Site* site : sites)
            for (const char* statement : AGE_OWN_SQL)
                site->fixture->sql(QString::fromLatin1(statement), {site->user_id});
    }
    // Drops the shared client while both servers are still up; the sites are destroyed only when
    // main() returns.
    client::reset_for_tests();

    std::printf("\nmedian ms over %d rounds        empty db    large db    large/empty\n", rounds);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const double a = median(times[&empty][i]);
        const double b = median(times[&large][i]);
        // The last column is the large database's median divided by the empty one's: 2.00 ms and
        // 3.00 ms print 1.50. A value near 1 means that the other users' rows hardly affect the
        // call.
        std::printf("%-42s %8.2f %11.2f %10.2f\n", ops[i].name, a, b, b / a);
    }
    return 0;
}
