/*
 * Drives the review screens as a user would, mostly by key presses, and compares what they show
 * with the scheduler, the settings and the translations. A manual clock fixed at noon stands in
 * for the application clock, so due dates and day counts are predictable. The session dialog gets
 * the most attention: its cards are revealed, graded and summed up, and its signals are recorded
 * by spies. The other tests cover the entries for due reviews, the forecast line and the settings
 * page, which saves each change at once.
 */
#include "services/clock.h"
#include "services/locale_service.h"
#include "services/review_records.h"
#include "services/review_scheduler.h"
#include "services/review_settings.h"
#include "strings.h"
#include "support/alert_recorder.h"
#include "views/animated_controls.h"
#include "views/dialogs/settings_dialog.h"
#include "views/home_view.h"
#include "views/review/review_due_button.h"
#include "views/review/review_session_dialog.h"
#include "views/review/review_texts.h"
#include "views/settings/review_page.h"
#include "views/settings/segmented_control.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <array>

using review_scheduler::Grade;

// Needed so that these types can travel through QVariant, as arguments recorded by a signal spy or
// as values in test data columns.
Q_DECLARE_METATYPE(Grade)
Q_DECLARE_METATYPE(std::optional<ItemReview>)
Q_DECLARE_METATYPE(review_records::GradedReview)

namespace {

// Grade numbers start at 1, so the interval for a grade is found at its number minus 1; this order
// matches that of the scheduler's preview.
constexpr std::array<Grade, 4> GRADES = {Grade::Again, Grade::Hard, Grade::Good, Grade::Easy};

// Noon on a fixed day, so the day count cannot cross midnight while a test runs.
const QDateTime NOW(QDate(2026, 3, 10), QTime(12, 0));

// Builds a stored review made days_ago before NOW. The due date is the interval minus that age: an
// interval of 4 reviewed 4 days ago is due today, 10 March, while 25 reviewed 31 days ago was due
// on 4 March. The time of the last review stays empty, so the date and the interval alone place
// the review in time.
ItemReview reviewed(double stability, double difficulty, int interval_days, int days_ago,
                    int lapses = 0) {
    ItemReview review;
    review.stability = stability;
    review.difficulty = difficulty;
    review.review_count = 3;
    review.lapse_count = lapses;
    review.interval_days = interval_days;
    review.next_review_date = NOW.date().addDays(interval_days - days_ago).toString(Qt::ISODate);
    return review;
}

// The three cards cover different cases: one due today with notes and an exercise, one never
// reviewed and without either, and one overdue with notes only. The session tests rely on this
// order.
QList<ReviewCard> sample_cards() {
    return {
        {11, QStringLiteral("Binary search"), QStringLiteral("Halve the range each step."),
         QStringLiteral("Why must the input be sorted?"), reviewed(4.2, 5.1, 4, 4)},
        {12, QStringLiteral("Heaps"), QString(), QString(), std::nullopt},
        {13, QStringLiteral("Tries"), QStringLiteral("A tree keyed by prefixes."), QString(),
         reviewed(30.0, 7.4, 25, 31, 1)},
    };
}

// Sends a key where a user's key goes: to the widget with the focus.
void press(QWidget* window, int key) {
    // When no widget has the focus, the key goes to the window itself.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : window, Qt::Key(key));
}

// Asks whether the widget would be visible if the window were shown, so the answer does not depend
// on the state of the window itself.
bool shows(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window);
}

} // namespace

class TestReviewViews : public QObject {
    Q_OBJECT

private:
    // The application clock is set to the address of this member, so it has to live through all
    // the tests; cleanupTestCase takes it back before the object goes away.
    ManualClock m_clock{NOW};

private slots:
    void initTestCase() {
        set_app_clock(&m_clock);
        locale_service::set_locale(QStringLiteral("en"));
    }

    void cleanupTestCase() { set_app_clock(nullptr); }

    // Runs after each test even when it failed, so a test that switched to German cannot affect
    // the next.
    void cleanup() { locale_service::set_locale(QStringLiteral("en")); }

