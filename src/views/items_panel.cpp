/*
 * Shows one topic's items as a scrolling column of cards placed by hand, with filter chips, a
 * progress bar and a floating add button. A new list goes through show_list() to rebuild(), which
 * swaps the data and keeps the cards that still fit; refresh_rows() then picks the rows that pass
 * the filter, and layout_column() places them. Items live in m_items; m_index maps an id to its
 * place there, m_rows holds the places shown, m_tops their positions, and m_cards the cards built
 * so far. In a long list only the cards near the view exist, so code must expect a row without a
 * card. Cards and buttons report user actions as signals, which the panel passes on. While a card
 * runs a menu or dialog, a new list waits until it has closed.
 */
#include "views/items_panel.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/item_card.h"
#include "views/theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The order counts: refresh_rows() reads the entries by position (0 shows everything, 2 the done
// items), and the first is the filter a newly opened topic starts with. The strings are keys; the
// labels on screen come from the translations.
const QStringList FILTERS = {QStringLiteral("All"), QStringLiteral("To Do"),
                             QStringLiteral("Done")};
const QMap<QString, const char*> FILTER_LABEL_KEYS = {
    {QStringLiteral("All"), strings::FILTER_ALL},
    {QStringLiteral("To Do"), strings::FILTER_TODO},
    {QStringLiteral("Done"), strings::FILTER_DONE},
};

constexpr int SHADOW_BLUR = 12;
constexpr int SHADOW_OFFSET = 2;
constexpr int SHADOW_ALPHA = 20;
constexpr int CARD_RADIUS = 12;
// Qt's own default maximum size. Setting a card's maximum height back to it lifts the cap used
// during the entry animation.
constexpr int QWIDGETSIZE_MAX_VALUE = 16777215;
constexpr int BAR_ANIM_MS = 500;
constexpr int FAB_SIZE = 56;
constexpr int FAB_MARGIN = 20;
constexpr int FAB_POP_MS = 220;
// The pop starts this far inside the final rectangle on each side, so at 56 - 2 * 5 = 46 pixels.
constexpr int FAB_POP_INSET = 5;
constexpr int CARD_SPACING = 10;
// Room between the cards and the scroll bar, on the trailing side.
constexpr int COLUMN_END_MARGIN = 8;
// Height of a card not yet measured, until one has been.
constexpr int FIRST_ESTIMATE = 86;
// A topic of up to this many items has every card built, so that scrolling it builds none;
// a longer one has only those near the view.
constexpr int ALL_CARDS_UP_TO = 100;
// Rounds of building and measuring before the column stops for this event.
constexpr int LAYOUT_ROUNDS = 8;

} // namespace

// GradientHeader

GradientHeader::GradientHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ItemsPanelHeader"));
    // The gradient colours are read in paintEvent(), so a repaint is enough to follow a new theme.
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, [this] { update(); });
}

void GradientHeader::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, theme::color(QStringLiteral("header_gradient_top")));
    gradient.setColorAt(1, theme::color(QStringLiteral("header_gradient_bottom")));
    painter.fillRect(rect(), gradient);
}

// CardColumn

CardColumn::CardColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ItemsColumn"));
}

// The column has no layout of its own, so when a card's size needs change Qt posts a LayoutRequest
// to it. Passing that on lets the panel measure and place the cards again.
bool CardColumn::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest)
        emit layout_requested();
    return QWidget::event(event);
}

// A new width changes how titles wrap and so the card heights. layout_pass() also resizes the
// column itself; the signal then comes back into layout_column(), which only notes it for another
// round.
void CardColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit layout_requested();
}

// Built on first use and shared by all columns. finish_entry() uses the same object for its
// bounds, so the area repainted matches the area painted.
const CardShadow& CardColumn::shadow() {
    static const CardShadow shadow(SHADOW_BLUR, CARD_RADIUS, SHADOW_ALPHA,
                                   QPoint(0, SHADOW_OFFSET));
    return shadow;
}

// Shadows are painted here because they reach outside the cards. The children are drawn
// afterwards, so each card covers the middle of its own shadow. Shadows outside the area to
// repaint are skipped.
void CardColumn::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (QObject* child : children()) {
        auto* card = qobject_cast<ItemCard*>(child);
        if (card == nullptr || !card->isVisible() || !card->has_shadow())
            continue;
        if (shadow().bounds(card->geometry()).intersects(event->rect()))
            shadow().paint(painter, card->geometry());
    }
}

// ItemsPanel

