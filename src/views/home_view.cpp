/*
 * Shows the unfinished topics as a wrapping grid of cards with progress rings, under a review line
 * and filter chips. set_data counts the items of each topic into m_entries, and rebuild_grid turns
 * those entries and the current filter into new cards; another filter or language runs the same
 * rebuild, while a change of theme only restyles and repaints. A single animation drives the rings
 * of the whole grid. Cards report clicks and arrow keys by signals: the view passes the first on
 * as topic_selected and answers the second by moving the focus.
 */
#include "views/home_view.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/card_shadow.h"
#include "views/circular_progress_ring.h"
#include "views/components.h"
#include "views/flow_layout.h"
#include "views/review/review_due_button.h"
#include "views/review/review_texts.h"
#include "views/theme.h"
#include "views/tip_banner.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// These texts are keys for m_filter and m_chips and are never shown; the labels come from
// FILTER_LABEL_KEYS.
const QString ALL = QStringLiteral("All");
const QString IN_PROGRESS = QStringLiteral("In Progress");
const QStringList FILTERS = {ALL, IN_PROGRESS};
const QMap<QString, const char*> FILTER_LABEL_KEYS = {{ALL, strings::FILTER_ALL},
                                                      {IN_PROGRESS, strings::FILTER_IN_PROGRESS}};

constexpr int CARD_RADIUS = 16; // SHAPE_LARGE
const QMargins CARD_MARGINS(16, 14, 16, 14);
constexpr int HEADER_SPACING = 8;
constexpr int DOT_PIXEL_SIZE = 11;
const QString DOT = QStringLiteral("\u25CF");

const CardShadow& card_shadow() {
    // Built at the first paint and shared by the cards from then on.
    static const CardShadow shadow(14, CARD_RADIUS, 22, QPoint(0, 3));
    return shadow;
}

QFont font_of(const QFont& base, int pixel_size, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

} // namespace

// TopicCard

