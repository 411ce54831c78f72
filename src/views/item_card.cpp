/*
 * Paints an item as a card by hand: title, chips and arrow, menu and task buttons are drawn rather
 * than being widgets, while the done control and the opened task body are real child widgets.
 * Sizes flow one way: measures() measures the texts, column_at() and heightForWidth() turn them
 * into heights, and ensure_layout() stores a rectangle for each part, which painting, hit testing
 * and the accessible buttons then read. A change of text, look or font must end in forget_layout()
 * if it alters a size, since the cached results are otherwise reused. Mouse, keyboard and
 * assistive presses on a button meet in activate(), and the outcome leaves the card as a signal.
 */
#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"
#include "views/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QStaticText>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace {

constexpr int CARD_RADIUS = 12; // SHAPE_MEDIUM
constexpr int CHIP_RADIUS = 8;
constexpr int MARGIN_LEFT = 16;
constexpr int MARGIN_TOP = 16;
constexpr int MARGIN_RIGHT = 12;
constexpr int MARGIN_BOTTOM = 16;
constexpr int COLUMN_SPACING = 14;
constexpr int CHECK_SIZE = 24;
constexpr int CONTENT_SPACING = 4;
constexpr int TASK_HEADER_TOP = 2;
constexpr int TASK_HEADER_SPACING = 4;
constexpr int TASK_TOGGLE_SIZE = 20;
constexpr int TRAILING_SPACING = 6;
constexpr int CHIP_SPACING = 6;
constexpr int BUTTON_SPACING = 2;
constexpr int BUTTON_SIZE = 24;
constexpr int BUTTON_COUNT = 3;
// Three 24-pixel buttons and the two 2-pixel gaps between them give 76, the least width of the
// trailing column.
constexpr int ACTIONS_WIDTH = BUTTON_COUNT * BUTTON_SIZE + (BUTTON_COUNT - 1) * BUTTON_SPACING;
// 16 + 24 + 14 puts the title and task section 54 pixels from the leading edge.
constexpr int CONTENT_LEFT = MARGIN_LEFT + CHECK_SIZE + COLUMN_SPACING;
// Narrowest the title lets its column become.
constexpr int WRAP_MIN_WIDTH = 80;
// Widest the title asks for before it wraps.
constexpr int WRAP_PREFERRED_WIDTH = 480;

// Space between a chip's text and its frame; text_frame() adds the outline's own pixel on top of
// this.
const QMargins CHIP_PADDING(10, 4, 10, 4);

QColor role(const char* key) {
    return theme::color(QString::fromLatin1(key));
}

// The font comes in by value, so the caller's font keeps its size and weight.
QFont sized(QFont font, int pixel_size, QFont::Weight weight) {
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// Chip texts repeat from card to card ("⏱ 30 min", "To Do"), and measuring the clock emoji
// decodes its colour bitmap every time; each text is measured once per font.
int cached_width(const QFont& font, const QString& text) {
    // Entries are not dropped, which suits a small set of repeated texts. Titles are therefore
    // measured apart, into m_title_line.
    static QHash<QString, int> widths;
    // The control character keeps the font's key and the text from running together into the key
    // of another pair.
    const QString key = font.key() + QLatin1Char('\x1f') + text;
    const auto found = widths.constFind(key);
    if (found != widths.constEnd())
        return *found;
    const int width = QFontMetrics(font).horizontalAdvance(text);
    widths.insert(key, width);
    return width;
}

// The outline counts as part of a chip's size, so a look that gains or loses its border needs a
// new layout.
int border_width(const ItemCard::Text::Look& look) {
    return look.border.alpha() > 0 ? 1 : 0;
}

// With CHIP_PADDING and a visible border the margins become 11, 5, 11, 5; without a border they
// stay 10, 4, 10, 4.
QMargins text_frame(const ItemCard::Text::Look& look, QMargins padding) {
    const int b = border_width(look);
    return padding + QMargins(b, b, b, b);
}

// Draws a text, with its chip frame if it has one, into `area` (in the painter's coordinates).
void draw_text(QPainter& painter, QRect area, const QString& text, const ItemCard::Text::Look& look,
               const QFont& font, QMargins padding, int radius, bool wrap,
               Qt::LayoutDirection direction) {
    painter.setRenderHint(QPainter::Antialiasing);
    const int b = border_width(look);
    if (b > 0 || look.background.alpha() > 0) {
        painter.setPen(b > 0 ? QPen(look.border, b) : QPen(Qt::NoPen));
        painter.setBrush(look.background);
        // The pen is centred on the path, so moving the path in by half its width keeps the whole
        // outline inside the area.
        const qreal inset = b / 2.0;
        painter.drawRoundedRect(QRectF(area).adjusted(inset, inset, -inset, -inset), radius,
                                radius);
    }
    painter.setFont(font);
    painter.setPen(look.text);
    // A wrapped text is the user's title: it reads in its own direction ("Learn C++" stays so
    // in Arabic), at the page's leading edge. Chips are the page's own words, centred.
    painter.setLayoutDirection(!wrap ? direction
                                     : (text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight));
    // The result of visualAlignment is already absolute, so the text direction set on the painter
    // just above does not flip it a second time.
    const Qt::Alignment horizontal =
        wrap ? QStyle::visualAlignment(direction, Qt::AlignLeft) : Qt::AlignHCenter;
    const int flags = int(horizontal | Qt::AlignVCenter) | (wrap ? Qt::TextWordWrap : 0);
    painter.drawText(area.marginsRemoved(text_frame(look, padding)), flags, text);
}

// A chip or label picture, shared by every card showing the same text in the same look.
QPixmap chip_picture(const QString& text, const ItemCard::Text::Look& look, const QFont& font,
                     QMargins padding, QSize size, qreal ratio, Qt::LayoutDirection direction) {
    // The key holds the text, its three colours, the font, size, pixel ratio and direction. A
    // theme or language change thus leads to a new picture without anything having to clear the
    // cache.
    const QString key =
        QStringLiteral("ItemCard|%1|%2|%3|%4|%5|%6x%7|%8|%9")
            .arg(text, look.text.name(QColor::HexArgb), look.background.name(QColor::HexArgb),
                 look.border.name(QColor::HexArgb), font.key())
            .arg(size.width())
            .arg(size.height())
            .arg(ratio)
            .arg(int(direction));
    QPixmap picture;
    // QPixmapCache may evict entries at its limit, so a picture drawn earlier can miss here and is
    // simply drawn again.
    if (QPixmapCache::find(key, &picture))
        return picture;
    // The pixmap is sized in device pixels: an 80 by 24 chip at ratio 2 takes 160 by 48. Setting
    // the ratio lets the drawing below go on in logical pixels.
    picture = QPixmap(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is cached and returned.
        QPainter painter(&picture);
        draw_text(painter, QRect(QPoint(0, 0), size), text, look, font, padding, CHIP_RADIUS, false,
                  direction);
    }
    QPixmapCache::insert(key, picture);
    return picture;
}

// The glyph is shaped once per font, not on every frame of a fade.
const QStaticText& glyph_text(const QString& glyph, const QFont& font) {
    // The returned reference points into this hash, and a later insert may move its entries, so a
    // caller must finish with one glyph before asking for the next.
    static QHash<QString, QStaticText> glyphs;
    const QString key = font.key() + QLatin1Char('\x1f') + glyph;
    auto found = glyphs.find(key);
    if (found == glyphs.end()) {
        QStaticText text(glyph);
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font);
        found = glyphs.insert(key, text);
    }
    return *found;
}