    // Walks through a whole session of three cards: Good on the first, Again on the second and
    // Good on the third, then the summary and closing.
    void session_runs_by_keyboard_alone() {
        ReviewSessionDialog dialog(sample_cards(), 0.9);
        QSignalSpy graded(&dialog, &ReviewSessionDialog::graded);
        QSignalSpy finished(&dialog, &ReviewSessionDialog::session_finished);
        dialog.show();
        // Keyboard focus exists only in an active window, and press sends its keys to the focused
        // widget.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        // Title first: notes, exercise and grades wait for Space; a grade key does nothing yet.
        QCOMPARE(dialog.title_label()->text(), QStringLiteral("Binary search"));
        QVERIFY(!shows(dialog.answer(), &dialog));
        QVERIFY(!shows(dialog.grade_button(Grade::Good), &dialog));
        press(&dialog, Qt::Key_3);
        QCOMPARE(graded.count(), 0);

        press(&dialog, Qt::Key_Space);
        QVERIFY(dialog.is_revealed());
        QVERIFY(shows(dialog.answer(), &dialog));
        QCOMPARE(dialog.notes_label()->text(), QStringLiteral("Halve the range each step."));
        QCOMPARE(dialog.exercise_label()->text(), QStringLiteral("Why must the input be sorted?"));
        QVERIFY(shows(dialog.exercise_label(), &dialog));
        // Read before grading, because the grade moves the dialog on to the next card and its
        // intervals. Index 2 is Good, the grade given next.
        const std::array<int, 4> first = dialog.intervals();
        press(&dialog, Qt::Key_3);
        QCOMPARE(graded.count(), 1);
        // The signal carries the item id, the grade and the complete result to store, in that
        // order.
        QCOMPARE(graded.at(0).at(0).value<qint64>(), qint64(11));
        QCOMPARE(graded.at(0).at(1).value<Grade>(), Grade::Good);
        const auto result = graded.at(0).at(2).value<review_records::GradedReview>();
        QCOMPARE(result.state.interval_days, first[2]);
        QCOMPARE(result.entry.item_id, qint64(11));
        QCOMPARE(result.entry.grade, 3);
        // The key lets storage recognise the same review when it is sent again, so the dialog must
        // always supply one.
        QVERIFY(!result.entry.client_key.isEmpty());

        // The next item starts hidden again; without notes it says so and hides the exercise.
        QCOMPARE(dialog.title_label()->text(), QStringLiteral("Heaps"));
        QVERIFY(!dialog.is_revealed());
        press(&dialog, Qt::Key_Space);
        QCOMPARE(dialog.notes_label()->text(),
                 locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_READING));
        QVERIFY(!shows(dialog.exercise_label(), &dialog));
        // Grades the second card Again, which is the one Again in the summary below.
        press(&dialog, Qt::Key_1);

        // Space twice: shows the notes, then grades with the focused default, Good.
        press(&dialog, Qt::Key_Space);
        press(&dialog, Qt::Key_Space);
        QCOMPARE(graded.count(), 3);
        QCOMPARE(graded.at(1).at(1).value<Grade>(), Grade::Again);
        QCOMPARE(graded.at(2).at(1).value<Grade>(), Grade::Good);

        QVERIFY(dialog.is_finished());
        QCOMPARE(finished.count(), 1);
        // The session reports how many cards were graded: 3, made up of one Again and two Good.
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QVERIFY(shows(dialog.summary(), &dialog));
        QCOMPARE(dialog.summary_count_label()->text(), QStringLiteral("Items reviewed: 3"));
        const QList<std::pair<Grade, QString>> lines = {{Grade::Again, "Again: 1"},
                                                        {Grade::Hard, "Hard: 0"},
                                                        {Grade::Good, "Good: 2"},
                                                        {Grade::Easy, "Easy: 0"}};
        for (const auto& [grade, line] : lines)
            QCOMPARE(dialog.summary_grade_label(grade)->text(), line);
        // A grade key after the end changes nothing.
        press(&dialog, Qt::Key_4);
        QCOMPARE(graded.count(), 3);

