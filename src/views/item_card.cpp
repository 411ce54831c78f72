#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"
#include "views/theme.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

constexpr int CARD_RADIUS = 12; // SHAPE_MEDIUM
constexpr int CHIP_RADIUS = 8;
constexpr int MOVE_BUTTON_SIZE = 24;
constexpr int TASK_TOGGLE_SIZE = 20;
// Narrowest a wrapping text lets its column become.
constexpr int WRAP_MIN_WIDTH = 80;
// Widest a wrapping text asks for before it wraps.
constexpr int WRAP_PREFERRED_WIDTH = 480;

const QMargins CHIP_PADDING(10, 4, 10, 4);

QColor role(const char* key) {
    return theme::color(QString::fromLatin1(key));
}

} // namespace

// CardText

CardText::CardText(int pixel_size, QFont::Weight weight, bool wrap, QMargins padding, int radius,
                   QWidget* parent)
    : QWidget(parent), m_pixel_size(pixel_size), m_weight(weight), m_wrap(wrap), m_padding(padding),
      m_radius(radius) {
    QSizePolicy policy(wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       wrap ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
}

void CardText::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    forget_layout();
}

void CardText::set_look(const Look& look) {
    const bool resized =
        (look.border.alpha() > 0) != (m_look.border.alpha() > 0) || look.struck != m_look.struck;
    m_look = look;
    if (resized) {
        forget_layout();
    } else {
        m_picture = QPixmap();
        update();
    }
}

QFont CardText::text_font() const {
    if (!m_font) {
        QFont f = font();
        f.setPixelSize(m_pixel_size);
        f.setWeight(m_weight);
        f.setStrikeOut(m_look.struck);
        m_font = f;
    }
    return *m_font;
}

int CardText::line_width() const {
    if (m_line_width < 0)
        m_line_width = QFontMetrics(text_font()).horizontalAdvance(m_text);
    return m_line_width;
}

void CardText::set_opacity(qreal opacity) {
    m_opacity = opacity;
}

int CardText::border_width() const {
    return m_look.border.alpha() > 0 ? 1 : 0;
}

QMargins CardText::frame() const {
    const int b = border_width();
    return m_padding + QMargins(b, b, b, b);
}

void CardText::forget_layout() {
    m_font.reset();
    m_line_width = -1;
    m_hint = QSize();
    m_hfw_width = -1;
    m_picture = QPixmap();
    updateGeometry();
    update();
}

QSize CardText::sizeHint() const {
    if (m_hint.isValid())
        return m_hint;
    const QMargins f = frame();
    const int line = line_width();
    if (!m_wrap) {
        m_hint = {line + f.left() + f.right(), metrics_height()};
    } else {
        const int width = std::min(line, WRAP_PREFERRED_WIDTH) + f.left() + f.right();
        m_hint = {width, heightForWidth(width)};
    }
    return m_hint;
}

QSize CardText::minimumSizeHint() const {
    if (!m_wrap)
        return sizeHint();
    return {std::min(WRAP_MIN_WIDTH, sizeHint().width()), metrics_height()};
}

int CardText::metrics_height() const {
    const QMargins f = frame();
    return QFontMetrics(text_font()).height() + f.top() + f.bottom();
}

int CardText::heightForWidth(int width) const {
    // Layouts ask again and again for the same width; wrapping the text is the costly part.
    if (width == m_hfw_width)
        return m_hfw_height;
    const QMargins f = frame();
    const int inner = std::max(1, width - f.left() - f.right());
    m_hfw_width = width;
    if (line_width() <= inner) {
        // Most titles fit on one line; only longer ones are wrapped to be measured.
        m_hfw_height = metrics_height();
        return m_hfw_height;
    }
    const QFontMetrics metrics(text_font());
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, inner, INT_MAX / 4), Qt::TextWordWrap, m_text);
    m_hfw_height = std::max(bounds.height(), metrics.height()) + f.top() + f.bottom();
    return m_hfw_height;
}

void CardText::paintEvent(QPaintEvent* /*event*/) {
    // Text is shaped and drawn once per size and look; frames of a fade only blend the picture.
    const qreal ratio = devicePixelRatioF();
    if (m_picture.isNull() || m_picture.size() != size() * ratio) {
        m_picture = QPixmap(size() * ratio);
        m_picture.setDevicePixelRatio(ratio);
        m_picture.fill(Qt::transparent);
        QPainter picture(&m_picture);
        paint_content(picture);
    }
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.drawPixmap(0, 0, m_picture);
}

void CardText::paint_content(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const int b = border_width();
    if (b > 0 || m_look.background.alpha() > 0) {
        painter.setPen(b > 0 ? QPen(m_look.border, b) : QPen(Qt::NoPen));
        painter.setBrush(m_look.background);
        const qreal inset = b / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), m_radius,
                                m_radius);
    }
    painter.setFont(text_font());
    painter.setPen(m_look.text);
    painter.setLayoutDirection(layoutDirection());
    const Qt::Alignment horizontal =
        m_wrap ? QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) : Qt::AlignHCenter;
    const int flags = int(horizontal | Qt::AlignVCenter) | (m_wrap ? Qt::TextWordWrap : 0);
    painter.drawText(rect().marginsRemoved(frame()), flags, m_text);
}