ItemsPanel::ItemsPanel(QWidget* parent)
    : QWidget(parent), m_filter(FILTERS.first()), m_topic_color(theme::colors()["primary"]),
      m_name(new QLabel), m_badge(new QLabel), m_category(new QLabel), m_bar(new QProgressBar),
      m_bar_animation(new QPropertyAnimation(m_bar, "value", this)), m_scroll(new QScrollArea),
      m_column(new CardColumn), m_empty(new QWidget), m_empty_text(new QLabel),
      m_empty_cta(new QLabel), m_empty_add(new Md3FilledTonalButton),
      m_fab(new QPushButton(QStringLiteral("+"), this)),
      m_fab_animation(new QPropertyAnimation(m_fab, "geometry", this)),
      m_cascade(new QVariantAnimation(this)) {
    // Many of the widgets above are created without a parent; adding them to the layouts, or to
    // the scroll area, gives them one and with it an owner.
    setObjectName(QStringLiteral("ItemsPanel"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new GradientHeader(this);
    auto* header_layout = new QVBoxLayout(header);
    header_layout->setContentsMargins(32, 24, 32, 20);
    header_layout->setSpacing(14);
    auto* title_row = new QHBoxLayout;
    title_row->setSpacing(12);
    m_name->setObjectName(QStringLiteral("TopicNameLabel"));
    // Otherwise QLabel would guess the format, and a name that contains tags would be rendered as
    // rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont name_font = m_name->font();
    name_font.setPixelSize(theme::TS_TITLE_LARGE);
    name_font.setBold(true);
    m_name->setFont(name_font);
    m_badge->setObjectName(QStringLiteral("TotalTimeBadge"));
    m_badge->hide();
    title_row->addWidget(m_name, 1);
    title_row->addWidget(m_badge);
    header_layout->addLayout(title_row);
    m_category->setObjectName(QStringLiteral("TopicCategoryLabel"));
    m_category->hide();
    header_layout->addWidget(m_category);
    m_bar->setObjectName(QStringLiteral("TopicProgressBar"));
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    // A range of 0 to 0 would turn the bar into a busy indicator, so an empty bar is 0 of 1.
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar_animation->setDuration(BAR_ANIM_MS);
    m_bar_animation->setEasingCurve(QEasingCurve::OutCubic);
    header_layout->addWidget(m_bar);
    root->addWidget(header);

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("ItemsPanelBody"));
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(32, 16, 32, 24);
    body_layout->setSpacing(0);
    auto* chip_row = new QWidget(body);
    chip_row->setObjectName(QStringLiteral("FilterRow"));
    auto* chip_layout = new QHBoxLayout(chip_row);
    chip_layout->setContentsMargins(0, 0, 0, 0);
    chip_layout->setSpacing(8);
    for (const QString& filter : FILTERS) {
        auto* chip = new QPushButton(chip_row);
        chip->setObjectName(QStringLiteral("FilterChip"));
        chip->setCheckable(true);
        chip->setChecked(filter == m_filter);
        chip->setFixedHeight(32);
        chip->setCursor(Qt::PointingHandCursor);
        QFont chip_font = chip->font();
        chip_font.setPixelSize(theme::TS_LABEL_LARGE);
        chip_font.setWeight(QFont::Medium);
        chip->setFont(chip_font);
        // Connected to clicked, which setChecked() does not emit, so choose_filter() can set the
        // chips without being called again. Clicking the active chip unchecks it first;
        // choose_filter() checks it back.
        connect(chip, &QPushButton::clicked, this, [this, filter] { choose_filter(filter); });
        chip_layout->addWidget(chip);
        m_chips.insert(filter, chip);
    }
    chip_layout->addStretch();
    body_layout->addWidget(chip_row);
    body_layout->addSpacing(16);

    m_scroll->setObjectName(QStringLiteral("ItemsScroll"));
    // The column then follows the width of the viewport but is never made shorter than its minimum
    // height, which layout_pass() sets to the height of the rows.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidget(m_column);
    connect(m_column, &CardColumn::layout_requested, this, &ItemsPanel::layout_column);
    // Scrolling brings other rows near the view, whose cards may have to be built.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &ItemsPanel::layout_column);
    m_scroll->viewport()->setAutoFillBackground(false);
    body_layout->addWidget(m_scroll, 1);

    m_empty->setObjectName(QStringLiteral("EmptyStateContainer"));
    auto* empty_layout = new QVBoxLayout(m_empty);
    empty_layout->setAlignment(Qt::AlignCenter);
    empty_layout->setSpacing(16);
    auto* icon = new QLabel(QStringLiteral("\U0001F4CB"), m_empty);
    icon->setObjectName(QStringLiteral("EmptyStateIcon"));
    icon->setAlignment(Qt::AlignCenter);
    m_empty_text->setObjectName(QStringLiteral("EmptyStateText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_cta->setObjectName(QStringLiteral("EmptyStateSubtext"));
    m_empty_cta->setAlignment(Qt::AlignCenter);
    empty_layout->addWidget(icon);
    empty_layout->addWidget(m_empty_text);
    empty_layout->addWidget(m_empty_cta);
    empty_layout->addWidget(m_empty_add, 0, Qt::AlignHCenter);
    // The scroll area and the empty state share this place in the layout; refresh_rows() shows one
    // and hides the other.
    m_empty->hide();
    body_layout->addWidget(m_empty, 1);
    root->addWidget(body, 1);

    // The button floats over the panel outside any layout, so place_add_button() has to position
    // it after each resize.
    m_fab->setObjectName(QStringLiteral("AddItemFAB"));
    m_fab->resize(FAB_SIZE, FAB_SIZE);
    m_fab->setCursor(Qt::PointingHandCursor);
    QFont fab_font = m_fab->font();
    fab_font.setPixelSize(24);
    fab_font.setWeight(QFont::Light);
    m_fab->setFont(fab_font);
    auto* fab_shadow = new QGraphicsDropShadowEffect(m_fab);
    fab_shadow->setBlurRadius(16);
    fab_shadow->setOffset(0, 4);
    fab_shadow->setColor(QColor(79, 114, 255, 80));
    m_fab->setGraphicsEffect(fab_shadow);
    m_fab->raise();
    m_fab_animation->setDuration(FAB_POP_MS);
    m_fab_animation->setEasingCurve(QEasingCurve::OutBack);

    m_cascade->setEasingCurve(QEasingCurve::Linear);
    // The animation serves as a clock: each tick hands the elapsed time to step_entry(), which
    // works out every card's own progress from it.
    connect(m_cascade, &QVariantAnimation::valueChanged, this,
            [this] { step_entry(m_cascade->currentTime()); });
    // A last step at the full duration makes sure that the last card also reaches its end. stop()
    // does not emit finished, which is why rebuild() completes interrupted cards itself.
    connect(m_cascade, &QAbstractAnimation::finished, this,
            [this] { step_entry(m_cascade->duration()); });

    connect(m_fab, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);
    connect(m_empty_add, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &ItemsPanel::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &ItemsPanel::retranslate_ui);

    restyle();
    retranslate_ui();
}

// 135 minutes give 2 hours and 15 minutes, 120 only the 2 hours, and 45 only minutes, with the
// longer suffix of the add dialog. An empty list gives an empty string.
QString ItemsPanel::time_badge_text(const QList<RoadmapItem>& items) {
    if (items.isEmpty())
        return {};
    int total = 0;
    for (const RoadmapItem& item : items)
        total += item.estimated_minutes;
    QString time;
    if (total >= 60) {
        time = QString::number(total / 60) + locale_service::tr(strings::TIME_UNIT_HOUR_SHORT);
        if (total % 60 != 0)
            time += QLatin1Char(' ') + QString::number(total % 60) +
                    locale_service::tr(strings::TIME_UNIT_MINUTE_SHORT);
    } else {
        time = QString::number(total) + locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX);
    }
    return QStringLiteral("\u23F1 ") + time;
}

// Changes only the header. The items come separately through set_items(), and until then those of
// the previous topic stay.
void ItemsPanel::set_topic(const Topic& topic) {
    m_topic = topic;
    m_name->setText(topic.name);
    m_topic_color = topic.color;
    const QString category = categories::category_label(topic.category);
    m_category->setText(category);
    m_category->setVisible(!category.isEmpty());
    restyle_bar();
}

void ItemsPanel::set_items(const QList<RoadmapItem>& items,
                           const QMap<qint64, ComprehensionTask>& tasks_by_item) {
    // The true marks a newly opened topic: no card is reused, the filter and the scroll position
    // start afresh, and the cards enter animated.
    show_list({items, tasks_by_item, true, std::nullopt});
}

void ItemsPanel::update_items(const QList<RoadmapItem>& items,
                              const QMap<qint64, ComprehensionTask>& tasks_by_item,
                              std::optional<qint64> keep_in_view) {
    // The false marks a change to the topic already shown: filter, scroll position and unchanged
    // cards are kept, and nothing enters.
    show_list({items, tasks_by_item, false, keep_in_view});
}

// In row order. Rows whose card is not built are left out, so the list can be shorter than the
// rows shown.
QList<ItemCard*> ItemsPanel::cards() const {
    QList<ItemCard*> cards;
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (ItemCard* card = m_cards.value(row_id(row)))
            cards << card;
    return cards;
}

// A rebuild can discard cards, and a card whose menu or dialog is still running must outlive that
// loop. The list is therefore stored, replacing one stored earlier, until use_ended calls
// apply_waiting_list().
void ItemsPanel::show_list(List list) {
    if (std::any_of(m_cards.cbegin(), m_cards.cend(),
                    [](const ItemCard* card) { return card->is_in_use(); })) {
        // A topic opened meanwhile still opens, whatever change follows it.
        list.opened = list.opened || (m_waiting && m_waiting->opened);
        m_waiting = std::move(list);
        return;
    }
    m_waiting.reset();
    rebuild(list);
}

void ItemsPanel::apply_waiting_list() {
    // The stored list is taken out before the call. If another card is still in use, show_list()
    // stores it again, and the list carries its own opened flag, so nothing is lost.
    if (m_waiting)
        show_list(*std::exchange(m_waiting, std::nullopt));
}

void ItemsPanel::rebuild(const List& list) {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Read before the swap, because the layout that follows can shorten the scroll range and move
    // the bar.
    const int scrolled = bar->value();
    std::optional<std::pair<qint64, qsizetype>> focused; // item id and row of the focused card
    // The row has to be looked up now, while m_index and m_rows still describe the old list. It is
    // -1 for a card kept although its item is filtered out.
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        if (it.value()->hasFocus())
            focused = {it.key(), row_of(it.key())};
    // Stopped before the entries are cleared, so that no further tick works on the old list. Cards
    // caught halfway are completed further down.
    m_cascade->stop();
    m_entries.clear();
    {
        // The rows and the cards do not match while the data is swapped.
        const QScopedValueRollback<bool> swapping(m_laying_out, true);
        m_rows.clear();
        m_tops.clear();
        m_items = list.items;
        m_tasks = list.tasks_by_item;
        m_index.clear();
        m_index.reserve(m_items.size());
        for (qsizetype i = 0; i < m_items.size(); ++i)
            if (m_items.at(i).id)
                m_index.insert(*m_items.at(i).id, i); // the first of any repeated id wins
        // After a change, the cards that still show their item as it is stay: a move or an
        // edit builds at most one card.
        const QHash<qint64, ItemCard*> previous = std::exchange(m_cards, {});
        // The old cards were moved out of m_cards first, so those that stay can be inserted again
        // during the loop.
        for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
            ItemCard* card = it.value();
            const auto place = m_index.constFind(it.key());
            if (list.opened || place == m_index.cend()) {
                discard(card);
                continue;
            }
            const RoadmapItem& item = m_items.at(*place);
            const auto task = m_tasks.contains(it.key())
                                  ? std::optional<ComprehensionTask>(m_tasks.value(it.key()))
                                  : std::nullopt;
            if (!card->shows(item, task)) {
                discard(card);
                continue;
            }
            // First and last refer to the whole list, not to the filtered rows, because a move
            // changes the order of the whole list.
            card->set_place(*place == 0, *place == m_items.size() - 1);
            // shows() leaves the done state aside, so it is brought up to date here, without
            // animation or signal.
            if (card->is_done() != item.is_done)
                card->set_done(item.is_done);
            m_cards.insert(it.key(), card);
        }
        if (list.opened) {
            m_measured.clear();
            m_filter = FILTERS.first();
            for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
                it.value()->setChecked(it.key() == m_filter);
            restyle_chips();
            // Done inside the guarded block, so the scroll signal does not start a layout before
            // the rows are rebuilt.
            bar->setValue(0);
        }
    }
    update_header();
    // This also builds and measures the cards. start_entry() relies on that, since it counts the
    // cards in view by their heights.
    refresh_rows();
    if (list.opened) {
        m_fab_animated = false;
        if (!m_rows.isEmpty())
            start_entry();
        return;
    }
    // No card enters after a change; one caught entering is shown whole.
    for (ItemCard* card : std::as_const(m_cards))
        if (!card->has_shadow() || card->entry_opacity() < 1.0)
            finish_entry(card);
    // Lifting the height caps changes the rows. The column must have its full height again before
    // the old scroll position is set, or the bar would cut it off.
    layout_column();
    bar->setValue(scrolled);
    // A focused card whose item went hands the focus to the card now in its row, else the one
    // above, else the add button.
    if (focused && !m_index.contains(focused->first) && focused->second >= 0) {
        // If the focused card was in row 4, the last of five, and its item went, four rows are
        // left and min(4, 3) picks row 3.
        if (m_rows.isEmpty())
            m_fab->setFocus(Qt::OtherFocusReason);
        else
            focus_row(std::min(focused->second, m_rows.size() - 1));
    }
    if (list.keep_in_view)
        if (const qsizetype row = row_of(*list.keep_in_view); row >= 0)
            // Again once the cards scrolled to are measured: their rows may be taller than
            // estimated.
            for (int round = 0; round < 2; ++round)
                scroll_row_into_view(row);
}

ItemCard* ItemsPanel::make_card(qsizetype index) {
    // `index` is a place in m_items, not a row. The item must have an id, which refresh_rows()
    // ensures for every row.
    const RoadmapItem& item = m_items.at(index);
    const qint64 id = *item.id;
    const auto task =
        m_tasks.contains(id) ? std::optional<ComprehensionTask>(m_tasks.value(id)) : std::nullopt;
    auto* card = new ItemCard(item, index == 0, index == m_items.size() - 1, task, m_column);
    connect(card, &ItemCard::item_toggled, this, &ItemsPanel::on_card_toggled);
    connect(card, &ItemCard::open_requested, this, &ItemsPanel::open_item_requested);
    connect(card, &ItemCard::edit_requested, this, &ItemsPanel::edit_item_requested);
    connect(card, &ItemCard::delete_requested, this, &ItemsPanel::delete_item_requested);
    connect(card, &ItemCard::step_requested, this, &ItemsPanel::focus_step);
    connect(card, &ItemCard::move_up_requested, this,
            [this](qint64 item_id) { emit reorder_item_requested(item_id, -1); });
    connect(card, &ItemCard::move_down_requested, this,
            [this](qint64 item_id) { emit reorder_item_requested(item_id, 1); });
    // A direct connection: a waiting list is applied while the card is still emitting, before the
    // queued layout below runs. The card may be discarded in that call, which is why discard()
    // deletes it later.
    connect(card, &ItemCard::use_ended, this, &ItemsPanel::apply_waiting_list);
    // A card kept for its open menu or dialog goes once that has closed, if it is far by then.
    connect(card, &ItemCard::use_ended, this, &ItemsPanel::layout_column, Qt::QueuedConnection);
    card->set_shadow(true);
    // The due set may have arrived before this card was built, so it is looked up again here.
    card->set_review_due(m_due.contains(id));
    m_cards.insert(id, card);
    return card;
}

// The card may be the sender of the signal being handled, so it is not deleted on the spot. Hiding
// it keeps it, and its shadow, off the screen until then. The caller removes it from m_cards.
void ItemsPanel::discard(ItemCard* card) {
    card->hide();
    card->deleteLater();
}

// Counts rows from the top until they fill the height, including the one that crosses the edge.
// With a height of 600 and cards of 86 plus 10 spacing, six rows fill 576, so a seventh is
// counted. Rows without a card count with their measured or estimated height.
int ItemsPanel::cards_in_view() const {
    const int height = std::max(m_scroll->viewport()->height(), this->height());
    int filled = 0;
    int count = 0;
    for (qsizetype row = 0; row < m_rows.size() && filled <= height; ++row) {
        const qint64 id = row_id(row);
        const ItemCard* card = m_cards.value(id);
        filled += (card != nullptr ? card->heightForWidth(card_width())
                                   : m_measured.value(id, m_estimate)) +
                  CARD_SPACING;
        ++count;
    }
    return count;
}

// Changes the stored item only; the callers update the card, header and rows. An unknown id is
// ignored.
void ItemsPanel::mark_done(qint64 item_id, bool is_done) {
    if (const auto place = m_index.constFind(item_id); place != m_index.cend())
        m_items[*place].is_done = is_done;
}

// For a change made elsewhere: the card is set without animation and item_toggled is not emitted.
// Under a filter the item may then gain or lose its row.
void ItemsPanel::set_item_done(qint64 item_id, bool is_done) {
    mark_done(item_id, is_done);
    // A list waiting for its turn was read before this change.
    if (m_waiting)
        for (RoadmapItem& item : m_waiting->items)
            if (item.id == item_id)
                item.is_done = is_done;
    if (ItemCard* card = m_cards.value(item_id))
        card->set_done(is_done);
    update_header();
    refresh_rows();
}

void ItemsPanel::set_due_reviews(const QSet<qint64>& item_ids) {
    // Kept for the cards built later, when their rows come near the view.
    m_due = item_ids;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it)
        it.value()->set_review_due(m_due.contains(it.key()));
}

