/*
 * Shows a search card over its parent's whole area, on a darkened backdrop, and reports the chosen
 * topic or item by signal. show_spotlight() takes the data and starts the entrance; each change of
 * the input runs fill_list(), which searches, fills m_results and adds one list row per result in
 * the same order. The delegate paints from m_results by row number and activate_row() looks the
 * choice up there, so list and results must change together. While m_entrance or m_exit is set,
 * the animation owns the card's geometry and place_card() stands back. close_spotlight() hides the
 * overlay only when the exit has run to its end.
 */
#include "views/spotlight_overlay.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/card_shadow.h"
#include "views/theme.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Used for the painted shadow, while restyle() rounds the card itself from the theme's constant;
// the two have to agree or the shadow shows at the corners.
constexpr int CARD_RADIUS = 28;     // SHAPE_EXTRA_LARGE
constexpr int SELECTED_RADIUS = 12; // SHAPE_MEDIUM
// Left, top, right, bottom: a row of 560 by 52 leaves 532 by 40 for its content.
const QMargins ROW_MARGINS(14, 6, 14, 6);
constexpr int DOT_WIDTH = 20;
constexpr int DOT_PIXEL_SIZE = 13;
constexpr int ROW_GAP = 12;
constexpr int TEXT_GAP = 1;

const CardShadow& card_shadow() {
    // Built on first use and then shared by every paint.
    static const CardShadow shadow(56, CARD_RADIUS, 110, QPoint(0, 18));
    return shadow;
}

QFont font_of(const QFont& base, int pixel_size, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// `scale` of the rectangle's width and height, truncated, around the same centre.
QRect scaled_around_centre(const QRect& rect, qreal scale) {
    // At a scale of 0.9, a rectangle of 600 by 301 becomes 540 by 270.
    QRect scaled(0, 0, int(rect.width() * scale), int(rect.height() * scale));
    scaled.moveCenter(rect.center());
    return scaled;
}

// One result: the dot in the result's colour ("●" topic, "○" item), title over subtitle, and
// the kind at the far end. Rows are painted, so a keystroke builds no widgets.
class ResultRowDelegate final : public QStyledItemDelegate {
public:
    // The list belongs to the overlay and is read through this pointer at each paint, so the
    // delegate needs no update when the results change.
    ResultRowDelegate(const QList<search_service::SearchResult>* results, QObject* parent)
        : QStyledItemDelegate(parent), m_results(results) {}

    QSize sizeHint(const QStyleOptionViewItem& option,
                   const QModelIndex& /*index*/) const override {
        // The same height for each row, which the list's uniform item sizes and the height set in
        // fill_list() rely on.
        return {option.rect.width(), SpotlightOverlay::ROW_HEIGHT};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Keeps at() within range should a row be painted that has no result.
        if (index.row() >= m_results->size())
            return;
        const search_service::SearchResult& result = m_results->at(index.row());
        const Qt::LayoutDirection direction = option.direction;
        const QRect row = option.rect;
        // The view uses one painter for its rows, so the font, pen and layout direction set here
        // are put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::color(QStringLiteral("primary_container")));
            painter->drawRoundedRect(QRectF(row), SELECTED_RADIUS, SELECTED_RADIUS);
        }
        const QRect inner = row.marginsRemoved(ROW_MARGINS);
        // All boxes are worked out for left-to-right and mirrored within the row only when drawn.
        // In a row 560 wide, the dot at x 14 with width 20 stays there, or moves to 560 - 14 - 20
        // = 526 in a right-to-left layout.
        const auto visual = [&](const QRect& logical) {
            return QStyle::visualRect(direction, row, logical);
        };
        // Any kind other than "topic" is treated as an item, here as in fill_list() and
        // activate_row().
        const bool topic = result.kind == QLatin1String("topic");
        painter->setFont(font_of(option.font, DOT_PIXEL_SIZE, QFont::Normal));
        painter->setPen(theme::to_color(result.color));
        const QRect dot(inner.left(), inner.top(), DOT_WIDTH, inner.height());
        painter->drawText(visual(dot), Qt::AlignCenter,
                          topic ? QStringLiteral("\u25CF") : QStringLiteral("\u25CB"));

        const QFont kind_font = font_of(option.font, theme::TS_LABEL_SMALL, QFont::Normal);
        const QString kind = locale_service::tr(topic ? strings::SPOTLIGHT_KIND_TOPIC
                                                      : strings::SPOTLIGHT_KIND_ITEM);
        const int kind_width = QFontMetrics(kind_font).horizontalAdvance(kind);
        // QRect::right() is the last pixel inside, hence the + 1. With inner from 14 to 545 and a
        // text 40 wide, the box starts at 506 and ends at 545.
        const QRect kind_box(inner.right() + 1 - kind_width, inner.top(), kind_width,
                             inner.height());
        const QColor variant = theme::color(QStringLiteral("on_surface_variant"));
        painter->setFont(kind_font);
        painter->setPen(variant);
        painter->drawText(visual(kind_box), Qt::AlignCenter, kind);

        const QFont title_font = font_of(option.font, theme::TS_TITLE_MEDIUM, QFont::Medium);
        const QFont subtitle_font = font_of(option.font, theme::TS_LABEL_MEDIUM, QFont::Normal);
        const QFontMetrics title_metrics(title_font);
        const QFontMetrics subtitle_metrics(subtitle_font);
        // The texts get what lies between the dot and the kind. With the numbers above, left is 14
        // + 20 + 12 = 46 and the width 506 - 12 - 46 = 448.
        const int left = dot.right() + 1 + ROW_GAP;
        const int width = kind_box.left() - ROW_GAP - left;
        const int height = title_metrics.height() + TEXT_GAP + subtitle_metrics.height();
        const int top = inner.top() + (inner.height() - height) / 2;
        const QRect title_box(left, top, width, title_metrics.height());
        const QRect subtitle_box(left, title_box.bottom() + 1 + TEXT_GAP, width,
                                 subtitle_metrics.height());
        // visualAlignment() resolves the side for the row's direction and marks it absolute, so
        // the layout direction that `draw` sets for each text does not flip it again.
        const int align = int(QStyle::visualAlignment(direction, Qt::AlignLeft) | Qt::AlignVCenter);
        // Each text reads in its own direction (its ellipsis at its end), at the leading edge.
        const auto draw = [&](const QRect& box, const QString& text) {
            painter->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
            painter->drawText(visual(box), align, text);
        };
        painter->setFont(title_font);
        painter->setPen(theme::color(QStringLiteral("on_surface")));
        draw(title_box, title_metrics.elidedText(result.title, Qt::ElideRight, width));
        painter->setFont(subtitle_font);
        painter->setPen(variant);
        // simplified() turns line breaks into spaces, which keeps the subtitle on its single line.
        draw(subtitle_box,
             subtitle_metrics.elidedText(result.subtitle.simplified(), Qt::ElideRight, width));
        painter->restore();
    }

private:
    const QList<search_service::SearchResult>* m_results;
};

} // namespace

