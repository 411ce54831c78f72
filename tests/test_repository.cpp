/*
 * Tests the repository functions against a running backend, through the shared client and with
 * direct SQL as a second view of the database. The fixture is built once for the whole run, and
 * init() then signs in a new account before every test function and every data row. A test usually
 * seeds rows through the repository or the fixture, calls the function under test, and compares
 * the returned values, the table contents or the client's request count. The signed-in account is
 * state held by the client, so tests with two users must sign in again as the right one before
 * checking. Change detection tests take a time between seeding and changing, with short sleeps on
 * both sides.
 */
#include "db/client.h"
#include "db/repository.h"
#include "errors.h"

#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace {

using Operation = std::function<void()>;

// Owned here from initTestCase() to cleanupTestCase() and null outside that span. The helpers
// dereference it without a check, so they may be called only from code that runs in between.
std::unique_ptr<LocalbaseFixture> g_fixture;

// Credentials are kept so that a test can switch to a second account and later return to the first
// with sign_in().
struct Account {
    QString id;
    QString email;
    QString password;
};

// A new account per case keeps the cases independent; the client is then signed in as it.
Account sign_up_fresh() {
    // Two sign-ups can fall in the same millisecond, so the clock alone would not give distinct
    // addresses. The serial separates them within a run, the clock separates one run from the
    // next.
    static int serial = 0;
    Account account{{},
                    QStringLiteral("repo-%1-%2@example.com")
                        .arg(QDateTime::currentMSecsSinceEpoch())
                        .arg(++serial),
                    QStringLiteral("password-1")};
    const client::AuthResponse response =
        client::get_client().sign_up(account.email, account.password, {{"name", "Tester"}});
    account.id = QString::fromStdString(response.user.value()["id"].get<std::string>());
    return account;
}

// Replaces whichever account the client was using; later repository calls then act as this one.
void sign_in(const Account& account) {
    client::get_client().sign_in_with_password(account.email, account.password);
}

// The statement must return at least one row and name its count "n". at() throws when either is
// missing, so a mistyped statement fails the test instead of yielding a number.
qint64 count_rows(const QString& statement, const QStringList& params) {
    const nlohmann::json rows = g_fixture->sql(statement, params);
    return rows.at(0).at("n").get<qint64>();
}

// Uses the repository's own formatter, so the text has the same form as the timestamps checked in
// timestamp_text(), offset included and precise to the microsecond.
QString now_text() {
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return repository::timestamp_text(micros);
}

// Asks the client each time and stores nothing, so the answer follows the account that is signed
// in at the moment of the call.
QString current_user() {
    return QString::fromStdString(client::get_client().get_user().value()["id"].get<std::string>());
}

// `count` topics of the current user straight in the database, the i-th named "T<i>".
void insert_topics(int count) {
    // Parameters travel as text, hence the casts in the statement. A single insert keeps large
    // counts cheap compared with one create_topic() call per row.
    g_fixture->sql("insert into topics (user_id, name) "
                   "select $1::uuid, 'T' || t from generate_series(1, $2::int) t",
                   {current_user(), QString::number(count)});
}

// Keeps the order of the items, so comparing two title lists checks sorting as well as content.
QStringList titles(const QList<RoadmapItem>& items) {
    QStringList out;
    for (const RoadmapItem& item : items)
        out << item.title;
    return out;
}

} // namespace

// Needed for data tables to store an Operation in a column and fetch it again. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace even though the type
// is declared inside it.
Q_DECLARE_METATYPE(Operation)

