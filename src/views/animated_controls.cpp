/*
 * Implements custom-drawn or composed Qt widgets: a number stepper, a sliding switch, a round
 * check mark and a draggable title bar for dialogs. The stepper turns button, wheel and key input
 * into single steps, then redraws its label and signals the new value. The switch and the check
 * mark hold a logical state and a separate progress value from 0 to 1; input flips the state at
 * once, an animation moves the progress, and painting reads only the progress. Colours are looked
 * up at paint time, so a theme change needs just a repaint. The title bar hands window moves to
 * the system and tracks the pointer itself when that is refused.
 */
#include "views/animated_controls.h"

#include "views/components.h"
#include "views/theme.h"

#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

constexpr int STEPPER_BUTTON_WIDTH = 44;
constexpr int STEPPER_MIN_HEIGHT = 44;
constexpr int STEPPER_LABEL_MIN_WIDTH = 70;

constexpr int TOGGLE_WIDTH = 44;
constexpr int TOGGLE_HEIGHT = 26;
constexpr int TOGGLE_MARGIN = 3;
constexpr int TOGGLE_ANIMATION_MS = 160;
constexpr int TOGGLE_DISABLED_TRACK_ALPHA = 90;
constexpr int TOGGLE_DISABLED_KNOB_ALPHA = 180;

constexpr int CHECK_SIZE = 24;
constexpr int CHECK_ANIMATION_MS = 280;

constexpr int TITLE_BAR_HEIGHT = 52;
constexpr int CLOSE_DOT_SIZE = 13;

// Channel-by-channel blend from `from` (t = 0) to `to` (t = 1), rounded, opaque.
QColor blend(const QColor& from, const QColor& to, qreal t) {
    // Rounds to the nearest channel value: 200 to 100 at t = 0.25 gives 175. Callers must keep t
    // within 0 to 1, because beyond that a channel can leave the 0 to 255 range that QColor
    // accepts.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

// The size is restated because the application stylesheet's 14 px beats setFont.
QString title_style(const QString& color) {
    // An empty colour drops the whole colour declaration, so the label keeps whatever text colour
    // it would otherwise have.
    return QStringLiteral("QLabel { %1background: transparent; font-size: %2px; "
                          "font-weight: 500; }")
        .arg(color.isEmpty() ? QString() : QStringLiteral("color: %1; ").arg(color))
        .arg(theme::TS_HEADLINE_SMALL);
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("stepperDiv"));
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    return line;
}

QPushButton* stepper_button(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedWidth(STEPPER_BUTTON_WIDTH);
    // The buttons never take focus, so arrow keys keep going to the stepper after a click and its
    // focus frame stays lit.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// AppleStepper

AppleStepper::AppleStepper(QWidget* parent)
    : QWidget(parent),
      m_minus(stepper_button(QStringLiteral("\u2212"), QStringLiteral("stepperMinus"), this)),
      m_label(new QLabel(this)),
      m_plus(stepper_button(QStringLiteral("+"), QStringLiteral("stepperPlus"), this)) {
    // Lets the application stylesheet paint the frame of a plain QWidget subclass.
    setAttribute(Qt::WA_StyledBackground, true);
    // Wheel focus includes tab and click focus, so turning the wheel over the stepper also focuses
    // it.
    setFocusPolicy(Qt::WheelFocus);
    setMinimumHeight(STEPPER_MIN_HEIGHT);
    m_label->setObjectName(QStringLiteral("stepperValue"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(STEPPER_LABEL_MIN_WIDTH);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_minus);
    row->addWidget(divider(this));
    // The stretch gives all spare width to the value, while the buttons and dividers keep their
    // fixed widths.
    row->addWidget(m_label, 1);
    row->addWidget(divider(this));
    row->addWidget(m_plus);

    connect(m_minus, &QPushButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QPushButton::clicked, this, [this] { step(1); });
    refresh();
}

void AppleStepper::setValue(int value) {
    // Clamps silently: valueChanged is not emitted here, only from step(). The minimum is applied
    // last, so it wins if the range is reversed, a case in which std::clamp would be undefined.
    m_value = std::max(std::min(value, m_maximum), m_minimum);
    refresh();
}

void AppleStepper::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    // Pulls the current value into the new range: a value of 8 with a new range of 1 to 5 becomes
    // 5, again without a signal.
    setValue(m_value);
}

void AppleStepper::setSuffix(const QString& suffix) {
    m_suffix = suffix;
    refresh();
}

void AppleStepper::step(int delta) {
    // Tests only whether the value already sits at the limit, not where the sum would land. That
    // is enough for the steps of 1 used here; a larger delta could jump past the limit.
    if ((delta < 0 && m_value <= m_minimum) || (delta > 0 && m_value >= m_maximum))
        return;
    m_value += delta;
    refresh();
    emit valueChanged(m_value);
}

void AppleStepper::refresh() {
    m_label->setText(QString::number(m_value) + m_suffix);
    // Each button is disabled at its own limit, so the display agrees with the check in step().
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);
}