void CardText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange)
        forget_layout();
}

// GlyphButton

GlyphButton::GlyphButton(const QString& glyph, int size, int pixel_size, QWidget* parent)
    : QAbstractButton(parent), m_pixel_size(pixel_size) {
    setText(glyph);
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void GlyphButton::set_colors(const QColor& text, const QColor& disabled_text, const QColor& hover) {
    m_text = text;
    m_disabled = disabled_text;
    m_hover = hover;
    update();
}

void GlyphButton::set_opacity(qreal opacity) {
    m_opacity = opacity;
}

QSize GlyphButton::sizeHint() const {
    return size();
}

void GlyphButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    if (m_hovered && isEnabled()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_hover);
        painter.drawEllipse(QRectF(rect()));
    }
    QFont glyph_font = font();
    glyph_font.setPixelSize(m_pixel_size);
    painter.setFont(glyph_font);
    painter.setPen(text_color());
    // The glyph is shaped once, not on every frame of a fade.
    if (m_glyph.text() != text()) {
        m_glyph.setText(text());
        m_glyph.setTextFormat(Qt::PlainText);
        m_glyph.prepare(QTransform(), glyph_font);
    }
    const QSizeF glyph = m_glyph.size();
    painter.drawStaticText(QPointF((width() - glyph.width()) / 2, (height() - glyph.height()) / 2),
                           m_glyph);
}

void GlyphButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void GlyphButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

// ItemCard

ItemCard::ItemCard(const RoadmapItem& item, bool is_first, bool is_last,
                   const std::optional<ComprehensionTask>& task, QWidget* parent)
    : QFrame(parent), m_item_id(item.id), m_first(is_first), m_last(is_last),
      m_minutes(item.estimated_minutes), m_check(new AppleCheckCircle(item.is_done, this)),
      m_title(new CardText(theme::TS_TITLE_MEDIUM, QFont::DemiBold, true, {}, 0, this)),
      m_time_chip(new CardText(theme::TS_LABEL_MEDIUM, QFont::Medium, false, CHIP_PADDING,
                               CHIP_RADIUS, this)),
      m_status_chip(new CardText(theme::TS_LABEL_MEDIUM, QFont::Medium, false, CHIP_PADDING,
                                 CHIP_RADIUS, this)),
      m_up(new GlyphButton(QStringLiteral("\u2191"), MOVE_BUTTON_SIZE, 12, this)),
      m_down(new GlyphButton(QStringLiteral("\u2193"), MOVE_BUTTON_SIZE, 12, this)),
      m_menu(new GlyphButton(QStringLiteral("\u22EE"), MOVE_BUTTON_SIZE, 16, this)) {
    setObjectName(QStringLiteral("ItemCard"));
    setFrameShape(QFrame::NoFrame);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 12, 16);
    row->setSpacing(14);
    row->addWidget(m_check, 0, Qt::AlignTop);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    m_title->setObjectName(QStringLiteral("ItemCardTitle"));
    m_title->setText(item.title);
    content->addWidget(m_title);
    if (task)
        build_task_section(*task, content);
    row->addLayout(content, 1);

    auto* trailing = new QVBoxLayout;
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    trailing->setAlignment(Qt::AlignTop | Qt::AlignTrailing);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_time_chip->setObjectName(QStringLiteral("TimeChip"));
    m_status_chip->setObjectName(QStringLiteral("StatusChipLabel"));
    chips->addWidget(m_time_chip);
    chips->addWidget(m_status_chip);
    trailing->addLayout(chips);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(2);
    m_up->setObjectName(QStringLiteral("ReorderUp"));
    m_down->setObjectName(QStringLiteral("ReorderDown"));
    m_menu->setObjectName(QStringLiteral("KebabButton"));
    m_up->setEnabled(!is_first);
    m_down->setEnabled(!is_last);
    actions->addWidget(m_up);
    actions->addWidget(m_down);
    actions->addWidget(m_menu);
    trailing->addLayout(actions);
    row->addLayout(trailing);

    connect(m_check, &AppleCheckCircle::toggled, this, &ItemCard::on_done_toggled);
    connect(m_up, &QAbstractButton::clicked, this, [this] {
        if (m_item_id)
            emit move_up_requested(*m_item_id);
    });
    connect(m_down, &QAbstractButton::clicked, this, [this] {
        if (m_item_id)
            emit move_down_requested(*m_item_id);
    });
    connect(m_menu, &QAbstractButton::clicked, this, &ItemCard::show_menu);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &ItemCard::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &ItemCard::retranslate_ui);

    restyle();
    retranslate_ui();
}

