#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;
class QPropertyAnimation;

// A round progress track with an arc from twelve o'clock, clockwise, and the percentage in the
// middle. The arc sweeps to a new value over 700 ms.
class CircularProgressRing final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularProgressRing)
    Q_PROPERTY(qreal progress READ progress WRITE set_progress_value)

public:
    static constexpr int ANIM_MS = 700;
    static constexpr int START_ANGLE_DEG = 90;

    explicit CircularProgressRing(int diameter = 56, int stroke_width = 5, bool show_label = true,
                                  std::optional<QString> color = std::nullopt,
                                  QWidget* parent = nullptr);

    qreal progress() const { return m_progress; }
    // Clamps to 0..1 and stops a running sweep; with `animate` sweeps from the current value.
    void set_progress(qreal value, bool animate = true);
    // Absent: the theme's primary colour.
    void set_color(std::optional<QString> color);
    QPropertyAnimation* animation() const { return m_animation; }

    // "37%": the share as a whole percent, rounded down; 100% only when all is done.
    static QString label_for(qreal progress);
    // Qt arc span (1/16 degree, negative: clockwise) of a share, rounded down: the ring closes
    // only when all is done.
    static int span_for(qreal progress);
    // Paints track, arc and (with a label font) the label inside `box`; shared with the painted
    // topic cards of the home view.
    static void paint(QPainter& painter, const QRectF& box, int stroke_width, qreal progress,
                      const QColor& arc, const std::optional<QFont>& label_font);
    // The label font for a ring: TS_LABEL_MEDIUM pixels, demi-bold, from `base`.
    static QFont label_font(const QFont& base);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void set_progress_value(qreal value);

    int m_stroke;
    bool m_show_label;
    std::optional<QString> m_color;
    qreal m_progress = 0;
    QPropertyAnimation* m_animation;
};