// Qt's box layouts spread the spare width of a row of fixed-size items evenly around them.
int spread_gap(int spare, int items) {
    // There is one gap before, between and after the items: 30 spare pixels around 3 items give 30
    // / 4 = 7 each, with the remainder left at the end. A row that is too wide gets no gap.
    return std::max(0, spare) / (items + 1);
}

} // namespace

// Assistive tools see the card as a list item named by its title, and the painted buttons as push
// buttons named by what they do to the item, with a press action.
class ItemCardAccessible final : public QAccessibleWidget {
public:
    explicit ItemCardAccessible(ItemCard* card) : QAccessibleWidget(card) {}
    // The button interfaces were registered by child() and each keeps a plain pointer to this
    // object, so they have to go when it goes.
    ~ItemCardAccessible() override {
        for (const QAccessible::Id id : std::as_const(m_ids))
            QAccessible::deleteAccessibleInterface(id);
    }
    Q_DISABLE_COPY_MOVE(ItemCardAccessible)

    ItemCard* card() const { return static_cast<ItemCard*>(widget()); }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    // Child widgets come first and painted buttons after them. When the task body is created the
    // widget count can grow, which shifts the buttons' child indexes but not their own index in
    // buttons().
    int childCount() const override {
        return QAccessibleWidget::childCount() + int(card()->buttons().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets)
            return QAccessibleWidget::child(index);
        const int button = index - widgets;
        if (button >= card()->buttons().size())
            return nullptr;
        // Fills every place up to the one asked for, so that m_ids.at(i) stays the interface of
        // button i. If button 2 is asked for first, 0, 1 and 2 are registered.
        while (m_ids.size() <= button)
            m_ids << QAccessible::registerAccessibleInterface(
                new ButtonAccessible(const_cast<ItemCardAccessible*>(this), int(m_ids.size())));
        return QAccessible::accessibleInterface(m_ids.at(button));
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A button whose interface has not been made yet cannot be the one passed in, so searching
        // the registered ones is enough.
        for (qsizetype i = 0; i < m_ids.size(); ++i)
            if (QAccessible::accessibleInterface(m_ids.at(i)) == child)
                return QAccessibleWidget::childCount() + int(i);
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Assistive tools ask in screen coordinates, whereas button rectangles are relative to the
        // card.
        const QPoint pos = card()->mapFromGlobal(QPoint(x, y));
        const QList<const ItemCard::Button*> buttons = card()->buttons();
        for (qsizetype i = 0; i < buttons.size(); ++i)
            if (buttons.at(i)->rect().contains(pos))
                return child(QAccessibleWidget::childCount() + int(i));
        return QAccessibleWidget::childAt(x, y);
    }

private:
    // Stands for a place in buttons(), not for a Button: it looks the button up on every call, so
    // it reads the current rectangle and enabled state and turns invalid if that place is empty.
    class ButtonAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
    public:
        ButtonAccessible(ItemCardAccessible* card, int index) : m_card(card), m_index(index) {}

        bool isValid() const override { return m_card->isValid() && button() != nullptr; }
        // A painted button has no QObject behind it; parent() is what ties it to the card.
        QObject* object() const override { return nullptr; }
        QWindow* window() const override { return m_card->window(); }
        QAccessibleInterface* parent() const override { return m_card; }
        QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
        int childCount() const override { return 0; }
        int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
        QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
        QString text(QAccessible::Text t) const override {
            return t == QAccessible::Name && button() != nullptr
                       ? m_card->card()->accessible_name(button())
                       : QString();
        }
        void setText(QAccessible::Text /*t*/, const QString& /*text*/) override {}
        QRect rect() const override {
            const ItemCard::Button* b = button();
            if (b == nullptr)
                return {};
            return {m_card->card()->mapToGlobal(b->rect().topLeft()), b->rect().size()};
        }
        QAccessible::Role role() const override { return QAccessible::Button; }
        QAccessible::State state() const override {
            QAccessible::State state;
            // A missing button is reported as disabled too, which also avoids reading through a
            // null pointer.
            state.disabled = button() == nullptr || !button()->is_enabled();
            state.invisible = !m_card->card()->isVisible();
            return state;
        }
        void* interface_cast(QAccessible::InterfaceType type) override {
            return type == QAccessible::ActionInterface
                       ? static_cast<QAccessibleActionInterface*>(this)
                       : nullptr;
        }
        QStringList actionNames() const override { return {pressAction()}; }
        // The enabled state is checked here because activate() itself does not check it. From
        // there the press takes the same path as a mouse click.
        void doAction(const QString& name) override {
            const ItemCard::Button* b = button();
            if (name == pressAction() && b != nullptr && b->is_enabled())
                m_card->card()->activate(b);
        }
        QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

