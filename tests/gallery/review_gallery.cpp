// Renders the review session with an item's title, with its notes and exercise shown, and its
// summary, and the sidebar with its "Due for review" entry, in the light and the dark theme and
// in Arabic (right to left), into <folder>/review-<state>-<light|dark|ar>.png.

#include "gallery_support.h"
#include "services/clock.h"
#include "services/locale_service.h"
#include "views/review/review_session_dialog.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using gallery::save;
using gallery::wait_ms;

// Drives a review session through its states and saves a picture of each, then one of the sidebar.
// main() fixes the clock, then for each look sets locale and theme before render() builds fresh
// widgets, so that they start out in that look. sample() supplies two contrasting cards: one with
// notes, an exercise and an earlier review, due on the given day, and one with a title alone.
QList<ReviewCard> sample(const QDate& today) {
    ItemReview seen;
    seen.stability = 6.3;
    seen.difficulty = 5.2;
    seen.review_count = 2;
    seen.interval_days = 6;
    seen.next_review_date = today.toString(Qt::ISODate);
    return {{1, QStringLiteral("Binary search on a rotated sorted array"),
             QStringLiteral("Find the half that is still sorted, then decide whether the target "
                            "lies in it.\nEach step halves the range, so the search stays "
                            "O(log n) even after the rotation."),
             QStringLiteral("Why does the search still need only O(log n) steps when the array "
                            "has been rotated?"),
             seen},
            {2, QStringLiteral("Heaps"), QString(), QString(), std::nullopt}};
}

bool render(const QString& folder, const QString& suffix, const QDate& today) {
    bool ok = true;
    ReviewSessionDialog dialog(sample(today), 0.9);
    dialog.show();
    wait_ms(150);
    // The save stands to the left of ok, so it still runs after an earlier failure and one bad
    // write does not hide the rest.
    ok = save(dialog, QStringLiteral("%1/review-question-%2.png").arg(folder, suffix)) && ok;
    dialog.reveal();
    wait_ms(150);
    ok = save(dialog, QStringLiteral("%1/review-revealed-%2.png").arg(folder, suffix)) && ok;
    // The first card is already revealed, so it is graded at once; the second is revealed first.
    // These two grades use up the two sample cards and lead to the summary, so a third card would
    // need its own pair of calls.
    dialog.grade(review_scheduler::Grade::Good);
    dialog.reveal();
    dialog.grade(review_scheduler::Grade::Again);
    wait_ms(150);
    ok = save(dialog, QStringLiteral("%1/review-summary-%2.png").arg(folder, suffix)) && ok;

    TopicListWidget sidebar;
    sidebar.resize(300, 420);
    Topic topic{QStringLiteral("Data Structures"), QString(), QStringLiteral("#E8453C")};
    topic.id = 1;
    sidebar.set_topics({topic});
    sidebar.set_reviews_due(12);
    sidebar.show();
    wait_ms(150);
    ok = save(sidebar, QStringLiteral("%1/review-sidebar-%2.png").arg(folder, suffix)) && ok;
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // Qt prefers XDG_CONFIG_HOME to HOME for configuration paths on Linux, so both must point into
    // the temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    QApplication app(argc, argv);
    locale_service::follow_layout_direction(&app);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);
    ManualClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    set_app_clock(&clock);

    bool ok = true;
    for (const gallery::Look& look : gallery::looks()) {
        locale_service::set_locale(look.locale);
        theme::apply_theme(&app, look.mode);
        ok = render(folder, look.suffix, clock.now().date()) && ok;
    }
    // The clock is a local of main(), so the global pointer is cleared before it goes out of
    // scope.
    set_app_clock(nullptr);
    return ok ? 0 : 1;
}
