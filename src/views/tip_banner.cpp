/*
 * Animates a small category icon and rotates a strip of tips. The icon redraws itself from a phase
 * that a timer moves on, and the timer follows the visibility of both the icon and its window. The
 * banner keeps the tips not yet dismissed in m_tips and its place in m_index; reloading, rotating
 * and dismissing change these two and then call render, which copies the current tip into the
 * widgets and sets the rotation timer. A dismissal leaves the list at once and is written through
 * the data service. Opening the dialog ends in a fresh reload, because the dismissals may have
 * changed meanwhile.
 */
#include "views/tip_banner.h"

#include "services/data_service.h"
#include "services/locale_service.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/components.h"
#include "views/dialogs/tips_dialog.h"
#include "views/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

// Radians per tick. A full turn of 2π takes about 70 ticks, at 40 ms each roughly 2.8 s.
constexpr qreal PHASE_STEP = 0.09;
constexpr qreal PULSE = 0.08;
constexpr qreal PEN_WIDTH = 2.2;

QFont font_of(const QWidget* widget, int pixel_size, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

} // namespace

// TipIconWidget

TipIconWidget::TipIconWidget(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(SIZE, SIZE);
    m_timer->setInterval(TICK_MS);
    connect(m_timer, &QTimer::timeout, this, &TipIconWidget::tick);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, [this] { update(); });
}

void TipIconWidget::set_category(const QString& category) {
    m_category = category;
    update();
}

// The window is looked up at each show, since the icon may have been moved to another one. The
// filter leaves the old window first, so one window is watched at a time.
void TipIconWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Minimising the window hides no widget: its state changes are watched instead.
    if (window() != m_watched_window) {
        if (m_watched_window)
            m_watched_window->removeEventFilter(this);
        m_watched_window = window();
        m_watched_window->installEventFilter(this);
    }
    follow_visibility();
}

void TipIconWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

// The event arrives after the state has changed, so isMinimized() already gives the new answer.
// Returning false lets the window handle its own event as usual.
bool TipIconWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watched_window && event->type() == QEvent::WindowStateChange)
        follow_visibility();
    return false;
}

// Starts the timer only when it is idle: start() on a running QTimer would begin its interval
// again.
void TipIconWidget::follow_visibility() {
    const bool on_screen = isVisible() && !window()->isMinimized();
    if (on_screen && !m_timer->isActive())
        m_timer->start();
    else if (!on_screen)
        m_timer->stop();
}

void TipIconWidget::tick() {
    // Wrapping at 2π keeps the phase small without a visible jump, since both the sine and the
    // rotation come back to where they began.
    m_phase = std::fmod(m_phase + PHASE_STEP, 2 * std::numbers::pi);
    update();
}

void TipIconWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = theme::color(QStringLiteral("primary"));
    const bool turning = m_category == QLatin1String("sync_search");
    // Scaling and turning work around the origin, so the centre is moved there first and back
    // afterwards. The shapes below can then use plain coordinates in the 36 by 36 square. The
    // scale swings between 0.92 and 1.08: at phase π/2 it is 1.08 and the turning arrows stand at
    // 90 degrees.
    painter.translate(SIZE / 2.0, SIZE / 2.0);
    const qreal scale = 1 + PULSE * std::sin(m_phase);
    painter.scale(scale, scale);
    if (turning)
        painter.rotate(m_phase * 180 / std::numbers::pi);
    painter.translate(-SIZE / 2.0, -SIZE / 2.0);
    QPen pen(color, PEN_WIDTH);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    if (m_category == QLatin1String("notifications")) {
        QPainterPath bell(QPointF(18, 5));
        bell.cubicTo(11, 5, 9, 11, 9, 16);
        bell.lineTo(9, 22);
        bell.lineTo(6, 26);
        bell.lineTo(30, 26);
        bell.lineTo(27, 22);
        bell.lineTo(27, 16);
        bell.cubicTo(27, 11, 25, 5, 18, 5);
        painter.setBrush(color);
        painter.drawPath(bell);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, and negative spans run clockwise: this
        // is the lower half of the circle.
        painter.drawArc(QRectF(14, 27, 8, 8), 0, -180 * 16);
    } else if (turning) {
        painter.setBrush(Qt::NoBrush);
        // The arcs run from 20 to 220 and from 200 to 400 degrees, so they overlap by 20 degrees
        // at both joins and close the circle.
        painter.drawArc(QRectF(6, 6, 24, 24), 20 * 16, 200 * 16);
        painter.drawArc(QRectF(6, 6, 24, 24), 200 * 16, 200 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPolygon(QPolygonF({{27, 8}, {31, 12}, {24, 13}}));
        painter.drawPolygon(QPolygonF({{9, 28}, {5, 24}, {12, 23}}));
    } else {
        // The bulb is also the fallback for a category without a shape of its own.
        painter.setBrush(color);
        painter.drawEllipse(QRectF(9, 4, 18, 18));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(14, 27), QPointF(22, 27));
        painter.drawLine(QPointF(15, 31), QPointF(21, 31));
    }
}