    private:
        const ItemCard::Button* button() const {
            const QList<const ItemCard::Button*> buttons = m_card->card()->buttons();
            return m_index < buttons.size() ? buttons.at(m_index) : nullptr;
        }

        ItemCardAccessible* m_card;
        // Follows the order of buttons(): 0 up, 1 down, 2 menu, and 3 the task toggle when the
        // item has a task.
        int m_index;
    };

    // Grows on demand inside the const child(), hence mutable.
    mutable QList<QAccessible::Id> m_ids;
};

namespace {

// Qt offers each installed factory the object's class name; null tells it that this factory does
// not handle the class.
QAccessibleInterface* card_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("ItemCard") && object->isWidgetType())
        return new ItemCardAccessible(static_cast<ItemCard*>(object));
    return nullptr;
}

} // namespace

ItemCard::ItemCard(const RoadmapItem& item, bool is_first, bool is_last,
                   const std::optional<ComprehensionTask>& task, QWidget* parent)
    : QFrame(parent), m_item_id(item.id), m_first(is_first), m_last(is_last),
      m_minutes(item.estimated_minutes), m_check(new AppleCheckCircle(item.is_done, this)) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first card and not again for each further one.
    static const bool accessible = [] {
        QAccessible::installFactory(card_accessible);
        return true;
    }();
    Q_UNUSED(accessible)
    setObjectName(QStringLiteral("ItemCard"));
    setFrameShape(QFrame::NoFrame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(item.title);
    m_check->setAccessibleName(item.title);
    // Without tracking, move events arrive only while a mouse button is held, and the painted
    // buttons could not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() only for a policy with this flag; the card needs it because
    // a narrower title wraps to more lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_title.m_text = item.title;
    m_up.m_glyph = QStringLiteral("\u2191");
    m_down.m_glyph = QStringLiteral("\u2193");
    m_menu.m_glyph = QStringLiteral("\u22EE");
    m_menu.m_pixel_size = 16;
    m_up.m_enabled = !is_first;
    m_down.m_enabled = !is_last;
    // The toggle and its label are created together. Other methods test only the toggle before
    // using the label, so neither may be set without the other.
    if (task) {
        m_task_toggle = Button();
        m_task_toggle->m_glyph = QStringLiteral("\u25B8");
        m_task_toggle->m_pixel_size = 11;
        m_task_label = Text();
        m_task_text = task->body;
    }

    connect(m_check, &AppleCheckCircle::toggled, this, &ItemCard::on_done_toggled);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &ItemCard::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &ItemCard::retranslate_ui);

    // Colours and outlines come from the first call, the translated texts from the second. Both
    // end in apply_done_look(), which fills in the title's look and the status chip.
    restyle();
    retranslate_ui();
}

bool ItemCard::is_done() const {
    return m_check->isChecked();
}

// Sets the state from outside without announcing it. With the control's signals blocked
// on_done_toggled() does not run, so item_toggled is not emitted and the new look has to be
// applied by hand.
void ItemCard::set_done(bool done) {
    const bool blocked = m_check->blockSignals(true);
    m_check->setChecked(done, false);
    // Puts back the earlier blocking state instead of unblocking outright, in case a caller had
    // already blocked the control.
    m_check->blockSignals(blocked);
    apply_done_look();
}

// The place decides only whether the arrows are enabled, which changes their colour but no size,
// so a repaint is enough.
void ItemCard::set_place(bool is_first, bool is_last) {
    if (is_first == m_first && is_last == m_last)
        return;
    m_first = is_first;
    m_last = is_last;
    m_up.m_enabled = !is_first;
    m_down.m_enabled = !is_last;
    update();
}

// Compares what is fixed when the card is built. The done state, the place and the review chip are
// left out because they have setters. Once both sides agree on whether there is a task, testing
// one of them is enough before comparing the bodies.
bool ItemCard::shows(const RoadmapItem& item, const std::optional<ComprehensionTask>& task) const {
    return item.id == m_item_id && item.title == m_title.m_text &&
           item.estimated_minutes == m_minutes && task.has_value() == m_task_toggle.has_value() &&
           (!task || task->body == m_task_text);
}

void ItemCard::set_review_due(bool due) {
    if (due == m_review_due)
        return;
    m_review_due = due;
    // The extra chip can widen the trailing column, which narrows the title and may wrap it, so
    // the whole layout is dropped.
    forget_layout();
}

void ItemCard::set_entry_opacity(qreal opacity) {
    m_opacity = opacity;
    // The done control is a widget that paints itself, so the painter opacity used in paintEvent()
    // does not reach it.
    m_check->set_opacity(opacity);
    update();
}

void ItemCard::set_shadow(bool shadow) {
    // Only recorded here: paintEvent() does not read the flag, so no repaint of the card is asked
    // for.
    m_shadow = shadow;
}

// Like the accessors below, it lays the card out first, so that the rectangle in the result
// matches the card's present size.
const ItemCard::Text& ItemCard::title() const {
    ensure_layout();
    return m_title;
}

const ItemCard::Text& ItemCard::time_chip() const {
    ensure_layout();
    return m_time_chip;
}

const ItemCard::Text& ItemCard::status_chip() const {
    ensure_layout();
    return m_status_chip;
}