class TestRepository : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the first init(), so the environment is exported before init() asks
    // for the client. If the check fails, the test functions are not run, and none of them meets a
    // fixture that is not ready.
    void initTestCase() {
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    // The client is reset while the fixture still exists; the other order would leave a client
    // pointing at a backend that has already gone.
    void cleanupTestCase() {
        client::reset_for_tests();
        g_fixture.reset();
    }

    // Called before each data row too, not just once per function, so the rows of one table never
    // share an account. The returned Account is dropped; a test that must sign in again later
    // creates its own.
    void init() { sign_up_fresh(); }

    // Qt Test pairs a slot named with the suffix _data with the slot of the same name and runs
    // that one once per row.
    void timestamp_text_data() {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        // Seconds, held in 64 bits because the rows multiply by a million: the result is near
        // 1.77e15, far beyond a 32-bit int.
        const qint64 base = 1772719620; // 2026-03-05T14:07:00Z
        QTest::newRow("whole second: no fraction")
            << base * 1'000'000 << "2026-03-05T14:07:00+00:00";
        QTest::newRow("microseconds")
            << base * 1'000'000 + 123456 << "2026-03-05T14:07:00.123456+00:00";
        // One microsecond must become .000001. Without padding to six digits it would read .1,
        // which is a tenth of a second.
        QTest::newRow("leading zeros kept")
            << base * 1'000'000 + 1 << "2026-03-05T14:07:00.000001+00:00";
    }

    void timestamp_text() {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(repository::timestamp_text(micros), text);
    }

    void topics_round_trip() {
        // Only the name is given, so the checks below pin the defaults for description, colour and
        // category.
        const Topic plain = repository::create_topic("Plain");
        // The id is optional in the type, and the later *plain.id relies on this check having
        // passed.
        QVERIFY(plain.id);
        QCOMPARE(plain.description, QString());
        QCOMPARE(plain.color, QString("#1A73E8"));
        QCOMPARE(plain.category, std::nullopt);
        QVERIFY(!plain.created_at.isEmpty());
        const Topic full = repository::create_topic("Full", "About", "#FF0000", QString("science"));
        QCOMPARE(full.category, std::optional<QString>("science"));

        // The list is expected in creation order, and each element must equal the value its create
        // call returned. A field that create_topic() reported differently from what is stored
        // would show up here, as far as the comparison covers it.
        QList<Topic> all = repository::get_all_topics();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0], plain);
        QCOMPARE(all[1], full);

        // Leaving the category out clears it.
        const std::optional<Topic> updated =
            repository::update_topic(*full.id, "Renamed", "New text", "#00FF00");
        QVERIFY(updated);
        QCOMPARE(updated->name, QString("Renamed"));
        QCOMPARE(updated->description, QString("New text"));
        QCOMPARE(updated->color, QString("#00FF00"));
        QCOMPARE(updated->category, std::nullopt);
        // Reads the topic again, so the value returned by the update is known to be the stored one
        // and not just an echo of the arguments.
        QCOMPARE(repository::get_topic_by_id(*full.id), updated);

        repository::delete_topic(*plain.id);
        QCOMPARE(repository::get_topic_by_id(*plain.id), std::nullopt);
        QCOMPARE(repository::get_all_topics().size(), 1);
    }

    // The curated topic is inserted by SQL with no owner. Nothing in this class deletes it again,
    // so exact topic counts in other tests also depend on get_all_topics() leaving curated topics
    // out.
    void curated_topics_are_not_the_users_own() {
        g_fixture->sql("insert into topics (user_id, is_curated, name) values (null, true, $1)",
                       {"Curated"});
        const Topic own = repository::create_topic("Own");
        repository::create_roadmap_item(*own.id, "Own item");
        const QList<Topic> topics = repository::get_all_topics();
        QCOMPARE(topics.size(), 1);
        QCOMPARE(topics[0].name, QString("Own"));
        QCOMPARE(titles(repository::get_all_items()), QStringList{"Own item"});
    }

    void no_topics_means_no_item_query() {
        client::Client& client = client::get_client();
        // The counter runs on across tests and already includes earlier calls, so only the
        // difference from this reading means anything.
        const qint64 before = client.request_count();
        QCOMPARE(repository::get_all_items(), QList<RoadmapItem>());
        // The user id and the topics; roadmap_items is not asked.
        QCOMPARE(client.request_count() - before, 2);
    }

    void all_items_in_global_order() {
        const Topic a = repository::create_topic("A");
        const Topic b = repository::create_topic("B");
        // The creation order is chosen so that simpler sortings fail: by id alone the result would
        // be A0, A1, B1, B0, and topic by topic it would be A0, A1, B0, B1.
        repository::create_roadmap_item(*a.id, "A0", "", 0);
        repository::create_roadmap_item(*a.id, "A1", "", 1);
        repository::create_roadmap_item(*b.id, "B1", "", 1);
        repository::create_roadmap_item(*b.id, "B0", "", 0);
        client::Client& client = client::get_client();
        const qint64 before = client.request_count();
        const QList<RoadmapItem> items = repository::get_all_items();
        // One request for the user id, one for the topics and one for the items, since two topics
        // fit in a single list.
        QCOMPARE(client.request_count() - before, 3);
        // Orders first, ids break ties: B1 was stored before B0 and still comes last.
        QCOMPARE(titles(items), (QStringList{"A0", "B0", "A1", "B1"}));
        QCOMPARE(titles(repository::get_items_by_topic(*b.id)), (QStringList{"B0", "B1"}));
    }

    // More topics than one `in` list carries: the items come in several requests and still in
    // the one global order. A single list this long would also exceed the server's URL limit.
    void all_items_in_global_order_across_batches() {
        // Four full batches and a partial fifth one, so both the boundaries between batches and
        // the short remainder are covered.
        const int topics = 4 * int(repository::IN_LIST_BATCH) + 17;
        insert_topics(topics);
        // Orders repeat across topics, so the ties span every batch.
        g_fixture->sql("insert into roadmap_items (topic_id, title, item_order) "
                       "select t.id, t.name || '-' || i, (t.id * 7 + i) % 5 from topics t, "
                       "generate_series(1, 2) i where t.user_id = $1::uuid order by random()",
                       {current_user()});
        // The reference order comes from one database query over all items. Rows were inserted in
        // random order with item_order values from 0 to 4, so neither topic nor batch predicts an
        // item's place; merely joining the batch results would not match.
        QStringList expected;
        for (const nlohmann::json& row : g_fixture->sql(
                 "select i.title from roadmap_items i join topics t on t.id = i.topic_id "
                 "where t.user_id = $1::uuid order by i.item_order, i.id",
                 {current_user()}))
            expected << QString::fromStdString(row["title"].get<std::string>());
        client::Client& client = client::get_client();
        const qint64 before = client.request_count();
        const QList<RoadmapItem> items = repository::get_all_items();
        // Two fixed requests plus the number of batches, rounded up. If a batch held 100 topics,
        // there would be 417 topics and (417 + 99) / 100 = 5 item requests, 7 in all.
        QCOMPARE(client.request_count() - before,
                 2 + (topics + repository::IN_LIST_BATCH - 1) / repository::IN_LIST_BATCH);
        QCOMPARE(titles(items), expected);
    }

    // A topic's items read their tasks by id range when their ids are near enough, and only its
    // own tasks come back, whatever other topics' items lie between them.
    void tasks_of_many_items_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("topics");
        QTest::addColumn<int>("requests");
        // One more than two full lists, so reading by id lists takes three requests. That makes
        // the request count reveal the path taken: 1 for a range of ids, 3 for lists.
        const int many = 2 * int(repository::IN_LIST_BATCH) + 1;
        QTest::newRow("a few items") << 20 << 1 << 1;
        QTest::newRow("a long topic") << many << 1 << 1;
        // With two topics interleaved, the first topic's ids cover about twice as many ids as it
        // has items, which still counts as near enough for one range.
        QTest::newRow("every other id another topic's") << many << 2 << 1;
        // With three topics the span is about three times the number of items. The range would
        // fetch mostly foreign tasks, so the expected count is that of three separate lists.
        QTest::newRow("two in three ids other topics'") << many << 3 << 3;
    }

    void tasks_of_many_items() {
        QFETCH(int, count);
        QFETCH(int, topics);
        QFETCH(int, requests);
        // Kept as text because the list is joined with commas and split again inside the SQL.
        // PostgreSQL arrays start at 1, hence the 1 + in the subscript there.
        QStringList topic_ids;
        for (int i = 0; i < topics; ++i)
            topic_ids << QString::number(
                *repository::create_topic(QStringLiteral("T%1").arg(i)).id);
        // The topics' items interleaved: item i belongs to topic i mod topics.
        g_fixture->sql("insert into roadmap_items (topic_id, title) "
                       "select (string_to_array($1, ','))[1 + i % $3::int]::bigint, 'Item ' || i "
                       "from generate_series(0, $2::int * $3::int - 1) i order by i",
                       {topic_ids.join(','), QString::number(count), QString::number(topics)});
        // Items of every topic get a task, not just those of the first. A range read that failed
        // to filter would therefore return extra keys and be caught below. The body carries the
        // item id, which ties each task to its item.
        g_fixture->sql("insert into comprehension_tasks (item_id, body) "
                       "select id, 'Task of ' || id from roadmap_items "
                       "where topic_id = any(string_to_array($1, ',')::bigint[])",
                       {topic_ids.join(',')});
        QList<qint64> ids;
        for (const RoadmapItem& item : repository::get_items_by_topic(topic_ids[0].toLongLong()))
            ids << *item.id;
        QCOMPARE(ids.size(), count);
        client::Client& client = client::get_client();
        const qint64 before = client.request_count();
        const QMap<qint64, ComprehensionTask> tasks =
            repository::get_comprehension_tasks_by_item_ids(ids);
        QCOMPARE(client.request_count() - before, requests);
        // QMap returns its keys in ascending order while the ids were collected in item order, so
        // a sorted copy is compared. Equality also proves that no item is missing and no foreign
        // one was added.
        QList<qint64> sorted = ids;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(tasks.keys(), sorted);
        for (const qint64 id : ids)
            QCOMPARE(tasks.value(id).body, QStringLiteral("Task of %1").arg(id));
    }

    // Drafted steps go in one request, numbered in the order given, with the default body and
    // minutes; the topics of items are read in one request, whatever the number of topics.
    void many_items_in_one_request() {
        const Topic topic = repository::create_topic("Drafted");
        // Placed at order 4, just after the four drafted steps that take 0 to 3. It also shows
        // that numbering starts at 0 even when the topic already has an item.
        repository::create_roadmap_item(*topic.id, "By hand", "", 4);
        client::Client& client = client::get_client();
        qint64 before = client.request_count();
        // An empty list must return early: the result is empty and no request is sent.
        QCOMPARE(repository::create_roadmap_items(*topic.id, {}), QList<RoadmapItem>());
        QCOMPARE(client.request_count() - before, 0);
        // "Basics" appears twice on purpose; equal titles must stay separate items, each at its
        // own position.
        const QStringList drafted{"Basics", "Ownership", "Basics", "Traits"};
        before = client.request_count();
        const QList<RoadmapItem> items = repository::create_roadmap_items(*topic.id, drafted);
        QCOMPARE(client.request_count() - before, 1);
        QCOMPARE(titles(items), drafted);
        // Result i must belong to title i, because the ids used further down are picked by
        // position.
        for (int i = 0; i < items.size(); ++i) {
            QVERIFY(items[i].id);
            QCOMPARE(items[i].topic_id, *topic.id);
            QCOMPARE(items[i].item_order, i);
            QCOMPARE(items[i].body, QString());
            QCOMPARE(items[i].estimated_minutes, 30);
        }
        QCOMPARE(titles(repository::get_items_by_topic(*topic.id)),
                 (QStringList{"Basics", "Ownership", "Basics", "Traits", "By hand"}));

        // Gives the user more topics than several lists could carry. If the lookup went through
        // the user's topics, its cost would grow and the single request expected below would be
        // exceeded.
        insert_topics(3 * int(repository::IN_LIST_BATCH));
        // The first and last drafted items share a topic, so two ids must collapse into a set of
        // one.
        QList<qint64> ids{*items[0].id, *items[3].id};
        before = client.request_count();
        QCOMPARE(repository::get_topic_ids_of_items(ids), QSet<qint64>{*topic.id});
        QCOMPARE(client.request_count() - before, 1);
        QCOMPARE(repository::get_topic_ids_of_items({}), QSet<qint64>());
    }

    void items_round_trip() {
        const Topic topic = repository::create_topic("T");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Step");
        QVERIFY(item.id);
        QCOMPARE(item.topic_id, *topic.id);
        QCOMPARE(item.body, QString());
        QCOMPARE(item.item_order, 0);
        QCOMPARE(item.estimated_minutes, 30);
        QCOMPARE(item.is_done, false);

        // Done state and order are changed first and on their own, so the edit that follows can be
        // shown to leave both alone: they must still read true and 7 afterwards.
        repository::update_item_done(*item.id, true);
        repository::update_item_order(*item.id, 7);
        const std::optional<RoadmapItem> edited =
            repository::update_roadmap_item(*item.id, "Step 2", "Text", 45);
        QVERIFY(edited);
        QCOMPARE(edited->title, QString("Step 2"));
        QCOMPARE(edited->body, QString("Text"));
        QCOMPARE(edited->estimated_minutes, 45);
        QCOMPARE(edited->item_order, 7);
        QCOMPARE(edited->is_done, true);

        repository::update_item_sr(*item.id, 2.5, 6, "2026-03-11");
        // The review fields are read straight from the table. The casts make the factor arrive as
        // a JSON number and the date as plain text, which the typed get calls below require.
        const nlohmann::json row = g_fixture->sql(
            "select ease_factor::float8 as e, interval_days as i, next_review_date::text as d "
            "from roadmap_items where id = $1",
            {QString::number(*item.id)})[0];
        QCOMPARE(row["e"].get<double>(), 2.5);
        QCOMPARE(row["i"].get<int>(), 6);
        QCOMPARE(QString::fromStdString(row["d"].get<std::string>()), QString("2026-03-11"));

        repository::delete_roadmap_item(*item.id);
        QCOMPARE(repository::get_item_by_id(*item.id), std::nullopt);
    }

    // Pins that an update matching no row is reported as an error, so a caller cannot take it for
    // a successful save.
    void update_of_a_missing_row_is_not_a_save_data() {
        // The calls are stored as lambdas because they must run inside the test function, where
        // the exception is caught, and not while the table is being filled.
        QTest::addColumn<Operation>("operation");
        // Each operation targets a row that does not exist for the caller.
        QTest::newRow("update_topic")
            << Operation([] { repository::update_topic(-1, "x", "", "#1A73E8"); });
        QTest::newRow("update_item_done")
            << Operation([] { repository::update_item_done(-1, true); });
        QTest::newRow("update_roadmap_item")
            << Operation([] { repository::update_roadmap_item(-1, "x", "", 30); });
        QTest::newRow("update_item_order")
            << Operation([] { repository::update_item_order(-1, 3); });
        QTest::newRow("update_item_sr")
            << Operation([] { repository::update_item_sr(-1, 2.5, 1, "2026-01-01"); });
        QTest::newRow("update_last_sync") << Operation([] {
            repository::update_last_sync("00000000-0000-0000-0000-000000000000", "Desktop");
        });
    }

    void update_of_a_missing_row_is_not_a_save() {
        QFETCH(Operation, operation);
        // A plain try block is used since the message has to be checked as well as the type. QFAIL
        // records the failure and returns, so reaching it means that the operation ended without
        // an error.
        try {
            operation();
            QFAIL("no error");
        } catch (const BackendError& error) {
            QCOMPARE(error.message(), QString("row not found"));
        }
    }

    void updates_and_deletes_of_another_users_rows() {
        // init() has already signed in an account but dropped its credentials. This one is kept so
        // that the test can come back as the owner at the end.
        const Account owner = sign_up_fresh();
        const Topic topic = repository::create_topic("Mine");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Mine too");
        repository::upsert_schedule(*topic.id, 20, "08:00");
        // From here the client acts as a stranger to the rows above, until sign_in(owner).
        sign_up_fresh();
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 repository::update_topic(*topic.id, "Taken", "", "#1A73E8"));
        QVERIFY_THROWS_EXCEPTION(BackendError, repository::update_item_done(*item.id, true));
        // Deleting what one cannot see is silent and changes nothing.
        repository::delete_topic(*topic.id);
        repository::delete_roadmap_item(*item.id);
        repository::delete_schedule(*topic.id);
        // The deletes gave no error, so their lack of effect can be seen only by the owner.
        // Without switching back, the reads would find nothing whether or not the rows had
        // survived.
        sign_in(owner);
        const std::optional<Topic> kept = repository::get_topic_by_id(*topic.id);
        QVERIFY(kept);
        QCOMPARE(kept->name, QString("Mine"));
        QCOMPARE(repository::get_item_by_id(*item.id)->is_done, false);
        QVERIFY(repository::get_schedule_by_topic(*topic.id));
    }

    // There is nothing to compare: the test passes when no call throws. This is the counterpart to
    // updates, where a missing row is an error.
    void deleting_an_absent_row_is_silent() {
        repository::delete_topic(-1);
        repository::delete_roadmap_item(-1);
        repository::delete_schedule(-1);
    }

    void schedules_one_per_topic() {
        const Topic topic = repository::create_topic("T");
        QCOMPARE(repository::get_schedule_by_topic(*topic.id), std::nullopt);
        // Given only the topic, the first call creates the schedule and shows the defaults of 30
        // minutes and 09:00.
        const std::optional<DailySchedule> first = repository::upsert_schedule(*topic.id);
        QVERIFY(first);
        QCOMPARE(first->minutes_per_day, 30);
        QCOMPARE(first->notify_time, QString("09:00"));
        const std::optional<DailySchedule> second =
            repository::upsert_schedule(*topic.id, 45, "18:30");
        QVERIFY(second);
        // The same id means that the second call changed the existing row. The count below
        // confirms it in the table, where a second row hidden by the reading function would still
        // show.
        QCOMPARE(second->id, first->id);
        QCOMPARE(second->minutes_per_day, 45);
        QCOMPARE(second->notify_time, QString("18:30"));
        QCOMPARE(count_rows("select count(*) as n from daily_schedules where topic_id = $1",
                            {QString::number(*topic.id)}),
                 1);
        repository::delete_schedule(*topic.id);
        QCOMPARE(repository::get_schedule_by_topic(*topic.id), std::nullopt);
    }

    // Settings belong to the signed-in user, so no key is passed in: absent at first, created by
    // the first save, and overwritten in place by the second.
    void reminder_settings_one_per_user() {
        QCOMPARE(repository::get_reminder_settings(), std::nullopt);
        const std::optional<ReminderSettings> ranged = repository::upsert_reminder_settings(
            true, "08:00", "20:00", 3, 21, QString("2026-03-01"), QString("2026-03-31"));
        QVERIFY(ranged);
        QCOMPARE(ranged->enabled, true);
        QCOMPARE(ranged->start_time, QString("08:00"));
        QCOMPARE(ranged->end_time, QString("20:00"));
        QCOMPARE(ranged->count, 3);
        QCOMPARE(ranged->days_of_week, 21);
        QCOMPARE(ranged->start_date, std::optional<QString>("2026-03-01"));
        QCOMPARE(ranged->end_date, std::optional<QString>("2026-03-31"));
        // Saving again without dates keeps one row and clears the range.
        const std::optional<ReminderSettings> open =
            repository::upsert_reminder_settings(false, "09:00", "21:00", 2, 127);
        QVERIFY(open);
        // The row keeps its identity across saves; only its values are replaced.
        QCOMPARE(open->id, ranged->id);
        QCOMPARE(open->enabled, false);
        QCOMPARE(open->start_date, std::nullopt);
        QCOMPARE(open->end_date, std::nullopt);
        const QString user = QString::fromStdString(
            client::get_client().get_user().value()["id"].get<std::string>());
        QCOMPARE(count_rows("select count(*) as n from reminder_settings where user_id = $1::uuid",
                            {user}),
                 1);
    }

    void progress_and_tasks() {
        const Topic topic = repository::create_topic("T");
        const RoadmapItem one = repository::create_roadmap_item(*topic.id, "One");
        const RoadmapItem two = repository::create_roadmap_item(*topic.id, "Two");

        // Without a date the reading still gets one, so callers can rely on date_read being
        // filled.
        const Progress defaulted = repository::record_progress(*one.id);
        QVERIFY(!defaulted.date_read.isEmpty());
        const Progress dated = repository::record_progress(*one.id, "2026-03-05T10:00:00+00:00");
        QVERIFY(dated.date_read.startsWith("2026-03-05"));
        const QList<Progress> readings = repository::get_progress_by_item(*one.id);
        QCOMPARE(readings.size(), 2);
        // Readings are expected back in the order they were recorded: the defaulted one first,
        // then the one with an explicit date.
        QCOMPARE(readings[0].id, defaulted.id);
        QCOMPARE(readings[1].id, dated.id);

        // No task at all gives an empty result, whereas two tasks of the same type give an error,
        // as checked further down.
        QCOMPARE(repository::get_task_by_item(*one.id), std::nullopt);
        const ComprehensionTask task = repository::create_task(*one.id, "Explain it.");
        QCOMPARE(task.task_type, QString("comprehension"));
        const ComprehensionTask practice =
            repository::create_task(*one.id, "Build it.", "practice_exercise");
        // Called without a type, the lookup means "comprehension". The practice exercise on the
        // same item must neither be returned nor make the lookup ambiguous.
        QCOMPARE(repository::get_task_by_item(*one.id), std::optional(task));
        QCOMPARE(repository::get_task_by_item(*one.id, "practice_exercise"),
                 std::optional(practice));
        QCOMPARE(repository::get_tasks_by_item(*one.id).size(), 2);

        // Two tasks of one type on a single item, which sets up both the choice the map has to
        // make and the failing single-row read below.
        const ComprehensionTask later = repository::create_task(*two.id, "First");
        const ComprehensionTask latest = repository::create_task(*two.id, "Second");
        const QMap<qint64, ComprehensionTask> map =
            repository::get_comprehension_tasks_by_item_ids({*one.id, *two.id});
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(*one.id), task); // the practice exercise is left out
        // The map holds one task per item. Which of the two it keeps is deliberately left open, so
        // either is accepted.
        QVERIFY(map.value(*two.id) == later || map.value(*two.id) == latest);
        // The list form drops nothing: two tasks of different types on the first item and two of
        // the same type on the second make four.
        QCOMPARE(repository::get_tasks_by_item_ids({*one.id, *two.id}).size(), 4);

        // Two tasks of one type make the single-row read fail.
        QVERIFY_THROWS_EXCEPTION(BackendError, repository::get_task_by_item(*two.id));

        client::Client& client = client::get_client();
        const qint64 before = client.request_count();
        QCOMPARE(repository::get_tasks_by_item_ids({}).size(), 0);
        QCOMPARE(client.request_count(), before);
    }

    void users_and_sync_events() {
        const QString id = QString::fromStdString(
            client::get_client().get_user().value()["id"].get<std::string>());
        // Signing up does not create this record; it is absent until upsert_user() stores it.
        QCOMPARE(repository::get_user(id), std::nullopt);
        const std::optional<User> created = repository::upsert_user(id, "a@example.com");
        QVERIFY(created);
        QCOMPARE(created->name, QString());
        QCOMPARE(created->last_sync_at, std::nullopt);
        const std::optional<User> renamed = repository::upsert_user(id, "a@example.com", "Ann");
        QCOMPARE(renamed->name, QString("Ann"));

        // One call has two effects, both checked below: a row in sync_history, and the last sync
        // time and device on the user's record. The user's record must already exist, because
        // updating the sync data of a missing row is an error.
        repository::record_sync_event(id, "Desktop");
        const nlohmann::json rows =
            g_fixture->sql("select device, trigger, app_version, os_version from sync_history "
                           "where user_id = $1::uuid",
                           {id});
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows[0]["device"].get<std::string>(), std::string("Desktop"));
        QCOMPARE(rows[0]["trigger"].get<std::string>(), std::string("manual"));
        QCOMPARE(rows[0]["app_version"].get<std::string>(), std::string("1.0.0"));
        // The value depends on the machine running the test, so only its type is checked.
        QVERIFY(rows[0]["os_version"].is_string());
        const std::optional<User> synced = repository::get_user(id);
        QVERIFY(synced->last_sync_at);
        QCOMPARE(synced->last_sync_device, std::optional<QString>("Desktop"));
        QVERIFY(QDateTime::fromString(*synced->last_sync_at, Qt::ISODateWithMs).isValid());
    }

    // The table is filled before init() signs in the account for a row and before the test body
    // seeds it. Each change must therefore look up its ids inside the lambda, when it runs, and
    // not while the table is built.
    void pending_changes_data() {
        QTest::addColumn<Operation>("change");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<bool>("changed");
        // The six checks report k * 100 / 6 cut to a whole number: 16, 33, 50, 66, 83, 100. The
        // empty Operation stands for no change, so all six run.
        QTest::newRow("nothing") << Operation() << QList<int>{16, 33, 50, 66, 83, 100} << false;
        // Checking stops at the first kind of row that has changed, so the length of the progress
        // list shows where the change was found: topics, items, schedules, reminder settings,
        // readings, then tasks.
        QTest::newRow("a topic") << Operation([] {
            const qint64 id = repository::get_all_topics()[0].id.value();
            repository::update_topic(id, "Changed", "", "#1A73E8");
        }) << QList<int>{16} << true;
        QTest::newRow("an item") << Operation([] {
            repository::update_item_done(repository::get_all_items()[0].id.value(), true);
        }) << QList<int>{16, 33} << true;
        QTest::newRow("a schedule") << Operation([] {
            repository::upsert_schedule(repository::get_all_topics()[0].id.value(), 50);
        }) << QList<int>{16, 33, 50} << true;
        QTest::newRow("reminder settings") << Operation([] {
            repository::upsert_reminder_settings(true, "10:00", "11:00", 1, 127);
        }) << QList<int>{16, 33, 50, 66} << true;
        QTest::newRow("a reading") << Operation([] {
            repository::record_progress(repository::get_all_items()[0].id.value());
        }) << QList<int>{16, 33, 50, 66, 83}
                                   << true;
        // Tasks are checked last, so the progress is the same as for no change at all. Only the
        // result tells the two cases apart.
        QTest::newRow("only a task") << Operation([] {
            repository::create_task(repository::get_all_items()[0].id.value(), "New task");
        }) << QList<int>{16, 33, 50, 66, 83, 100}
                                     << true;
    }

    void pending_changes() {
        QFETCH(Operation, change);
        QFETCH(QList<int>, progress);
        QFETCH(bool, changed);
        // One row of every kind exists before the reference time, so the "nothing" row proves that
        // older data of each kind is ignored.
        const Topic topic = repository::create_topic("T");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "I");
        repository::upsert_schedule(*topic.id);
        repository::upsert_reminder_settings(false, "09:00", "21:00", 2, 127);
        repository::record_progress(*item.id);
        repository::create_task(*item.id, "Task");
        // The pauses before and after taking the time keep it clearly later than the seeded rows
        // and earlier than the change.
        QThread::msleep(5);
        const QString since = now_text();
        QVERIFY(since.endsWith("+00:00"));
        QThread::msleep(5);
        // An empty std::function throws when called, so the row without a change has to be
        // skipped.
        if (change)
            change();
        QList<int> reported;
        QCOMPARE(repository::has_pending_changes(since, [&](int p) { reported << p; }), changed);
        QCOMPARE(reported, progress);
    }

    // With more topics than one `in` list carries, a change under the last topic still counts.
    void pending_changes_in_the_last_batch_data() {
        QTest::addColumn<QString>("change"); // on the user's last topic, $1
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("an item") << "update roadmap_items set title = 'Changed' where topic_id = $1"
                                 << QList<int>{16, 33};
        // An insert and not an update, since the test seeds items but no schedules; a newly added
        // row must count as a change too.
        QTest::newRow("a schedule")
            << "insert into daily_schedules (topic_id) values ($1)" << QList<int>{16, 33, 50};
    }

    void pending_changes_in_the_last_batch() {
        QFETCH(QString, change);
        QFETCH(QList<int>, progress);
        // One topic more than two full lists, which leaves a short third list that a loop ending
        // too early would miss.
        insert_topics(2 * int(repository::IN_LIST_BATCH) + 1);
        g_fixture->sql("insert into roadmap_items (topic_id, title) "
                       "select id, 'Item' from topics where user_id = $1::uuid",
                       {current_user()});
        // The highest id stands for the last topic, the one the change is applied to.
        const QString last =
            QString::number(g_fixture
                                ->sql("select max(id) as id from topics where user_id = $1::uuid",
                                      {current_user()})[0]["id"]
                                .get<qint64>());
        QThread::msleep(5);
        const QString since = now_text();
        QThread::msleep(5);
        QList<int> reported;
        // Shows that the seeded rows alone do not count, so the positive result below must come
        // from the change. The progress callback is optional and left out here.
        QVERIFY(!repository::has_pending_changes(since));
        // The statement goes around the repository and sets no time itself, so the mark that makes
        // the row count as changed has to come from the database.
        g_fixture->sql(change, {last});
        QVERIFY(repository::has_pending_changes(since, [&](int p) { reported << p; }));
        QCOMPARE(reported, progress);
    }

    void another_users_changes_do_not_count() {
        const Account me = sign_up_fresh();
        repository::create_topic("Mine");
        QThread::msleep(5);
        const QString since = now_text();
        QThread::msleep(5);
        // Everything created from here on is newer than the reference time but belongs to the
        // second account. The rows cover topics, items, tasks and reminder settings, so a check
        // that forgot to limit itself to the user would be noticed.
        sign_up_fresh();
        const Topic theirs = repository::create_topic("Theirs");
        const RoadmapItem item = repository::create_roadmap_item(*theirs.id, "Their item");
        repository::create_task(*item.id, "Their task");
        repository::upsert_reminder_settings(true, "10:00", "11:00", 1, 127);
        sign_in(me);
        QVERIFY(!repository::has_pending_changes(since));
    }

    // Curated content is readable by every account, but a task added to it is nobody's change.
    void curated_tasks_do_not_count() {
        sign_up_fresh();
        // Created before the reference time, so that the task added to it at the end is the only
        // recent row of the user's own.
        const RoadmapItem mine =
            repository::create_roadmap_item(*repository::create_topic("Mine").id, "Mine");
        QThread::msleep(5);
        const QString since = now_text();
        QThread::msleep(5);
        // Topic, item and task are all newer than the reference time. None of them may count,
        // although the account can read them.
        const QString curated_topic = QString::number(
            g_fixture
                ->sql("insert into topics (name, is_curated) values ('Curated', true) "
                      "returning id")[0]["id"]
                .get<qint64>());
        const QString curated_item = QString::number(
            g_fixture
                ->sql("insert into roadmap_items (topic_id, title) values ($1, 'Curated') "
                      "returning id",
                      {curated_topic})[0]["id"]
                .get<qint64>());
        g_fixture->sql("insert into comprehension_tasks (item_id, body) values ($1, 'Curated')",
                       {curated_item});
        QVERIFY(!repository::has_pending_changes(since));
        // The same check must now turn true, which shows that leaving out curated tasks does not
        // hide the user's own.
        repository::create_task(*mine.id, "My task");
        QVERIFY(repository::has_pending_changes(since));
    }

    void never_synced_is_a_change() {
        client::Client& client = client::get_client();
        const qint64 before = client.request_count();
        QList<int> reported;
        // With no earlier sync there is nothing to compare against. The answer is yes at once,
        // progress jumps straight to 100, and no request is sent.
        QVERIFY(repository::has_pending_changes(std::nullopt, [&](int p) { reported << p; }));
        QCOMPARE(reported, QList<int>{100});
        QCOMPARE(client.request_count(), before);
    }

    void tips_dismissed_once() {
        QCOMPARE(repository::get_dismissed_tip_ids(), QSet<QString>());
        repository::dismiss_tip("shortcuts");
        // The repeated call must be accepted quietly; it neither throws nor adds a second row.
        repository::dismiss_tip("shortcuts");
        const QString id = QString::fromStdString(
            client::get_client().get_user().value()["id"].get<std::string>());
        // Passing the user's id explicitly must store the tip under the same user as leaving it
        // out.
        repository::dismiss_tip("themes", id);
        QCOMPARE(repository::get_dismissed_tip_ids(), (QSet<QString>{"shortcuts", "themes"}));
        // The set above would hide duplicates, so the rows are counted in the table: three calls,
        // two distinct tips, two rows.
        QCOMPARE(
            count_rows("select count(*) as n from dismissed_tips where user_id = $1::uuid", {id}),
            2);
    }

    void each_user_sees_only_their_own_data() {
        const Account first = sign_up_fresh();
        const Topic topic = repository::create_topic("First's");
        repository::create_roadmap_item(*topic.id, "First's item");
        repository::upsert_reminder_settings(true, "07:00", "08:00", 1, 1);
        repository::dismiss_tip("first-tip");
        repository::upsert_schedule(*topic.id);

        sign_up_fresh();
        repository::create_topic("Second's");
        QCOMPARE(repository::get_all_topics().size(), 1);
        QCOMPARE(repository::get_all_topics()[0].name, QString("Second's"));
        QCOMPARE(repository::get_all_items(), QList<RoadmapItem>());
        // Reads of another user's data look the same as reads of missing data: single values are
        // empty and lists have no elements, with no error raised.
        QCOMPARE(repository::get_reminder_settings(), std::nullopt);
        QCOMPARE(repository::get_dismissed_tip_ids(), QSet<QString>());
        QCOMPARE(repository::get_topic_by_id(*topic.id), std::nullopt);
        QCOMPARE(repository::get_items_by_topic(*topic.id), QList<RoadmapItem>());
        QCOMPARE(repository::get_schedule_by_topic(*topic.id), std::nullopt);
        // Nor can one attach rows to someone else's topic.
        QVERIFY_THROWS_EXCEPTION(BackendError, repository::create_roadmap_item(*topic.id, "x"));

        // Returning to the first account shows that its data was only hidden from the second one,
        // not removed or replaced.
        sign_in(first);
        QCOMPARE(repository::get_all_topics().size(), 1);
        QCOMPARE(titles(repository::get_all_items()), QStringList{"First's item"});
        QCOMPARE(repository::get_reminder_settings()->start_time, QString("07:00"));
        QCOMPARE(repository::get_dismissed_tip_ids(), QSet<QString>{"first-tip"});
    }

    void signed_out_operations_fail() {
        // The client stays signed out after this test; any test run later is signed in again by
        // init().
        client::get_client().sign_out();
        QVERIFY_THROWS_EXCEPTION(BackendError, repository::get_all_topics());
        QVERIFY_THROWS_EXCEPTION(BackendError, repository::create_topic("x"));
    }
};

// Provides main() with a core application and no GUI. The generated moc file has to be included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRepository)
#include "test_repository.moc"
