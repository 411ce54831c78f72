// Storing reviews and reading the items in review, against localbase.
#include "db/client.h"
#include "db/repository.h"
#include "errors.h"
#include "services/review_records.h"

#include "support/localbase_fixture.h"

#include <QDateTime>
#include <QTest>
#include <QUuid>

#include <functional>
#include <memory>
#include <utility>

namespace {

// Created in initTestCase and released in cleanupTestCase; the helpers below and the tests
// dereference it, so they may run only between the two.
std::unique_ptr<LocalbaseFixture> g_fixture;

struct Account {
    QString email;
    QString password;
};

// Signs up a new user, whose account the tests then act under. The address joins the current
// milliseconds with a counter, so two sign-ups within the same millisecond still differ, and so do
// those of a later run.
Account sign_up_fresh() {
    static int serial = 0;
    const Account account{QStringLiteral("review-%1-%2@example.com")
                              .arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(++serial),
                          QStringLiteral("password-1")};
    client::get_client().sign_up(account.email, account.password, {{"name", "Tester"}});
    return account;
}

const review_scheduler::Schedule SCHEDULE = review_scheduler::schedule_for(0.9);

// Each call draws a new random client key, so two calls make two separate reviews. To imitate a
// resend, a test has to pass the same GradedReview again and not call this twice.
review_records::GradedReview graded(qint64 item_id, const std::optional<ItemReview>& before,
                                    review_scheduler::Grade grade, const QDateTime& at) {
    return review_records::grade(item_id, before, grade, at, SCHEDULE,
                                 QUuid::createUuid().toString(QUuid::WithoutBraces));
}

// A done item of the current user and what marking it done stores (not yet stored).
std::pair<RoadmapItem, review_records::GradedReview> done_item() {
    // The item returned is the record as it was created, before it was marked done, so callers
    // should rely on its id only.
    const Topic topic = repository::create_topic("T");
    const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Step");
    repository::update_item_done(*item.id, true);
    return {item, graded(*item.id, std::nullopt, review_scheduler::Grade::Good,
                         QDateTime(QDate(2026, 5, 1), QTime(9, 30)))};
}

// Counts through the fixture's SQL and not through the signed-in client, so a test can also count
// rows for an item that belongs to another account. A count query gives one row even when nothing
// matches, which makes the [0] valid.
qint64 log_rows(qint64 item_id) {
    return g_fixture
        ->sql("select count(*) as n from review_log where item_id = $1",
              {QString::number(item_id)})[0]["n"]
        .get<qint64>();
}

// Timestamps come back in the backend's form; compare the moments.
QDateTime moment(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

} // namespace

// Runs the repository against a real local backend that is started once for the whole class. Qt
// Test calls init before each test, so every test begins with a new account that owns no topics,
// items or reviews. Several tests measure the client's running request counter around a call, to
// hold the repository to a fixed number of round trips.
class TestReviewRepository : public QObject {
    Q_OBJECT

private slots:
    // The order counts: a failed check returns at once, so the environment is exported only for a
    // running backend, and the first sign-up in init comes after both.
    void initTestCase() {
        g_fixture = std::make_unique<LocalbaseFixture>();
        QVERIFY2(g_fixture->ok(), qPrintable(g_fixture->error()));
        g_fixture->export_environment();
    }

    // The client is reset first, so it does not outlive the backend it talks to.
    void cleanupTestCase() {
        client::reset_for_tests();
        g_fixture.reset();
    }

    void init() { sign_up_fresh(); }

    void reviews_round_trip_in_two_requests() {
        // Two items are made but only one is marked done and reviewed; the other shows later that
        // the review list leaves out untouched items.
        const Topic topic = repository::create_topic("T");
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, "Step");
        repository::create_roadmap_item(*topic.id, "Unread");
        repository::update_item_done(*item.id, true);
        QCOMPARE(repository::get_item_by_id(*item.id)->review, std::nullopt);

