#pragma once

#include "models/records.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QWidget>

#include <optional>

class ButtonSpinner;
class ElidedLabel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ReviewDueButton;

// One topic in the sidebar: colour dot, name and reminder dot. Inactive rows are tinted in the
// topic's colour from the left edge in proportion to the share of done items. By keyboard,
// Return or Space opens it, Delete asks to delete it, the Menu key or Shift+F10 opens its menu.
class TopicRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicRow)
    Q_PROPERTY(bool selected READ is_active)

public:
    explicit TopicRow(const Topic& topic, QWidget* parent = nullptr);

    qint64 topic_id() const { return m_topic_id; }
    bool is_active() const { return m_active; }
    bool is_pending() const { return m_pending; }
    bool is_drafting() const;
    double progress() const { return m_progress; }

    void set_active(bool active);
    void set_pending(bool pending);
    // A turning spinner while the AI assistant drafts the topic's steps.
    void set_drafting(bool drafting);
    void update_counts(int done_count, int total_count);

    // The inactive background for `progress` in `color`: transparent at 0, else a horizontal
    // gradient with a hard stop at the done share.
    static QString progress_fill(double progress, const QString& color);

signals:
    void clicked(qint64 topic_id);
    void edit_requested(qint64 topic_id);
    void delete_requested(qint64 topic_id);
    // Up or Down: the row `step` rows away should take the focus.
    void step_requested(qint64 topic_id, int step);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void on_theme_changed(bool is_dark);
    void apply_style();
    void show_menu(const QPoint& global_pos);
    void retranslate_ui();

    qint64 m_topic_id;
    QString m_topic_name;
    int m_done = 0;
    int m_total = 0;
    QString m_color;
    bool m_active = false;
    bool m_pending = false;
    double m_progress = 0.0;
    QMap<QString, QString> m_palette;
    ElidedLabel* m_name;
    QLabel* m_dot;
    ButtonSpinner* m_spinner = nullptr;
};

// The topic list in the main window's drawer: a new-topic button, the reviews due today (shown
// only when there are any), a heading and one row per topic. It holds only what it is told and
// reports clicks and requests as signals.
class TopicListWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicListWidget)

public:
    explicit TopicListWidget(QWidget* parent = nullptr);

    void set_topics(const QList<Topic>& topics);
    void update_topic_counts(qint64 topic_id, int done_count, int total_count);
    void select_topic(qint64 topic_id);
    void clear_selection();
    // The set is kept: rows built by a later set_topics show their dots at once.
    void refresh_notification_dots_by_topic(const QSet<qint64>& topic_ids_with_pending);
    // Kept across set_topics likewise.
    void set_drafting(qint64 topic_id, bool drafting);
    void set_reviews_due(int count);

    std::optional<qint64> active_id() const { return m_active_id; }
    // Rows in list order.
    QList<TopicRow*> rows() const;
    TopicRow* row(qint64 topic_id) const { return m_rows.value(topic_id); }
    QPushButton* new_topic_button() const { return m_new_topic; }
    ReviewDueButton* review_entry() const { return m_review_entry; }
    QWidget* list_container() const { return m_container; }
    QWidget* empty_state() const { return m_empty_state; }
    QPushButton* empty_state_link() const { return m_empty_link; }

signals:
    void topic_selected(qint64 topic_id);
    void add_topic_requested();
    void edit_topic_requested(qint64 topic_id);
    void delete_topic_requested(qint64 topic_id);
    void review_requested();

private:
    void on_row_clicked(qint64 topic_id);
    void focus_step(qint64 topic_id, int step);
    void focus_row(TopicRow* row);
    // Tab enters the list at this row only; the arrows move within it.
    void set_tab_stop(TopicRow* row);
    void restyle(bool is_dark);
    void retranslate_ui();

    QMap<qint64, TopicRow*> m_rows;
    QList<qint64> m_order;
    std::optional<qint64> m_active_id;
    QSet<qint64> m_pending_topics;
    QSet<qint64> m_drafting_topics;
    QPushButton* m_new_topic;
    ReviewDueButton* m_review_entry;
    QLabel* m_heading;
    QScrollArea* m_scroll;
    QWidget* m_container;
    QVBoxLayout* m_list_layout;
    QWidget* m_empty_state;
    QLabel* m_empty_text;
    QPushButton* m_empty_link;
};