// Null when no review is due, although the chip object itself stays, with its text and look kept
// up to date.
const ItemCard::Text* ItemCard::review_chip() const {
    ensure_layout();
    return m_review_due ? &m_review_chip : nullptr;
}

const ItemCard::Button& ItemCard::up_button() const {
    ensure_layout();
    return m_up;
}

const ItemCard::Button& ItemCard::down_button() const {
    ensure_layout();
    return m_down;
}

const ItemCard::Button& ItemCard::menu_button() const {
    ensure_layout();
    return m_menu;
}

const ItemCard::Button* ItemCard::task_toggle() const {
    ensure_layout();
    return m_task_toggle ? &*m_task_toggle : nullptr;
}

const ItemCard::Text* ItemCard::task_label() const {
    ensure_layout();
    return m_task_label ? &*m_task_label : nullptr;
}

// The strike-out follows the look set by apply_done_look(); size and weight must stay the same as
// in measures(), which decides from them whether the title fits on one line.
QFont ItemCard::title_font() const {
    QFont font = sized(this->font(), theme::TS_TITLE_MEDIUM, QFont::DemiBold);
    font.setStrikeOut(m_title.m_look.struck);
    return font;
}

// Layout

const ItemCard::Measures& ItemCard::measures() const {
    // Holds until forget_layout() resets it. The title's width is kept apart in m_title_line and
    // outlives that reset unless the font changed, so opening a task or changing a chip does not
    // measure the title again.
    if (m_measures)
        return *m_measures;
    // The application stylesheet gives the card its font.
    const_cast<ItemCard*>(this)->ensurePolished();
    // Collected in a local and stored at the end: polishing may raise a font change, and
    // changeEvent() then resets m_measures while this method is still running.
    Measures m;
    const QFont title = sized(font(), theme::TS_TITLE_MEDIUM, QFont::DemiBold);
    const QFontMetrics title_metrics(title);
    if (m_title_line < 0)
        m_title_line = title_metrics.horizontalAdvance(m_title.m_text);
    m.title_line = m_title_line;
    m.line_height = title_metrics.height();
    const QFont label = sized(font(), theme::TS_LABEL_MEDIUM, QFont::Medium);
    m.label_height = QFontMetrics(label).height();
    // A bordered chip whose text is 60 wide and 16 high comes to 60 + 22 = 82 by 16 + 10 = 26;
    // without a border it is 80 by 24.
    const auto chip = [&](const Text& text) {
        const QMargins f = text_frame(text.m_look, CHIP_PADDING);
        return QSize(cached_width(label, text.m_text) + f.left() + f.right(),
                     m.label_height + f.top() + f.bottom());
    };
    m.time_chip = chip(m_time_chip);
    m.status_chip = chip(m_status_chip);
    if (m_review_due)
        m.review_chip = chip(m_review_chip);
    if (m_task_label)
        m.task_label = {cached_width(label, m_task_label->m_text), m.label_height};
    m_measures = m;
    return *m_measures;
}

// The shown chips with their sizes, from leading to trailing. Width, layout and painting all go
// through this list, so a new chip added here takes part in all three.
QList<std::pair<const ItemCard::Text*, QSize>> ItemCard::chips() const {
    const Measures& m = measures();
    QList<std::pair<const Text*, QSize>> chips;
    if (m_review_due)
        chips.append({&m_review_chip, m.review_chip});
    chips.append({&m_time_chip, m.time_chip});
    chips.append({&m_status_chip, m.status_chip});
    return chips;
}

// Chips of 60 and 50 need 60 + 6 + 50 = 116. If the chips come to less than 76, the row of buttons
// sets the width.
int ItemCard::trailing_width() const {
    int chips_width = 0;
    for (const auto& [chip, size] : chips())
        chips_width += (chips_width > 0 ? CHIP_SPACING : 0) + size.width();
    return std::max(chips_width, ACTIONS_WIDTH);
}

// The tallest chip, a gap and the button row: with chips 26 high that is 26 + 6 + 24 = 56.
int ItemCard::trailing_height() const {
    int chips_height = 0;
    for (const auto& [chip, size] : chips())
        chips_height = std::max(chips_height, size.height());
    return chips_height + TRAILING_SPACING + BUTTON_SIZE;
}

int ItemCard::content_width(int width) const {
    // What the fixed parts leave over: a card 500 wide with a trailing column of 116 gives 500 -
    // 54 - 14 - 116 - 12 = 304. A card too narrow for its fixed parts gets 0.
    return std::max(0, width - CONTENT_LEFT - COLUMN_SPACING - trailing_width() - MARGIN_RIGHT);
}

ItemCard::Column ItemCard::column_at(int content_width) const {
    const Measures& m = measures();
    Column column;
    // At least one pixel, so that wrapping gets a usable width even when the content column has
    // shrunk to nothing.
    const int inner = std::max(1, content_width);
    if (m.title_line <= inner) {
        // Most titles fit on one line; only longer ones are wrapped to be measured.
        column.title = m.line_height;
    } else if (inner == m_wrapped_for) {
        // One width is remembered. It outlives forget_layout() unless the font changed, because
        // the wrapped height depends only on the title, its font and the width.
        column.title = m_wrapped_height;
    } else {
        // The box is made so tall that height does not limit the wrapping, yet stays well below
        // INT_MAX so that sums on its edges do not overflow.
        const QRect bounds =
            QFontMetrics(title_font())
                .boundingRect(QRect(0, 0, inner, INT_MAX / 4), Qt::TextWordWrap, m_title.m_text);
        column.title = std::max(bounds.height(), m.line_height);
        m_wrapped_for = inner;
        m_wrapped_height = column.title;
    }
    // A closed body adds no height, even after it has been created.
    if (m_task_body != nullptr && m_task_open)
        column.body = m_task_body->heightForWidth(content_width);
    return column;
}

