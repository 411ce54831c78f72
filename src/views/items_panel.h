#pragma once

#include "models/records.h"
#include "views/card_shadow.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class ItemCard;
class Md3FilledTonalButton;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVariantAnimation;

// The header's soft vertical gradient, in the colours of the theme in force.
class GradientHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GradientHeader)

public:
    explicit GradientHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The column of item cards. It holds only the cards in view and a margin around them (the
// panel places them); it paints their drop shadows beneath them from one cached picture,
// instead of a graphics effect per card.
class CardColumn final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardColumn)

public:
    explicit CardColumn(QWidget* parent = nullptr);

    // The cards' drop shadow, shared by every column.
    static const CardShadow& shadow();

signals:
    // The column was resized, or a card asks for another size.
    void layout_requested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// The content page for one topic: a header with name, time badge, category and progress bar,
// filter chips, a scrolling column of item cards that enter one after another, an empty state
// and a floating add button. It keeps its own copy of the items so that ticking a card updates
// the header and the filter at once, and reports every request as a signal. In a long topic a
// card exists only while its item is in view or near it: ten thousand items cost a few
// screenfuls of cards, and a change updates the cards there in place.
class ItemsPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemsPanel)

public:
    static constexpr int CARD_ANIM_DURATION_MS = 260;
    static constexpr int CARD_ANIM_STAGGER_MS = 45;

    explicit ItemsPanel(QWidget* parent = nullptr);

    void set_topic(const Topic& topic);
    // The list of a topic just opened: under All, from the top, the cards in view entering one
    // after another. While a card's menu or a dialog opened from a card is open, a new list
    // (this or update_items) waits until it has closed: that card must outlive the loop that
    // returns into it.
    void set_items(const QList<RoadmapItem>& items,
                   const QMap<qint64, ComprehensionTask>& tasks_by_item = {});
    // The list after a change of the shown topic: the filter and the scroll position stay, no
    // card enters again, and the card of `keep_in_view` (an item moved, edited or added) is
    // scrolled into view.
    void update_items(const QList<RoadmapItem>& items,
                      const QMap<qint64, ComprehensionTask>& tasks_by_item,
                      std::optional<qint64> keep_in_view = std::nullopt);
    // A done state from the item reader: updates the data, the card and the header; no signal.
    void set_item_done(qint64 item_id, bool is_done);
    // The items due for review; their cards show the review chip.
    void set_due_reviews(const QSet<qint64>& item_ids);

    // "⏱ " and the total time of `items` ("1h 5m", "1h", "45 min"); empty without items.
    static QString time_badge_text(const QList<RoadmapItem>& items);

    QList<RoadmapItem> items() const { return m_items; }
    // The cards that exist, in column order: those of the items the filter shows, all of them
    // in a short topic, else those in view or within a margin of it.
    QList<ItemCard*> cards() const;
    // The comprehension tasks the cards show, by item id.
    QMap<qint64, ComprehensionTask> tasks() const { return m_tasks; }
    // Null while the item's card is not built (out of view or filtered out).
    ItemCard* card(qint64 item_id) const { return m_cards.value(item_id); }
    QString filter() const { return m_filter; }
    QPushButton* filter_chip(const QString& filter) const { return m_chips.value(filter); }
    QLabel* name_label() const { return m_name; }
    QLabel* time_badge() const { return m_badge; }
    QLabel* category_label() const { return m_category; }
    QProgressBar* progress_bar() const { return m_bar; }
    QPropertyAnimation* progress_animation() const { return m_bar_animation; }
    QScrollArea* scroll_area() const { return m_scroll; }
    QWidget* empty_state() const { return m_empty; }
    QPushButton* add_button() const { return m_fab; }
    Md3FilledTonalButton* empty_add_button() const { return m_empty_add; }
    // Drives the entry of every card of the current list; its time is ms since the first start.
    QVariantAnimation* entry_animation() const { return m_cascade; }

signals:
    void item_toggled(qint64 item_id, bool is_done);
    void open_item_requested(qint64 item_id);
    void add_item_requested();
    void edit_item_requested(qint64 item_id);
    void delete_item_requested(qint64 item_id);
    void reorder_item_requested(qint64 item_id, int direction);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct List {
        QList<RoadmapItem> items;
        QMap<qint64, ComprehensionTask> tasks_by_item;
        bool opened = false; // a topic just opened, else a change of the shown one
        std::optional<qint64> keep_in_view;
    };

    // Per entering card, in column order from the top: the height it grows to (-1 until its
    // entry starts).
    struct Entry {
        qint64 item_id = 0;
        int target = -1;
        bool done = false;
    };

    void show_list(List list);
    void rebuild(const List& list);
    void apply_waiting_list();
    ItemCard* make_card(qsizetype index);
    static void discard(ItemCard* card);
    // How many rows, from the top, fill the visible height of the column.
    int cards_in_view() const;
    void choose_filter(const QString& filter);
    void on_card_toggled(qint64 item_id, bool is_done);
    void mark_done(qint64 item_id, bool is_done);
    void update_header();
    // The rows the filter shows, then the column laid out for them.
    void refresh_rows();
    // Builds the cards near the view, drops those far from it, and places them.
    void layout_column();
    // One round of it; true when it built, dropped or measured a card, so that another round
    // must follow.
    bool layout_pass();
    int card_width() const;
    void compute_tops();
    qint64 row_id(qsizetype row) const { return *m_items.at(m_rows.at(row)).id; }
    int row_height(qsizetype row) const;
    // The row showing `item_id`, or -1.
    qsizetype row_of(qint64 item_id) const;
    // The row at height `y` of the column, clamped to the rows there are.
    qsizetype row_at(int y) const;
    void scroll_row_into_view(qsizetype row);
    // Focuses the card of `row`, building it when it is out of view.
    void focus_row(qsizetype row);
    void focus_step(qint64 item_id, int step);
    void start_entry();
    void step_entry(int elapsed_ms);
    void finish_entry(ItemCard* card);
    void place_add_button();
    void restyle();
    void restyle_chips();
    void restyle_bar();
    void retranslate_ui();

    QList<RoadmapItem> m_items;
    QMap<qint64, ComprehensionTask> m_tasks;
    QHash<qint64, qsizetype> m_index; // item id: its place in m_items
    QList<qsizetype> m_rows;          // the items the filter shows, as places in m_items
    QList<int> m_tops;                // per row its top, then the column's height
    QHash<qint64, int> m_measured;    // heights of cards measured at m_measured_width
    int m_measured_width = -1;
    int m_estimate = 0; // height of an unmeasured card: the lowest measured so far
    QHash<qint64, ItemCard*> m_cards;
    QSet<qint64> m_due;
    bool m_laying_out = false;
    bool m_layout_again = false;
    QList<Entry> m_entries;
    QString m_filter;
    QString m_topic_color;
    std::optional<Topic> m_topic;
    std::optional<List> m_waiting;
    bool m_fab_animated = false;

    QLabel* m_name;
    QLabel* m_badge;
    QLabel* m_category;
    QProgressBar* m_bar;
    QPropertyAnimation* m_bar_animation;
    QMap<QString, QPushButton*> m_chips;
    QScrollArea* m_scroll;
    CardColumn* m_column;
    QWidget* m_empty;
    QLabel* m_empty_text;
    QLabel* m_empty_cta;
    Md3FilledTonalButton* m_empty_add;
    QPushButton* m_fab;
    QPropertyAnimation* m_fab_animation;
    QVariantAnimation* m_cascade;
};
