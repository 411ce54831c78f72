#pragma once

#include "models/records.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QPixmap>
#include <QRect>

#include <optional>

class AppleCheckCircle;
class QLabel;

// One roadmap item in the items panel: done control, title, optional task section, time and
// status chips, move and menu buttons. It reports everything as signals and never touches data.
// The card paints its texts, chips and buttons itself and hit-tests its buttons: a column of
// fifty cards then costs two widgets per card instead of nine, each of which the application
// stylesheet would polish. Only the done control, and the task body once opened, are widgets.
// The card paints its own background; its parent column paints the shadow (see has_shadow).
// By keyboard: Return opens the item, Space ticks it, Ctrl+Up/Down moves it, Right/Left (mirrored
// in right-to-left languages) opens/closes the task, the Menu key or Shift+F10 opens the menu,
// Delete asks to delete it; Up/Down ask the column to move the focus.
class ItemCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCard)

public:
    // A text the card paints, on one line or wrapped, optionally framed as a chip.
    class Text {
    public:
        struct Look {
            QColor text;
            QColor background = Qt::transparent;
            QColor border = Qt::transparent; // transparent: no border, and no room taken for one
            bool struck = false;
        };
        QString text() const { return m_text; }
        const Look& look() const { return m_look; }
        // Where it sits in the card, for the card's current width.
        QRect rect() const { return m_rect; }

    private:
        friend class ItemCard;
        QString m_text;
        Look m_look;
        mutable QRect m_rect;
    };

    // A small round button showing one glyph, with a hover disc.
    class Button {
    public:
        QString text() const { return m_glyph; }
        bool is_enabled() const { return m_enabled; }
        QColor text_color() const { return m_enabled ? m_text : m_disabled; }
        QRect rect() const { return m_rect; }

    private:
        friend class ItemCard;
        QString m_glyph;
        int m_pixel_size = 12;
        bool m_enabled = true;
        QColor m_text;
        QColor m_disabled;
        mutable QRect m_rect;
    };

    explicit ItemCard(const RoadmapItem& item, bool is_first = false, bool is_last = false,
                      const std::optional<ComprehensionTask>& task = std::nullopt,
                      QWidget* parent = nullptr);

    std::optional<qint64> item_id() const { return m_item_id; }
    bool is_first() const { return m_first; }
    bool is_last() const { return m_last; }
    bool is_done() const;
    // A done state from elsewhere: no animation, no signal.
    void set_done(bool done);
    // The card's place in a new order: the first has no up, the last no down button.
    void set_place(bool is_first, bool is_last);
    // Whether the card shows `item` with `task` as they are now (its done state aside).
    bool shows(const RoadmapItem& item, const std::optional<ComprehensionTask>& task) const;
    // Whether the item is due for review: a "Review" chip leads the chip row.
    bool is_review_due() const { return m_review_due; }
    void set_review_due(bool due);

    // Entry animation: everything the card paints is drawn at this opacity.
    qreal entry_opacity() const { return m_opacity; }
    void set_entry_opacity(qreal opacity);
    bool has_shadow() const { return m_shadow; }
    void set_shadow(bool shadow);

    AppleCheckCircle* check_circle() const { return m_check; }
    const Text& title() const;
    const Text& time_chip() const;
    const Text& status_chip() const;
    // Absent unless the item is due for review.
    const Text* review_chip() const;
    const Button& up_button() const;
    const Button& down_button() const;
    const Button& menu_button() const;
    // Absent when the item has no task.
    const Button* task_toggle() const;
    const Text* task_label() const;
    // The task's text; empty without a task.
    QString task_text() const { return m_task_text; }
    bool is_task_open() const { return m_task_open; }
    // Opens or closes the task section, as a click on its toggle does.
    void toggle_task();
    // The task body, made when the section is first opened; null until then.
    QLabel* task_body() const { return m_task_body; }
    QFont title_font() const;
    bool is_hovered() const { return m_hovered; }
    // The button under the mouse, or null.
    const Button* hovered_button() const { return m_hovered_button; }

    // Whether a loop the card started is still running: its menu, or a dialog opened from it.
    // The card must outlive that loop, which returns into it.
    bool is_in_use() const { return m_uses > 0; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void item_toggled(qint64 item_id, bool is_done);
    void open_requested(qint64 item_id);
    void edit_requested(qint64 item_id);
    void delete_requested(qint64 item_id);
    void move_up_requested(qint64 item_id);
    void move_down_requested(qint64 item_id);
    // The last loop the card started has returned (see is_in_use).
    void use_ended();
    // Up or Down: the card `step` rows away should take the focus.
    void step_requested(qint64 item_id, int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ItemCardAccessible;

    // What assistive tools call `button`, naming the item.
    QString accessible_name(const Button* button) const;

    // Sizes that depend on the text alone, measured once per text and font.
    struct Measures {
        int title_line = 0;  // the title on one line
        int line_height = 0; // of the title font
        int label_height = 0;
        QSize time_chip;
        QSize status_chip;
        QSize review_chip; // empty unless due for review
        QSize task_label;
    };
    // Heights of the content column's parts at one content width.
    struct Column {
        int title = 0;
        int body = 0;
    };

    const Measures& measures() const;
    // The chips of the trailing column's first row, in reading order, with their sizes.
    QList<std::pair<const Text*, QSize>> chips() const;
    Column column_at(int content_width) const;
    int content_width(int width) const;
    int trailing_width() const;
    int trailing_height() const;
    // Places every part for the card's current size (cached until something changes).
    void ensure_layout() const;
    // Drops placements and measures; `fonts` also the title's width, which only a font changes.
    void forget_layout(bool fonts = false);
    QRect visual(const QRect& logical) const;
    const Button* button_at(const QPoint& pos) const;
    // The buttons in reading order: up, down, menu, then the task toggle when there is one.
    QList<const Button*> buttons() const;
    void activate(const Button* button);
    void activate_now(const Button* button);
    void set_hovered_button(const Button* button);

    // Runs `act`, which may start a loop, with the card marked in use.
    template <class Act>
    void in_use(Act act);
    void on_done_toggled(bool done);
    void show_menu();
    void restyle();
    void apply_done_look();
    void retranslate_ui();
    void set_text(Text& text, const QString& value);

    void paint_text(QPainter& painter, const Text& text, const QFont& font, bool wrap) const;
    void paint_button(QPainter& painter, const Button& button) const;

    std::optional<qint64> m_item_id;
    bool m_first;
    bool m_last;
    int m_minutes;
    bool m_hovered = false;
    bool m_shadow = false;
    qreal m_opacity = 1.0;
    AppleCheckCircle* m_check;

    Text m_title;
    Text m_time_chip;
    Text m_status_chip;
    Text m_review_chip;
    bool m_review_due = false;
    Button m_up;
    Button m_down;
    Button m_menu;
    std::optional<Button> m_task_toggle;
    std::optional<Text> m_task_label;
    QString m_task_text;
    bool m_task_open = false;
    QLabel* m_task_body = nullptr;
    int m_uses = 0;

    const Button* m_hovered_button = nullptr;
    const Button* m_pressed_button = nullptr;

    mutable std::optional<Measures> m_measures;
    mutable int m_title_line = -1;
    mutable int m_wrapped_for = -1; // the width the wrapped title was measured at
    mutable int m_wrapped_height = 0;
    mutable QSize m_laid_out_for; // the size the parts are placed for; invalid: not placed
    mutable int m_hfw_width = -1;
    mutable int m_hfw_height = 0;
    // The title drawn once per size and look; frames of a fade only blend the picture.
    mutable QPixmap m_title_picture;
};