int ItemCard::heightForWidth(int width) const {
    // Layouts ask again and again for the same width; wrapping the title is the costly part.
    if (width == m_hfw_width)
        return m_hfw_height;
    // With a title line of 22 and a closed task the content is 22 + 4 + 2 + 20 = 48. If the
    // trailing column needs 56 it wins, and the margins bring the card to 56 + 32 = 88.
    const Column column = column_at(content_width(width));
    int content = column.title;
    if (m_task_toggle)
        content += CONTENT_SPACING + TASK_HEADER_TOP + TASK_TOGGLE_SIZE;
    if (m_task_open)
        content += CONTENT_SPACING + column.body;
    m_hfw_width = width;
    m_hfw_height = std::max({CHECK_SIZE, content, trailing_height()}) + MARGIN_TOP + MARGIN_BOTTOM;
    return m_hfw_height;
}

QSize ItemCard::sizeHint() const {
    const Measures& m = measures();
    // A long title asks for 480 pixels at most and wraps beyond that; a shorter one asks for its
    // own width.
    int content = std::min(m.title_line, WRAP_PREFERRED_WIDTH);
    if (m_task_toggle)
        content = std::max(content, TASK_TOGGLE_SIZE + TASK_HEADER_SPACING + m.task_label.width());
    if (m_task_body != nullptr && m_task_open)
        content = std::max(content, m_task_body->sizeHint().width());
    const int width = CONTENT_LEFT + content + COLUMN_SPACING + trailing_width() + MARGIN_RIGHT;
    return {width, heightForWidth(width)};
}

QSize ItemCard::minimumSizeHint() const {
    const Measures& m = measures();
    // A title shorter than 80 pixels lowers the minimum to its own width.
    const int content = std::min(WRAP_MIN_WIDTH, std::min(m.title_line, WRAP_PREFERRED_WIDTH));
    // The minimum height counts one title line and leaves out an open body, so it does not depend
    // on the width.
    int column = m.line_height;
    if (m_task_toggle)
        column += CONTENT_SPACING + TASK_HEADER_TOP + TASK_TOGGLE_SIZE;
    return {CONTENT_LEFT + content + COLUMN_SPACING + trailing_width() + MARGIN_RIGHT,
            std::max({CHECK_SIZE, column, trailing_height()}) + MARGIN_TOP + MARGIN_BOTTOM};
}

// Turns a left-to-right rectangle into its place on screen. Right to left it is mirrored inside
// the margins, which themselves stay where they are: on a card 300 wide the contents span 16 to
// 287, and the done control moves from x 16 to x 264.
QRect ItemCard::visual(const QRect& logical) const {
    const QRect contents(MARGIN_LEFT, MARGIN_TOP, width() - MARGIN_LEFT - MARGIN_RIGHT,
                         height() - MARGIN_TOP - MARGIN_BOTTOM);
    return QStyle::visualRect(layoutDirection(), contents, logical);
}

void ItemCard::ensure_layout() const {
    if (m_laid_out_for == size())
        return;
    // Noted before measuring. If measures() polishes the card and its font changes,
    // forget_layout() clears this again and the next call lays out anew; noting it at the end
    // would hide that change.
    m_laid_out_for = size();
    // The old size is kept to tell below whether the title's picture still fits; a title that has
    // merely moved keeps its picture.
    const QSize title_size = m_title.m_rect.size();
    const Measures& m = measures();
    const int w = width();

    // Trailing column, against the top and the trailing edge.
    const int trailing = trailing_width();
    const int tx = w - MARGIN_RIGHT - trailing;
    const QList<std::pair<const Text*, QSize>> row = chips();
    // Starts one spacing below zero so that n chips count n - 1 spacings: for 60 and 50 it runs
    // -6, 60, 116.
    int chips_width = -CHIP_SPACING;
    int chips_height = 0;
    for (const auto& [chip, size] : row) {
        chips_width += CHIP_SPACING + size.width();
        chips_height = std::max(chips_height, size.height());
    }
    // Chips of 30 and 34 take 70 of the 76 pixels the buttons need; the 6 spare ones give 6 / 3 =
    // 2 on each side and between.
    const int chips_gap = spread_gap(trailing - chips_width, int(row.size()));
    int chip_x = tx + chips_gap;
    for (const auto& [chip, size] : row) {
        chip->m_rect =
            visual({QPoint(chip_x, MARGIN_TOP + (chips_height - size.height()) / 2), size});
        chip_x += size.width() + CHIP_SPACING + chips_gap;
    }
    // A chip that is not shown is absent from the row above, so its last rectangle would otherwise
    // linger.
    if (!m_review_due)
        m_review_chip.m_rect = QRect();
    const int actions_y = MARGIN_TOP + chips_height + TRAILING_SPACING;
    // In a column of 116 the spare 40 pixels make gaps of 40 / 4 = 10: the buttons start 10, 46
    // and 82 pixels in, and 10 remain at the end.
    const int actions_gap = spread_gap(trailing - ACTIONS_WIDTH, BUTTON_COUNT);
    int x = tx + actions_gap;
    for (const Button* button : {&m_up, &m_down, &m_menu}) {
        button->m_rect = visual({x, actions_y, BUTTON_SIZE, BUTTON_SIZE});
        x += BUTTON_SIZE + BUTTON_SPACING + actions_gap;
    }

    // The card has no layout object, so its child widgets are moved here by hand together with the
    // painted parts.
    m_check->setGeometry(visual({MARGIN_LEFT, MARGIN_TOP, CHECK_SIZE, CHECK_SIZE}));

    // Content column: the title takes what the task section leaves, and shares any spare
    // height with an open task body.
    const int cw = content_width(w);
    const Column column = column_at(cw);
    const int available = height() - MARGIN_TOP - MARGIN_BOTTOM;
    const int fixed = m_task_toggle ? CONTENT_SPACING + TASK_HEADER_TOP + TASK_TOGGLE_SIZE : 0;
    const bool body_shown = m_task_body != nullptr && m_task_open;
    const int wanted = column.title + fixed + (body_shown ? CONTENT_SPACING + column.body : 0);
    int title_height = column.title;
    int body_height = column.body;
    if (available > wanted) {
        // With a body open, the title gets the odd pixel: 29 spare become 15 for the title and 14
        // for the body.
        const int spare = available - wanted;
        title_height += body_shown ? (spare + 1) / 2 : spare;
        body_height += body_shown ? spare / 2 : 0;
    } else {
        // A card that is too low takes the shortage from the title, down to one line; the body
        // keeps its height. When the height fits exactly nothing is taken off.
        title_height = std::max(m.line_height, title_height - (wanted - available));
    }
    m_title.m_rect = visual({CONTENT_LEFT, MARGIN_TOP, cw, title_height});
    // A picture of another size would show the title wrapped for the old width, so paintEvent()
    // has to draw it again.
    if (m_title.m_rect.size() != title_size)
        m_title_picture = QPixmap();
    if (m_task_toggle) {
        const int header_y = MARGIN_TOP + title_height + CONTENT_SPACING + TASK_HEADER_TOP;
        m_task_toggle->m_rect =
            visual({CONTENT_LEFT, header_y, TASK_TOGGLE_SIZE, TASK_TOGGLE_SIZE});
        m_task_label->m_rect =
            visual({QPoint(CONTENT_LEFT + TASK_TOGGLE_SIZE + TASK_HEADER_SPACING,
                           header_y + (TASK_TOGGLE_SIZE - m.task_label.height()) / 2),
                    m.task_label});
        if (m_task_body != nullptr)
            m_task_body->setGeometry(visual(
                {CONTENT_LEFT, header_y + TASK_TOGGLE_SIZE + CONTENT_SPACING, cw, body_height}));
    }
}

