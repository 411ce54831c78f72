/*
 * Takes a list of cards one by one through question, reveal and grade, then swaps to a summary.
 * show_card previews the intervals and hides the answer, reveal opens it, and grade records the
 * result, advances m_position and leads back to show_card or on to show_summary. m_position and
 * m_revealed decide which step is allowed, and buttons and keys pass through the same guards.
 * retranslate_grades writes the texts that depend on this state, so it runs for each new card, for
 * the summary and from the retranslation hook.
 */
#include "views/review/review_session_dialog.h"

#include "services/clock.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/review/review_texts.h"
#include "views/theme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using review_scheduler::Grade;

constexpr std::array<Grade, 4> GRADES = {Grade::Again, Grade::Hard, Grade::Good, Grade::Easy};
constexpr int ANSWER_MAX_HEIGHT = 280;
// The content column's side margins (see CardDialog::add_content_column).
constexpr int CONTENT_MARGIN = 24;
constexpr int GRADE_SPACING = 8;

// Relies on the enum values running from 1 to 4: value 1 maps to slot 0 and value 4 to slot 3. A
// value of 0 would wrap round to a huge index. The per-grade arrays (intervals, counts, buttons,
// summary lines) share this mapping.
size_t index_of(Grade grade) {
    return size_t(grade) - 1;
}

QLabel* plain_text_label(QWidget* parent) {
    auto* label = new QLabel(parent);
    // The learner's own text: tags stay text and line breaks stay.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    return label;
}

// A role missing from the map yields an empty colour, because the lookup on a const QMap returns a
// default value and inserts nothing.
QString body_style(const QMap<QString, QString>& c, const char* role, int pixel_size) {
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
        .arg(c[role])
        .arg(pixel_size);
}

} // namespace