// TipBanner

TipBanner::TipBanner(QWidget* parent)
    : QFrame(parent), m_icon(new TipIconWidget), m_title(new QLabel), m_body(new QLabel),
      m_next(new Md3IconButton(QStringLiteral("\u203A"))),
      m_dismiss(new Md3IconButton(QStringLiteral("\u2715"))), m_rotate(new QTimer(this)),
      m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this)) {
    // The icon, labels and buttons are created without a parent; the row layout, installed on the
    // banner, gives them one.
    setObjectName(QStringLiteral("TipBanner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    set_accessible_role(this, QAccessible::Button);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title->setObjectName(QStringLiteral("TipBannerTitle"));
    m_title->setFont(font_of(m_title, theme::TS_TITLE_SMALL, QFont::DemiBold));
    m_body->setObjectName(QStringLiteral("TipBannerBody"));
    m_body->setFont(font_of(m_body, theme::TS_BODY_SMALL, QFont::Normal));
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    row->addLayout(texts, 1);
    row->addWidget(m_next);
    row->addWidget(m_dismiss);

    m_rotate->setInterval(ROTATE_MS);
    connect(m_rotate, &QTimer::timeout, this, &TipBanner::advance);
    connect(m_next, &QPushButton::clicked, this, &TipBanner::advance);
    connect(m_dismiss, &QPushButton::clicked, this, &TipBanner::dismiss_current);

    // The effect paints the banner through an off-screen picture: it is on only while fading.
    m_opacity->setEnabled(false);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(FADE_MS);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] { m_opacity->setEnabled(false); });

    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &TipBanner::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &TipBanner::retranslate_ui);
    // The two signals report later changes only, so the first styling and texts are set by hand.
    // The explicit hide keeps the banner away when its parent is shown, until render finds a tip.
    restyle();
    retranslate_ui();
    hide();
}

void TipBanner::retranslate_ui() {
    m_next->setAccessibleName(locale_service::tr(strings::A11Y_NEXT_TIP));
    m_dismiss->setAccessibleName(locale_service::tr(strings::A11Y_DISMISS_TIP));
    for (Md3IconButton* button : {m_next, m_dismiss})
        button->setToolTip(button->accessibleName());
}

// Example: "Save often. Then sync." is cut at the first full stop followed by a space and gets its
// stop back, giving "Save often."
QString TipBanner::short_text(const QString& body) {
    QString text = body.trimmed();
    // The space is part of the search, so "3.5" does not end a sentence. An exclamation or
    // question mark inside the text does not end it either.
    const qsizetype stop = text.indexOf(QLatin1String(". "));
    if (stop >= 0)
        text = text.left(stop).trimmed();
    if (!text.endsWith(QLatin1Char('.')) && !text.endsWith(QLatin1Char('!')) &&
        !text.endsWith(QLatin1Char('?')))
        text += QLatin1Char('.');
    // Counted in code points, so that a character stored as a surrogate pair counts once and is
    // not cut in half.
    QList<uint> points = text.toUcs4();
    if (points.size() <= BODY_CHAR_LIMIT)
        return text;
    points.resize(BODY_CHAR_LIMIT);
    // With the last space at index 80, 80 characters and the ellipsis remain. A text without a
    // space keeps all 84 before the ellipsis.
    const qsizetype space = points.lastIndexOf(uint(' '));
    if (space >= 0)
        points.resize(space);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()) +
           QChar(0x2026);
}