// Drops the cached sizes, the layout and the title's picture without computing anything; the next
// ensure_layout() or size query does that. Pass true when the font changed, because only then are
// the title's own measurements dropped as well.
void ItemCard::forget_layout(bool fonts) {
    if (fonts) {
        m_title_line = -1;
        m_wrapped_for = -1;
    }
    m_measures.reset();
    // An invalid size equals no real widget size, so the next ensure_layout() cannot return early.
    m_laid_out_for = QSize();
    m_hfw_width = -1;
    m_title_picture = QPixmap();
    // Makes the parent's layout ask for the size again, as the card may now need another height.
    updateGeometry();
    update();
}

// Behaviour

const ItemCard::Button* ItemCard::button_at(const QPoint& pos) const {
    ensure_layout();
    for (const Button* button : {&m_up, &m_down, &m_menu})
        if (button->m_rect.contains(pos))
            return button;
    if (m_task_toggle && m_task_toggle->m_rect.contains(pos))
        return &*m_task_toggle;
    return nullptr;
}

// The order is relied on by the accessible buttons, which keep an index into this list; the
// optional toggle comes last so that the others keep their place.
QList<const ItemCard::Button*> ItemCard::buttons() const {
    ensure_layout();
    QList<const Button*> buttons = {&m_up, &m_down, &m_menu};
    if (m_task_toggle)
        buttons << &*m_task_toggle;
    return buttons;
}

template <class Act>
void ItemCard::in_use(Act act) {
    // Uses can nest, as an open menu runs its own event loop. use_ended is emitted when the
    // outermost one returns, so a listener can wait for the moment no action is running. The card
    // must outlive act(), because the count is read after it.
    ++m_uses;
    act();
    if (--m_uses == 0)
        emit use_ended();
}

void ItemCard::activate(const Button* button) {
    in_use([this, button] { activate_now(button); });
}

// Does not look at the enabled state; the callers do that. The menu and the toggle work without an
// item id, while moving needs one to name the item.
void ItemCard::activate_now(const Button* button) {
    if (button == &m_menu) {
        show_menu();
    } else if (m_task_toggle && button == &*m_task_toggle) {
        toggle_task();
    } else if (m_item_id) {
        if (button == &m_up)
            emit move_up_requested(*m_item_id);
        else if (button == &m_down)
            emit move_down_requested(*m_item_id);
    }
}

QString ItemCard::accessible_name(const Button* button) const {
    const char* key = nullptr;
    // Whatever is not one of the three fixed buttons is the task toggle, whose name says what the
    // next press will do.
    if (button == &m_up)
        key = strings::A11Y_MOVE_ITEM_UP;
    else if (button == &m_down)
        key = strings::A11Y_MOVE_ITEM_DOWN;
    else if (button == &m_menu)
        key = strings::A11Y_ITEM_MORE_ACTIONS;
    else
        key = m_task_open ? strings::A11Y_HIDE_ITEM_TASK : strings::A11Y_SHOW_ITEM_TASK;
    return locale_service::tr(key, {{QStringLiteral("name"), m_title.m_text}});
}

void ItemCard::set_hovered_button(const Button* button) {
    if (button == m_hovered_button)
        return;
    // Only the button that loses the highlight and the one that gains it are repainted; either may
    // be null.
    for (const Button* changed : {m_hovered_button, button})
        if (changed != nullptr)
            update(changed->m_rect);
    m_hovered_button = button;
}

void ItemCard::on_done_toggled(bool done) {
    // The look is brought up to date first, so listeners to the signal find the card already in
    // its new state.
    apply_done_look();
    if (m_item_id)
        emit item_toggled(*m_item_id, done);
}

void ItemCard::toggle_task() {
    if (!m_task_toggle)
        return;
    if (m_task_body == nullptr) {
        // Most sections are never opened: the body is made on first use.
        m_task_body = new QLabel(m_task_text, this);
        m_task_body->setObjectName(QStringLiteral("TaskBody"));
        // Markup characters in the task are shown as they were typed.
        m_task_body->setTextFormat(Qt::PlainText);
        m_task_body->setWordWrap(true);
        m_task_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Colours the new label. Polishing it next settles its font, which the height measured in
        // the layout below depends on.
        restyle();
        m_task_body->ensurePolished();
    }
    m_task_open = !m_task_open;
    m_task_toggle->m_glyph = m_task_open ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8");
    forget_layout();
    // The body gets its place before it is shown, so it does not appear at its initial position
    // first. If the parent then resizes the card, resizeEvent() lays it out again.
    ensure_layout();
    m_task_body->setVisible(m_task_open);
}