TopicCard::TopicCard(const Topic& topic, int done, int total, QWidget* parent)
    : QFrame(parent), m_id(topic.id.value_or(0)), m_name(topic.name),
      m_color(theme::to_color(topic.color)), m_done(done), m_total(total),
      m_progress(total > 0 ? qreal(done) / total : 0.0) {
    set_accessible_role(this, QAccessible::Button);
    setObjectName(QStringLiteral("TopicCard"));
    setFixedSize(CARD_WIDTH, CARD_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // The grid is rebuilt on a change of language, so the names are set once.
    const QLocale locale;
    setAccessibleName(locale_service::tr(strings::A11Y_TOPIC_DONE_SHARE,
                                         {{QStringLiteral("name"), m_name},
                                          {QStringLiteral("done"), locale.toString(m_done)},
                                          {QStringLiteral("total"), locale.toString(m_total)}}));
    // Taken from the final progress, so it does not change while the ring sweeps.
    setAccessibleDescription(CircularProgressRing::label_for(m_progress));
}

QString TopicCard::count_text() const {
    // A topic without items says so in words instead of showing a count of 0 out of 0.
    if (m_total == 0)
        return locale_service::tr(strings::ITEMS_PANEL_EMPTY_STATE);
    const QLocale locale;
    return locale_service::tr(strings::HOME_CARD_DONE_COUNT,
                              {{QStringLiteral("done"), locale.toString(m_done)},
                               {QStringLiteral("total"), locale.toString(m_total)}});
}

QRect TopicCard::ring_rect() const {
    return geometry_of().ring;
}

// Called at each step of the grid's animation. Only the ring's rectangle is marked for repaint,
// which lets paintEvent take its short path; a hidden card just keeps the value for its first
// paint.
void TopicCard::set_sweep(qreal sweep) {
    if (sweep == m_sweep)
        return;
    m_sweep = sweep;
    if (isVisible())
        update(ring_rect());
}

const TopicCard::Geometry& TopicCard::geometry_of() const {
    // Fonts, rectangles and the elided name are measured once and kept, since the animation
    // repaints the card many times. The card's size and name are fixed, so only changeEvent has to
    // drop the cache.
    if (m_geometry)
        return *m_geometry;
    Geometry g;
    g.name_font = font_of(font(), theme::TS_TITLE_SMALL, QFont::DemiBold);
    g.dot_font = font_of(font(), DOT_PIXEL_SIZE, QFont::Normal);
    g.count_font = font_of(font(), theme::TS_BODY_SMALL, QFont::Normal);
    g.label_font = CircularProgressRing::label_font(font());
    const QFontMetrics name_metrics(g.name_font);
    const QFontMetrics dot_metrics(g.dot_font);
    const QRect inner = QRect(0, 0, CARD_WIDTH, CARD_HEIGHT).marginsRemoved(CARD_MARGINS);
    const int header = std::max(name_metrics.height(), dot_metrics.height());
    const int count = QFontMetrics(g.count_font).height();
    // The ring sits centred between two stretches that share what header and count leave.
    const int free = inner.height() - header - RING_DIAMETER - count;
    const int dot_width = dot_metrics.horizontalAdvance(DOT);
    g.dot = QRect(inner.left(), inner.top(), dot_width, header);
    // right() is the last column inside the rectangle, hence the + 1: a dot at 16 that is 10 wide
    // ends on 25, and the name starts at 25 + 1 + 8 = 34.
    g.name = QRect(g.dot.right() + 1 + HEADER_SPACING, inner.top(),
                   inner.width() - dot_width - HEADER_SPACING, header);
    // Of 21 free pixels, the integer half puts 10 above the ring and leaves 11 below it.
    g.ring = QRect((CARD_WIDTH - RING_DIAMETER) / 2, inner.top() + header + free / 2, RING_DIAMETER,
                   RING_DIAMETER);
    g.count = QRect(inner.left(), inner.bottom() + 1 - count, inner.width(), count);
    // Only the dot and the name change sides. The ring is centred and the count spans the inner
    // width between equal side margins, so both mirror onto themselves.
    if (layoutDirection() == Qt::RightToLeft) {
        g.dot = QStyle::visualRect(Qt::RightToLeft, rect(), g.dot);
        g.name = QStyle::visualRect(Qt::RightToLeft, rect(), g.name);
    }
    g.elided_name = name_metrics.elidedText(m_name, Qt::ElideRight, g.name.width());
    m_geometry = std::move(g);
    return *m_geometry;
}

void TopicCard::paintEvent(QPaintEvent* event) {
    const Geometry& g = geometry_of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // True when the repaint lies wholly inside the ring, as set_sweep asks for. If a hover or
    // focus repaint is merged with it, the rectangle is larger and the whole card is drawn.
    const bool ring_only = g.ring.contains(event->rect());
    if (!ring_only) {
        // The keyboard focus shows as a ring twice as thick as the hover border.
        const int border = hasFocus() ? 2 : 1;
        painter.setPen(
            QPen(theme::color(m_hovered || hasFocus() ? QStringLiteral("primary")
                                                      : QStringLiteral("outline_variant")),
                 border));
        painter.setBrush(theme::color(QStringLiteral("surface_container_low")));
        // A pen is centred on its path, so the path moves in by half the width (0.5 for 1 pixel, 1
        // for 2); otherwise the outer half of the border would be cut off at the widget's edge.
        const qreal inset = border / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), CARD_RADIUS,
                                CARD_RADIUS);
        painter.setLayoutDirection(layoutDirection());
        painter.setFont(g.dot_font);
        painter.setPen(m_color);
        painter.drawText(g.dot, Qt::AlignCenter, DOT);
        painter.setFont(g.name_font);
        painter.setPen(theme::color(QStringLiteral("on_surface")));
        // The name reads in its own direction (its ellipsis at its end), at the page's leading
        // edge.
        painter.setLayoutDirection(m_name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        // visualAlignment marks its result as absolute, so the painter's direction, which is now
        // the name's, does not swap the sides a second time.
        painter.drawText(
            g.name,
            int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter),
            g.elided_name);
        painter.setLayoutDirection(layoutDirection());
        painter.setFont(g.count_font);
        painter.setPen(theme::color(QStringLiteral("on_surface_variant")));
        painter.drawText(g.count, Qt::AlignCenter, count_text());
    } else {
        // Covers the previous step's arc and label with the card's ground; the rest of the card is
        // not touched.
        painter.fillRect(g.ring, theme::color(QStringLiteral("surface_container_low")));
    }
    CircularProgressRing::paint(painter, QRectF(g.ring), RING_STROKE, shown_progress(), m_color,
                                g.label_font);
}

void TopicCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Fires on the press, not on the release.
        emit clicked(m_id);
        return;
    }
    QFrame::mousePressEvent(event);
}

void TopicCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit clicked(m_id);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The card does not know its place in the grid, so it passes itself along for
        // HomeView::focus_neighbour to start from.
        emit step_requested(this, event->key());
        break;
    default:
        // Returns before the accept below, so a key that the base class ignores still travels on
        // to the parent.
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TopicCard::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    // The border colour depends on m_hovered and runs around the whole card, so the ring's
    // rectangle alone would not do.
    update();
}

void TopicCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    update();
}

void TopicCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The measurements depend on the font and the direction; the next call of geometry_of takes
    // them again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        m_geometry.reset();
}

// TopicGrid

TopicGrid::TopicGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopicGrid"));
}

// A widget cannot paint outside its own rectangle, so the grid draws the shadows that surround its
// cards. It paints before its children, which puts the shadows underneath them.
void TopicGrid::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const CardShadow& shadow = card_shadow();
    for (QObject* child : children()) {
        auto* card = qobject_cast<TopicCard*>(child);
        // Cards replaced by rebuild_grid remain children until they are deleted; they are hidden
        // by then and must not leave a shadow.
        if (card == nullptr || !card->isVisible())
            continue;
        if (shadow.bounds(card->geometry()).intersects(event->rect()))
            shadow.paint(painter, card->geometry());
    }
}

// HomeView