        const QDateTime marked(QDate(2026, 3, 2), QTime(18, 0));
        const review_records::GradedReview done =
            graded(*item.id, std::nullopt, review_scheduler::Grade::Good, marked);
        client::Client& client = client::get_client();
        // The sign-up and the setup have already used requests, so only the difference across the
        // call means anything.
        qint64 before = client.request_count();
        repository::record_review(done.entry, done.state);
        QCOMPARE(client.request_count() - before, 2);

        // The second review starts from the state held in memory and comes two days overdue. With
        // a first interval of 3 days, that is 5 days after 2 March, on 7 March. Graded Again, it
        // should leave a review count of 2 and a lapse count of 1.
        const review_records::GradedReview lapse =
            graded(*item.id, done.state, review_scheduler::Grade::Again,
                   marked.addDays(done.state.interval_days + 2));
        before = client.request_count();
        repository::record_review(lapse.entry, lapse.state);
        QCOMPARE(client.request_count() - before, 2);

        const std::optional<ItemReview> stored = repository::get_item_by_id(*item.id)->review;
        QVERIFY(stored);
        QCOMPARE(stored->stability, lapse.state.stability);
        QCOMPARE(stored->difficulty, lapse.state.difficulty);
        QCOMPARE(stored->review_count, 2);
        QCOMPARE(stored->lapse_count, 1);
        QCOMPARE(stored->interval_days, lapse.state.interval_days);
        QCOMPARE(stored->next_review_date, lapse.state.next_review_date);
        QCOMPARE(moment(stored->last_reviewed_at), moment(lapse.state.last_reviewed_at));

        const QList<ReviewLogEntry> log = repository::get_review_log(*item.id);
        QCOMPARE(log.size(), 2);
        // The log is expected oldest first: index 0 is the first review and index 1 the lapse.
        for (int i = 0; i < 2; ++i) {
            const ReviewLogEntry& expected = (i == 0 ? done : lapse).entry;
            ReviewLogEntry got = log[i];
            QVERIFY(got.id);
            QCOMPARE(moment(got.reviewed_at), moment(expected.reviewed_at));
            // The id is given by the database and the timestamp may return in another notation.
            // Both are checked on their own above and then levelled out, so that the comparison of
            // the whole entry covers all remaining fields, including any added later.
            got.id = std::nullopt;
            got.reviewed_at = expected.reviewed_at;
            QCOMPARE(got, expected);
        }

        // Only the done item in review is listed; the unread one is not.
        const QList<RoadmapItem> in_review = repository::get_review_items();
        QCOMPARE(in_review.size(), 1);
        QCOMPARE(in_review[0].id, item.id);
        // The list and the single-item read must give the same review, so the two ways of reading
        // cannot drift apart.
        QCOMPARE(in_review[0].review, stored);
    }

    // A review sent again (the answer was lost, or the offline queue replays it) is logged once.
    void a_review_sent_twice_is_logged_once() {
        const auto [item, done] = done_item();
        repository::record_review(done.entry, done.state);
        // The same entry carries the same client key, so the second call must neither throw nor
        // add a row. The review count stays at 1 because the state holds the finished total and
        // not an increment.
        repository::record_review(done.entry, done.state);
        QCOMPARE(log_rows(*item.id), 1);
        const std::optional<ItemReview> stored = repository::get_item_by_id(*item.id)->review;
        QVERIFY(stored);
        QCOMPARE(stored->review_count, 1);
        QCOMPARE(stored->next_review_date, done.state.next_review_date);
    }

    void taking_an_item_out_of_review_keeps_its_log() {
        const auto [item, done] = done_item();
        repository::record_review(done.entry, done.state);

        // Taken after the review is stored, so only the request that clears it is counted.
        const qint64 before = client::get_client().request_count();
        repository::clear_item_review(*item.id);
        QCOMPARE(client::get_client().request_count() - before, 1);
        QCOMPARE(repository::get_item_by_id(*item.id)->review, std::nullopt);
        QVERIFY(repository::get_review_items().isEmpty());
        QCOMPARE(log_rows(*item.id), 1);
        // The raw columns are read because a missing review comes back from the repository as
        // nullopt, which would not reveal counters left over from before.
        const nlohmann::json row =
            g_fixture->sql("select review_count, lapse_count, last_reviewed_at is null as cleared "
                           "from roadmap_items where id = $1",
                           {QString::number(*item.id)})[0];
        QCOMPARE(row["review_count"].get<int>(), 0);
        QCOMPARE(row["lapse_count"].get<int>(), 0);
        QCOMPARE(row["cleared"].get<bool>(), true);
    }

