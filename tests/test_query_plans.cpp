// Every repository call for one user on a database where other users hold far more rows than
// the user: none may scan a table sequentially, nor read (from the table or its indexes) a share
// of the rows that grows with the other users. The counts come from PostgreSQL's own table
// statistics, so they cover every statement the call caused, the row rules' included.
#include "db/client.h"
#include "db/repository.h"

#include "support/localbase_fixture.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace {

using Operation = std::function<void()>;

// The user owns at most 100 rows of any table; the others own 200,000 items, 50,000 readings
// and 50,000 tasks, half of them changed after the user's last sync.
constexpr int OTHER_USERS = 2000;
// Applies to one table and one call. It leaves ten times the user's 100 rows for joins and
// repeated lookups, yet stays far below the 50,000 rows or more that the others hold in the large
// tables.
constexpr qint64 ROWS_READ_BOUND = 1000;

// The order counts. 2,000 users with 5 topics each make 10,000 topics, and 20 items each make
// 200,000 items. The items are then split by id % 4: 0 gets a reading, 1 a task, 2 a review, 3
// nothing. Several statements select from whole tables, so the curated topic has to come after
// them, or it would get the 20 ordinary items and a schedule as well. The second statement alone
// takes a parameter, the number of users.
constexpr const char* SETUP_SQL[] = {
    // Triggers and foreign-key checks off for this session's bulk writes.
    "set session_replication_role = replica",
    "insert into auth.users (id, email, encrypted_password) "
    "select gen_random_uuid(), 'other' || u || '@example.com', 'x' "
    "from generate_series(1, $1::int) u",
    "insert into public.users (id, email) "
    "select id, email from auth.users where email like 'other%'",
    "insert into topics (user_id, name, updated_at) "
    "select u.id, 'Topic', now() - random() * interval '2 days' "
    "from auth.users u, generate_series(1, 5) where u.email like 'other%'",
    "insert into roadmap_items (topic_id, title, item_order, updated_at) "
    "select t.id, 'Item', i, now() - random() * interval '2 days' "
    "from topics t, generate_series(1, 20) i",
    "insert into progress (item_id, created_at) "
    "select id, now() - random() * interval '2 days' from roadmap_items where id % 4 = 0",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select id, 'Task', now() - random() * interval '2 days' from roadmap_items where id % 4 = 1",
    "insert into daily_schedules (topic_id, updated_at) "
    "select id, now() - random() * interval '2 days' from topics",
    "insert into reminder_settings (user_id, updated_at) "
    "select id, now() - random() * interval '2 days' from public.users",
    "insert into dismissed_tips (user_id, tip_id) select id, 'shortcuts' from public.users",
    "insert into sync_history (user_id, device, trigger) "
    "select id, 'Desktop', 'manual' from public.users",
    // A quarter of the items in review, each with a review logged.
    "update roadmap_items set is_done = true, stability = 5, difficulty = 5, review_count = 1, "
    "interval_days = 5, next_review_date = current_date where id % 4 = 2",
    "insert into review_log (item_id, grade, elapsed_days, scheduled_days, stability, difficulty, "
    "reviewed_at) select id, 3, 0, 5, 5, 5, now() - random() * interval '2 days' "
    "from roadmap_items where id % 4 = 2",
    // A curated topic that everyone reads.
    "insert into topics (is_curated, name, updated_at) "
    "values (true, 'Curated', now() - interval '3 days')",
    "insert into roadmap_items (topic_id, title, item_order, updated_at) "
    "select t.id, 'Curated item', i, now() - interval '3 days' "
    "from topics t, generate_series(1, 10) i where t.is_curated",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select i.id, 'Curated task', now() - interval '3 days' "
    "from roadmap_items i join topics t on t.id = i.topic_id where t.is_curated",
};