// The card already shows its new state, so only the panel's data and rows follow. The signal goes
// out last, so that a receiver that updates the panel finds it consistent.
void ItemsPanel::on_card_toggled(qint64 item_id, bool is_done) {
    mark_done(item_id, is_done);
    update_header();
    refresh_rows();
    emit item_toggled(item_id, is_done);
}

void ItemsPanel::choose_filter(const QString& filter) {
    m_filter = filter;
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
        it.value()->setChecked(it.key() == filter);
    restyle_chips();
    refresh_rows();
}

void ItemsPanel::update_header() {
    // A running animation would overwrite the value set below with its next frame.
    m_bar_animation->stop();
    if (m_items.isEmpty()) {
        // An empty badge would still draw its outline: it is hidden instead.
        m_badge->clear();
        m_badge->hide();
        m_bar->setRange(0, 1);
        m_bar->setValue(0);
        return;
    }
    m_badge->setText(time_badge_text(m_items));
    m_badge->show();
    const int total = int(m_items.size());
    const int done = int(std::count_if(m_items.begin(), m_items.end(),
                                       [](const RoadmapItem& item) { return item.is_done; }));
    // The bar moves on from where it stands, limited to the new total: at 3 of 8 with only 2 items
    // left it starts from 2. The value is set again after setRange(), which resets the bar when
    // its old value lies outside the new range.
    const int from = std::clamp(m_bar->value(), 0, total);
    m_bar->setRange(0, total);
    m_bar->setValue(from);
    m_bar_animation->setStartValue(from);
    m_bar_animation->setEndValue(done);
    m_bar_animation->start();
}

