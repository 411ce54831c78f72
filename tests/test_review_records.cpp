/*
 * Checks how one graded review turns into two records: the state kept on the item and the log
 * entry for that single review. The tests call grade, state_of, day_of and due_items directly,
 * with fixed local dates and one shared schedule at 0.9 retention, so expected dates can be
 * written out by hand. Where a history matters, the state returned for one review is passed into
 * the next, as stored data would be.
 */
#include "services/review_records.h"

#include <QTest>

using review_scheduler::Grade;

namespace {

const review_scheduler::Schedule SCHEDULE = review_scheduler::schedule_for(0.9);

// The hour matters only where a test shows that scheduling counts calendar days and not full
// periods of 24 hours.
QDateTime local(int year, int month, int day, int hour = 10) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

} // namespace

class TestReviewRecords : public QObject {
    Q_OBJECT

private slots:
    // Marking done is the first review, graded Good: three days at the default retention.
    void marking_done_stores_a_first_good_review() {
        const QDateTime at = local(2026, 3, 2);
        const review_records::GradedReview done =
            review_records::grade(7, std::nullopt, Grade::Good, at, SCHEDULE, "key-1");
        QCOMPARE(done.state.next_review_date, QString("2026-03-05"));
        QCOMPARE(done.state.interval_days, 3);
        QCOMPARE(done.state.review_count, 1);
        QCOMPARE(done.state.lapse_count, 0);
        // The stored text is parsed back with milliseconds, so it must name the same moment that
        // was passed in.
        QCOMPARE(QDateTime::fromString(done.state.last_reviewed_at, Qt::ISODateWithMs), at);
        QCOMPARE(done.entry.item_id, 7);
        QCOMPARE(done.entry.client_key, QString("key-1"));
        QCOMPARE(done.entry.grade, 3);
        // A first review has no predecessor to count from, so its elapsed days are 0 and not some
        // distance from an epoch.
        QCOMPARE(done.entry.elapsed_days, 0);
        QCOMPARE(done.entry.scheduled_days, 3);
        QCOMPARE(done.entry.stability, done.state.stability);
        QCOMPARE(done.entry.difficulty, done.state.difficulty);
        QCOMPARE(done.entry.reviewed_at, done.state.last_reviewed_at);
    }

    // Stored and read back, a history schedules exactly as the scheduler does on day numbers.
    void stored_history_schedules_as_the_scheduler() {
        // The hours differ on purpose: from 7 March 23:00 to 30 April 06:00 is less than 54 full
        // days, yet it must count as 54. The elapsed days over the whole history are 0, 5, 54 and
        // 1.
        const struct {
            QDateTime at;
            Grade grade;
        } history[] = {{local(2026, 3, 2), Grade::Good},
                       {local(2026, 3, 7, 23), Grade::Good},
                       {local(2026, 4, 30, 6), Grade::Again},
                       {local(2026, 5, 1), Grade::Easy}};
        std::optional<ItemReview> stored;
        std::optional<review_scheduler::ItemState> expected;
        int last_day = 0;
        for (const auto& review : history) {
            const int day = review_records::day_of(review.at.date());
            const review_records::GradedReview graded =
                review_records::grade(1, stored, review.grade, review.at, SCHEDULE, "k");
            // This has to run before expected and last_day move on, because it needs the day of
            // the previous review.
            QCOMPARE(graded.entry.elapsed_days, expected ? day - last_day : 0);
            expected = review_scheduler::apply(expected, day, review.grade, SCHEDULE);
            QCOMPARE(review_records::state_of(graded.state), expected);
            stored = graded.state;
            last_day = day;
        }
        // One Again among the four grades gives one lapse, while the review count includes all
        // four.
        QCOMPARE(stored->lapse_count, 1);
        QCOMPARE(stored->review_count, 4);
    }

    void state_of_needs_a_next_date() {
        ItemReview review{2.0, 5.0, 1, 0, {}, 3, "not a date"};
        QCOMPARE(review_records::state_of(review), std::nullopt);
        // An unreadable stored review starts over as a first review.
        QCOMPARE(review_records::grade(1, review, Grade::Good, local(2026, 1, 1), SCHEDULE, "k")
                     .state.review_count,
                 1);
    }

    void due_items_are_the_items_in_review() {
        RoadmapItem in_review{1, "In review"};
        in_review.id = 10;
        in_review.review = ItemReview{2.0, 5.0, 1, 0, {}, 3, "2026-03-05"};
        // The two copies of the good item each differ from it in id and in one other thing, so a
        // wrong result points at one cause. A date that is not in ISO form and a missing id each
        // keep an item out of the list.
        RoadmapItem unreadable = in_review;
        unreadable.id = 11;
        unreadable.review->next_review_date = "05/03/2026";
        RoadmapItem not_in_review{1, "Read only"};
        not_in_review.id = 12;
        RoadmapItem unsaved = in_review;
        unsaved.id = std::nullopt;

        const std::vector<review_queue::DueItem> due =
            review_records::due_items({in_review, unreadable, not_in_review, unsaved});
        QCOMPARE(due.size(), size_t(1));
        QCOMPARE(due[0].item_id, 10);
        QCOMPARE(due[0].due_day, review_records::day_of(QDate(2026, 3, 5)));
    }
};

QTEST_GUILESS_MAIN(TestReviewRecords)
#include "test_review_records.moc"