void TipBanner::refresh() {
    // The kept dismissals first, so that the banner shows without the network; the backend's
    // answer redraws it only when it differs. Nothing kept shows every tip, as a first start does.
    auto shown = std::make_shared<QSet<QString>>();
    data::service().query_store<QSet<QString>>(
        this, false,
        [](const LocalStore& store) { return workspace_cache::cached_dismissed_tips(store); },
        [this, shown](const QSet<QString>& kept) {
            *shown = kept;
            show_undismissed(kept);
        });
    data::service().query_store<QSet<QString>>(
        this, true, [](LocalStore& store) { return workspace_cache::fetch_dismissed_tips(store); },
        [this, shown](const QSet<QString>& stored) {
            if (stored != *shown)
                show_undismissed(stored);
        });
}

void TipBanner::show_undismissed(const QSet<QString>& dismissed) {
    m_tips.clear();
    for (const tips::Tip& tip : tips::TIPS)
        if (!dismissed.contains(tip.id))
            m_tips.append(tip);
    m_index = 0;
    render(false);
}

// Needs m_index to be a valid place unless the list is empty. Starting the rotation again gives a
// tip reached by button its full six seconds.
void TipBanner::render(bool animate) {
    if (m_tips.isEmpty()) {
        m_rotate->stop();
        hide();
        return;
    }
    const tips::Tip& tip = m_tips.at(m_index);
    m_icon->set_category(tip.category);
    m_title->setText(tip.title);
    m_body->setText(short_text(tip.body));
    setAccessibleName(tip.title);
    m_next->setVisible(m_tips.size() > 1);
    show();
    if (m_tips.size() > 1)
        m_rotate->start();
    else
        m_rotate->stop();
    // A banner nobody sees is not faded in.
    if (animate && isVisible()) {
        // Opacity goes to zero before the effect is switched on, else the new tip could flash at
        // the opacity left from the last fade.
        m_fade->stop();
        m_opacity->setOpacity(0.0);
        m_opacity->setEnabled(true);
        m_fade->start();
    }
}

void TipBanner::advance() {
    if (m_tips.isEmpty())
        return;
    // Wraps around: with three tips, index 2 is followed by 0.
    m_index = (m_index + 1) % int(m_tips.size());
    render(true);
}

void TipBanner::dismiss_current() {
    if (m_tips.isEmpty())
        return;
    // Taking the tip out moves the next one into its place, so the index stays. Only after the
    // last tip must it wrap: index 2 with two tips left becomes 0.
    const tips::Tip tip = m_tips.takeAt(m_index);
    data::service().write(this,
                          {outbox::TIP_DISMISS, {{"tip_id", tip.id.toStdString()}}, tip.title});
    if (!m_tips.isEmpty())
        m_index %= int(m_tips.size());
    render(true);
}

void TipBanner::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    event->accept();
    // After the press has been handled: the dialog runs its own event loop.
    QTimer::singleShot(0, this, &TipBanner::open_dialog);
}

void TipBanner::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Enter on the numeric pad carries the keypad modifier, so that one is let through; a key with
    // Shift, Ctrl or Alt goes to the base class.
    if (event->modifiers() & ~Qt::KeypadModifier ||
        (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    QTimer::singleShot(0, this, &TipBanner::open_dialog);
}

void TipBanner::open_dialog() {
    // The kept dismissals: the banner's refresh brought them up to date.
    data::service().query_store<QSet<QString>>(
        this, false,
        [](const LocalStore& store) { return workspace_cache::cached_dismissed_tips(store); },
        [this](const QSet<QString>& dismissed) { open_dialog_with(dismissed); });
}

// exec() returns when the dialog closes; the reload then starts again from the first undismissed
// tip.
void TipBanner::open_dialog_with(const QSet<QString>& dismissed) {
    TipsDialog dialog(dismissed, window());
    dialog.exec();
    refresh();
}

// The placeholders follow the order of the arguments, not of their use: %8 is the primary colour
// of the focus border. A font size in a style sheet wins over setFont, so the sizes come from the
// same theme constants as in the constructor.
void TipBanner::restyle() {
    const auto& c = theme::colors();
    setStyleSheet(
        QStringLiteral("#TipBanner { background: %1; border: 1px solid %2; border-radius: %3; }"
                       "#TipBanner:focus { border: 2px solid %8; }"
                       "#TipBannerTitle { color: %4; background: transparent; font-size: %5px;"
                       " font-weight: 600; }"
                       "#TipBannerBody { color: %6; background: transparent; font-size: %7px; }")
            .arg(c["surface_container_low"], c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_LARGE), c["on_surface"],
                 QString::number(theme::TS_TITLE_SMALL), c["on_surface_variant"],
                 QString::number(theme::TS_BODY_SMALL), c["primary"]));
}