// Rebuilds the rows from the items and the filter, then lays them out. Call it after any change of
// either.
void ItemsPanel::refresh_rows() {
    const bool all = m_filter == FILTERS.at(0);
    const bool want_done = m_filter == FILTERS.at(2);
    m_rows.clear();
    // Old positions do not fit the new rows. With the list empty, layout_pass() has no top row to
    // hold in place, so the bar keeps its plain value.
    m_tops.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const RoadmapItem& item = m_items.at(i);
        // Items without an id get no row, and a repeated id gets just one, the place m_index
        // holds. The rows come out in ascending order, which the binary search in row_of() needs.
        if (item.id && m_index.value(*item.id) == i && (all || item.is_done == want_done))
            m_rows << i;
    }
    m_scroll->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());
    layout_column();
}

void ItemsPanel::layout_column() {
    // Resizing the column or moving the bar during a pass signals back into this method. Such a
    // call only asks for another round, so passes never nest.
    if (m_laying_out) {
        m_layout_again = true;
        return;
    }
    const QScopedValueRollback<bool> laying_out(m_laying_out, true);
    // A round can resize the column (its width too, as the scroll bar comes or goes) or scroll
    // it; rounds follow until one changes nothing.
    for (int round = 0; round < LAYOUT_ROUNDS; ++round) {
        m_layout_again = false;
        if (!layout_pass() && !m_layout_again)
            break;
    }
}