        press(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    void escape_closes_mid_session_without_finishing() {
        // Leaving before the last card is a rejection and must not send the finished signal, even
        // though a card was already revealed.
        ReviewSessionDialog dialog(sample_cards(), 0.9);
        QSignalSpy finished(&dialog, &ReviewSessionDialog::session_finished);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        press(&dialog, Qt::Key_Space);
        press(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(finished.count(), 0);
    }

    void interval_labels_follow_the_scheduler_data() {
        QTest::addColumn<std::optional<ItemReview>>("review");
        QTest::addColumn<double>("retention");
        // The rows vary what decides an interval: no history, a review on time, a late one with a
        // lapse, one on the same day with 0 elapsed days, and the retention near both ends of its
        // range.
        QTest::newRow("first review") << std::optional<ItemReview>() << 0.9;
        QTest::newRow("reviewed on time") << std::optional(reviewed(4.2, 5.1, 4, 4)) << 0.9;
        QTest::newRow("overdue, with a lapse")
            << std::optional(reviewed(30.0, 7.4, 25, 31, 1)) << 0.9;
        QTest::newRow("reviewed the same day") << std::optional(reviewed(12.0, 3.0, 9, 0)) << 0.9;
        QTest::newRow("high retention") << std::optional(reviewed(40.0, 4.0, 40, 40)) << 0.97;
        QTest::newRow("low retention") << std::optional(reviewed(40.0, 4.0, 40, 40)) << 0.70;
    }

    void interval_labels_follow_the_scheduler() {
        QFETCH(std::optional<ItemReview>, review);
        QFETCH(double, retention);
        const review_scheduler::Schedule schedule = review_scheduler::schedule_for(retention);
        const int today = review_records::day_of(NOW.date());
        // An item without a review and one whose stored review cannot be read both end up as
        // nullopt, and so as a first review.
        const std::optional<review_scheduler::ItemState> state =
            review ? review_records::state_of(*review) : std::nullopt;
        // The expected intervals come straight from the scheduler and not from the dialog. The
        // elapsed days are kept from going below 0, as for a review dated in the future.
        const auto expected = review_scheduler::preview(
            state ? std::optional(state->memory) : std::nullopt,
            state ? std::max(today - state->last_review_day, 0) : 0, schedule);

        for (const Grade grade : GRADES) {
            // Grading the only card ends the session, so each grade needs its own dialog.
            ReviewSessionDialog dialog({{7, QStringLiteral("Item"), {}, {}, review}}, retention);
            QSignalSpy graded(&dialog, &ReviewSessionDialog::graded);
            // Again is 1 and reads index 0; Easy is 4 and reads index 3.
            const int days = expected[size_t(grade) - 1].interval_days;
            QCOMPARE(dialog.grade_button(grade)->text(),
                     review_texts::grade_with_interval(grade, days));
            QCOMPARE(dialog.grade_button(grade)->accessibleName(),
                     dialog.grade_button(grade)->text());
            dialog.reveal();
            dialog.grade(grade);
            QCOMPARE(graded.count(), 1);
            // The label promises what the stored review then says.
            const auto result = graded.at(0).at(2).value<review_records::GradedReview>();
            // The same number of days must appear on the button, in the state and in the date: 4
            // days from 10 March has to be stored as 14 March.
            QCOMPARE(result.state.interval_days, days);
            QCOMPARE(QDate::fromString(result.state.next_review_date, Qt::ISODate),
                     NOW.date().addDays(days));
        }
    }

    void texts_follow_the_language() {
        ReviewSessionDialog dialog(sample_cards(), 0.9);
        // The language changes after the dialog was built, so this passes only if an open dialog
        // updates its texts.
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(dialog.reveal_button()->accessibleName(),
                 locale_service::tr(strings::REVIEW_SHOW_NOTES));
        QVERIFY(dialog.grade_button(Grade::Good)->text().startsWith(QStringLiteral("Gut")));
        QCOMPARE(dialog.windowTitle(), locale_service::tr(strings::REVIEW_SESSION_TITLE));
        // Two missing translations would still be equal to each other above; this makes sure the
        // title really left English.
        QVERIFY(dialog.windowTitle() != QStringLiteral("Review"));
    }

    // Four grades side by side must still show whole in every language, even with the longest
    // intervals.
    void grade_buttons_show_their_labels_whole() {
        // Failures are collected and reported together, so one run names every language and button
        // that needs a shorter text.
        QStringList cut;
        for (const QString& code : locale_service::SUPPORTED_LOCALES.keys()) {
            locale_service::set_locale(code);
            // A very stable item and a low retention give intervals in the tens of thousands of
            // days, and so the longest labels.
            ReviewSessionDialog dialog(
                {{7, QStringLiteral("Item"), {}, {}, reviewed(20000.0, 1.0, 20000, 20000)}}, 0.7);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.reveal();
            // The revealed row is laid out by the event loop.
            QTest::qWait(50);
            for (const Grade grade : GRADES) {
                const QPushButton* button = dialog.grade_button(grade);
                // The button's position is translated into the card's coordinates, because it may
                // sit inside nested layouts. A label fails if its text is wider than the button,
                // and also if the button reaches past the edge of the card.
                const QRect on_card(button->mapTo(dialog.card(), QPoint(0, 0)), button->size());
                if (button->fontMetrics().horizontalAdvance(button->text()) > button->width() ||
                    !dialog.card()->rect().contains(on_card))
                    cut << QStringLiteral("%1: %2 (%3 px in %4)")
                               .arg(code, button->text())
                               .arg(button->fontMetrics().horizontalAdvance(button->text()))
                               .arg(button->width());
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("\n")));
    }

    void an_empty_session_opens_on_its_summary() {
        // With no cards there is nothing to grade, so the dialog must be finished as soon as it is
        // built. It is not shown here, which is why the summary is tested with isHidden.
        ReviewSessionDialog dialog({}, 0.9);
        QVERIFY(dialog.is_finished());
        QVERIFY(!dialog.summary()->isHidden());
        QCOMPARE(dialog.summary_count_label()->text(), QStringLiteral("Items reviewed: 0"));
    }

    void due_entry_shows_only_with_reviews_due_data() {
        QTest::addColumn<int>("due");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("many") << 37 << true;
        QTest::newRow("negative counts as none") << -2 << false;
    }

    void due_entry_shows_only_with_reviews_due() {
        QFETCH(int, due);
        QFETCH(bool, shown);
        HomeView home;
        TopicListWidget sidebar;
        QSignalSpy home_requests(&home, &HomeView::review_requested);
        QSignalSpy sidebar_requests(&sidebar, &TopicListWidget::review_requested);
        // From shown to the case, so hiding is tested too.
        home.set_reviews(5, {}, NOW.date());
        sidebar.set_reviews_due(5);
        home.set_reviews(due, {}, NOW.date());
        sidebar.set_reviews_due(due);
        home.show();
        sidebar.show();
        // The home page and the sidebar use the same kind of button, so both must follow the same
        // rules for visibility, text and keyboard use.
        for (ReviewDueButton* entry : {home.review_entry(), sidebar.review_entry()}) {
            QCOMPARE(entry->isHidden(), !shown);
            if (!shown)
                continue;
            QCOMPARE(entry->text(), QStringLiteral("Due for review (%1)").arg(due));
            QCOMPARE(entry->accessibleName(), entry->text());
            // The entry must be reachable with Tab, and Space must then trigger it like a click.
            QVERIFY(entry->focusPolicy() & Qt::TabFocus);
            QTest::keyClick(entry, Qt::Key_Space);
        }
        // Each view must pass the press on through its own signal exactly once, and a hidden entry
        // must send nothing.
        QCOMPARE(home_requests.count(), shown ? 1 : 0);
        QCOMPARE(sidebar_requests.count(), shown ? 1 : 0);
    }

    void forecast_line_lists_the_days_with_reviews() {
        HomeView home;
        // Seven counts of 0 leave nothing to list, so the whole line is hidden.
        home.set_reviews(0, {0, 0, 0, 0, 0, 0, 0}, NOW.date());
        QVERIFY(home.review_forecast()->isHidden());

        // Index 0 stands for tomorrow, so index 1 is two days ahead and index 6 seven. Seen from
        // Tuesday 10 March, the 2 reviews fall on Thursday the 12th and the 5 on Tuesday the 17th.
        home.set_reviews(0, {0, 2, 0, 0, 0, 0, 5}, NOW.date());
        QVERIFY(!home.review_forecast()->isHidden());
        const QLocale locale;
        const auto day = [&](int offset) {
            return locale.dayName(NOW.date().addDays(offset).dayOfWeek(), QLocale::ShortFormat);
        };
        // Tomorrow is the first count; days without reviews are left out.
        QCOMPARE(home.review_forecast()->text(),
                 QStringLiteral("Reviews in the next 7 days: %1\u00A02 \u00B7 %2\u00A05")
                     .arg(day(2), day(7)));

        // The line was filled before the switch, so the view has to rebuild it from the counts it
        // was given, without another set_reviews call.
        locale_service::set_locale(QStringLiteral("de"));
        QVERIFY(home.review_forecast()->text().startsWith(QStringLiteral("Wiederholungen")));
    }

    void review_settings_round_trip() {
        QVERIFY(review_settings::save({0.85, 30}));
        ReviewPage page;
        QSignalSpy changed(&page, &ReviewPage::review_settings_changed);
        // The control works in whole percent while the setting is a fraction: 0.85 is shown as 85.
        QCOMPARE(page.retention_stepper()->value(), 85);
        QCOMPARE(page.daily_cap_stepper()->value(), 30);
        QCOMPARE(page.retention_stepper()->accessibleName(),
                 locale_service::tr(strings::SETTINGS_REVIEW_RETENTION));
        QCOMPARE(page.daily_cap_stepper()->accessibleName(),
                 locale_service::tr(strings::SETTINGS_REVIEW_DAILY_CAP));

        QTest::keyClick(page.retention_stepper(), Qt::Key_Up);
        QTest::keyClick(page.daily_cap_stepper(), Qt::Key_Down);
        // Each key press changes one value and is saved and announced by itself, hence two
        // signals.
        QCOMPARE(changed.count(), 2);
        const review_settings::ReviewSettings saved = review_settings::load();
        QCOMPARE(saved.daily_cap, 29);
        // The fraction comes from a percent value, so it is compared with a small tolerance and
        // not for exact equality.
        QVERIFY(qAbs(saved.desired_retention - 0.86) < 1e-9);
        QVERIFY(page.error_line()->isHidden());

        // A second page shows that the values come from the stored settings and not from the first
        // page's controls.
        ReviewPage reopened;
        QCOMPARE(reopened.retention_stepper()->value(), 86);
        QCOMPARE(reopened.daily_cap_stepper()->value(), 29);
    }

    void refused_save_is_shown_and_announced() {
        // A folder where the settings file goes: every write of it fails.
        const QString path = QDir::homePath() + "/.config/quillmark/settings.json";
        // A folder cannot be created where a file of the same name stands, so any settings file
        // left by another test goes first.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        // Removes the folder even when a check fails and returns early; otherwise later tests
        // could not save their settings.
        const auto restore = qScopeGuard([&] { QDir(path).removeRecursively(); });
        ReviewPage page;
        QSignalSpy changed(&page, &ReviewPage::review_settings_changed);
        AlertRecorder alerts;
        QTest::keyClick(page.retention_stepper(), Qt::Key_Up);
        QVERIFY(!page.error_line()->isHidden());
        // Nothing was stored, so listeners must not be told of a change; the user gets the visible
        // line and the spoken alert instead.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(alerts.spoken(),
                 QStringList{locale_service::tr(strings::SETTINGS_REVIEW_SAVE_FAILED)});

        // With the folder gone, the next change can be written, and that success has to clear the
        // error and send the signal that was held back.
        QVERIFY(QDir(path).removeRecursively());
        QTest::keyClick(page.retention_stepper(), Qt::Key_Down);
        QVERIFY(page.error_line()->isHidden());
        QCOMPARE(changed.count(), 1);
    }

    void retention_stays_within_its_range() {
        // Both values start at a bound, the retention at its highest and the cap at its lowest,
        // and each key pushes outwards. Neither the control nor the stored retention may move past
        // it.
        QVERIFY(review_settings::save({0.97, 1}));
        ReviewPage page;
        QTest::keyClick(page.retention_stepper(), Qt::Key_Up);
        QTest::keyClick(page.daily_cap_stepper(), Qt::Key_Down);
        QCOMPARE(page.retention_stepper()->value(), 97);
        QCOMPARE(page.daily_cap_stepper()->value(), 1);
        QVERIFY(qAbs(review_settings::load().desired_retention - 0.97) < 1e-9);
    }

    void settings_dialog_has_the_review_section() {
        // The tests share one settings file, and earlier ones leave other values in it, so the
        // defaults are written before the dialog reads them.
        review_settings::save(review_settings::defaults());
        SettingsDialog dialog(SettingsDialog::SECTION_REVIEW);
        QSignalSpy changed(&dialog, &SettingsDialog::review_settings_changed);
        QCOMPARE(dialog.current_section(), SettingsDialog::SECTION_REVIEW);
        QCOMPARE(dialog.segmented_control()->label(SettingsDialog::SECTION_REVIEW),
                 locale_service::tr(strings::SETTINGS_SECTION_REVIEW));
        QCOMPARE(dialog.review_page()->retention_stepper()->value(), 90);
        QTest::keyClick(dialog.review_page()->daily_cap_stepper(), Qt::Key_Up);
        // The change is made on the page inside, so this shows that the dialog passes the page's
        // signal on. The cap goes from the default 50 to 51.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(review_settings::load().daily_cap, 51);
    }
};

// These tests build widgets, so they need the QApplication that this macro creates.
QTEST_MAIN(TestReviewViews)
#include "test_review_views.moc"
