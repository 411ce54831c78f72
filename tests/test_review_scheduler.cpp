/*
 * Replays recorded histories of a reference scheduler and checks that this one reaches the same
 * numbers. The histories are read from a CSV file once and kept in a map by case name; each name
 * becomes a data row, and the reviews of that case are applied in order, each starting from the
 * state the previous one left. Further tests cover what the code adds around the formulas: the
 * limits on retention and interval, the first review made by marking an item done, and days that
 * run backwards.
 */
#include "services/review_scheduler.h"

#include "source_dir.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <map>
#include <vector>

using namespace review_scheduler;

namespace {

// One review of tests/fixtures/review_vectors.csv: the state the reference scheduler reached
// after it and the interval each grade would have given.
struct Vector {
    // Repeated on every row of a case, but the test builds its schedule from the first row only,
    // so a history cannot change its retention midway.
    double retention;
    int day;
    int grade;
    double stability;
    double difficulty;
    int interval_days;
    int lapses;
    // In the order Again, Hard, Good, Easy, so the interval for a grade stands at the grade's
    // number minus 1.
    std::array<int, 4> offered;
};

// The histories by case name, reviews in order.
std::map<QString, std::vector<Vector>> read_vectors() {
    QFile file(QStringLiteral(QUILLMARK_SOURCE_DIR "/tests/fixtures/review_vectors.csv"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        qFatal("cannot read the review vectors");
    std::map<QString, std::vector<Vector>> cases;
    bool header_seen = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Blank lines and comment lines are dropped before the header is looked for, so notes may
        // stand above it. The first line that is neither counts as the header, whatever it says.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (!header_seen) {
            header_seen = true;
            continue;
        }
        const QStringList f = line.split(',');
        // The case name, seven values and four offered intervals make 12 columns.
        if (f.size() != 12)
            qFatal("malformed review vector: %s", qPrintable(line));
        // The columns go into the struct by position, so the order here, the order in the file and
        // the order of the fields in Vector must change together.
        cases[f[0]].push_back({f[1].toDouble(),
                               f[2].toInt(),
                               f[3].toInt(),
                               f[4].toDouble(),
                               f[5].toDouble(),
                               f[6].toInt(),
                               f[7].toInt(),
                               {f[8].toInt(), f[9].toInt(), f[10].toInt(), f[11].toInt()}});
    }
    return cases;
}

// The file is read on the first call and kept for the rest of the run; the tests hold references
// into this map.
const std::map<QString, std::vector<Vector>>& vectors() {
    static const auto cases = read_vectors();
    return cases;
}

// The reference lets Hard, Good and Easy spread a day past the maximum interval once stability
// reaches its ceiling; ours stop at the maximum.
int capped(int days) {
    return std::min(days, MAX_INTERVAL_DAYS);
}

// The reference rounds every intermediate value to 8 decimals; ours does not.
bool near(double actual, double expected) {
    // The tolerance is relative for large values and absolute for small ones: an expected 200
    // allows a difference of 0.0002, an expected 0.5 allows 0.000001.
    return std::abs(actual - expected) <= 1e-6 * std::max(1.0, std::abs(expected));
}

} // namespace

class TestReviewScheduler : public QObject {
    Q_OBJECT

private slots:
    void matches_reference_vectors_data() {
        QTest::addColumn<QString>("name");
        // Without this lower bound, a fixture that was emptied or cut short could leave the
        // comparison with few or no rows and still pass.
        QVERIFY(vectors().size() >= 50);
        for (const auto& [name, reviews] : vectors())
            QTest::newRow(qPrintable(name)) << name;
    }

    void matches_reference_vectors() {
        QFETCH(QString, name);
        const std::vector<Vector>& reviews = vectors().at(name);
        const Schedule schedule = schedule_for(reviews.front().retention);
        std::optional<ItemState> state;
        for (const Vector& v : reviews) {
            const QByteArray where =
                QStringLiteral("day %1 grade %2").arg(v.day).arg(v.grade).toUtf8();
            std::optional<Memory> before;
            int elapsed = 0;
            // Before the first review there is no memory to pass on, so the preview gets nullopt
            // and 0 elapsed days.
            if (state) {
                before = state->memory;
                elapsed = v.day - state->last_review_day;
            }
            // The preview must be taken before apply replaces the state, because it answers what
            // each grade would give from here.
            const std::array<Outcome, 4> offered = preview(before, elapsed, schedule);
            for (size_t g = 0; g < 4; ++g)
                QVERIFY2(offered[g].interval_days == capped(v.offered[g]), where.constData());

            state = apply(state, v.day, Grade(v.grade), schedule);
            QVERIFY2(near(state->memory.stability, v.stability),
                     qPrintable(QStringLiteral("%1: stability %2, reference %3")
                                    .arg(QString::fromUtf8(where))
                                    .arg(state->memory.stability, 0, 'f', 8)
                                    .arg(v.stability, 0, 'f', 8)));
            QVERIFY2(near(state->memory.difficulty, v.difficulty),
                     qPrintable(QStringLiteral("%1: difficulty %2, reference %3")
                                    .arg(QString::fromUtf8(where))
                                    .arg(state->memory.difficulty, 0, 'f', 8)
                                    .arg(v.difficulty, 0, 'f', 8)));
            QCOMPARE(state->interval_days, capped(v.interval_days));
            QCOMPARE(state->lapse_count, v.lapses);
            QCOMPARE(state->last_review_day, v.day);
            // Falls out of the two values checked above: a review on day 20 with an interval of 3
            // is due on day 23.
            QCOMPARE(state->due_day(), v.day + capped(v.interval_days));
        }
        QCOMPARE(state->review_count, int(reviews.size()));
    }