int ItemsPanel::card_width() const {
    // At least 1, so that a column not yet given a width still yields a valid width to measure
    // with.
    return std::max(1, m_column->width() - COLUMN_END_MARGIN);
}

// One round: compute positions, drop far cards, build missing ones, measure, place. Returns true
// when a card or a height changed, as the positions computed at the start may then be out of date.
bool ItemsPanel::layout_pass() {
    const int width = card_width();
    // Heights depend on the width, so all of them are forgotten. The estimate goes back to 0,
    // which makes row_height() fall back to FIRST_ESTIMATE.
    if (width != m_measured_width) {
        m_measured.clear();
        m_measured_width = width;
        m_estimate = 0;
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The row at the top of the view stays in place while the heights of rows above it are
    // learnt.
    qsizetype anchor = -1;
    int offset = 0;
    // The old positions are usable only if they still match the rows in number. At the very top
    // nothing needs to be held.
    if (m_tops.size() == m_rows.size() + 1 && !m_rows.isEmpty() && bar->value() > 0) {
        // Scrolled to 250 with a row starting at 192, the offset is 58. If the rows above turn out
        // taller and that row moves to 220, the bar is set to 278 and the view stands still.
        anchor = row_at(bar->value());
        offset = bar->value() - m_tops.at(anchor);
    }
    compute_tops();
    const int total = m_tops.last();
    m_column->setMinimumHeight(total);
    const int column_height = std::max(total, m_scroll->viewport()->height());
    // Resized now rather than when the scroll area gets round to it: the bar's range follows the
    // column's size, and the value set next would be cut off by the old range.
    if (m_column->height() != column_height)
        m_column->resize(m_column->width(), column_height);
    if (anchor >= 0)
        bar->setValue(m_tops.at(anchor) + offset);

    bool changed = false;
    const int view = std::max(m_scroll->viewport()->height(), height());
    const bool all = m_rows.size() <= ALL_CARDS_UP_TO;
    // Cards are wanted from one view above the visible part to one view below it. Scrolled to 1000
    // with a view of 600, these are the rows between 400 and 2200. Without rows the range is 0 to
    // -1, so nothing is built and the loops below treat every card as far.
    const qsizetype first = all || m_rows.isEmpty() ? 0 : row_at(bar->value() - view);
    const qsizetype last =
        all || m_rows.isEmpty() ? m_rows.size() - 1 : row_at(bar->value() + 2 * view);
    // Cards far from the view go; one whose menu or dialog is open, or that holds the focus,
    // stays until it is done with (hidden if its item is no longer shown).
    QWidget* focus = QApplication::focusWidget();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        // An item that is filtered out gives -1, which lies before `first`, so its card is treated
        // like one far from the view.
        const qsizetype row = row_of(it.key());
        ItemCard* card = it.value();
        if (row >= first && row <= last) {
            ++it;
            continue;
        }
        // Discarding the focused card, or the one that holds the focused widget, would lose the
        // keyboard focus while scrolling.
        if (card->is_in_use() || (focus != nullptr && card->isAncestorOf(focus))) {
            if (row < 0)
                card->hide();
            ++it;
            continue;
        }
        discard(card);
        it = m_cards.erase(it);
        changed = true;
    }
    for (qsizetype row = first; row <= last; ++row)
        if (!m_cards.contains(row_id(row))) {
            make_card(m_rows.at(row));
            changed = true;
        }
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        // This is the full height, even while an entering card is capped, so the stored heights
        // stay valid after the animation.
        const int measured = it.value()->heightForWidth(width);
        if (m_measured.value(it.key(), -1) != measured) {
            m_measured.insert(it.key(), measured);
            changed = true;
        }
        // Rows not yet measured take the smallest height seen. Too low a guess puts more rows into
        // the range above and so builds some cards too many rather than too few.
        if (m_estimate == 0 || measured < m_estimate) {
            m_estimate = measured;
            changed = true;
        }
    }
    // Rows measured just now are placed by the next round, which keeps the top row in place.
    const int x = layoutDirection() == Qt::RightToLeft ? COLUMN_END_MARGIN : 0;
    for (auto it = m_cards.cbegin(); it != m_cards.cend(); ++it) {
        const qsizetype row = row_of(it.key());
        // A card kept for its menu or focus while its item is filtered out has no place in the
        // column and stays hidden.
        if (row < 0)
            continue;
        ItemCard* card = it.value();
        card->setGeometry(x, m_tops.at(row), width, row_height(row));
        // True for a card just built, and for one hidden earlier whose item is shown again.
        if (card->isHidden())
            card->show();
    }
    return changed;
}

