#pragma once

#include "models/records.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QMargins>
#include <QPixmap>
#include <QStaticText>

#include <optional>

class AppleCheckCircle;
class QLabel;

// Text painted in its own font and colours, on one line or wrapped, optionally framed as a chip.
// Cards use it instead of styled labels: a column of cards then costs no stylesheet per card.
class CardText final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardText)

public:
    struct Look {
        QColor text;
        QColor background = Qt::transparent;
        QColor border = Qt::transparent; // transparent: no border, and no room taken for one
        bool struck = false;
    };

    CardText(int pixel_size, QFont::Weight weight, bool wrap, QMargins padding, int radius,
             QWidget* parent);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const Look& look() const { return m_look; }
    void set_look(const Look& look);
    QFont text_font() const;
    void set_opacity(qreal opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int border_width() const;
    QMargins frame() const;
    int metrics_height() const;
    int line_width() const;
    void forget_layout();
    void paint_content(QPainter& painter) const;

    QString m_text;
    Look m_look;
    int m_pixel_size;
    QFont::Weight m_weight;
    bool m_wrap;
    QMargins m_padding;
    int m_radius;
    qreal m_opacity = 1.0;
    mutable std::optional<QFont> m_font;
    mutable int m_line_width = -1;
    mutable QSize m_hint;
    mutable int m_hfw_width = -1;
    mutable int m_hfw_height = 0;
    QPixmap m_picture;
};

// A small round button showing one glyph, with a hover disc; painted, not styled.
class GlyphButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlyphButton)

public:
    GlyphButton(const QString& glyph, int size, int pixel_size, QWidget* parent);

    void set_colors(const QColor& text, const QColor& disabled_text, const QColor& hover);
    QColor text_color() const { return isEnabled() ? m_text : m_disabled; }
    void set_opacity(qreal opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_pixel_size;
    QColor m_text;
    QColor m_disabled;
    QColor m_hover;
    bool m_hovered = false;
    qreal m_opacity = 1.0;
    QStaticText m_glyph;
};

// One roadmap item in the items panel: done control, title, optional task section, time and
// status chips, move and menu buttons. It reports everything as signals and never touches data.
// The card paints its own background; its parent column paints the shadow (see has_shadow).
class ItemCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCard)

public:
    explicit ItemCard(const RoadmapItem& item, bool is_first = false, bool is_last = false,
                      const std::optional<ComprehensionTask>& task = std::nullopt,
                      QWidget* parent = nullptr);

    std::optional<qint64> item_id() const { return m_item_id; }
    bool is_first() const { return m_first; }
    bool is_last() const { return m_last; }
    bool is_done() const;
    // A done state from elsewhere: no animation, no signal.
    void set_done(bool done);

    // Entry animation: everything the card paints is drawn at this opacity.
    qreal entry_opacity() const { return m_opacity; }
    void set_entry_opacity(qreal opacity);
    bool has_shadow() const { return m_shadow; }
    void set_shadow(bool shadow);

    AppleCheckCircle* check_circle() const { return m_check; }
    CardText* title() const { return m_title; }
    CardText* time_chip() const { return m_time_chip; }
    CardText* status_chip() const { return m_status_chip; }
    GlyphButton* up_button() const { return m_up; }
    GlyphButton* down_button() const { return m_down; }
    GlyphButton* menu_button() const { return m_menu; }
    // Absent when the item has no task.
    GlyphButton* task_toggle() const { return m_task_toggle; }
    CardText* task_label() const { return m_task_label; }
    QLabel* task_body() const { return m_task_body; }
    bool is_hovered() const { return m_hovered; }

signals:
    void item_toggled(qint64 item_id, bool is_done);
    void open_requested(qint64 item_id);
    void edit_requested(qint64 item_id);
    void delete_requested(qint64 item_id);
    void move_up_requested(qint64 item_id);
    void move_down_requested(qint64 item_id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void build_task_section(const ComprehensionTask& task, QLayout* column);
    void on_done_toggled(bool done);
    void toggle_task();
    void show_menu();
    void restyle();
    void apply_done_look();
    void retranslate_ui();

    std::optional<qint64> m_item_id;
    bool m_first;
    bool m_last;
    int m_minutes;
    bool m_hovered = false;
    bool m_shadow = false;
    qreal m_opacity = 1.0;
    AppleCheckCircle* m_check;
    CardText* m_title;
    CardText* m_time_chip;
    CardText* m_status_chip;
    GlyphButton* m_up;
    GlyphButton* m_down;
    GlyphButton* m_menu;
    GlyphButton* m_task_toggle = nullptr;
    CardText* m_task_label = nullptr;
    QLabel* m_task_body = nullptr;
};
