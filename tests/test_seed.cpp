/*
 * Tests that give an account its starter topic, run against a backend held by one shared fixture.
 * Two cases check the seed table itself; the others sign up a new user, seed through the client,
 * and compare row counts taken with SQL. Client and repository calls act as the account that
 * signed up last, so fresh_user has to come before the calls meant for that account.
 */
#include "db/seed.h"

#include "db/client.h"
#include "db/repository.h"
#include "db/seeds/dsa_seed.h"
#include "errors.h"

#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

#include <memory>

namespace {

// A pointer, so the fixture starts inside initTestCase, where a failure can be reported, and stops
// in cleanupTestCase.
std::unique_ptr<LocalbaseFixture> g_fixture;

const QString SEED_NAME = QStringLiteral("Data Structures & Algorithms");

// Signs up a new account and returns its id; the client is then signed in as it.
QString fresh_user() {
    // The time keeps addresses distinct between runs, the counter between two calls in the same
    // millisecond.
    static int serial = 0;
    const QString email = QStringLiteral("seed-%1-%2@example.com")
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++serial);
    const client::AuthResponse response = client::get_client().sign_up(email, "password-1");
    // value() throws when the sign-up returned no user, so no test goes on with an empty id.
    return QString::fromStdString(response.user.value()["id"].get<std::string>());
}

// The statement must return a row with a column named n and take the user id as $1. It runs
// through the fixture, not through the signed-in client.
qint64 count(const char* statement, const QString& user_id) {
    return g_fixture->sql(QString::fromLatin1(statement), {user_id}).at(0).at("n").get<qint64>();
}

qint64 topics_of(const QString& user_id) {
    return count("select count(*) as n from topics where user_id = $1::uuid", user_id);
}

qint64 items_of(const QString& user_id) {
    return count("select count(*) as n from roadmap_items i join topics t on t.id = i.topic_id "
                 "where t.user_id = $1::uuid",
                 user_id);
}

// Tasks are traced to their owner through item and topic, and other task types are left out.
qint64 tasks_of(const QString& user_id) {
    return count("select count(*) as n from comprehension_tasks c "
                 "join roadmap_items i on i.id = c.item_id join topics t on t.id = i.topic_id "
                 "where t.user_id = $1::uuid and c.task_type = 'comprehension'",
                 user_id);
}

} // namespace