// Builds the question and summary columns once; later steps only change texts and visibility. The
// first screen is chosen at the very end, when the widgets it touches exist. An empty card list
// counts as finished from the start, so the dialog then opens on the summary without emitting
// session_finished.
ReviewSessionDialog::ReviewSessionDialog(const QList<ReviewCard>& cards, double desired_retention,
                                         QWidget* parent)
    : CardDialog(QStringLiteral("ReviewSessionCard"), DIALOG_WIDTH, parent), m_cards(cards),
      m_schedule(review_scheduler::schedule_for(desired_retention)), m_question(new QWidget(this)),
      m_progress(new QLabel(this)), m_title(new QLabel(this)), m_answer(new QWidget(this)),
      m_answer_scroll(new QScrollArea(this)), m_notes(plain_text_label(this)),
      m_exercise(plain_text_label(this)), m_reveal(new Md3FilledTonalButton({}, this)),
      m_grade_row(new QWidget(this)), m_grades_layout(new QGridLayout(m_grade_row)),
      m_hint(new QLabel(this)), m_summary(new QWidget(this)), m_summary_count(new QLabel(this)),
      m_close(new Md3FilledButton({}, this)) {
    setObjectName(QStringLiteral("ReviewSessionDialog"));
    set_title_key(strings::REVIEW_SESSION_TITLE);
    QVBoxLayout* content = add_content_column();
    m_question->setObjectName(QStringLiteral("ReviewQuestion"));
    m_summary->setObjectName(QStringLiteral("ReviewSummary"));
    m_grade_row->setObjectName(QStringLiteral("ReviewGradeRow"));
    // The card's own colour shows through the page's columns.
    for (QWidget* column : {m_question, m_summary, m_grade_row})
        column->setStyleSheet(
            QStringLiteral("#%1 { background: transparent; }").arg(column->objectName()));

    auto* question = new QVBoxLayout(m_question);
    question->setContentsMargins(0, 0, 0, 0);
    question->setSpacing(8);
    m_progress->setObjectName(QStringLiteral("ReviewProgress"));
    m_progress->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    themed(m_progress, [this](const Colors& c) {
        m_progress->setStyleSheet(body_style(c, "on_surface_variant", theme::TS_BODY_SMALL));
    });
    question->addWidget(m_progress);

    m_title->setObjectName(QStringLiteral("ReviewItemTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    themed(m_title, [this](const Colors& c) {
        m_title->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px;"
                           " font-weight: bold; }")
                .arg(c["on_surface"])
                .arg(theme::TS_TITLE_LARGE));
    });
    question->addWidget(m_title);
    question->addSpacing(8);

    m_answer->setObjectName(QStringLiteral("ReviewAnswer"));
    auto* answer = new QVBoxLayout(m_answer);
    answer->setContentsMargins(0, 0, 8, 0);
    answer->setSpacing(6);
    answer->addWidget(make_field_label(strings::DIALOG_ITEM_NOTES_LABEL, theme::TS_BODY_SMALL));
    m_notes->setObjectName(QStringLiteral("ReviewNotes"));
    answer->addWidget(m_notes);
    answer->addSpacing(10);
    m_exercise_heading = make_field_label(strings::ITEM_CARD_TASK_LABEL, theme::TS_BODY_SMALL);
    answer->addWidget(m_exercise_heading);
    m_exercise->setObjectName(QStringLiteral("ReviewExercise"));
    answer->addWidget(m_exercise);
    answer->addStretch(1);
    for (QLabel* text : {m_notes, m_exercise})
        themed(text, [text](const Colors& c) {
            text->setStyleSheet(body_style(c, "on_surface", theme::TS_BODY_MEDIUM));
        });
    m_answer_scroll->setObjectName(QStringLiteral("ReviewAnswerScroll"));
    m_answer_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area size m_answer to its own width, so the wrapped labels reflow instead of
    // being cut off; with the horizontal bar switched off there would be no way to reach the
    // hidden part.
    m_answer_scroll->setWidgetResizable(true);
    m_answer_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_answer_scroll->setStyleSheet(
        QStringLiteral("QScrollArea#ReviewAnswerScroll,"
                       " QWidget#ReviewAnswer { background: transparent; }"));
    m_answer_scroll->setWidget(m_answer);
    question->addWidget(m_answer_scroll);

    m_reveal->setObjectName(QStringLiteral("ReviewRevealButton"));
    translate(m_reveal, strings::REVIEW_SHOW_NOTES, [this](const QString& text) {
        m_reveal->setText(text);
        m_reveal->setAccessibleName(text);
    });
    connect(m_reveal, &QPushButton::clicked, this, &ReviewSessionDialog::reveal);
    question->addWidget(m_reveal);

    m_grades_layout->setContentsMargins(0, 0, 0, 0);
    m_grades_layout->setSpacing(GRADE_SPACING);
    for (const Grade grade : GRADES) {
        // Good is the one filled button among the outlined ones. The cast gives both branches of
        // the conditional a common pointer type, which the two button classes don't offer by
        // themselves.
        QPushButton* button = grade == Grade::Good
                                  ? static_cast<QPushButton*>(new Md3FilledButton({}, m_grade_row))
                                  : new Md3OutlinedButton({}, m_grade_row);
        button->setObjectName(QStringLiteral("ReviewGradeButton"));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Inside the lambda the captured value hides the method of the same name, hence
        // `this->grade`.
        connect(button, &QPushButton::clicked, this, [this, grade] { this->grade(grade); });
        m_grades[index_of(grade)] = button;
    }
    question->addSpacing(4);
    question->addWidget(m_grade_row);

    m_hint->setObjectName(QStringLiteral("ReviewKeysHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignCenter);
    translate(m_hint, strings::REVIEW_KEYS_HINT, &QLabel::setText);
    themed(m_hint, [this](const Colors& c) {
        m_hint->setStyleSheet(body_style(c, "on_surface_variant", theme::TS_BODY_SMALL));
    });
    question->addWidget(m_hint);
    content->addWidget(m_question);

    auto* summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(0, 0, 0, 0);
    summary->setSpacing(8);
    summary->addWidget(make_heading(strings::REVIEW_SUMMARY_HEADING, theme::TS_TITLE_MEDIUM));
    m_summary_count->setObjectName(QStringLiteral("ReviewSummaryCount"));
    summary->addWidget(m_summary_count);
    for (const Grade grade : GRADES) {
        auto* line = new QLabel(m_summary);
        line->setObjectName(QStringLiteral("ReviewSummaryGrade"));
        summary->addWidget(line);
        m_summary_grades[index_of(grade)] = line;
    }
    // The count line and the four grade lines are styled alike, so they are gathered into one list
    // for a single loop.
    QList<QLabel*> lines(m_summary_grades.begin(), m_summary_grades.end());
    lines.prepend(m_summary_count);
    for (QLabel* line : lines)
        themed(line, [line](const Colors& c) {
            line->setStyleSheet(body_style(c, "on_surface", theme::TS_BODY_MEDIUM));
        });
    summary->addSpacing(8);
    m_close->setObjectName(QStringLiteral("ReviewCloseButton"));
    translate(m_close, strings::DIALOG_BTN_CLOSE, [this](const QString& text) {
        m_close->setText(text);
        m_close->setAccessibleName(text);
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    summary->addWidget(m_close, 0, Qt::AlignTrailing);
    content->addWidget(m_summary);

    // The hook writes to the grade buttons and the summary labels, so it is registered after both
    // loops have filled their arrays.
    retranslated(this, [this] { retranslate_grades(); });
    if (is_finished())
        show_summary();
    else
        show_card();
}

int ReviewSessionDialog::graded_count(Grade grade) const {
    return m_counts[index_of(grade)];
}

QPushButton* ReviewSessionDialog::grade_button(Grade grade) const {
    return m_grades[index_of(grade)];
}

QLabel* ReviewSessionDialog::summary_grade_label(Grade grade) const {
    return m_summary_grades[index_of(grade)];
}

// Empty in two cases: the card has no review record, or its record yields no state. show_card
// treats both as a first review.
std::optional<review_scheduler::ItemState>
ReviewSessionDialog::state_of(const ReviewCard& card) const {
    return card.review ? review_records::state_of(*card.review) : std::nullopt;
}

// Needs m_position to be a valid index, so callers check is_finished first.
void ReviewSessionDialog::show_card() {
    const ReviewCard& card = m_cards.at(m_position);
    // Cleared before the texts are refreshed: retranslate_grades would otherwise fit the height of
    // an answer that is being hidden, and the digit keys would grade a card whose notes aren't
    // shown.
    m_revealed = false;
    const std::optional<review_scheduler::ItemState> state = state_of(card);
    // Elapsed time is counted in whole calendar days and held at 0 or more: a last review on day
    // 100 gives 3 on day 103, and 0 if the clock now says day 99. An item without a state passes
    // no memory and 0 days.
    const int today = review_records::day_of(app_clock().now().date());
    const auto outcomes = review_scheduler::preview(
        state ? std::optional(state->memory) : std::nullopt,
        state ? std::max(today - state->last_review_day, 0) : 0, m_schedule);
    // Slot i is later read through index_of, so the preview has to list its outcomes in grade
    // order, Again first.
    for (size_t i = 0; i < outcomes.size(); ++i)
        m_intervals[i] = outcomes[i].interval_days;

    m_title->setText(card.title);
    m_title->setAccessibleName(card.title);
    m_notes->setText(card.notes.trimmed());
    m_exercise->setText(card.exercise.trimmed());
    const bool has_exercise = !card.exercise.trimmed().isEmpty();
    m_exercise_heading->setVisible(has_exercise);
    m_exercise->setVisible(has_exercise);
    m_answer_scroll->hide();
    m_grade_row->hide();
    m_reveal->show();
    m_summary->hide();
    m_question->show();
    // Has to follow the setText on m_notes, because blank notes are replaced by a placeholder in
    // there. It also puts the new intervals on the grade buttons.
    retranslate_grades();
    // With this button focused, Space clicks it directly; keyPressEvent covers Space when the
    // focus is elsewhere.
    m_reveal->setFocus();
}

// A second call for the same card, or one after the last card, returns without effect, so the key
// and the button can both lead here.
void ReviewSessionDialog::reveal() {
    if (m_revealed || is_finished())
        return;
    m_revealed = true;
    m_reveal->hide();
    m_answer_scroll->show();
    fit_answer();
    m_grade_row->show();
    // Space again, or Enter, then means "Good".
    grade_button(Grade::Good)->setFocus();
}

void ReviewSessionDialog::fit_answer() {
    // As tall as the notes and exercise need, up to a limit past which they scroll.
    const int width = DIALOG_WIDTH - 2 * CONTENT_MARGIN;
    // The height is measured at the real text width, 560 - 2 * 24 = 512, because wrapped text
    // grows taller as it gets narrower. An answer needing 150px gets 150px; one needing 400px is
    // held at 280px and scrolls.
    m_answer_scroll->setFixedHeight(std::min(m_answer->heightForWidth(width), ANSWER_MAX_HEIGHT));
}

// Turns the current card and the chosen grade into a GradedReview, counts it and moves on. Before
// the reveal or after the last card the call is ignored and nothing is emitted.
void ReviewSessionDialog::grade(Grade grade) {
    if (!m_revealed || is_finished())
        return;
    const ReviewCard card = m_cards.at(m_position);
    const review_records::GradedReview result =
        review_records::grade(card.item_id, card.review, grade, app_clock().now(), m_schedule,
                              QUuid::createUuid().toString(QUuid::WithoutBraces));
    ++m_counts[index_of(grade)];
    // Advanced before the signal goes out, so a slot that asks position() or is_finished() gets
    // the state after this grade, while the labels still show the card just graded.
    ++m_position;
    emit graded(card.item_id, grade, result);
    if (is_finished()) {
        show_summary();
        // Each grade advances the position by one, so at this point it equals both the number of
        // cards and the number reviewed.
        emit session_finished(m_position);
    } else {
        show_card();
    }
}

// Reached after the last grade, or from the constructor when there are no cards. The intervals are
// no longer visible, but the refresh is needed for the final counts.
void ReviewSessionDialog::show_summary() {
    m_question->hide();
    m_summary->show();
    retranslate_grades();
    m_close->setFocus();
}

// Rewrites the texts that mix translated words with numbers or card state. The card's title, its
// own notes and its exercise are the learner's text and stay as show_card set them.
void ReviewSessionDialog::retranslate_grades() {
    const QLocale locale;
    // is_finished is tested first because there is no card at m_position once the session is over.
    // In that case the notes label is left alone.
    const bool has_notes = is_finished() || !m_cards.at(m_position).notes.trimmed().isEmpty();
    if (!has_notes)
        m_notes->setText(locale_service::tr(strings::DIALOG_ITEM_DETAIL_NO_READING));
    // The position counts from 0 and the display from 1, so the first of 12 cards reads "1 / 12".
    if (!is_finished())
        m_progress->setText(QStringLiteral("%1 / %2").arg(locale.toString(m_position + 1),
                                                          locale.toString(m_cards.size())));
    for (const Grade grade : GRADES) {
        const size_t i = index_of(grade);
        const QString text = review_texts::grade_with_interval(grade, m_intervals[i]);
        m_grades[i]->setText(text);
        m_grades[i]->setAccessibleName(text);
        m_summary_grades[i]->setText(
            locale_service::tr(strings::REVIEW_SUMMARY_GRADE,
                               {{QStringLiteral("grade"), review_texts::grade_name(grade)},
                                {QStringLiteral("count"), locale.toString(m_counts[i])}}));
    }
    m_summary_count->setText(locale_service::tr(
        strings::REVIEW_SUMMARY_COUNT, {{QStringLiteral("count"), locale.toString(m_position)}}));
    // New label texts change the buttons' preferred widths, so the arrangement is worked out
    // again. The answer's height is refitted too, since a translated heading or placeholder may
    // wrap differently.
    arrange_grades();
    if (m_revealed)
        fit_answer();
}

void ReviewSessionDialog::arrange_grades() {
    // One row while the four labels fit side by side, else two rows of two.
    int needed = GRADE_SPACING * int(m_grades.size() - 1);
    for (const QPushButton* button : m_grades)
        needed += button->sizeHint().width();
    // There are 560 - 2 * 24 = 512 pixels to fill. Four buttons of 110 need 4 * 110 + 3 * 8 = 464
    // and stay in one row; four of 130 need 544 and go into two rows.
    const int columns = needed <= DIALOG_WIDTH - 2 * CONTENT_MARGIN ? 4 : 2;
    // This only takes the buttons out of the layout; m_grade_row still owns them, so they can be
    // placed again below.
    for (QPushButton* button : m_grades)
        m_grades_layout->removeWidget(button);
    for (int i = 0; i < int(m_grades.size()); ++i) {
        m_grades_layout->addWidget(m_grades[size_t(i)], i / columns, i % columns);
        // Here i stands for a column, not a button. With two columns, columns 2 and 3 are reset to
        // 0; a stretch of 1 left from a four-column arrangement would keep the empty columns
        // taking up width.
        m_grades_layout->setColumnStretch(i, i < columns ? 1 : 0);
    }
}

// Sees only the keys that the focused child didn't consume. Space before the reveal and the digits
// after it are handled here; the rest, including Space or digits at the wrong step, goes to the
// base class.
void ReviewSessionDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !m_revealed && !is_finished()) {
        reveal();
        return;
    }
    if (event->key() >= Qt::Key_1 && event->key() <= Qt::Key_4 && m_revealed && !is_finished()) {
        // The key codes for the digits are consecutive, so key 3 becomes Grade(3), which index_of
        // maps to slot 2.
        grade(Grade(event->key() - Qt::Key_1 + 1));
        return;
    }
    CardDialog::keyPressEvent(event);
}