HomeView::HomeView(QWidget* parent)
    : QWidget(parent), m_filter(ALL), m_banner(new TipBanner), m_review_entry(new ReviewDueButton),
      m_review_forecast(new QLabel), m_heading(new QLabel), m_chip_row(new QWidget),
      m_scroll(new QScrollArea), m_grid(new TopicGrid), m_flow(new FlowLayout(m_grid, 16, 16)),
      m_empty(new QWidget), m_empty_icon(new QLabel), m_empty_text(new QLabel),
      m_rings(new QVariantAnimation(this)) {
    // The widgets created above have no parent yet: the layouts and the scroll area below adopt
    // them, so one that is added nowhere would leak. m_flow is built on m_grid, so m_grid has to
    // be declared before it in the class.
    setObjectName(QStringLiteral("HomeView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(32, 28, 32, 24);
    root->setSpacing(16);
    root->addWidget(m_banner);

    auto* reviews = new QHBoxLayout;
    reviews->setSpacing(12);
    reviews->addWidget(m_review_entry);
    m_review_forecast->setObjectName(QStringLiteral("HomeReviewForecast"));
    m_review_forecast->setWordWrap(true);
    m_review_forecast->hide();
    reviews->addWidget(m_review_forecast, 1);
    root->addLayout(reviews);
    connect(m_review_entry, &QPushButton::clicked, this, &HomeView::review_requested);

    auto* header = new QHBoxLayout;
    m_heading->setObjectName(QStringLiteral("HomeHeading"));
    m_heading->setFont(font_of(m_heading->font(), theme::TS_HEADLINE_SMALL, QFont::Bold));
    header->addWidget(m_heading);
    header->addStretch();
    m_chip_row->setObjectName(QStringLiteral("HomeFilterRow"));
    auto* chips = new QHBoxLayout(m_chip_row);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString& filter : FILTERS) {
        auto* chip = new QPushButton(m_chip_row);
        chip->setObjectName(QStringLiteral("HomeFilterChip"));
        chip->setCheckable(true);
        chip->setChecked(filter == m_filter);
        chip->setFixedHeight(32);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFont(font_of(chip->font(), theme::TS_LABEL_LARGE, QFont::Medium));
        connect(chip, &QPushButton::clicked, this, [this, filter] { choose_filter(filter); });
        chips->addWidget(chip);
        m_chips.insert(filter, chip);
    }
    // Stays hidden until set_data finds a topic with at least one item done.
    m_chips.value(IN_PROGRESS)->hide();
    header->addWidget(m_chip_row);
    root->addLayout(header);

    m_scroll->setObjectName(QStringLiteral("HomeScroll"));
    // The grid takes the viewport's width, which is what makes the flow layout wrap its rows anew
    // when the window is resized.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_grid);
    // Together with the transparent sheet set in restyle, this lets the surface colour from
    // paintEvent show between the cards.
    m_scroll->viewport()->setAutoFillBackground(false);
    root->addWidget(m_scroll, 1);

    m_empty->setObjectName(QStringLiteral("HomeEmptyState"));
    auto* empty = new QVBoxLayout(m_empty);
    empty->setAlignment(Qt::AlignCenter);
    empty->setSpacing(12);
    m_empty_icon->setText(QStringLiteral("\U0001F389"));
    m_empty_icon->setObjectName(QStringLiteral("HomeEmptyIcon"));
    m_empty_icon->setAlignment(Qt::AlignCenter);
    m_empty_text->setObjectName(QStringLiteral("HomeEmptyText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_empty_icon);
    empty->addWidget(m_empty_text);
    m_empty->hide();
    root->addWidget(m_empty, 1);

    m_rings->setDuration(RING_ANIM_MS);
    m_rings->setEasingCurve(QEasingCurve::OutCubic);
    m_rings->setStartValue(0.0);
    m_rings->setEndValue(1.0);
    // Reads m_cards at each step, so cards from a later rebuild take part without a new
    // connection.
    connect(m_rings, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const qreal sweep = value.toReal();
        for (TopicCard* card : std::as_const(m_cards))
            card->set_sweep(sweep);
    });

    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &HomeView::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &HomeView::retranslate_ui);
    restyle();
    // restyle has labelled the chips already. Calling retranslate_ui here instead would also
    // rebuild the grid and, with no entries yet, bring up the empty state.
    m_heading->setText(locale_service::tr(strings::TOPICS_HEADING));
    m_empty_text->setText(locale_service::tr(strings::HOME_EMPTY_STATE));
}

void HomeView::set_data(const QList<Topic>& topics, const QList<RoadmapItem>& items) {
    QHash<qint64, std::pair<int, int>> counts; // topic id -> done, total
    for (const RoadmapItem& item : items) {
        // The first item of a topic creates its pair as 0, 0.
        auto& [done, total] = counts[item.topic_id];
        ++total;
        done += item.is_done ? 1 : 0;
    }
    m_entries.clear();
    for (const Topic& topic : topics) {
        // Without an id there is nothing to match items against and nothing for the card to report
        // on a click.
        if (!topic.id)
            continue;
        const auto [done, total] = counts.value(*topic.id);
        // A topic with 3 of 3 done drops out, while one with 0 of 0 stays: having no items does
        // not count as finished.
        if (total > 0 && done == total)
            continue;
        m_entries.append({topic, done, total});
    }
    m_banner->refresh();

    // Looks at the entries kept above, so a finished topic does not count as started.
    const bool started = std::any_of(m_entries.begin(), m_entries.end(),
                                     [](const Entry& entry) { return entry.done > 0; });
    m_chips.value(IN_PROGRESS)->setVisible(started);
    // The chip has just been hidden, so its filter could no longer be switched off by that chip
    // and would leave the grid empty. This happens, for example, when the only started topic gets
    // its last item done. The states are set here rather than through choose_filter, which would
    // build the grid twice.
    if (!started && m_filter == IN_PROGRESS) {
        m_filter = ALL;
        for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
            it.value()->setChecked(it.key() == ALL);
        restyle_chips();
    }
    rebuild_grid();
}

void HomeView::set_reviews(int due, const std::vector<int>& forecast, const QDate& today) {
    m_review_entry->set_count(due);
    // Kept so that retranslate_ui can write the sentence again in another language without new
    // data.
    m_forecast = forecast;
    m_today = today;
    show_forecast();
}

void HomeView::show_forecast() {
    const QString text = review_texts::forecast(m_forecast, m_today);
    m_review_forecast->setText(text);
    // An empty label would still take up its share of the row.
    m_review_forecast->setVisible(!text.isEmpty());
}

void HomeView::choose_filter(const QString& filter) {
    m_filter = filter;
    // Clicking the chip that is already checked has just unchecked it. Setting each chip from the
    // filter checks it again, so exactly one stays on.
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
        it.value()->setChecked(it.key() == filter);
    restyle_chips();
    rebuild_grid();
}

void HomeView::rebuild_grid() {
    // start() does nothing on an animation that is still running, so without this stop the new
    // cards would join in the middle of the old sweep.
    m_rings->stop();
    std::optional<std::pair<qint64, qsizetype>> focused; // topic id and place of the focused card
    // Has to run before the old cards are hidden, because a hidden widget loses the focus.
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (m_cards.at(i)->hasFocus())
            focused = {m_cards.at(i)->topic_id(), i};
    while (QLayoutItem* entry = m_flow->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            widget->hide();
            // The rebuild may have been set off by a card's own signal; deleteLater keeps that
            // card alive until control is back in the event loop.
            widget->deleteLater();
        }
        // takeAt gave up the layout item, and deleting the item does not delete its widget, so
        // each is disposed of on its own.
        delete entry;
    }
    m_cards.clear();
    for (const Entry& entry : std::as_const(m_entries)) {
        // Finished topics never reach m_entries, so anything done at all means in progress.
        if (m_filter == IN_PROGRESS && entry.done == 0)
            continue;
        auto* card = new TopicCard(entry.topic, entry.done, entry.total, m_grid);
        connect(card, &TopicCard::clicked, this, &HomeView::topic_selected);
        connect(card, &TopicCard::step_requested, this, &HomeView::focus_neighbour);
        m_flow->addWidget(card);
        m_cards.append(card);
    }
    m_flow->invalidate();
    m_flow->activate();
    const bool any = !m_cards.isEmpty();
    // The scroll area and the empty state share the same stretch of the page, and exactly one of
    // them is shown.
    m_scroll->setVisible(any);
    m_empty->setVisible(!any);
    if (any)
        m_rings->start();
    // A rebuild (new data, another filter or language) keeps the focus on its topic's card, else
    // on the card now in its place.
    if (!focused || !any)
        return;
    const auto same = std::find_if(m_cards.cbegin(), m_cards.cend(), [&](const TopicCard* card) {
        return card->topic_id() == focused->first;
    });
    // If the fifth card (place 4) had the focus and its topic is gone, leaving four cards, min(4,
    // 3) picks the last one. The list is not empty here, so the index is valid.
    TopicCard* target =
        same != m_cards.cend() ? *same : m_cards.at(std::min(focused->second, m_cards.size() - 1));
    // Built cards show only once the event loop runs, too late to take the focus now.
    target->show();
    target->setFocus(Qt::OtherFocusReason);
}