// Fills one entry more than there are rows; the last is the total height, without spacing after
// the last card. Heights of 86 and 100 give 0, 96 and 196.
void ItemsPanel::compute_tops() {
    m_tops.resize(m_rows.size() + 1);
    int y = 0;
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        m_tops[row] = y;
        y += row_height(row) + CARD_SPACING;
    }
    m_tops.last() = m_rows.isEmpty() ? 0 : y - CARD_SPACING;
}

// The best height known: that of the card, else the one measured earlier, else the estimate. The
// cap has no effect once finish_entry() has lifted it.
int ItemsPanel::row_height(qsizetype row) const {
    const qint64 id = row_id(row);
    if (const ItemCard* card = m_cards.value(id))
        // A card entering grows to its height.
        return std::min(card->heightForWidth(card_width()), card->maximumHeight());
    return m_measured.value(id, m_estimate > 0 ? m_estimate : FIRST_ESTIMATE);
}

// The row of an item among those shown, or -1 if the id is unknown or the filter hides it.
qsizetype ItemsPanel::row_of(qint64 item_id) const {
    const auto place = m_index.constFind(item_id);
    if (place == m_index.cend())
        return -1;
    const auto found = std::lower_bound(m_rows.cbegin(), m_rows.cend(), *place);
    return found != m_rows.cend() && *found == *place ? found - m_rows.cbegin() : -1;
}

// The last row that starts at or above `y`; the gap below a card belongs to that card. With tops 0
// and 96, 90 gives row 0 and 100 gives row 1. Positions outside the column give the first or last
// row. There must be at least one row, which the callers check.
qsizetype ItemsPanel::row_at(int y) const {
    const auto after = std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y);
    return std::clamp<qsizetype>(after - m_tops.cbegin() - 1, 0, m_rows.size() - 1);
}

