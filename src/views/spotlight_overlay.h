#pragma once

#include "models/records.h"
#include "services/search_service.h"

#include <QList>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QWidget>

class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QListWidget;

// The search overlay over the main window's content: a dimmed scrim, and near the top a card
// with the search field, up to 30 ranked results and the keyboard hints. It reports the chosen
// topic or item by signal, after it has started closing.
class SpotlightOverlay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpotlightOverlay)
    Q_PROPERTY(int scrimAlpha READ scrim_alpha WRITE set_scrim_alpha)

public:
    static constexpr int CARD_WIDTH = 640;
    static constexpr int CARD_TOP_MARGIN = 120;
    static constexpr int ROW_HEIGHT = 56;
    static constexpr int ROW_SPACING = 2;
    static constexpr int VISIBLE_ROWS = 6;
    static constexpr int MAX_RESULTS = 30;
    static constexpr int ENTRANCE_MS = 220;
    static constexpr int EXIT_MS = 140;
    static constexpr int SCRIM_ALPHA = 140;

    explicit SpotlightOverlay(QWidget* parent);

    // Opens over these topics and items, with an empty query.
    void show_spotlight(const QList<Topic>& topics, const QList<RoadmapItem>& items);
    // Plays the exit; nothing while hidden or already closing.
    void close_spotlight();

    int scrim_alpha() const { return m_scrim_alpha; }
    void set_scrim_alpha(int alpha);

    QList<search_service::SearchResult> results() const { return m_results; }
    QFrame* card() const { return m_card; }
    QLineEdit* input() const { return m_input; }
    QListWidget* list() const { return m_list; }
    QLabel* message_label() const { return m_message; }
    QLabel* hint_label() const { return m_hint; }
    // The key of the message shown instead of the list (prompt or nothing found).
    const char* message_key() const { return m_message_key; }
    bool is_entering() const { return m_entrance != nullptr; }
    bool is_closing() const { return m_exit != nullptr; }

signals:
    void topic_activated(qint64 topic_id);
    void item_activated(qint64 item_id, qint64 topic_id);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fill_list();
    void show_message(const char* key);
    void place_card();
    void play_entrance();
    void move_selection(int step);
    void activate_row(int row);
    void restyle();
    void retranslate_ui();

    search_service::Collection m_collection;
    QList<search_service::SearchResult> m_results;
    int m_scrim_alpha = 0;
    QFrame* m_card;
    QLineEdit* m_input;
    QListWidget* m_list;
    QLabel* m_glyph;
    QFrame* m_divider;
    QLabel* m_message;
    QLabel* m_hint;
    const char* m_message_key = nullptr;
    QGraphicsOpacityEffect* m_card_opacity = nullptr;
    QPointer<QParallelAnimationGroup> m_entrance;
    QPointer<QParallelAnimationGroup> m_exit;
};