// Moves the focus to the nearest card in the key's direction. The cards have one fixed size, so
// those in a row share the same centre height.
void HomeView::focus_neighbour(TopicCard* card, int key) {
    // By place on screen, so that the arrows follow the grid as laid out in either direction.
    const QPoint from = card->geometry().center();
    TopicCard* best = nullptr;
    std::pair<int, int> best_distance;
    for (TopicCard* other : std::as_const(m_cards)) {
        const QPoint d = other->geometry().center() - from;
        const bool across = key == Qt::Key_Left || key == Qt::Key_Right;
        // Distance in the key's direction; zero or less means the card lies beside or behind the
        // starting one.
        const int ahead = key == Qt::Key_Left    ? -d.x()
                          : key == Qt::Key_Right ? d.x()
                          : key == Qt::Key_Up    ? -d.y()
                                                 : d.y();
        // Left and right stay within the row, so the focus does not jump to the next row at its
        // end.
        if (other == card || ahead <= 0 || (across && d.y() != 0))
            continue;
        // Pairs compare by their first number, then their second. Going down, a card 200 below and
        // 216 to the side, (200, 216), beats one straight below but a row further, (400, 0), so a
        // short last row can still be reached from a column it does not fill.
        const std::pair<int, int> distance{ahead, across ? 0 : std::abs(d.x())};
        if (best == nullptr || distance < best_distance) {
            best = other;
            best_distance = distance;
        }
    }
    // At the edge of the grid the focus stays where it is.
    if (best == nullptr)
        return;
    best->setFocus(Qt::OtherFocusReason);
    // The new card may lie outside the visible part; with margins of 0 the area scrolls no further
    // than needed.
    m_scroll->ensureWidgetVisible(best, 0, 0);
}