void ItemCard::show_menu() {
    QMenu menu(this);
    menu.setStyleSheet(theme::menu_style(theme::colors()));
    const QAction* edit = menu.addAction(locale_service::tr(strings::ITEM_CARD_MENU_EDIT));
    menu.addSeparator();
    const QAction* remove = menu.addAction(locale_service::tr(strings::DIALOG_BTN_DELETE));
    const QPointer<ItemCard> alive(this);
    const QRect button = m_menu.m_rect;
    // bottom() is the last row inside the button, so one more puts the menu directly beneath it.
    // Dismissing the menu returns null, which matches neither action, and nothing is emitted.
    const QAction* chosen = menu.exec(mapToGlobal(QPoint(button.left(), button.bottom() + 1)));
    if (alive.isNull() || !m_item_id)
        return;
    if (chosen == edit)
        emit edit_requested(*m_item_id);
    else if (chosen == remove)
        emit delete_requested(*m_item_id);
}

// Fetches all colours again after a theme change. The title and status chip depend on the done
// state as well, so they are left to apply_done_look() at the end.
void ItemCard::restyle() {
    const QColor variant = role("on_surface_variant");
    m_time_chip.m_look = {variant, Qt::transparent, role("outline_variant")};
    m_review_chip.m_look = {role("review_fg"), role("review_bg"), Qt::transparent};
    for (Button* button : {&m_up, &m_down, &m_menu}) {
        button->m_text = variant;
        button->m_disabled = role("outline_variant");
    }
    if (m_task_toggle) {
        m_task_toggle->m_text = variant;
        m_task_label->m_look = {variant};
    }
    if (m_task_body != nullptr)
        m_task_body->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                       .arg(theme::colors()["on_surface_variant"]));
    apply_done_look();
}

void ItemCard::apply_done_look() {
    const bool done = is_done();
    m_title.m_look = {role(done ? "on_surface_variant" : "on_surface"), Qt::transparent,
                      Qt::transparent, done};
    // Read before the look is replaced, since the test below needs the border the chip had until
    // now.
    const bool bordered = border_width(m_status_chip.m_look) > 0;
    if (done)
        m_status_chip.m_look = {role("on_tertiary_container"), role("tertiary_container"),
                                Qt::transparent};
    else
        m_status_chip.m_look = {role("on_surface_variant"), Qt::transparent,
                                role("outline_variant")};
    const QString status =
        locale_service::tr(done ? strings::ITEM_STATUS_DONE : strings::ITEM_STATUS_TODO);
    // A done chip has no border and an open one has, so equal values mean the border is changing:
    // going from open to done gives true and true. Repeating the same state with the same text
    // gives unequal values, and the layout is kept.
    if (status != m_status_chip.m_text || bordered == done) {
        m_status_chip.m_text = status;
        forget_layout();
    }
    // The title's colour and strike-out may have changed while its size did not, so the size check
    // in ensure_layout() would not catch this.
    m_title_picture = QPixmap();
    update();
}

// Text that stays the same costs no new layout, for instance when two languages share a word.
void ItemCard::set_text(Text& text, const QString& value) {
    if (value == text.m_text)
        return;
    text.m_text = value;
    forget_layout();
}

void ItemCard::retranslate_ui() {
    // The translated suffix follows the number directly; no space is added between them.
    set_text(m_time_chip, QStringLiteral("\u23F1 ") + QString::number(m_minutes) +
                              locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
    set_text(m_review_chip, locale_service::tr(strings::ITEM_CARD_REVIEW_CHIP));
    if (m_task_label)
        set_text(*m_task_label, locale_service::tr(strings::ITEM_CARD_TASK_LABEL));
    // The status word is translated there, because it depends on the done state too. Accessible
    // button names need no refresh, as they are looked up on each request.
    apply_done_look();
}

// Events

void ItemCard::paintEvent(QPaintEvent* /*event*/) {
    ensure_layout();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // Hovering takes precedence over the done state.
    const char* background =
        m_hovered ? "surface_container_low" : (is_done() ? "surface_container" : "surface");
    painter.setPen(QPen(role(m_hovered ? "on_surface_variant" : "outline_variant"), 1));
    painter.setBrush(role(background));
    // Half a pixel inwards, so that the one-pixel outline falls on whole pixels inside the card.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CARD_RADIUS,
                            CARD_RADIUS);
    if (hasFocus()) {
        painter.setPen(QPen(role("primary"), 2));
        painter.setBrush(Qt::NoBrush);
        // The focus ring is two pixels wide, so its path lies one pixel in; it covers the outline
        // drawn before it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), CARD_RADIUS, CARD_RADIUS);
    }

    const qreal ratio = devicePixelRatioF();
    const Qt::LayoutDirection direction = layoutDirection();
    // Redrawn only after something has cleared it, so the frames of a fade reuse one picture. An
    // empty rectangle would give a pixmap that cannot be painted on.
    if (m_title_picture.isNull() && !m_title.m_rect.isEmpty()) {
        m_title_picture = QPixmap(m_title.m_rect.size() * ratio);
        m_title_picture.setDevicePixelRatio(ratio);
        m_title_picture.fill(Qt::transparent);
        QPainter title(&m_title_picture);
        draw_text(title, QRect(QPoint(0, 0), m_title.m_rect.size()), m_title.m_text, m_title.m_look,
                  title_font(), {}, 0, true, direction);
    }
    painter.drawPixmap(m_title.m_rect.topLeft(), m_title_picture);

    const QFont label = sized(font(), theme::TS_LABEL_MEDIUM, QFont::Medium);
    // The pictures use the size stored by ensure_layout(), so cards with equal chips share cache
    // entries.
    for (const auto& [chip, size] : chips())
        painter.drawPixmap(chip->m_rect.topLeft(),
                           chip_picture(chip->m_text, chip->m_look, label, CHIP_PADDING,
                                        chip->m_rect.size(), ratio, direction));
    if (m_task_label)
        painter.drawPixmap(m_task_label->m_rect.topLeft(),
                           chip_picture(m_task_label->m_text, m_task_label->m_look, label, {},
                                        m_task_label->m_rect.size(), ratio, direction));

    for (const Button* button : {&m_up, &m_down, &m_menu})
        paint_button(painter, *button);
    if (m_task_toggle)
        paint_button(painter, *m_task_toggle);
}

