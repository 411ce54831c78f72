#include "views/items_panel.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings.h"
#include "views/components.h"
#include "views/item_card.h"
#include "views/theme.h"

#include <QCoreApplication>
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
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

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
constexpr int QWIDGETSIZE_MAX_VALUE = 16777215;
constexpr int BAR_ANIM_MS = 500;
constexpr int FAB_SIZE = 56;
constexpr int FAB_MARGIN = 20;
constexpr int FAB_POP_MS = 220;
constexpr int FAB_POP_INSET = 5;

} // namespace

// GradientHeader

GradientHeader::GradientHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ItemsPanelHeader"));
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

const CardShadow& CardColumn::shadow() {
    static const CardShadow shadow(SHADOW_BLUR, CARD_RADIUS, SHADOW_ALPHA,
                                   QPoint(0, SHADOW_OFFSET));
    return shadow;
}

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
        connect(chip, &QPushButton::clicked, this, [this, filter] { choose_filter(filter); });
        chip_layout->addWidget(chip);
        m_chips.insert(filter, chip);
    }
    chip_layout->addStretch();
    body_layout->addWidget(chip_row);
    body_layout->addSpacing(16);

    m_scroll->setObjectName(QStringLiteral("ItemsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_column_layout = new QVBoxLayout(m_column);
    m_column_layout->setContentsMargins(0, 0, 8, 0);
    m_column_layout->setSpacing(10);
    m_column_layout->addStretch();
    m_scroll->setWidget(m_column);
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
    m_empty->hide();
    body_layout->addWidget(m_empty, 1);
    root->addWidget(body, 1);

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
    connect(m_cascade, &QVariantAnimation::valueChanged, this,
            [this] { step_entry(m_cascade->currentTime()); });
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
    show_list({items, tasks_by_item, true, std::nullopt});
}

void ItemsPanel::update_items(const QList<RoadmapItem>& items,
                              const QMap<qint64, ComprehensionTask>& tasks_by_item,
                              std::optional<qint64> keep_in_view) {
    show_list({items, tasks_by_item, false, keep_in_view});
}

void ItemsPanel::show_list(List list) {
    if (std::any_of(m_card_order.cbegin(), m_card_order.cend(),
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
    if (m_waiting)
        show_list(*std::exchange(m_waiting, std::nullopt));
}

void ItemsPanel::rebuild(const List& list) {
    const QList<RoadmapItem>& items = list.items;
    const QMap<qint64, ComprehensionTask>& tasks_by_item = list.tasks_by_item;
    const int scrolled = m_scroll->verticalScrollBar()->value();
    m_cascade->stop();
    m_entries.clear();
    // After a change, the cards that still show their item as it is stay: a move or an edit
    // builds one card, not the whole column again.
    QMap<qint64, ItemCard*> previous = std::exchange(m_cards, {});
    if (list.opened) {
        for (ItemCard* card : std::as_const(m_card_order))
            discard(card);
        previous.clear();
    }
    while (QLayoutItem* entry = m_column_layout->takeAt(0))
        delete entry;
    m_card_order.clear();

    m_items = items;
    m_tasks = tasks_by_item;
    if (list.opened) {
        m_filter = FILTERS.first();
        for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
            it.value()->setChecked(it.key() == m_filter);
        restyle_chips();
    }

    const qsizetype n = items.size();
    for (qsizetype i = 0; i < n; ++i) {
        const RoadmapItem& item = items.at(i);
        if (!item.id || m_cards.contains(*item.id))
            continue;
        const qint64 id = *item.id;
        const auto task = tasks_by_item.contains(id)
                              ? std::optional<ComprehensionTask>(tasks_by_item.value(id))
                              : std::nullopt;
        if (ItemCard* kept = previous.take(id); kept != nullptr && kept->shows(item, task)) {
            kept->set_place(i == 0, i == n - 1);
            if (kept->is_done() != item.is_done)
                kept->set_done(item.is_done);
            m_column_layout->addWidget(kept);
            m_cards.insert(id, kept);
            m_card_order << kept;
            continue;
        } else if (kept != nullptr) {
            discard(kept);
        }
        auto* card = new ItemCard(item, i == 0, i == n - 1, task, m_column);
        connect(card, &ItemCard::item_toggled, this, &ItemsPanel::on_card_toggled);
        connect(card, &ItemCard::open_requested, this, &ItemsPanel::open_item_requested);
        connect(card, &ItemCard::edit_requested, this, &ItemsPanel::edit_item_requested);
        connect(card, &ItemCard::delete_requested, this, &ItemsPanel::delete_item_requested);
        connect(card, &ItemCard::move_up_requested, this,
                [this](qint64 item_id) { emit reorder_item_requested(item_id, -1); });
        connect(card, &ItemCard::move_down_requested, this,
                [this](qint64 item_id) { emit reorder_item_requested(item_id, 1); });
        connect(card, &ItemCard::use_ended, this, &ItemsPanel::apply_waiting_list);
        m_column_layout->addWidget(card);
        m_cards.insert(id, card);
        m_card_order << card;
    }
    for (ItemCard* gone : std::as_const(previous))
        discard(gone);
    m_column_layout->addStretch();
    update_header();
    refresh_visible_cards();
    if (list.opened) {
        m_fab_animated = false;
        m_scroll->verticalScrollBar()->setValue(0);
        if (!m_card_order.isEmpty())
            start_entry();
        return;
    }
    // No card enters after a change; one caught entering is shown whole.
    for (ItemCard* card : std::as_const(m_card_order))
        if (!card->has_shadow() || card->entry_opacity() < 1.0)
            finish_entry(card);
    // The column takes its new height now, so the old position means the same place.
    m_column_layout->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    m_scroll->verticalScrollBar()->setValue(scrolled);
    if (list.keep_in_view)
        if (ItemCard* card = m_cards.value(*list.keep_in_view); card && card->isVisibleTo(m_column))
            m_scroll->ensureWidgetVisible(card, 0, m_column_layout->spacing());
}

void ItemsPanel::discard(ItemCard* card) {
    card->hide();
    card->deleteLater();
}

int ItemsPanel::cards_in_view() const {
    const int width = m_scroll->viewport()->width() - m_column_layout->contentsMargins().left() -
                      m_column_layout->contentsMargins().right();
    const int height = std::max(m_scroll->viewport()->height(), this->height());
    int filled = 0;
    int count = 0;
    for (const ItemCard* card : m_card_order) {
        if (filled > height)
            break;
        filled += (width > 0 ? card->heightForWidth(width) : card->sizeHint().height()) +
                  m_column_layout->spacing();
        ++count;
    }
    return count;
}

void ItemsPanel::set_item_done(qint64 item_id, bool is_done) {
    for (RoadmapItem& item : m_items)
        if (item.id == item_id)
            item.is_done = is_done;
    // A list waiting for its turn was read before this change.
    if (m_waiting)
        for (RoadmapItem& item : m_waiting->items)
            if (item.id == item_id)
                item.is_done = is_done;
    if (ItemCard* card = m_cards.value(item_id))
        card->set_done(is_done);
    update_header();
    refresh_visible_cards();
}

void ItemsPanel::on_card_toggled(qint64 item_id, bool is_done) {
    for (RoadmapItem& item : m_items)
        if (item.id == item_id)
            item.is_done = is_done;
    update_header();
    refresh_visible_cards();
    emit item_toggled(item_id, is_done);
}

void ItemsPanel::choose_filter(const QString& filter) {
    m_filter = filter;
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it)
        it.value()->setChecked(it.key() == filter);
    restyle_chips();
    refresh_visible_cards();
}

void ItemsPanel::update_header() {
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
    const int from = std::clamp(m_bar->value(), 0, total);
    m_bar->setRange(0, total);
    m_bar->setValue(from);
    m_bar_animation->setStartValue(from);
    m_bar_animation->setEndValue(done);
    m_bar_animation->start();
}

void ItemsPanel::refresh_visible_cards() {
    bool any = false;
    for (const RoadmapItem& item : m_items) {
        ItemCard* card = item.id ? m_cards.value(*item.id) : nullptr;
        if (card == nullptr)
            continue;
        const bool shown = m_filter == FILTERS.at(0) ||
                           (m_filter == FILTERS.at(1) && !item.is_done) ||
                           (m_filter == FILTERS.at(2) && item.is_done);
        card->setVisible(shown);
        any = any || shown;
    }
    m_scroll->setVisible(any);
    m_empty->setVisible(!any);
}

void ItemsPanel::start_entry() {
    // Only the cards in view enter; those below are in place when scrolled to.
    const int entering = cards_in_view();
    m_entries = QList<Entry>(entering);
    for (qsizetype i = 0; i < m_card_order.size(); ++i) {
        ItemCard* card = m_card_order.at(i);
        if (i >= entering) {
            card->set_shadow(true);
            continue;
        }
        card->set_shadow(false);
        card->set_entry_opacity(0.0);
        card->setMaximumHeight(0);
    }
    const int total = (entering - 1) * CARD_ANIM_STAGGER_MS + CARD_ANIM_DURATION_MS;
    m_cascade->setStartValue(0);
    m_cascade->setEndValue(total);
    m_cascade->setDuration(total);
    m_cascade->start();
}

void ItemsPanel::step_entry(int elapsed_ms) {
    static const QEasingCurve easing(QEasingCurve::OutCubic);
    for (qsizetype i = 0; i < m_card_order.size() && i < m_entries.size(); ++i) {
        const int local = elapsed_ms - int(i) * CARD_ANIM_STAGGER_MS;
        if (local < 0)
            break; // later cards start later still
        Entry& entry = m_entries[i];
        if (entry.done)
            continue;
        ItemCard* card = m_card_order.at(i);
        if (local >= CARD_ANIM_DURATION_MS) {
            entry.done = true;
            finish_entry(card);
            continue;
        }
        if (entry.target < 0)
            entry.target = card->width() > 0 && card->hasHeightForWidth()
                               ? card->heightForWidth(card->width())
                               : card->sizeHint().height();
        const qreal eased = easing.valueForProgress(qreal(local) / CARD_ANIM_DURATION_MS);
        card->setMaximumHeight(int(std::lround(entry.target * eased)));
        card->set_entry_opacity(eased);
    }
}

void ItemsPanel::finish_entry(ItemCard* card) {
    card->setMaximumHeight(QWIDGETSIZE_MAX_VALUE);
    card->set_entry_opacity(1.0);
    card->set_shadow(true);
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
    const QRect target(std::max(0, width() - FAB_SIZE - FAB_MARGIN),
                       std::max(0, height() - FAB_SIZE - FAB_MARGIN), FAB_SIZE, FAB_SIZE);
    m_fab->raise();
    if (m_fab_animated) {
        if (m_fab_animation->state() == QAbstractAnimation::Running)
            m_fab_animation->setEndValue(target);
        else
            m_fab->setGeometry(target);
        return;
    }
    m_fab_animated = true;
    m_fab_animation->stop();
    m_fab_animation->setStartValue(
        target.adjusted(FAB_POP_INSET, FAB_POP_INSET, -FAB_POP_INSET, -FAB_POP_INSET));
    m_fab_animation->setEndValue(target);
    m_fab_animation->start();
}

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
                                        "QPushButton:pressed { background: %5; }")
                             .arg(c["primary"], c["on_primary"],
                                  QString::fromLatin1(theme::SHAPE_LARGE), c["primary_hover"],
                                  c["primary_pressed"]));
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
                       " border: none; padding: 0px 12px; }")
            .arg(c["on_surface_variant"], c["outline_variant"],
                 QString::fromLatin1(theme::SHAPE_SMALL), QString::number(theme::TS_LABEL_LARGE),
                 c["state_primary_hover"], c["primary"], c["secondary_container"],
                 c["on_secondary_container"]);
    QWidget* row = m_chips.first()->parentWidget();
    if (row->styleSheet() != sheet)
        row->setStyleSheet(sheet);
    for (auto it = m_chips.begin(); it != m_chips.end(); ++it) {
        const QString label = locale_service::tr(FILTER_LABEL_KEYS.value(it.key()));
        it.value()->setText(it.value()->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    }
}

void ItemsPanel::restyle_bar() {
    m_bar->setStyleSheet(
        QStringLiteral("QProgressBar { background-color: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background-color: %2; border-radius: 3px; }")
            .arg(theme::colors()["surface_container_highest"], m_topic_color));
}

void ItemsPanel::retranslate_ui() {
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
    restyle_chips();
    if (!m_items.isEmpty())
        m_badge->setText(time_badge_text(m_items));
}