SpotlightOverlay::SpotlightOverlay(QWidget* parent)
    : QWidget(parent), m_card(new QFrame(this)), m_input(new QLineEdit), m_list(new QListWidget),
      m_glyph(new QLabel(QStringLiteral("\U0001F50D"))), m_divider(new QFrame),
      m_message(new QLabel), m_hint(new QLabel) {
    setObjectName(QStringLiteral("SpotlightOverlay"));
    m_card->setObjectName(QStringLiteral("SpotlightCard"));
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(4, 4, 4, 0);
    column->setSpacing(0);

    auto* input_row = new QHBoxLayout;
    input_row->setContentsMargins(16, 14, 16, 14);
    input_row->setSpacing(10);
    m_glyph->setObjectName(QStringLiteral("SpotlightGlyph"));
    input_row->addWidget(m_glyph);
    m_input->setObjectName(QStringLiteral("SpotlightInput"));
    m_input->setFixedHeight(32);
    m_input->setFont(font_of(m_input->font(), 20, QFont::Normal));
    input_row->addWidget(m_input, 1);
    column->addLayout(input_row);

    m_divider->setObjectName(QStringLiteral("SpotlightDivider"));
    m_divider->setFixedHeight(1);
    column->addWidget(m_divider);

    m_list->setObjectName(QStringLiteral("SpotlightList"));
    // The keyboard focus stays in the input, whose event filter moves the selection.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(ROW_SPACING);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new ResultRowDelegate(&m_results, m_list));
    m_list->setFixedHeight(0);
    m_list->hide();
    column->addWidget(m_list);

    m_message->setObjectName(QStringLiteral("SpotlightMessage"));
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    column->addWidget(m_message);

    auto* hint_row = new QHBoxLayout;
    hint_row->setContentsMargins(16, 8, 16, 10);
    hint_row->addStretch();
    m_hint->setObjectName(QStringLiteral("SpotlightHint"));
    hint_row->addWidget(m_hint);
    column->addLayout(hint_row);

    // Catches the navigation keys before the input handles them itself.
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::textChanged, this, [this] {
        fill_list();
        place_card();
    });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { activate_row(m_list->row(item)); });
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &SpotlightOverlay::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &SpotlightOverlay::retranslate_ui);
    // Both calls touch the child widgets, so they come after all of these are set up.
    restyle();
    retranslate_ui();
    // An explicit hide() keeps the overlay from appearing together with its parent;
    // show_spotlight() brings it up.
    hide();
}