void HomeView::paintEvent(QPaintEvent* /*event*/) {
    QPainter(this).fillRect(rect(), theme::color(QStringLiteral("surface")));
}

void HomeView::restyle() {
    // Style sheets hold the colours as text, so they are written again for each theme. Painted
    // parts look their colours up while painting and need only the updates at the end.
    const auto& c = theme::colors();
    m_heading->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px;"
                       " font-weight: bold; }")
            .arg(c["on_surface"])
            .arg(theme::TS_HEADLINE_SMALL));
    m_scroll->setStyleSheet(QStringLiteral("#HomeScroll, #HomeScroll > QWidget, #TopicGrid"
                                           " { background: transparent; border: none; }"));
    m_review_forecast->setStyleSheet(
        QStringLiteral(
            "#HomeReviewForecast { color: %1; background: transparent; font-size: %2px; }")
            .arg(c["on_surface_variant"])
            .arg(theme::TS_BODY_MEDIUM));
    m_empty->setStyleSheet(
        QStringLiteral("#HomeEmptyState { background: transparent; }"
                       "#HomeEmptyIcon { font-size: 44px; background: transparent; }"
                       "#HomeEmptyText { color: %1; background: transparent; }")
            .arg(c["on_surface_variant"]));
    restyle_chips();
    m_grid->update();
    update();
}

void HomeView::restyle_chips() {
    const auto& c = theme::colors();
    // Rules of equal weight are settled by their order: the focus rule follows the checked one, so
    // a checked chip with the focus gets a border although the checked rule removes it.
    const QString sheet =
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: %3; padding: 0px 14px; font-size: %4px; font-weight: 500; }"
                       "QPushButton:hover { border-color: %5; }"
                       "QPushButton:checked { background: %6; color: %7; border: none; }"
                       "QPushButton:checked:hover { border: 1px solid %5; }"
                       "QPushButton:focus { border: 2px solid %5; }")
            .arg(c["on_surface_variant"], c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_SMALL), QString::number(theme::TS_LABEL_LARGE),
                 c["primary"], c["secondary_container"], c["on_secondary_container"]);
    // Setting a sheet makes Qt style the chips again, so an unchanged one is skipped. That is the
    // usual case after a click, as the checked look is part of the sheet.
    if (m_chip_row->styleSheet() != sheet)
        m_chip_row->setStyleSheet(sheet);
    // The tick is part of the text, so the checked states have to be set before this function is
    // called.
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) {
        const QString label = locale_service::tr(FILTER_LABEL_KEYS.value(it.key()));
        it.value()->setText(it.value()->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    }
}

void HomeView::retranslate_ui() {
    m_heading->setText(locale_service::tr(strings::TOPICS_HEADING));
    m_empty_text->setText(locale_service::tr(strings::HOME_EMPTY_STATE));
    show_forecast();
    restyle_chips();
    // The cards set their accessible names only when they are created, so a new language needs new
    // cards.
    rebuild_grid();
}
