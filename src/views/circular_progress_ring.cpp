/*
 * Draws a progress ring with an optional percentage, and animates changes of its value.
 * set_progress either stores the new value at once or lets the animation move m_progress there,
 * with a repaint scheduled on each store. Colours are looked up while painting, so a theme change
 * needs only an update.
 */
#include "views/circular_progress_ring.h"

#include "views/components.h"
#include "views/theme.h"

#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {

qreal clamped(qreal value) {
    return std::clamp<qreal>(value, 0.0, 1.0);
}

// Whole part, so that 199 of 200 reads 99% and only all done reads 100%. The allowance absorbs
// the binary error of a done share (29 / 100 * 100 is 28.999…); a real share's fractional part
// is at least 1 / total, far above it.
int round_down(qreal value) {
    constexpr qreal ALLOWANCE = 1e-7;
    return int(std::floor(value + ALLOWANCE));
}

} // namespace

// The animation finds its property by the string "progress", so a renamed property would fail at
// run time and not at compile time.
CircularProgressRing::CircularProgressRing(int diameter, int stroke_width, bool show_label,
                                           std::optional<QString> color, QWidget* parent)
    : QWidget(parent), m_stroke(stroke_width), m_show_label(show_label), m_color(std::move(color)),
      m_animation(new QPropertyAnimation(this, "progress", this)) {
    set_accessible_role(this, QAccessible::ProgressBar);
    setFixedSize(diameter, diameter);
    m_animation->setDuration(ANIM_MS);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, [this] { update(); });
}

void CircularProgressRing::set_progress(qreal value, bool animate) {
    // Stopped first, or a running animation would overwrite a value set directly. A new animation
    // starts from the value now shown, so an interrupted one continues without a jump.
    m_animation->stop();
    value = clamped(value);
    if (!animate) {
        set_progress_value(value);
        return;
    }
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(value);
    m_animation->start();
}

void CircularProgressRing::set_progress_value(qreal value) {
    m_progress = clamped(value);
    update();
}

void CircularProgressRing::set_color(std::optional<QString> color) {
    m_color = std::move(color);
    update();
}

QString CircularProgressRing::label_for(qreal progress) {
    return QString::number(round_down(clamped(progress) * 100)) + QLatin1Char('%');
}

int CircularProgressRing::span_for(qreal progress) {
    // drawArc counts sixteenths of a degree, 5760 to the full circle, and a negative span runs
    // clockwise: 0.25 gives -1440, a quarter turn.
    return -round_down(5760 * clamped(progress));
}

QFont CircularProgressRing::label_font(const QFont& base) {
    QFont font = base;
    font.setPixelSize(theme::TS_LABEL_MEDIUM);
    font.setWeight(QFont::DemiBold);
    return font;
}

void CircularProgressRing::paint(QPainter& painter, const QRectF& box, int stroke_width,
                                 qreal progress, const QColor& arc,
                                 const std::optional<QFont>& label_font) {
    // The caller's pen, brush, font and render hints come back at restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the arc, so half its width is taken off each side to keep it inside
    // the box.
    const qreal inset = stroke_width / 2.0;
    const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
    QPen pen(theme::color(QStringLiteral("surface_container_highest")), stroke_width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, 0, 360 * 16);
    // At zero only the track is drawn, as a round-capped pen could leave a dot.
    if (progress > 0) {
        pen.setColor(arc);
        painter.setPen(pen);
        painter.drawArc(ring, START_ANGLE_DEG * 16, span_for(progress));
    }
    if (label_font) {
        painter.setFont(*label_font);
        painter.setPen(theme::color(QStringLiteral("on_surface")));
        painter.drawText(box, Qt::AlignCenter, label_for(progress));
    }
    painter.restore();
}

void CircularProgressRing::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // An unset colour follows the theme's primary.
    const QColor arc =
        m_color ? theme::to_color(*m_color) : theme::color(QStringLiteral("primary"));
    paint(painter, QRectF(rect()), m_stroke, m_progress, arc,
          m_show_label ? std::optional<QFont>(label_font(font())) : std::nullopt);
}
