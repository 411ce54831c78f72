#pragma once

#include "models/records.h"

#include <QDate>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

class FlowLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class ReviewDueButton;
class TipBanner;

// One unfinished topic on the home page: colour dot, name, a ring in the topic's colour showing
// its done share, and the counts. The card paints all of it itself; its container paints the
// shadow and the home view drives every ring's sweep from one animation. Return or Space opens
// it; the arrows ask to move the focus to a neighbour.
class TopicCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicCard)

public:
    static constexpr int CARD_WIDTH = 208;
    static constexpr int CARD_HEIGHT = 172;
    static constexpr int RING_DIAMETER = 68;
    static constexpr int RING_STROKE = 6;

    TopicCard(const Topic& topic, int done, int total, QWidget* parent = nullptr);

    qint64 topic_id() const { return m_id; }
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    // The done share the ring sweeps to, and the share it shows now.
    qreal progress() const { return m_progress; }
    qreal shown_progress() const { return m_progress * m_sweep; }
    // "3/8 done", or the no-items text.
    QString count_text() const;
    // The ring's box within the card.
    QRect ring_rect() const;
    bool is_hovered() const { return m_hovered; }
    // 0..1 of the sweep from nothing to the done share.
    void set_sweep(qreal sweep);

signals:
    void clicked(qint64 topic_id);
    // An arrow key (Qt::Key_Left, ...) pressed on the card.
    void step_requested(TopicCard* card, int key);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Geometry {
        QFont name_font;
        QFont dot_font;
        QFont count_font;
        QFont label_font;
        QRect dot;
        QRect name;
        QRect ring;
        QRect count;
        QString elided_name;
    };
    // Computed on first paint, so cards scrolled out of sight cost no text shaping.
    const Geometry& geometry_of() const;

    qint64 m_id;
    QString m_name;
    QColor m_color;
    int m_done;
    int m_total;
    qreal m_progress;
    qreal m_sweep = 0;
    bool m_hovered = false;
    mutable std::optional<Geometry> m_geometry;
};

// The wrapping grid's container: paints the cards' shadows beneath them from one picture.
class TopicGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicGrid)

public:
    explicit TopicGrid(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The page shown while no topic is selected: the tip banner, the reviews due today and a line
// forecasting the next days' (each shown only when there are any), a heading with the All / In
// Progress chips, and a wrapping grid of the unfinished topics, or an empty state.
class HomeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeView)

public:
    static constexpr int RING_ANIM_MS = 700;

    explicit HomeView(QWidget* parent = nullptr);

    // All of the user's topics and items; rebuilds the grid.
    void set_data(const QList<Topic>& topics, const QList<RoadmapItem>& items);

    // Reviews due today, and those falling due on each day after `today` (tomorrow first).
    void set_reviews(int due, const std::vector<int>& forecast, const QDate& today);

    QString filter() const { return m_filter; }
    QPushButton* filter_chip(const QString& filter) const { return m_chips.value(filter); }
    QList<TopicCard*> cards() const { return m_cards; }
    TipBanner* tip_banner() const { return m_banner; }
    QLabel* heading() const { return m_heading; }
    ReviewDueButton* review_entry() const { return m_review_entry; }
    QLabel* review_forecast() const { return m_review_forecast; }
    QScrollArea* scroll_area() const { return m_scroll; }
    QWidget* empty_state() const { return m_empty; }
    QWidget* grid() const { return m_grid; }
    FlowLayout* flow_layout() const { return m_flow; }
    // Sweeps every ring of the grid from nothing to its share.
    QVariantAnimation* ring_animation() const { return m_rings; }

signals:
    void topic_selected(qint64 topic_id);
    void review_requested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Entry {
        Topic topic;
        int done = 0;
        int total = 0;
    };

    void choose_filter(const QString& filter);
    void rebuild_grid();
    // Focuses the card nearest `card` in the direction of the arrow `key`, if there is one.
    void focus_neighbour(TopicCard* card, int key);
    void restyle();
    void restyle_chips();
    void retranslate_ui();
    void show_forecast();

    QList<Entry> m_entries;
    std::vector<int> m_forecast;
    QDate m_today;
    QString m_filter;
    QList<TopicCard*> m_cards;
    TipBanner* m_banner;
    ReviewDueButton* m_review_entry;
    QLabel* m_review_forecast;
    QLabel* m_heading;
    QMap<QString, QPushButton*> m_chips;
    QWidget* m_chip_row;
    QScrollArea* m_scroll;
    TopicGrid* m_grid;
    FlowLayout* m_flow;
    QWidget* m_empty;
    QLabel* m_empty_icon;
    QLabel* m_empty_text;
    QVariantAnimation* m_rings;
};