// Scrolls as little as needed to show the row with its spacing on both sides. Moving the bar lays
// out the column, so the positions may be new when this returns.
void ItemsPanel::scroll_row_into_view(qsizetype row) {
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const int top = m_tops.at(row) - CARD_SPACING;
    const int bottom = m_tops.at(row) + row_height(row) + CARD_SPACING;
    const int view = m_scroll->viewport()->height();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + view)
        bar->setValue(std::min(top, bottom - view));
}

void ItemsPanel::focus_row(qsizetype row) {
    // Twice, as for keep_in_view: the rows scrolled to are measured on the way.
    for (int round = 0; round < 2; ++round)
        scroll_row_into_view(row);
    // If the row was already in view the bar did not move and no layout ran, so this makes sure
    // that its card is built before it takes the focus.
    layout_column();
    if (ItemCard* card = m_cards.value(row_id(row)))
        card->setFocus(Qt::OtherFocusReason);
}

void ItemsPanel::focus_step(qint64 item_id, int step) {
    const qsizetype row = row_of(item_id);
    // A step past either end, or from an item the filter hides, does nothing.
    if (row >= 0 && row + step >= 0 && row + step < m_rows.size())
        focus_row(row + step);
}

// Collapses the cards in view to nothing and starts the clock that opens them one after another.
// The rows must not be empty and must be laid out already.
void ItemsPanel::start_entry() {
    // Only the cards in view enter; those below are in place when scrolled to.
    const int entering = cards_in_view();
    for (qsizetype row = 0; row < entering; ++row) {
        Entry entry;
        entry.item_id = row_id(row);
        m_entries << entry;
        ItemCard* card = m_cards.value(entry.item_id);
        if (card == nullptr)
            continue;
        card->set_shadow(false);
        card->set_entry_opacity(0.0);
        // row_height() respects this cap, so the card's row takes no height until step_entry()
        // raises it.
        card->setMaximumHeight(0);
    }
    layout_column();
    // The last card starts after one stagger for each card before it and then needs the full
    // duration: for three cards, two staggers plus one duration.
    const int total = (entering - 1) * CARD_ANIM_STAGGER_MS + CARD_ANIM_DURATION_MS;
    m_cascade->setStartValue(0);
    m_cascade->setEndValue(total);
    // The duration equals the end value and the easing is linear, so the value runs along with the
    // milliseconds.
    m_cascade->setDuration(total);
    m_cascade->start();
}

void ItemsPanel::step_entry(int elapsed_ms) {
    static const QEasingCurve easing(QEasingCurve::OutCubic);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // Each card runs on its own clock, started one stagger after that of the card above it.
        const int local = elapsed_ms - int(i) * CARD_ANIM_STAGGER_MS;
        if (local < 0)
            break; // later cards start later still
        Entry& entry = m_entries[i];
        if (entry.done)
            continue;
        ItemCard* card = m_cards.value(entry.item_id);
        // An entry whose card is gone is closed as well, so that later ticks pass over it.
        if (card == nullptr || local >= CARD_ANIM_DURATION_MS) {
            entry.done = true;
            if (card != nullptr)
                finish_entry(card);
            continue;
        }
        // The full height is read once, on the card's first step, and every later step takes a
        // share of it.
        if (entry.target < 0)
            entry.target = card->heightForWidth(card_width());
        const qreal eased = easing.valueForProgress(qreal(local) / CARD_ANIM_DURATION_MS);
        // Halfway through, OutCubic gives 1 - 0.5³ = 0.875, so a card of 86 is 75 pixels high and
        // drawn at the same share of its opacity.
        card->setMaximumHeight(int(std::lround(entry.target * eased)));
        card->set_entry_opacity(eased);
    }
    // The rows below move as the cards grow, so each tick places the column again.
    layout_column();
}

// Brings a card to its final state from any point of the animation, so rebuild() can use it on
// cards caught entering.
void ItemsPanel::finish_entry(ItemCard* card) {
    card->setMaximumHeight(QWIDGETSIZE_MAX_VALUE);
    card->set_entry_opacity(1.0);
    card->set_shadow(true);
    // The column paints the shadow, so updating the card alone would not make it appear.
    m_column->update(CardColumn::shadow().bounds(card->geometry()).united(card->geometry()));
}

void ItemsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_add_button();
}

void ItemsPanel::paintEvent(QPaintEvent* /*event*/) {
    QPainter(this).fillRect(rect(), theme::color(QStringLiteral("surface")));
}

void ItemsPanel::place_add_button() {
    // In a panel of 400 by 600 the button sits at 324, 524. In a smaller panel than the button and
    // its margin need, it stops at the edge instead of leaving at the top or left.
    const QRect target(std::max(0, width() - FAB_SIZE - FAB_MARGIN),
                       std::max(0, height() - FAB_SIZE - FAB_MARGIN), FAB_SIZE, FAB_SIZE);
    m_fab->raise();
    if (m_fab_animated) {
        // During the pop only the goal is moved; a geometry set directly would be overwritten by
        // the next frame.
        if (m_fab_animation->state() == QAbstractAnimation::Running)
            m_fab_animation->setEndValue(target);
        else
            m_fab->setGeometry(target);
        return;
    }
    m_fab_animated = true;
    m_fab_animation->stop();
    // Grows from the inset rectangle around the same centre; OutBack goes slightly past the final
    // size before it settles.
    m_fab_animation->setStartValue(
        target.adjusted(FAB_POP_INSET, FAB_POP_INSET, -FAB_POP_INSET, -FAB_POP_INSET));
    m_fab_animation->setEndValue(target);
    m_fab_animation->start();
}