void SpotlightOverlay::set_scrim_alpha(int alpha) {
    m_scrim_alpha = alpha;
    update();
}

void SpotlightOverlay::show_spotlight(const QList<Topic>& topics, const QList<RoadmapItem>& items) {
    // Reopened during the exit: stopping the animation before its end does not emit finished(), so
    // the handler that would hide the overlay and emit closed() does not run.
    if (m_exit) {
        m_exit->stop();
        delete m_exit;
    }
    m_collection = search_service::Collection(topics, items);
    setGeometry(parentWidget()->rect());
    {
        // Clearing would otherwise fill the list through textChanged. The call below does it in
        // any case, also when the input was already empty and no signal would come.
        const QSignalBlocker quiet(m_input);
        m_input->clear();
    }
    fill_list();
    show();
    // Puts the overlay above its siblings, so that it covers them and takes their clicks.
    raise();
    m_input->setFocus();
    play_entrance();
}

void SpotlightOverlay::play_entrance() {
    if (m_entrance) {
        m_entrance->stop();
        delete m_entrance;
    }
    // Has to come before m_entrance is set, since place_card() returns early during an animation.
    // Its result is the size the card grows to.
    place_card();
    const QRect full = m_card->geometry();
    m_card_opacity = new QGraphicsOpacityEffect(m_card);
    m_card_opacity->setOpacity(0.0);
    // The card owns the effect, and setting one deletes the one before it, such as that of an
    // interrupted exit.
    m_card->setGraphicsEffect(m_card_opacity);

    auto* group = new QParallelAnimationGroup(this);
    // The group is the parent of its animations, so deleting the group is enough to remove them.
    auto* opacity = new QPropertyAnimation(m_card_opacity, "opacity", group);
    opacity->setDuration(ENTRANCE_MS);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    // The property is named by a string, so the compiler does not notice if it is renamed.
    auto* scrim = new QPropertyAnimation(this, "scrimAlpha", group);
    scrim->setDuration(ENTRANCE_MS);
    scrim->setStartValue(0);
    scrim->setEndValue(SCRIM_ALPHA);
    auto* grow = new QPropertyAnimation(m_card, "geometry", group);
    grow->setDuration(ENTRANCE_MS);
    grow->setStartValue(scaled_around_centre(full, 0.9));
    grow->setEndValue(full);
    // OutBack runs slightly past the end value before it settles, so the card is briefly larger
    // than its final size.
    grow->setEasingCurve(QEasingCurve::OutBack);
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        // Deleted later because the group is still emitting its signal at this point.
        group->deleteLater();
        // Cleared before place_card() below, which does nothing while this is set.
        m_entrance = nullptr;
        // Settled: the card paints as it is, and the overlay paints its shadow.
        m_card->setGraphicsEffect(nullptr);
        m_card_opacity = nullptr;
        // A resize during the entrance was not followed; the card catches up now.
        place_card();
    });
    m_entrance = group;
    group->start();
}

