#pragma once

#include "models/records.h"
#include "services/review_records.h"
#include "services/review_scheduler.h"
#include "views/dialogs/card_dialog.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

// One item as the review session shows it.
struct ReviewCard {
    qint64 item_id = 0;
    QString title;
    QString notes;
    // The newest exercise's text; empty when the item has none.
    QString exercise;
    // Absent for an item not yet in review: its first grade starts its schedule.
    std::optional<ItemReview> review;
};

// A review session: one item at a time, its title first; Space shows its notes and newest
// exercise, then keys 1-4 (or the buttons) grade it, each button naming the interval the grade
// would give. After the last item a summary counts the grades. Escape closes at any point.
// The dialog stores nothing: every grade leaves as `graded`, the end as `session_finished`.
class ReviewSessionDialog final : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewSessionDialog)

public:
    static constexpr int DIALOG_WIDTH = 560;

    // `desired_retention` as kept in the review settings; grades are timed by the app clock.
    ReviewSessionDialog(const QList<ReviewCard>& cards, double desired_retention,
                        QWidget* parent = nullptr);

    // The position of the item shown, or the number of items once finished.
    int position() const { return m_position; }
    bool is_revealed() const { return m_revealed; }
    bool is_finished() const { return m_position >= m_cards.size(); }
    // Per grade, Again first: the days until the shown item would come back.
    std::array<int, 4> intervals() const { return m_intervals; }
    int graded_count(review_scheduler::Grade grade) const;

    QLabel* title_label() const { return m_title; }
    QLabel* progress_label() const { return m_progress; }
    QLabel* notes_label() const { return m_notes; }
    QLabel* exercise_label() const { return m_exercise; }
    QWidget* answer() const { return m_answer; }
    QPushButton* reveal_button() const { return m_reveal; }
    QPushButton* grade_button(review_scheduler::Grade grade) const;
    QWidget* summary() const { return m_summary; }
    QLabel* summary_count_label() const { return m_summary_count; }
    QLabel* summary_grade_label(review_scheduler::Grade grade) const;
    QPushButton* close_button() const { return m_close; }

    void reveal();
    // Grades the shown item; ignored until its notes are shown.
    void grade(review_scheduler::Grade grade);

signals:
    void graded(qint64 item_id, review_scheduler::Grade grade,
                const review_records::GradedReview& result);
    // Every item graded: the session is over.
    void session_finished(int reviewed);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void show_card();
    void show_summary();
    void fit_answer();
    void arrange_grades();
    void retranslate_grades();
    std::optional<review_scheduler::ItemState> state_of(const ReviewCard& card) const;

    QList<ReviewCard> m_cards;
    review_scheduler::Schedule m_schedule;
    int m_position = 0;
    bool m_revealed = false;
    std::array<int, 4> m_intervals{};
    std::array<int, 4> m_counts{};
    QWidget* m_question;
    QLabel* m_progress;
    QLabel* m_title;
    QWidget* m_answer;
    QScrollArea* m_answer_scroll;
    QLabel* m_notes;
    QLabel* m_exercise_heading;
    QLabel* m_exercise;
    QPushButton* m_reveal;
    QWidget* m_grade_row;
    QGridLayout* m_grades_layout;
    std::array<QPushButton*, 4> m_grades{};
    QLabel* m_hint;
    QWidget* m_summary;
    QLabel* m_summary_count;
    std::array<QLabel*, 4> m_summary_grades{};
    QPushButton* m_close;
};