void AppleStepper::wheelEvent(QWheelEvent* event) {
    step(event->angleDelta().y() > 0 ? 1 : -1);
    // Accepted even when the value is at its limit, so a surrounding scroll area does not start to
    // scroll under the pointer.
    event->accept();
}

void AppleStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        step(1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        step(-1);
        break;
    default:
        // The base class ignores the event, which lets the parent widget handle keys the stepper
        // has no use for.
        QWidget::keyPressEvent(event);
    }
}

void AppleStepper::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    set_focused(true);
}

void AppleStepper::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    set_focused(false);
}

void AppleStepper::set_focused(bool focused) {
    setProperty("focused", focused);
    // A dynamic property only reaches the stylesheet after a re-polish.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// AppleToggle

AppleToggle::AppleToggle(bool checked, QWidget* parent)
    : QWidget(parent), m_checked(checked), m_progress(checked ? 1.0 : 0.0),
      m_animation(new QPropertyAnimation(this, "progress", this)) {
    set_accessible_role(this, QAccessible::CheckBox);
    setFixedSize(TOGGLE_WIDTH, TOGGLE_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The animation finds its target by the property name "progress", so renaming that property
    // would only fail at run time.
    m_animation->setDuration(TOGGLE_ANIMATION_MS);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, [this] { update(); });
}

void AppleToggle::setChecked(bool checked) {
    // Setting the same state again neither restarts the animation nor repeats the signal, which
    // also ends loops between controls that update each other.
    if (checked == m_checked)
        return;
    m_checked = checked;
    m_animation->stop();
    // Starts from the drawn position, not from an end. A switch turned off while the knob is at
    // 0.6 glides from 0.6 to 0 without a jump.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(checked ? 1.0 : 0.0);
    m_animation->start();
    QAccessible::State changed;
    // The flag names the state that changed, not its new value, so it is set when switching off
    // too. m_checked is already updated by now, so listeners read the new state.
    changed.checked = true;
    announce_state(this, changed);
    emit toggled(checked);
}

void AppleToggle::set_progress(qreal progress) {
    m_progress = progress;
    update();
}

void AppleToggle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled())
        setChecked(!m_checked);
    QWidget::mousePressEvent(event);
}

void AppleToggle::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (!isEnabled() || (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)) {
        QWidget::keyPressEvent(event);
        return;
    }
    setChecked(!m_checked);
    event->accept();
}

void AppleToggle::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    QColor track = blend(theme::color(QStringLiteral("outline_variant")),
                         theme::color(QStringLiteral("primary")), m_progress);
    QColor knob(Qt::white);
    if (!isEnabled()) {
        track.setAlpha(TOGGLE_DISABLED_TRACK_ALPHA);
        knob.setAlpha(TOGGLE_DISABLED_KNOB_ALPHA);
    }
    // Half the height, 13, makes the ends of the track full semicircles.
    const qreal radius = TOGGLE_HEIGHT / 2.0;
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    if (hasFocus()) {
        // The ring in the text colour: the primary colour would vanish on a switch that is on.
        painter.setPen(QPen(theme::color(QStringLiteral("on_surface")), 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 px wide is centred on its path, so the path is inset by 1 px to keep the ring
        // inside the widget, with the radius reduced to match.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        painter.setPen(Qt::NoPen);
    }

    const qreal diameter = TOGGLE_HEIGHT - 2 * TOGGLE_MARGIN;
    // The knob is 26 - 6 = 20 wide and travels 44 - 6 - 20 = 18. Its left edge runs from 3 to 21,
    // which leaves the same 3 px margin at both ends.
    const qreal travel = TOGGLE_WIDTH - 2 * TOGGLE_MARGIN - diameter;
    painter.setBrush(knob);
    painter.drawEllipse(
        QRectF(TOGGLE_MARGIN + travel * m_progress, TOGGLE_MARGIN, diameter, diameter));
}

// AppleCheckCircle

AppleCheckCircle::AppleCheckCircle(bool checked, QWidget* parent)
    : QWidget(parent), m_checked(checked), m_progress(checked ? 1.0 : 0.0),
      m_animation(new QPropertyAnimation(this, "progress", this)) {
    set_accessible_role(this, QAccessible::CheckBox);
    setFixedSize(CHECK_SIZE, CHECK_SIZE);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_animation->setDuration(CHECK_ANIMATION_MS);
    m_animation->setEasingCurve(QEasingCurve::OutBack);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, [this] { update(); });
}

void AppleCheckCircle::setChecked(bool checked, bool animate) {
    if (checked == m_checked)
        return;
    m_checked = checked;
    // Needed on both paths: an animation still running would overwrite a progress value set
    // directly below.
    m_animation->stop();
    if (animate) {
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(checked ? 1.0 : 0.0);
        m_animation->start();
    } else {
        set_progress(checked ? 1.0 : 0.0);
    }
    QAccessible::State changed;
    changed.checked = true;
    announce_state(this, changed);
    emit toggled(checked);
}

void AppleCheckCircle::set_progress(qreal progress) {
    m_progress = progress;
    update();
}

void AppleCheckCircle::set_opacity(qreal opacity) {
    m_opacity = opacity;
    update();
}