// The user's own rows ($1), all older than the last sync.
constexpr const char* OWN_SQL[] = {
    "insert into public.users (id, email) select id, email from auth.users where id = $1::uuid",
    "insert into topics (user_id, name, updated_at) "
    "select $1::uuid, 'Own ' || t, now() - interval '3 days' from generate_series(1, 4) t",
    "insert into roadmap_items (topic_id, title, item_order, updated_at) "
    "select t.id, 'Own item', i, now() - interval '3 days' "
    "from topics t, generate_series(1, 25) i where t.user_id = $1::uuid",
    "insert into progress (item_id, created_at) "
    "select i.id, now() - interval '3 days' from roadmap_items i "
    "join topics t on t.id = i.topic_id where t.user_id = $1::uuid",
    "insert into comprehension_tasks (item_id, body, created_at) "
    "select i.id, 'Explain it.', now() - interval '3 days' from roadmap_items i "
    "join topics t on t.id = i.topic_id where t.user_id = $1::uuid",
    "insert into daily_schedules (topic_id, updated_at) "
    "select id, now() - interval '3 days' from topics where user_id = $1::uuid",
    "insert into reminder_settings (user_id, updated_at) "
    "values ($1::uuid, now() - interval '3 days')",
    "insert into dismissed_tips (user_id, tip_id) values ($1::uuid, 'themes')",
    "update roadmap_items i set is_done = true, stability = 5, difficulty = 5, review_count = 1, "
    "interval_days = 5, next_review_date = current_date, updated_at = now() - interval '3 days' "
    "from topics t where t.id = i.topic_id and t.user_id = $1::uuid",
    "insert into review_log (item_id, grade, elapsed_days, scheduled_days, stability, difficulty, "
    "reviewed_at) select i.id, 3, 0, 5, 5, 5, now() - interval '3 days' from roadmap_items i "
    "join topics t on t.id = i.topic_id where t.user_id = $1::uuid",
};

// The figures are running totals since the statistics began, so a single reading says nothing
// about a call; only the difference between two readings does.
struct Counts {
    qint64 seq_scans = 0;
    qint64 rows_read = 0; // by sequential scans, and index entries read
    qint64 activity = 0;  // scans of any kind and rows written: whether the call was counted
};

// Filled by `initTestCase`, except for the two scratch ids, which stay 0 until the rows that
// create the topic and the item have run.
struct World {
    std::unique_ptr<LocalbaseFixture> fixture;
    QString user_id;
    QString email;
    QString since; // the last sync: a day ago
    qint64 topic_id = 0;
    qint64 item_id = 0;
    QList<qint64> topic_item_ids;
    qint64 scratch_topic = 0;
    qint64 scratch_item = 0;
};

// Global because the operations in the test table refer to it and run after the function that
// built them has returned.
World g_world;

// The join gives one line for each index of a table, and the sum folds them into one: 40 rows read
// by sequential scans and 5 and 7 entries read from two indexes make 52. A table without indexes
// has nulls there, which coalesce turns into 0, as a null would make the whole sum null.
std::map<std::string, Counts> table_counts() {
    std::map<std::string, Counts> counts;
    for (const nlohmann::json& row : g_world.fixture->sql(
             "select t.relname, t.seq_scan, t.seq_tup_read + coalesce(sum(i.idx_tup_read), 0) "
             "as rows_read, t.seq_scan + coalesce(t.idx_scan, 0) + t.n_tup_ins + t.n_tup_upd + "
             "t.n_tup_del as activity from pg_stat_user_tables t "
             "left join pg_stat_user_indexes i on i.relid = t.relid "
             "where t.schemaname = 'public' group by t.relid, t.relname, t.seq_scan, "
             "t.seq_tup_read, "
             "t.idx_scan, t.n_tup_ins, t.n_tup_upd, t.n_tup_del"))
        counts[row["relname"].get<std::string>()] = {row["seq_scan"].get<qint64>(),
                                                     row["rows_read"].get<qint64>(),
                                                     row["activity"].get<qint64>()};
    return counts;
}