void SpotlightOverlay::close_spotlight() {
    // A second request during the exit is ignored, so one closing emits closed() once.
    if (isHidden() || m_exit)
        return;
    if (m_entrance) {
        m_entrance->stop();
        delete m_entrance;
    }
    // Taken from wherever the entrance had brought the card, so an early close shrinks from that
    // size without a jump.
    const QRect from = m_card->geometry();
    m_card_opacity = new QGraphicsOpacityEffect(m_card);
    m_card_opacity->setOpacity(1.0);
    m_card->setGraphicsEffect(m_card_opacity);

    auto* group = new QParallelAnimationGroup(this);
    const QEasingCurve ease_in(QEasingCurve::InCubic);
    auto* opacity = new QPropertyAnimation(m_card_opacity, "opacity", group);
    opacity->setStartValue(1.0);
    opacity->setEndValue(0.0);
    auto* scrim = new QPropertyAnimation(this, "scrimAlpha", group);
    // Starts from the present darkness, which is below SCRIM_ALPHA when the entrance was cut
    // short.
    scrim->setStartValue(m_scrim_alpha);
    scrim->setEndValue(0);
    auto* shrink = new QPropertyAnimation(m_card, "geometry", group);
    shrink->setStartValue(from);
    shrink->setEndValue(scaled_around_centre(from, 0.94));
    // With one duration and curve for all three, the fade, the backdrop and the shrinking end
    // together.
    for (QPropertyAnimation* animation : {opacity, scrim, shrink}) {
        animation->setDuration(EXIT_MS);
        animation->setEasingCurve(ease_in);
    }
    connect(group, &QAbstractAnimation::finished, this, [this, group] {
        group->deleteLater();
        // All state is reset and the overlay hidden before closed() is emitted, so a receiver may
        // open the spotlight again at once.
        m_exit = nullptr;
        m_card->setGraphicsEffect(nullptr);
        m_card_opacity = nullptr;
        hide();
        emit closed();
    });
    m_exit = group;
    group->start();
}

void SpotlightOverlay::fill_list() {
    // Rows go before the results they refer to, so no row is left without its entry.
    m_list->clear();
    m_results.clear();
    // Spaces alone count as no query and show the prompt, not the text for an empty search.
    const QString query = m_input->text().trimmed();
    if (query.isEmpty()) {
        show_message(strings::SPOTLIGHT_PROMPT);
        place_card();
        return;
    }
    m_results = m_collection.search(query, MAX_RESULTS);
    if (m_results.isEmpty()) {
        show_message(strings::SPOTLIGHT_EMPTY_STATE);
        place_card();
        return;
    }
    m_message->hide();
    // The list grows with the results up to VISIBLE_ROWS; further ones are reached by scrolling.
    const int shown = std::min<int>(int(m_results.size()), VISIBLE_ROWS);
    m_list->setFixedHeight(shown * (ROW_HEIGHT + ROW_SPACING));
    // The delegate paints the rows; assistive technology reads these.
    for (const search_service::SearchResult& result : std::as_const(m_results)) {
        // The constructor with a list appends the item, so row n stands for result n.
        auto* row = new QListWidgetItem(m_list);
        const QString kind = locale_service::tr(result.kind == QLatin1String("topic")
                                                    ? strings::SPOTLIGHT_KIND_TOPIC
                                                    : strings::SPOTLIGHT_KIND_ITEM);
        row->setData(Qt::AccessibleTextRole, result.title + QStringLiteral(", ") + kind);
        row->setData(Qt::AccessibleDescriptionRole, result.subtitle.simplified());
    }
    // With the first row selected, Enter opens the first result without any arrow key.
    m_list->setCurrentRow(0);
    m_list->show();
    place_card();
}

void SpotlightOverlay::show_message(const char* key) {
    m_list->hide();
    // The fixed height is reset too, so the next results start from a collapsed list.
    m_list->setFixedHeight(0);
    m_message->setText(locale_service::tr(key));
    m_message_key = key;
    m_message->show();
}

void SpotlightOverlay::place_card() {
    // A running entrance or exit owns the card's geometry.
    if (m_entrance || m_exit)
        return;
    // The width is set first because the height of the wrapped message depends on it.
    m_card->setFixedWidth(CARD_WIDTH);
    QLayout* column = m_card->layout();
    // Applies changes such as a list just shown or hidden now; otherwise the height below could
    // come from the previous layout.
    column->activate();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(CARD_WIDTH)
                                                   : column->totalSizeHint().height();
    // Rounds down on both sides of zero: in a window 5 pixels narrower than the card, left is -3,
    // where integer division would give -2.
    const int left = int(std::floor((width() - CARD_WIDTH) / 2.0));
    m_card->setGeometry(left, CARD_TOP_MARGIN, CARD_WIDTH, height);
    // The shadow is painted by the overlay around the card, so moving the card calls for a repaint
    // here.
    update();
}

void SpotlightOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_card();
}

void SpotlightOverlay::move_selection(int step) {
    const int count = m_list->count();
    if (count == 0)
        return;
    const int current = m_list->currentRow();
    // Wraps at both ends: with 5 rows, up from row 0 gives (0 - 1 + 5) % 5 = 4, and down from row
    // 4 gives 0. Without a current row, down takes the first and up the last.
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : (current + step + count) % count;
    m_list->setCurrentRow(next);
    m_list->scrollToItem(m_list->item(next));
}

void SpotlightOverlay::activate_row(int row) {
    if (row < 0 || row >= m_results.size())
        return;
    // A copy, since a receiver of the signals may open the spotlight again, which clears
    // m_results.
    const search_service::SearchResult result = m_results.at(row);
    // The exit starts before anyone hears of the choice: an item opens a modal reader inside
    // the signal, which would otherwise leave the scrim standing behind it.
    close_spotlight();
    if (result.kind == QLatin1String("topic"))
        emit topic_activated(result.id);
    else
        emit item_activated(result.id, result.topic_id);
}

bool SpotlightOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Other keys and events pass on unchanged, so typing and editing work as usual.
    if (watched != m_input || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Escape:
        close_spotlight();
        return true;
    case Qt::Key_Down:
        move_selection(1);
        return true;
    case Qt::Key_Up:
        move_selection(-1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // currentRow() is -1 when nothing is selected, and the first row is taken then. Without
        // results the key is consumed and has no effect.
        if (m_list->count() > 0)
            activate_row(std::max(0, m_list->currentRow()));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void SpotlightOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepted so that a click on the backdrop does not travel on to the parent. Presses that the
    // card's widgets ignore arrive here too, hence the test for the card's area.
    event->accept();
    if (!m_card->geometry().contains(event->position().toPoint()))
        close_spotlight();
}

void SpotlightOverlay::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // The alpha must stay within 0 to 255, the range QColor accepts.
    painter.fillRect(rect(), QColor(0, 0, 0, m_scrim_alpha));
    // The shadow is left out during an animation, when the card changes size and opacity from
    // frame to frame.
    if (!m_entrance && !m_exit)
        card_shadow().paint(painter, m_card->geometry());
}

void SpotlightOverlay::restyle() {
    const auto& c = theme::colors();
    // One sheet on the card styles its descendants by object name, so these names must match those
    // set in the constructor.
    m_card->setStyleSheet(
        QStringLiteral(
            "#SpotlightCard { background: %1; border-radius: %2; border: 1px solid %3; }"
            "#SpotlightInput { background: transparent; border: none; color: %4;"
            " font-size: 20px; }"
            "#SpotlightGlyph { background: transparent; font-size: 18px; }"
            "#SpotlightDivider { background: %3; border: none; }"
            "#SpotlightList { background: transparent; border: none; }"
            "#SpotlightMessage { color: %5; background: transparent; padding: 28px 24px; }"
            "#SpotlightHint { color: %5; background: transparent; font-size: 11px; }")
            .arg(c["surface_container_high"], QString::fromLatin1(theme::SHAPE_EXTRA_LARGE),
                 c["outline_variant"], c["on_surface"], c["on_surface_variant"]));
    // The rows take their colours from the theme while painting and are not covered by the sheet,
    // so they need a repaint of their own.
    m_list->viewport()->update();
    update();
}

void SpotlightOverlay::retranslate_ui() {
    m_input->setPlaceholderText(locale_service::tr(strings::SEARCH_PLACEHOLDER));
    m_input->setAccessibleName(m_input->placeholderText());
    m_hint->setText(
        QStringLiteral("\u2191\u2193 ") + locale_service::tr(strings::SPOTLIGHT_HINT_NAVIGATE) +
        QStringLiteral("    \u21B5 ") + locale_service::tr(strings::SPOTLIGHT_HINT_SELECT) +
        QStringLiteral("    esc ") + locale_service::tr(strings::SPOTLIGHT_HINT_CLOSE));
    // Rebuilds the message and the rows' accessible texts in the new language. A hidden overlay
    // needs none of this, as show_spotlight() fills the list on opening.
    if (isVisible()) {
        fill_list();
        place_card();
    }
}