void AppleCheckCircle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled())
        setChecked(!m_checked, true);
    QWidget::mousePressEvent(event);
}

void AppleCheckCircle::keyPressEvent(QKeyEvent* event) {
    // Only Space toggles here; Return and Enter go on to the parent, unlike in AppleToggle.
    if (event->key() != Qt::Key_Space || !isEnabled()) {
        QWidget::keyPressEvent(event);
        return;
    }
    setChecked(!m_checked, true);
    event->accept();
}

void AppleCheckCircle::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void AppleCheckCircle::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    update();
}

void AppleCheckCircle::paintEvent(QPaintEvent* /*event*/) {
    const QColor primary = theme::color(QStringLiteral("primary"));
    // The out-back easing overshoots; the overshoot is not drawn.
    const qreal fill = std::clamp(m_progress, 0.0, 1.0);
    const qreal s = CHECK_SIZE;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // The hover disc is left out once the circle is full, where the fill would cover it.
    if (m_hovered && fill < 1.0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::color(QStringLiteral("state_surface_hover")));
        painter.drawEllipse(QRectF(0, 0, s, s));
    }

    painter.setPen(QPen(blend(theme::color(QStringLiteral("outline")), primary, fill), 2));
    if (fill > 0) {
        QColor inside = primary;
        // The fill fades in through its alpha while the outline blends towards the same colour.
        inside.setAlphaF(float(fill));
        painter.setBrush(inside);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawEllipse(QRectF(1, 1, s - 2, s - 2));

    if (fill > 0.01) {
        QPen tick(Qt::white, 2.0);
        tick.setCapStyle(Qt::RoundCap);
        tick.setJoinStyle(Qt::RoundJoin);
        painter.setPen(tick);
        painter.setBrush(Qt::NoBrush);
        // setOpacity replaces the earlier value instead of multiplying it, so m_opacity has to be
        // included again. With 0.5 and a fill of 0.4 the tick is drawn at 0.2.
        painter.setOpacity(m_opacity * fill);
        // The points are fractions of the size. At 24 px the tick runs from about (6.7, 12.7) down
        // to (10.6, 16.3) and up to (17.8, 7.7).
        QPainterPath path(QPointF(0.28 * s, 0.53 * s));
        path.lineTo(0.44 * s, 0.68 * s);
        path.lineTo(0.74 * s, 0.32 * s);
        painter.drawPath(path);
    }
}

// DialogTitleBar

DialogTitleBar::DialogTitleBar(const QString& title, QWidget* parent)
    : QWidget(parent), m_close(new QToolButton(this)), m_title(new ElidedLabel(title, this)) {
    setFixedHeight(TITLE_BAR_HEIGHT);
    m_close->setFixedSize(CLOSE_DOT_SIZE, CLOSE_DOT_SIZE);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setStyleSheet(QStringLiteral("QToolButton { background-color: #FF5F57; border: none; "
                                          "border-radius: %1px; color: rgba(0, 0, 0, 140); "
                                          "font-size: 10px; font-weight: 700; "
                                          "padding-bottom: 1px; }")
                               .arg(CLOSE_DOT_SIZE / 2));
    QFont title_font = m_title->font();
    title_font.setPixelSize(theme::TS_HEADLINE_SMALL);
    title_font.setWeight(QFont::Medium);
    m_title->setFont(title_font);
    m_title->setStyleSheet(title_style({}));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 24, 0);
    row->setSpacing(0);
    row->addWidget(m_close);
    row->addSpacing(12);
    row->addWidget(m_title, 1);

    // The bar only passes the click on; closing the dialog is up to whoever connects to the
    // signal.
    connect(m_close, &QToolButton::clicked, this, &DialogTitleBar::close_clicked);
}

void DialogTitleBar::apply_colors(const QString& on_surface) {
    m_title->setStyleSheet(title_style(on_surface));
}

void DialogTitleBar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // The cross shows while the pointer is anywhere on the bar, not just on the dot.
    m_close->setText(QStringLiteral("\u00D7"));
}

void DialogTitleBar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_close->setText({});
}

void DialogTitleBar::mousePressEvent(QMouseEvent* event) {
    // The handle is null until the window has a native counterpart, and then the press gets
    // default handling.
    QWindow* handle = window()->windowHandle();
    if (event->button() != Qt::LeftButton || handle == nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (!handle->startSystemMove()) {
        // The window system would not move it: follow the pointer ourselves.
        m_dragging = true;
        // Remembers where the frame was grabbed. Pressing at (500, 300) with the frame at (420,
        // 280) stores (80, 20); moving to (510, 305) then puts the window at (430, 285).
        m_drag_offset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
    event->accept();
}

void DialogTitleBar::mouseMoveEvent(QMouseEvent* event) {
    // Move events report held buttons through buttons(), since button() is always empty for them.
    // Checking it also stops the window from following if the release was missed.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // move() places the outer frame, which is why the offset was measured from frameGeometry() and
    // not from the client area.
    window()->move(event->globalPosition().toPoint() - m_drag_offset);
    event->accept();
}

void DialogTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
