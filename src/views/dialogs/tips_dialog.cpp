/*
 * Builds a scrolling list of tip cards under category headings. While a card is made, m_dismissed
 * decides whether it gets a badge and a button, and both are then filed under the tip's id. A
 * click on the button runs dismiss, which writes the dismissal, adds the id to the set and hides
 * the two widgets, leaving the card in the list.
 */
#include "views/dialogs/tips_dialog.h"

#include "services/data_service.h"
#include "services/tips.h"
#include "strings.h"
#include "views/components.h"
#include "views/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Starts from the widget's own font, so the family and the other attributes stay; only size and
// weight change.
QFont font_of(const QWidget* widget, int pixel_size, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// `extra` lands inside the braces after the last declaration, so it must be a complete one with
// its semicolon, such as "font-weight: 500;".
QString label_style(const QString& color, int pixel_size, const QString& extra = {}) {
    return QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; %3 }")
        .arg(color)
        .arg(pixel_size)
        .arg(extra);
}

// A pill: a stylesheet radius of half the height is dropped for square corners whenever the
// height comes out a pixel short, so the badge paints its own.
class PillBadge final : public QLabel {
public:
    // The margins enlarge the label's size hint. The pill fills the whole rectangle while the text
    // is drawn in contentsRect, 16 px in from the sides and 4 px from top and bottom.
    explicit PillBadge(QWidget* parent) : QLabel(parent) {
        // Margins 8, 2, 8, 2 and padding 8, 2, 8, 2.
        setContentsMargins(16, 4, 16, 4);
        setAlignment(Qt::AlignCenter);
    }

    // A repaint is enough, because the badge's size does not depend on its colours.
    void set_colors(const QColor& background, const QColor& text) {
        m_background = background;
        m_text = text;
        update();
    }

protected:
    // Replaces QLabel's painting altogether, so colours reach the badge through set_colors and not
    // through a stylesheet. The text is read at each paint and follows a change of language.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        // Taken from the actual height, so the ends stay round at any size: 20 px gives 10, 21 px
        // gives 10.5.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(m_text);
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    QColor m_background;
    QColor m_text;
};

} // namespace

TipsDialog::TipsDialog(const QSet<QString>& dismissed, QWidget* parent)
    : CardDialog(QStringLiteral("TipsCard"), WIDTH, parent), m_dismissed(dismissed) {
    set_title_key(strings::TIPS_DIALOG_TITLE);
    // No side margins here: the scroll area spans the card, and the column inside it brings its
    // own 24 px.
    card()->layout()->setContentsMargins(0, 0, 0, 16);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("TipsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the minimum set below, this bounds the list: content 300 px high gives a range
    // of 300 to 520, content 900 px high pins the height at 520.
    scroll->setMaximumHeight(MAX_LIST_HEIGHT);
    // The child selectors reach the viewport's direct child, which is the content widget. The tip
    // cards sit one level deeper and keep their own background.
    scroll->setStyleSheet(QStringLiteral("#TipsScroll, #TipsScroll > QWidget > QWidget"
                                         " { background: transparent; border: none; }"));
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);
    // A category without tips gets no heading.
    for (const auto& [slug, group] : tips::tips_by_category()) {
        if (group.isEmpty())
            continue;
        // The slug stands in as the heading if TIP_CATEGORIES has no entry for it.
        QString heading_text = slug;
        for (const tips::TipCategory& category : tips::TIP_CATEGORIES)
            if (category.slug == slug)
                heading_text = category.heading;
        auto* heading = new QLabel(heading_text, content);
        heading->setFont(font_of(heading, theme::TS_TITLE_SMALL, QFont::Medium));
        themed(heading, [heading](const Colors& c) {
            heading->setStyleSheet(
                label_style(c["on_surface_variant"], theme::TS_TITLE_SMALL, "font-weight: 500;"));
        });
        column->addWidget(heading);
        m_headings.append(heading);
        for (const tips::Tip& tip : group)
            column->addWidget(make_tip_card(tip.id, tip.title, tip.body));
    }
    column->addStretch();
    // Done once the content has its layout and its cards, so the size hint read below covers the
    // whole list. The scroll area now owns the content.
    scroll->setWidget(content);
    // As tall as the list, up to the limit; the list scrolls beyond it.
    scroll->setMinimumHeight(std::min(MAX_LIST_HEIGHT, content->sizeHint().height()));
    card_layout()->addWidget(scroll);
}