void ItemCard::paint_button(QPainter& painter, const Button& button) const {
    const QRectF area(button.m_rect);
    // The comparison is by address, so this method has to be given the card's own button and not a
    // copy. A disabled button shows no highlight.
    if (&button == m_hovered_button && button.m_enabled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(role("state_surface_hover"));
        painter.drawEllipse(area);
    }
    const QFont glyph_font = sized(font(), button.m_pixel_size, font().weight());
    painter.setFont(glyph_font);
    painter.setPen(button.text_color());
    const QStaticText& glyph = glyph_text(button.m_glyph, glyph_font);
    const QSizeF size = glyph.size();
    painter.drawStaticText(QPointF(area.x() + (area.width() - size.width()) / 2,
                                   area.y() + (area.height() - size.height()) / 2),
                           glyph);
}

void ItemCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Laid out now and not at the next paint, because the child widgets have to move along with
    // the card.
    ensure_layout();
}

void ItemCard::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // A press on the done control ticks the item; it must not also open it.
    if (m_check->geometry().contains(pos)) {
        QFrame::mousePressEvent(event);
        return;
    }
    // A press on a button belongs to the button, enabled or not: a greyed arrow never opens
    // the item.
    if (const Button* button = button_at(pos)) {
        // The press is only remembered here; the action waits for mouseReleaseEvent(). Other mouse
        // buttons and disabled buttons are swallowed without effect.
        if (event->button() == Qt::LeftButton && button->m_enabled)
            m_pressed_button = button;
        event->accept();
        return;
    }
    // Unlike the buttons, the card itself reacts to the press, without waiting for the release.
    if (event->button() == Qt::LeftButton && m_item_id)
        in_use([this] { emit open_requested(*m_item_id); });
    QFrame::mousePressEvent(event);
}

void ItemCard::mouseReleaseEvent(QMouseEvent* event) {
    // Taken and cleared before acting, because an action such as the menu runs its own event loop,
    // and mouse events arriving there must not find an old press.
    const Button* pressed = m_pressed_button;
    m_pressed_button = nullptr;
    // As a push button: a click is a press and a release on the same button.
    if (pressed != nullptr && event->button() == Qt::LeftButton &&
        pressed->m_rect.contains(event->position().toPoint())) {
        event->accept();
        activate(pressed);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ItemCard::mouseMoveEvent(QMouseEvent* event) {
    set_hovered_button(button_at(event->position().toPoint()));
    QFrame::mouseMoveEvent(event);
}

void ItemCard::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    set_hovered_button(button_at(event->position().toPoint()));
    // Hovering changes the card's background and outline, so the whole card is repainted and not
    // just a button.
    update();
}

void ItemCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    set_hovered_button(nullptr);
    update();
}

void ItemCard::keyPressEvent(QKeyEvent* event) {
    // Keypad keys carry this modifier, and on macOS the arrow keys do as well; left in place it
    // would make them fail the tests for no modifiers.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const auto press = [this](const Button* button) {
        // A disabled arrow does nothing, but its key still counts as handled and is accepted at
        // the end.
        if (button != nullptr && button->m_enabled)
            activate(button);
    };
    // Without an item id there is nothing to name in the signals, so all keys are left to the base
    // class.
    if (!m_item_id) {
        QFrame::keyPressEvent(event);
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        press(&m_menu);
    } else if (modifiers == Qt::ControlModifier && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        press(key == Qt::Key_Up ? &m_up : &m_down);
    } else if (modifiers != Qt::NoModifier) {
        // Other modifier combinations are passed on, so shortcuts of the surrounding window still
        // work.
        QFrame::keyPressEvent(event);
        return;
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        in_use([this] { emit open_requested(*m_item_id); });
    } else if (key == Qt::Key_Space) {
        // Goes through the control, whose toggled signal leads to on_done_toggled(), so the key
        // reports the change as a click does.
        m_check->setChecked(!is_done(), true);
    } else if (key == Qt::Key_Delete) {
        in_use([this] { emit delete_requested(*m_item_id); });
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // Without Ctrl the arrows ask for a step to the previous (-1) or next (1) card; with Ctrl,
        // above, they move the item itself.
        emit step_requested(*m_item_id, key == Qt::Key_Up ? -1 : 1);
    } else if (key == Qt::Key_Right || key == Qt::Key_Left) {
        // Forward in reading order opens the task, backward closes it.
        const bool open = (key == Qt::Key_Right) != rtl;
        // Right to left, Left gives false != true, so it opens the task; left to right, Right
        // does. A key asking for the state already shown changes nothing.
        if (m_task_toggle && open != m_task_open)
            press(&*m_task_toggle);
    } else {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ItemCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // A new font invalidates the title's measurements too. A change of direction mirrors the
    // places and redraws the title, while the measured widths still hold.
    if (event->type() == QEvent::FontChange)
        forget_layout(true);
    else if (event->type() == QEvent::LayoutDirectionChange)
        forget_layout();
}