void ItemCard::build_task_section(const ComprehensionTask& task, QLayout* column) {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 2, 0, 0);
    header->setSpacing(4);
    m_task_toggle = new GlyphButton(QStringLiteral("\u25B8"), TASK_TOGGLE_SIZE, 11, this);
    m_task_toggle->setObjectName(QStringLiteral("TaskToggle"));
    m_task_label = new CardText(theme::TS_LABEL_MEDIUM, QFont::Medium, false, {}, 0, this);
    m_task_label->setObjectName(QStringLiteral("TaskSectionLabel"));
    header->addWidget(m_task_toggle);
    header->addWidget(m_task_label);
    header->addStretch();
    column->addItem(header);

    m_task_body = new QLabel(task.body, this);
    m_task_body->setObjectName(QStringLiteral("TaskBody"));
    m_task_body->setTextFormat(Qt::PlainText);
    m_task_body->setWordWrap(true);
    m_task_body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_task_body->hide();
    column->addWidget(m_task_body);
    connect(m_task_toggle, &QAbstractButton::clicked, this, &ItemCard::toggle_task);
}

bool ItemCard::is_done() const {
    return m_check->isChecked();
}

void ItemCard::set_done(bool done) {
    const bool blocked = m_check->blockSignals(true);
    m_check->setChecked(done, false);
    m_check->blockSignals(blocked);
    apply_done_look();
}

void ItemCard::set_entry_opacity(qreal opacity) {
    m_opacity = opacity;
    m_check->set_opacity(opacity);
    for (CardText* text : {m_title, m_time_chip, m_status_chip, m_task_label})
        if (text != nullptr)
            text->set_opacity(opacity);
    for (GlyphButton* button : {m_up, m_down, m_menu, m_task_toggle})
        if (button != nullptr)
            button->set_opacity(opacity);
    update();
}

void ItemCard::set_shadow(bool shadow) {
    m_shadow = shadow;
}

void ItemCard::on_done_toggled(bool done) {
    apply_done_look();
    if (m_item_id)
        emit item_toggled(*m_item_id, done);
}

void ItemCard::toggle_task() {
    const bool show = m_task_body->isHidden();
    m_task_body->setVisible(show);
    m_task_toggle->setText(show ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
}

void ItemCard::show_menu() {
    QMenu menu(this);
    menu.setStyleSheet(theme::menu_style(theme::colors()));
    const QAction* edit = menu.addAction(locale_service::tr(strings::ITEM_CARD_MENU_EDIT));
    menu.addSeparator();
    const QAction* remove = menu.addAction(locale_service::tr(strings::DIALOG_BTN_DELETE));
    const QPointer<ItemCard> alive(this);
    const QAction* chosen = menu.exec(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
    if (alive.isNull() || !m_item_id)
        return;
    if (chosen == edit)
        emit edit_requested(*m_item_id);
    else if (chosen == remove)
        emit delete_requested(*m_item_id);
}

void ItemCard::restyle() {
    const QColor variant = role("on_surface_variant");
    m_time_chip->set_look({variant, Qt::transparent, role("outline_variant")});
    const QColor hover = role("state_surface_hover");
    for (GlyphButton* button : {m_up, m_down, m_menu, m_task_toggle})
        if (button != nullptr)
            button->set_colors(variant, role("outline_variant"), hover);
    if (m_task_label != nullptr) {
        m_task_label->set_look({variant});
        m_task_body->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                       .arg(theme::colors()["on_surface_variant"]));
    }
    apply_done_look();
}

void ItemCard::apply_done_look() {
    const bool done = is_done();
    m_title->set_look(
        {role(done ? "on_surface_variant" : "on_surface"), Qt::transparent, Qt::transparent, done});
    if (done)
        m_status_chip->set_look(
            {role("on_tertiary_container"), role("tertiary_container"), Qt::transparent});
    else
        m_status_chip->set_look(
            {role("on_surface_variant"), Qt::transparent, role("outline_variant")});
    m_status_chip->setText(locale_service::tr(done ? strings::FILTER_DONE : strings::FILTER_TODO));
    update();
}

void ItemCard::retranslate_ui() {
    m_time_chip->setText(QStringLiteral("\u23F1 ") + QString::number(m_minutes) +
                         locale_service::tr(strings::DIALOG_ADD_ITEM_TIME_SUFFIX));
    if (m_task_label != nullptr)
        m_task_label->setText(locale_service::tr(strings::ITEM_CARD_TASK_LABEL));
    apply_done_look();
}

void ItemCard::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    const char* background =
        m_hovered ? "surface_container_low" : (is_done() ? "surface_container" : "surface");
    painter.setPen(QPen(role(m_hovered ? "on_surface_variant" : "outline_variant"), 1));
    painter.setBrush(role(background));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), CARD_RADIUS,
                            CARD_RADIUS);
}

void ItemCard::mousePressEvent(QMouseEvent* event) {
    // A press on the done control ticks the item; it must not also open it.
    const bool on_check = m_check->geometry().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton && m_item_id && !on_check)
        emit open_requested(*m_item_id);
    QFrame::mousePressEvent(event);
}

void ItemCard::enterEvent(QEnterEvent* event) {
    QFrame::enterEvent(event);
    m_hovered = true;
    update();
}

void ItemCard::leaveEvent(QEvent* event) {
    QFrame::leaveEvent(event);
    m_hovered = false;
    update();
}