QStringList TipsDialog::headings() const {
    QStringList out;
    for (const QLabel* heading : m_headings)
        out.append(heading->text());
    return out;
}

QWidget* TipsDialog::make_tip_card(const QString& tip_id, const QString& title,
                                   const QString& body) {
    // The dialog is the parent only for the moment; adding the card to the column moves it under
    // the content widget.
    auto* tip_card = new QFrame(this);
    tip_card->setObjectName(QStringLiteral("TipCard"));
    auto* layout = new QVBoxLayout(tip_card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title_label = new QLabel(title, tip_card);
    title_label->setWordWrap(true);
    title_label->setFont(font_of(title_label, theme::TS_TITLE_MEDIUM, QFont::Medium));
    header->addWidget(title_label, 1);
    auto* body_label = new QLabel(body, tip_card);
    body_label->setWordWrap(true);
    body_label->setFont(font_of(body_label, theme::TS_BODY_MEDIUM, QFont::Normal));

    // Both stay null for a tip already dismissed, and the code below tests them before use.
    PillBadge* badge = nullptr;
    Md3TextButton* got_it = nullptr;
    if (!m_dismissed.contains(tip_id)) {
        badge = new PillBadge(tip_card);
        badge->setFont(font_of(badge, theme::TS_LABEL_SMALL, QFont::Medium));
        translate(badge, strings::TIPS_BADGE_NEW, &QLabel::setText);
        header->addWidget(badge, 0, Qt::AlignTop);
        got_it = new Md3TextButton(QString(), tip_card);
        translate(got_it, strings::TIPS_BTN_GOT_IT, &QPushButton::setText);
        // The id is captured by value, because the parameter is a reference that need not outlive
        // this call.
        connect(got_it, &QPushButton::clicked, this, [this, tip_id] { dismiss(tip_id); });
        m_badges.insert(tip_id, badge);
        m_buttons.insert(tip_id, got_it);
    }
    layout->addLayout(header);
    layout->addWidget(body_label);
    if (got_it) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(got_it);
        layout->addLayout(row);
    }

    // One callback colours the whole card. The badge paints itself, so it gets its colours by a
    // call instead of a stylesheet.
    themed(tip_card, [tip_card, title_label, body_label, badge](const Colors& c) {
        tip_card->setStyleSheet(
            QStringLiteral("QFrame#TipCard { background: %1; border-radius: %2; }")
                .arg(c["surface_container"], QString::fromLatin1(theme::SHAPE_MEDIUM)));
        title_label->setStyleSheet(
            label_style(c["on_surface"], theme::TS_TITLE_MEDIUM, "font-weight: 500;"));
        body_label->setStyleSheet(label_style(c["on_surface_variant"], theme::TS_BODY_MEDIUM));
        if (badge)
            badge->set_colors(theme::to_color(c["secondary_container"]),
                              theme::to_color(c["on_secondary_container"]));
    });
    return tip_card;
}

// Hides the widgets instead of deleting them: the button is still delivering its click, and the
// card's theme callback keeps a pointer to the badge. badge() and got_it_button() therefore still
// return them afterwards. An id that is not in the maps gives null and is skipped.
void TipsDialog::dismiss(const QString& tip_id) {
    data::service().write(this, {outbox::TIP_DISMISS, {{"tip_id", tip_id.toStdString()}}, tip_id});
    m_dismissed.insert(tip_id);
    if (QLabel* badge = m_badges.value(tip_id))
        badge->hide();
    if (Md3TextButton* button = m_buttons.value(tip_id))
        button->hide();
}