// A backend hands its table statistics over when it exits: restarting localbase ends its
// connections, so every statement of the call is counted once they are gone.
bool flush_server_statistics() {
    // The process ids are noted before the restart, as afterwards the old connections could not be
    // told from the new ones. The session asking is left out: it is the one that polls below, so
    // waiting for it to end would never succeed.
    const nlohmann::json backends =
        g_world.fixture->sql("select coalesce(array_agg(pid), '{}')::text as pids "
                             "from pg_stat_activity where datname = current_database() and "
                             "pid <> pg_backend_pid()");
    // The ids travel as the text of a PostgreSQL array, such as {101,102}, which the query below
    // casts back to int[]. With no other connections it is {} and the first count is already 0.
    const QString pids = QString::fromStdString(backends[0]["pids"].get<std::string>());
    if (!g_world.fixture->restart())
        return false;
    // Backends end on their own time after the restart, hence the polling: every 20 ms, for at
    // most 20 seconds. Reading the counts while one is still alive could miss its statements.
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        const nlohmann::json left = g_world.fixture->sql(
            "select count(*) as n from pg_stat_activity where pid = any($1::int[])", {pids});
        if (left[0]["n"].get<qint64>() == 0)
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

// Lets a column of the test table hold an operation. The macro specializes a Qt template and so
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestQueryPlans : public QObject {
    Q_OBJECT

private slots:
    // The account comes first, since the user's own rows are looked up or keyed by its id. The
    // other users' rows follow and the user's own come last: the statements that cover all topics
    // or items would otherwise add to them and break the limit of 100 rows. If a check fails here,
    // Qt Test runs none of the test functions.
    void initTestCase() {
        g_world.fixture = std::make_unique<LocalbaseFixture>();
        LocalbaseFixture& db = *g_world.fixture;
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.export_environment();
        g_world.email = QStringLiteral("plans@example.com");
        const client::AuthResponse account =
            client::get_client().sign_up(g_world.email, QStringLiteral("password-1"));
        g_world.user_id = QString::fromStdString(account.user.value()["id"].get<std::string>());

        db.sql(SETUP_SQL[0]);
        db.sql(SETUP_SQL[1], {QString::number(OTHER_USERS)});
        for (std::size_t i = 2; i < std::size(SETUP_SQL); ++i)
            db.sql(SETUP_SQL[i]);
        // Each of these statements takes the user's id as $1. 4 topics with 25 items each give 100
        // items, and as many readings, tasks and logged reviews.
        for (const char* statement : OWN_SQL)
            db.sql(statement, {g_world.user_id});
        // Gives the planner current figures for the tables just filled. Without them it could
        // misjudge their size and pick plans that say nothing about a database in normal use.
        db.sql("analyze");
        // One day ago lies between the user's own and the curated rows, 3 days old, and the
        // present. The others' rows are spread over the last 2 days, so about half of them are
        // newer than this moment.
        g_world.since = QString::fromStdString(
            db.sql("select to_char(now() - interval '1 day', 'YYYY-MM-DD\"T\"HH24:MI:SS') || "
                   "'+00:00' as t")[0]["t"]
                .get<std::string>());
        g_world.topic_id = db.sql("select min(id) as id from topics where user_id = $1::uuid",
                                  {g_world.user_id})[0]["id"]
                               .get<qint64>();
        // The user's first topic has 25 items, so the calls that take a list of ids are measured
        // with a list of 25.
        for (const nlohmann::json& row :
             db.sql("select id from roadmap_items where topic_id = $1 order by id",
                    {QString::number(g_world.topic_id)}))
            g_world.topic_item_ids << row["id"].get<qint64>();
        g_world.item_id = g_world.topic_item_ids.value(0);
        // The set-up's own scans are counted before the first call is measured.
        db.sql("select pg_stat_force_next_flush()");
    }

    // The client is dropped before the fixture that runs the server it talks to.
    void cleanupTestCase() {
        client::reset_for_tests();
        g_world.fixture.reset();
    }

    // Reads first: the writes make the user's rows newer than the last sync, and the read of
    // changes has to look at all six tables.
    void call_reads_only_the_users_rows_data() {
        QTest::addColumn<Operation>("operation");
        World& w = g_world;
        // A local variable, unlike `w`, which refers to the global. The operations run after this
        // function has returned, so those that need this string capture it by copy.
        const QString desktop = QString::fromLatin1(repository::DEVICE_DESKTOP);
        QTest::newRow("get_all_topics") << Operation([] { repository::get_all_topics(); });
        QTest::newRow("get_topic_by_id")
            << Operation([&] { repository::get_topic_by_id(w.topic_id); });
        QTest::newRow("get_all_items") << Operation([] { repository::get_all_items(); });
        QTest::newRow("get_items_by_topic")
            << Operation([&] { repository::get_items_by_topic(w.topic_id); });
        QTest::newRow("get_item_by_id")
            << Operation([&] { repository::get_item_by_id(w.item_id); });
        QTest::newRow("get_schedule_by_topic")
            << Operation([&] { repository::get_schedule_by_topic(w.topic_id); });
        QTest::newRow("get_reminder_settings")
            << Operation([] { repository::get_reminder_settings(); });
        QTest::newRow("get_progress_by_item")
            << Operation([&] { repository::get_progress_by_item(w.item_id); });
        QTest::newRow("get_task_by_item")
            << Operation([&] { repository::get_task_by_item(w.item_id); });
        QTest::newRow("get_tasks_by_item")
            << Operation([&] { repository::get_tasks_by_item(w.item_id); });
        QTest::newRow("get_topic_ids_of_items")
            << Operation([&] { repository::get_topic_ids_of_items(w.topic_item_ids); });
        QTest::newRow("get_comprehension_tasks_by_item_ids") << Operation(
            [&] { repository::get_comprehension_tasks_by_item_ids(w.topic_item_ids); });
        QTest::newRow("get_user") << Operation([&] { repository::get_user(w.user_id); });
        // An answer of true would mean that the data is not as intended and that the search may
        // have ended early, so it counts as a failure: the exception reaches QFAIL in the test
        // below.
        QTest::newRow("has_pending_changes") << Operation([&] {
            if (repository::has_pending_changes(w.since))
                throw std::runtime_error("a change was found where there is none");
        });
        QTest::newRow("get_dismissed_tip_ids")
            << Operation([] { repository::get_dismissed_tip_ids(); });
        // What the official clients may send: a read that names no key leaves the choice of
        // rows to the row rules alone, which must still be served by an index.
        QTest::newRow("every readable item, no key") << Operation(
            [] { client::get_client().table(QStringLiteral("roadmap_items")).select().execute(); });
        QTest::newRow("every schedule, no key") << Operation([] {
            client::get_client().table(QStringLiteral("daily_schedules")).select().execute();
        });
        QTest::newRow("get_review_items") << Operation([] { repository::get_review_items(); });
        QTest::newRow("get_review_log")
            << Operation([&] { repository::get_review_log(w.item_id); });
        // From here to `delete_topic` the rows build on each other: this one stores the id that
        // the later ones use. Run alone, a later row would work with id 0, so neither the order
        // nor the set of rows can be changed freely.
        QTest::newRow("create_topic")
            << Operation([&] { w.scratch_topic = *repository::create_topic("Scratch").id; });
        QTest::newRow("update_topic") << Operation(
            [&] { repository::update_topic(w.scratch_topic, "Scratch 2", "", "#00AA00"); });
        // Needs the scratch topic and supplies the item for the rows up to `delete_roadmap_item`.
        QTest::newRow("create_roadmap_item") << Operation(
            [&] { w.scratch_item = *repository::create_roadmap_item(w.scratch_topic, "Step").id; });
        QTest::newRow("create_roadmap_items") << Operation([&] {
            repository::create_roadmap_items(w.scratch_topic, {"Drafted 1", "Drafted 2"});
        });
        QTest::newRow("update_item_done")
            << Operation([&] { repository::update_item_done(w.scratch_item, true); });
        QTest::newRow("update_roadmap_item") << Operation(
            [&] { repository::update_roadmap_item(w.scratch_item, "Step 2", "Body", 45); });
        QTest::newRow("update_item_order")
            << Operation([&] { repository::update_item_order(w.scratch_item, 3); });
        QTest::newRow("update_item_sr")
            << Operation([&] { repository::update_item_sr(w.scratch_item, 2.5, 6, "2026-03-11"); });
        // The review gets a new UUID at each run. The row stands before `clear_item_review`, which
        // thus has a review to clear.
        QTest::newRow("record_review") << Operation([&] {
            repository::record_review({w.scratch_item,
                                       QUuid::createUuid().toString(QUuid::WithoutBraces), 3, 0, 3,
                                       2.3, 2.1},
                                      {2.3, 2.1, 1, 0, {}, 3, "2026-03-14"});
        });
        QTest::newRow("clear_item_review")
            << Operation([&] { repository::clear_item_review(w.scratch_item); });
        QTest::newRow("upsert_schedule")
            << Operation([&] { repository::upsert_schedule(w.scratch_topic, 40); });
        QTest::newRow("record_progress")
            << Operation([&] { repository::record_progress(w.scratch_item); });
        QTest::newRow("create_task")
            << Operation([&] { repository::create_task(w.scratch_item, "Explain it."); });
        // The clean-up goes from the inside out: schedule, item, topic. Each deletion is then
        // measured by itself.
        QTest::newRow("delete_schedule")
            << Operation([&] { repository::delete_schedule(w.scratch_topic); });
        QTest::newRow("delete_roadmap_item")
            << Operation([&] { repository::delete_roadmap_item(w.scratch_item); });
        // The two drafted items have not been deleted by any row, so the topic still has items
        // when it goes.
        QTest::newRow("delete_topic")
            << Operation([&] { repository::delete_topic(w.scratch_topic); });
        // The set-up already gave the user a settings row and a row in public.users, so this
        // upsert and the next one meet existing rows.
        QTest::newRow("upsert_reminder_settings") << Operation(
            [] { repository::upsert_reminder_settings(true, "08:00", "20:00", 2, 127); });
        QTest::newRow("upsert_user")
            << Operation([&] { repository::upsert_user(w.user_id, w.email, "Plans"); });
        QTest::newRow("update_last_sync")
            << Operation([&, desktop] { repository::update_last_sync(w.user_id, desktop); });
        QTest::newRow("record_sync_event")
            << Operation([&, desktop] { repository::record_sync_event(w.user_id, desktop); });
        // The user has only dismissed 'themes' so far, while every other user has dismissed
        // 'shortcuts': the tip is new for this user but common in the table.
        QTest::newRow("dismiss_tip") << Operation([] { repository::dismiss_tip("shortcuts"); });
    }

    // Measures one operation as the difference between two readings of the totals. Each row
    // flushes the statistics after its own call, so the first reading of the next row already
    // contains them and does not blame them on the wrong call.
    void call_reads_only_the_users_rows() {
        QFETCH(Operation, operation);
        const std::map<std::string, Counts> before = table_counts();
        try {
            operation();
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }
        QVERIFY2(flush_server_statistics(), "localbase's connections did not end");
        const std::map<std::string, Counts> after = table_counts();
        QStringList faults;
        qint64 activity = 0;
        for (const auto& [table, counts] : after) {
            // A table without an earlier reading counts from zero. The conditional yields a
            // temporary copy, which the const reference keeps alive until the end of this pass.
            const Counts& old = before.count(table) ? before.at(table) : Counts{};
            activity += counts.activity - old.activity;
            const qint64 scans = counts.seq_scans - old.seq_scans;
            const qint64 rows = counts.rows_read - old.rows_read;
            // One sequential scan is a fault however few rows it read, because its cost grows with
            // the table. Without a scan, 100 or exactly 1,000 rows pass and 1,001 fail.
            if (scans > 0 || rows > ROWS_READ_BOUND)
                faults << QStringLiteral("%1: %2 sequential scans, %3 rows read")
                              .arg(QString::fromStdString(table))
                              .arg(scans)
                              .arg(rows);
        }
        // Guards against an empty success: if the call's statistics had not arrived, all
        // differences would be 0 and no fault could show. Index scans and written rows count here
        // as well, so a call that does well still leaves a trace.
        QVERIFY2(activity > 0, "the call left no trace in the statistics");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }
};

// The tests open no window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestQueryPlans)
#include "test_query_plans.moc"