class TestSeed : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        g_fixture = std::make_unique<LocalbaseFixture>();
        // QVERIFY2 returns on failure, so the environment is exported only for a fixture that
        // started.
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    void cleanupTestCase() {
        // The client goes first, while the backend it talks to still exists.
        client::reset_for_tests();
        g_fixture.reset();
    }

    // Makes one row per item, named after its title, so a failure names the topic at fault.
    void starter_content_has_the_promised_shape_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < seeds::DSA_SEED.items.size(); ++i)
            QTest::newRow(qPrintable(seeds::DSA_SEED.items[i].title)) << i;
    }

    void starter_content_has_the_promised_shape() {
        QFETCH(int, index);
        const seed::SeedItem& item = seeds::DSA_SEED.items[index];
        // Orders count from 1: the item at index 0 must have order 1.
        QCOMPARE(item.order, index + 1);
        // Intro, blank line, "Topics:" with 5 to 8 entries, blank line, "Resources:" with 1-2.
        static const QRegularExpression body_shape(
            R"(^[^\n]+\n\nTopics:\n((- [^\n]+\n)(  [^\n]+\n)*){5,8}\nResources:\n- [^\n]+(\n- [^\n]+)?$)");
        // Only lines starting with a dash count towards the 5 to 8; a line indented by two spaces
        // continues the entry above it. A third resource fails the match.
        QVERIFY2(body_shape.match(item.body).hasMatch(), qPrintable(item.body));
        QVERIFY2(item.task.size() >= 450 && item.task.size() <= 750,
                 qPrintable(QString::number(item.task.size())));
        // The leading newline in the pattern requires the step number to start a line of its own.
        QVERIFY(item.task.contains(QRegularExpression(R"(\n1\. )")));
        QVERIFY(item.task.contains(QRegularExpression(R"(\n2\. )")));
    }

    // This is a second copy of the table, so a changed title, estimate or order must be changed
    // here too.
    void starter_topic_matches_the_table() {
        const QList<std::pair<QString, int>> expected = {
            {"Complexity Analysis", 60},
            {"Recursion & Backtracking", 90},
            {"Arrays", 60},
            {"Linked Lists", 90},
            {"Stacks", 45},
            {"Queues", 45},
            {"Hash Tables", 90},
            {"Binary Trees", 60},
            {"Binary Search Trees", 60},
            {"Balanced Trees (AVL + Trie)", 90},
            {"Heaps / Priority Queues", 60},
            {"Graphs", 60},
            {"Sorting Algorithms", 120},
            {"Searching Algorithms", 45},
            {"Graph Traversals (BFS + DFS)", 90},
            {"Shortest Path Algorithms", 90},
            {"Minimum Spanning Trees", 60},
            {"Dynamic Programming", 120},
            {"Greedy Algorithms", 60},
        };
        QCOMPARE(seeds::DSA_SEED.name, SEED_NAME);
        QCOMPARE(seeds::DSA_SEED.color, QString("#1A73E8"));
        QVERIFY(!seeds::DSA_SEED.description.isEmpty());
        // Must precede the loop: a mismatch returns here, before a shorter table could be read
        // past its end.
        QCOMPARE(seeds::DSA_SEED.items.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(seeds::DSA_SEED.items[i].title, expected[i].first);
            QCOMPARE(seeds::DSA_SEED.items[i].estimated_minutes, expected[i].second);
        }
        // The traversal exercises extend the graph class asked for under "Graphs".
        QVERIFY(seeds::DSA_SEED.items[11].task.contains("class `Graph"));
        // Index 14 is Graph Traversals and index 11 is Graphs; an item inserted before them shifts
        // both numbers.
        QVERIFY(seeds::DSA_SEED.items[14].task.contains("`Graph` class"));
    }

    void first_seeding_then_nothing_more() {
        const QString user = fresh_user();
        const qint64 id = seed::seed_topic(client::get_client(), user, seeds::DSA_SEED);
        const QList<Topic> topics = repository::get_all_topics();
        QCOMPARE(topics.size(), 1);
        QCOMPARE(topics[0].id, std::optional(id));
        QCOMPARE(topics[0].name, SEED_NAME);
        // A starter topic has no category at all, which is not the same as an empty one.
        QCOMPARE(topics[0].category, std::nullopt);
        const QList<RoadmapItem> items = repository::get_items_by_topic(id);
        QCOMPARE(items.size(), 19);
        QList<qint64> item_ids;
        for (int i = 0; i < 19; ++i) {
            QCOMPARE(items[i].item_order, i + 1);
            QCOMPARE(items[i].title, seeds::DSA_SEED.items[i].title);
            QCOMPARE(items[i].body, seeds::DSA_SEED.items[i].body);
            QCOMPARE(items[i].is_done, false);
            item_ids << *items[i].id;
        }
        const QMap<qint64, ComprehensionTask> tasks =
            repository::get_comprehension_tasks_by_item_ids(item_ids);
        // The map holds one task per item id, so a duplicate task would show only in the tasks_of
        // count below.
        QCOMPARE(tasks.size(), 19);
        QCOMPARE(tasks.value(item_ids[0]).body, seeds::DSA_SEED.items[0].task);

        // Seeding again finds the topic and returns its id without adding rows.
        QCOMPARE(seed::seed_topic(client::get_client(), user, seeds::DSA_SEED), id);
        QCOMPARE(topics_of(user), 1);
        QCOMPARE(items_of(user), 19);
        QCOMPARE(tasks_of(user), 19);
    }

    // seed_topic knows the starter by its present name, so after a rename it adds a second one: 2
    // topics with 19 items each make 38.
    void renamed_or_deleted_starter_is_seeded_again() {
        const QString user = fresh_user();
        const qint64 first = seed::seed_topic(client::get_client(), user, seeds::DSA_SEED);
        repository::update_topic(first, "My algorithms", "", "#1A73E8");
        const qint64 second = seed::seed_topic(client::get_client(), user, seeds::DSA_SEED);
        QVERIFY(second != first);
        QCOMPARE(topics_of(user), 2);
        QCOMPARE(items_of(user), 38);

        repository::delete_topic(second);
        // Only the renamed topic is left by now, so this seeding brings the account back to 2
        // topics and 38 tasks, not 3 and 57.
        const qint64 third = seed::seed_topic(client::get_client(), user, seeds::DSA_SEED);
        QVERIFY(third != second);
        QCOMPARE(topics_of(user), 2);
        QCOMPARE(tasks_of(user), 38);
    }

    // The flag stored with the account decides, not the name: the topic is given once.
    void seed_once_gives_the_topic_once_per_account() {
        const QString user = fresh_user();
        // The seed_once cases write the user record first, because the flag is kept with the
        // account.
        QVERIFY(repository::upsert_user(user, "once@example.com"));
        QVERIFY(seed::seed_once(client::get_client(), user, seeds::DSA_SEED));
        QCOMPARE(topics_of(user), 1);
        QCOMPARE(items_of(user), 19);
        // The result tells whether the topic was given. It stays false with the topic in place,
        // renamed and deleted.
        QVERIFY(!seed::seed_once(client::get_client(), user, seeds::DSA_SEED));
        const qint64 starter = *repository::get_all_topics().at(0).id;
        repository::update_topic(starter, "My algorithms", "", "#1A73E8");
        QVERIFY(!seed::seed_once(client::get_client(), user, seeds::DSA_SEED));
        repository::delete_topic(starter);
        QVERIFY(!seed::seed_once(client::get_client(), user, seeds::DSA_SEED));
        QCOMPARE(topics_of(user), 0);
        // Another account still gets its own.
        const QString other = fresh_user();
        QVERIFY(repository::upsert_user(other, "other@example.com"));
        QVERIFY(seed::seed_once(client::get_client(), other, seeds::DSA_SEED));
        QCOMPARE(topics_of(other), 1);
    }

    // A topic the user made under the starter's name is taken for the starter: its id comes back
    // and no items are added.
    void own_topic_of_that_name_gets_nothing() {
        const QString user = fresh_user();
        const Topic own = repository::create_topic(SEED_NAME, "Mine");
        QCOMPARE(seed::seed_topic(client::get_client(), user, seeds::DSA_SEED), *own.id);
        QCOMPARE(topics_of(user), 1);
        QCOMPARE(items_of(user), 0);
    }

    // With two matches there is no single id to return, so the call throws and leaves both topics
    // as they were.
    void two_topics_of_that_name_fail_and_add_nothing() {
        const QString user = fresh_user();
        repository::create_topic(SEED_NAME);
        repository::create_topic(SEED_NAME);
        QVERIFY_THROWS_EXCEPTION(BackendError,
                                 seed::seed_topic(client::get_client(), user, seeds::DSA_SEED));
        QCOMPARE(topics_of(user), 2);
        QCOMPARE(items_of(user), 0);
    }

    // The name is looked up per user, so the first account's starter must not stop the second from
    // getting one.
    void another_users_starter_does_not_count() {
        const QString first = fresh_user();
        seed::seed_topic(client::get_client(), first, seeds::DSA_SEED);
        const QString second = fresh_user();
        seed::seed_topic(client::get_client(), second, seeds::DSA_SEED);
        QCOMPARE(topics_of(second), 1);
        QCOMPARE(items_of(second), 19);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSeed)
#include "test_seed.moc"