    // Another user's item: refused before anything is logged.
    void reviews_of_another_users_item_are_refused() {
        // The review is prepared but not stored while its owner is signed in. After the next
        // sign-up the client acts as a different user, so any log row found at the end must come
        // from the refused call.
        const auto [item, theirs] = done_item();
        sign_up_fresh();
        // Both operations must fail in the same way. The std::function wrappers give the two
        // lambdas one type for the list, and the captures with initialisers are there because
        // C++17 does not let a lambda capture a structured binding by its plain name.
        for (const auto& operation :
             {std::function<void()>(
                  [&theirs = theirs] { repository::record_review(theirs.entry, theirs.state); }),
              std::function<void()>([&item = item] { repository::clear_item_review(*item.id); })}) {
            try {
                operation();
                QFAIL("no error");
            } catch (const BackendError& error) {
                QCOMPARE(error.message(), QString("row not found"));
            }
        }
        QCOMPARE(log_rows(*item.id), 0);
        QVERIFY(repository::get_review_items().isEmpty());
    }

    // Items in review under many topics: one request per IN_LIST_BATCH topics after the two
    // that read the topics.
    void review_items_across_topic_batches() {
        // The SQL below has to put its rows under the signed-in user, since the repository call at
        // the end reads as that user.
        const QString user = QString::fromStdString(
            client::get_client().get_user().value()["id"].get<std::string>());
        // One topic more than a batch holds is the smallest number that needs a second request.
        // For example, with a batch size of 100, the 101 topics would split into 100 and 1. A
        // single SQL statement makes them all without a client request for each.
        g_fixture->sql("insert into topics (user_id, name) "
                       "select $1::uuid, 'T' || t from generate_series(1, $2::int) t",
                       {user, QString::number(repository::IN_LIST_BATCH + 1)});
        // The first and the last topic each get an item in review and one done but not in it.
        const QString last = QStringLiteral("T%1").arg(repository::IN_LIST_BATCH + 1);
        // 3.5 and 4.25 are exact in binary, so they can come back unchanged and be compared
        // without a tolerance in mind.
        g_fixture->sql(
            "insert into roadmap_items (topic_id, title, is_done, stability, difficulty, "
            "review_count, interval_days, next_review_date) "
            "select id, 'In review', true, 3.5, 4.25, 1, 3, date '2026-04-01' "
            "from topics where user_id = $1::uuid and name in ('T1', $2)",
            {user, last});
        g_fixture->sql("insert into roadmap_items (topic_id, title, is_done) "
                       "select id, 'Done only', true from topics "
                       "where user_id = $1::uuid and name in ('T1', $2)",
                       {user, last});
        const qint64 before = client::get_client().request_count();
        const QList<RoadmapItem> items = repository::get_review_items();
        // Two requests read the topics and two more read the items, one for each batch.
        QCOMPARE(client::get_client().request_count() - before, 2 + 2);
        // Four items exist under the two topics, but the two titled 'Done only' have no review and
        // must be left out.
        QCOMPARE(items.size(), 2);
        for (const RoadmapItem& item : items) {
            QCOMPARE(item.title, QString("In review"));
            QVERIFY(item.review);
            QCOMPARE(item.review->stability, 3.5);
            QCOMPARE(item.review->difficulty, 4.25);
            QCOMPARE(item.review->interval_days, 3);
            QCOMPARE(item.review->next_review_date, QString("2026-04-01"));
        }
    }
};

QTEST_GUILESS_MAIN(TestReviewRepository)
#include "test_review_repository.moc"