    // The fixture does reach the ceiling, so the cap above is exercised, not assumed.
    void intervals_stop_at_the_maximum() {
        // Index 3 is Easy, the grade with the longest interval on offer.
        bool reference_passes_maximum = false;
        for (const auto& [name, reviews] : vectors())
            for (const Vector& v : reviews)
                reference_passes_maximum |= v.offered[3] > MAX_INTERVAL_DAYS;
        QVERIFY(reference_passes_maximum);

        // A very high stability, the lowest difficulty and the lowest retention together push the
        // intervals past the limit. The loop starts at 1 because Again means the item was
        // forgotten, so its interval is not expected to reach the maximum.
        const std::array<Outcome, 4> at_ceiling =
            preview(Memory{36500.0, 1.0}, 36500, schedule_for(MIN_RETENTION));
        for (size_t g = 1; g < at_ceiling.size(); ++g)
            QCOMPARE(at_ceiling[g].interval_days, MAX_INTERVAL_DAYS);
    }

    void retention_is_clamped_data() {
        QTest::addColumn<double>("desired");
        QTest::addColumn<double>("used");
        QTest::newRow("default") << 0.90 << 0.90;
        QTest::newRow("lowest") << 0.70 << 0.70;
        QTest::newRow("highest") << 0.97 << 0.97;
        QTest::newRow("below") << 0.5 << 0.70;
        QTest::newRow("above") << 0.99 << 0.97;
        QTest::newRow("one") << 1.0 << 0.97;
        QTest::newRow("negative") << -1.0 << 0.70;
        // NaN fails every ordered comparison, so it does not count as below or above the range; it
        // has to fall back to the default and not to one of the bounds.
        QTest::newRow("not a number") << std::nan("") << 0.90;
    }

    void retention_is_clamped() {
        QFETCH(double, desired);
        QFETCH(double, used);
        // The last check goes the other way round: for a stability of 100, waiting interval_factor
        // times 100 days must bring the chance of recall down to the clamped retention, which ties
        // the factor to the forgetting curve.
        const Schedule schedule = schedule_for(desired);
        QCOMPARE(schedule.retention, used);
        // An interval as long as the stability leaves exactly the desired chance of recall.
        QVERIFY(near(retrievability(schedule.interval_factor * 100.0, 100.0), used));
    }

    void marking_done_is_a_first_good_review() {
        const Schedule schedule = schedule_for(DEFAULT_RETENTION);
        const ItemState done = mark_done(20, schedule);
        // Comparing the whole state with a first Good review keeps the shortcut from growing rules
        // of its own.
        QCOMPARE(done, apply(std::nullopt, 20, Grade::Good, schedule));
        QCOMPARE(done.review_count, 1);
        QCOMPARE(done.lapse_count, 0);
        QCOMPARE(done.last_review_day, 20);
        QVERIFY(done.due_day() > 20);
    }

    // A clock set back must not make the forgetting curve run backwards.
    void a_day_before_the_last_review_counts_as_the_same_day() {
        const Schedule schedule = schedule_for(DEFAULT_RETENTION);
        // The last review is on day 100 and the next claims day 90, which would be -10 elapsed
        // days. Memory and interval must come out as for 0 days, but the day given is still
        // recorded, so the next due day is counted from 90.
        const ItemState done = mark_done(100, schedule);
        for (const Grade grade : {Grade::Again, Grade::Hard, Grade::Good, Grade::Easy}) {
            const ItemState earlier = apply(done, 90, grade, schedule);
            const ItemState same_day = apply(done, 100, grade, schedule);
            QCOMPARE(earlier.memory, same_day.memory);
            QCOMPARE(earlier.interval_days, same_day.interval_days);
            QCOMPARE(earlier.last_review_day, 90);
        }
    }
};

QTEST_GUILESS_MAIN(TestReviewScheduler)
#include "test_review_scheduler.moc"