// Applies the current theme to everything styled by a sheet. It needs the header and the chips to
// exist, so the constructor calls it after building them.
void ItemsPanel::restyle() {
    const auto& c = theme::colors();
    findChild<GradientHeader*>()->setStyleSheet(
        QStringLiteral("#TopicNameLabel { color: %1; background: transparent; font-size: %2px;"
                       " font-weight: bold; }"
                       "#TopicCategoryLabel { color: %3; background: transparent;"
                       " font-size: %4px; }"
                       "#TotalTimeBadge { color: %3; border: 1px solid %5; border-radius: %6;"
                       " padding: 6px 14px; font-size: %7px; font-weight: 500;"
                       " background: transparent; }")
            .arg(c["on_surface"], QString::number(theme::TS_TITLE_LARGE), c["on_surface_variant"],
                 QString::number(theme::TS_LABEL_MEDIUM), c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_MEDIUM), QString::number(theme::TS_LABEL_LARGE)));
    m_empty->setStyleSheet(
        QStringLiteral(
            "#EmptyStateContainer { background: transparent; }"
            "#EmptyStateIcon { font-size: 52px; background: transparent; }"
            "#EmptyStateText { color: %1; font-size: %2px; font-weight: 500;"
            " background: transparent; }"
            "#EmptyStateSubtext { color: %3; font-size: %4px; background: transparent; }")
            .arg(c["on_surface"], QString::number(theme::TS_BODY_MEDIUM), c["on_surface_variant"],
                 QString::number(theme::TS_LABEL_MEDIUM)));
    m_scroll->setStyleSheet(QStringLiteral("#ItemsScroll, #ItemsScroll > QWidget"
                                           " { background: transparent; border: none; }"));
    m_fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                        " border-radius: %3; font-size: 24px; font-weight: 300; }"
                                        "QPushButton:hover { background: %4; }"
                                        "QPushButton:pressed { background: %5; }"
                                        "QPushButton:focus { border: 2px solid %6; }")
                             .arg(c["primary"], c["on_primary"],
                                  QString::fromLatin1(theme::SHAPE_LARGE), c["primary_hover"],
                                  c["primary_pressed"], c["on_surface"]));
    restyle_chips();
    restyle_bar();
    update();
}

void ItemsPanel::restyle_chips() {
    const auto& c = theme::colors();
    const QString sheet =
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                       " border-radius: %3; padding: 0px 16px; font-size: %4px; font-weight: 500; }"
                       "QPushButton:hover { background: %5; border-color: %6; color: %6; }"
                       "QPushButton:checked, QPushButton:checked:hover { background: %7; color: %8;"
                       " border: none; padding: 0px 12px; }"
                       "QPushButton:focus { border: 2px solid %6; }")
            .arg(c["on_surface_variant"], c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_SMALL), QString::number(theme::TS_LABEL_LARGE),
                 c["state_primary_hover"], c["primary"], c["secondary_container"],
                 c["on_secondary_container"]);
    // One sheet on the parent styles all chips. It is set only when it differs, because setting a
    // sheet makes Qt style the widgets below it again. A change of filter needs no new sheet: the
    // :checked rules handle it.
    QWidget* row = m_chips.first()->parentWidget();
    if (row->styleSheet() != sheet)
        row->setStyleSheet(sheet);
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) {
        const QString label = locale_service::tr(FILTER_LABEL_KEYS.value(it.key()));
        // The tick is part of the text, so this method has to run after each change of the checked
        // chip as well as after a change of language.
        it.value()->setText(it.value()->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    }
}

// Combines a theme colour with the topic's own, so both set_topic() and restyle() call it.
void ItemsPanel::restyle_bar() {
    m_bar->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
            .arg(theme::colors()["surface_container_highest"], m_topic_color));
}

void ItemsPanel::retranslate_ui() {
    // The placeholder stands only until the first set_topic(). After that the name is the user's
    // own text and stays, while the category label is looked up again in the new language.
    if (!m_topic) {
        m_name->setText(locale_service::tr(strings::ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER));
    } else {
        const QString category = categories::category_label(m_topic->category);
        m_category->setText(category);
        m_category->setVisible(!category.isEmpty());
    }
    m_empty_text->setText(locale_service::tr(strings::ITEMS_PANEL_EMPTY_STATE));
    m_empty_cta->setText(locale_service::tr(strings::ITEMS_PANEL_EMPTY_STATE_CTA));
    m_empty_add->setText(QStringLiteral("+ ") +
                         locale_service::tr(strings::ITEMS_PANEL_ADD_ITEM_CTA));
    m_fab->setAccessibleName(locale_service::tr(strings::ITEMS_PANEL_ADD_ITEM_CTA));
    m_fab->setToolTip(m_fab->accessibleName());
    restyle_chips();
    // The units in the badge are translated too. Without items the badge is hidden and stays
    // empty.
    if (!m_items.isEmpty())
        m_badge->setText(time_badge_text(m_items));
}
