/*
 * Builds a frameless modal card and keeps its texts and colours current while it lives. Subclasses
 * register actions through translate(), retranslated() and themed(); each one runs at once and is
 * then stored with its owner. A language or theme signal replays the matching list in registration
 * order and skips entries whose owner is gone. Showing the dialog remembers the focused control
 * and picks a first field, and done() hands the keyboard back.
 */
#include "views/dialogs/card_dialog.h"

#include "services/locale_service.h"
#include "strings.h"
#include "views/animated_controls.h"
#include "views/components.h"
#include "views/theme.h"

#include <QApplication>
#include <QFrame>
#include <QToolButton>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace {

QFont font_of(const QWidget* widget, int pixel_size, QFont::Weight weight) {
    QFont font = widget->font();
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

} // namespace

CardDialog::CardDialog(const QString& card_name, int width, QWidget* parent)
    : QDialog(parent), m_card(new QFrame(this)), m_title_bar(new DialogTitleBar(QString(), m_card)),
      m_card_layout(new QVBoxLayout) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(width);
    // The window itself stays clear around the card's rounded corners.
    setObjectName(QStringLiteral("CardDialog"));
    setStyleSheet(QStringLiteral("QDialog#CardDialog { background: transparent; }"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The object name ties the style below to this one frame. QLabel is a QFrame too, so a plain
    // QFrame selector would also paint the labels and dividers inside the card.
    m_card->setObjectName(card_name);
    outer->addWidget(m_card);

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(m_title_bar);
    column->addWidget(make_divider());
    column->addLayout(m_card_layout);
    m_card_layout->setContentsMargins(0, 0, 0, 0);
    m_card_layout->setSpacing(0);

    // Rejecting ends in done(), so the cross gives the focus back just as the dialog's buttons do.
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    // The button shows only a cross; assistive technology reads this instead.
    translate(m_title_bar->close_button(), strings::DIALOG_BTN_CLOSE, &QWidget::setAccessibleName);
    themed(m_card, [this, card_name](const Colors& c) {
        m_card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3; }")
                                  .arg(card_name, c["surface_container_high"],
                                       QString::fromLatin1(theme::SHAPE_EXTRA_LARGE)));
        m_title_bar->apply_colors(c["on_surface"]);
    });

    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &CardDialog::retranslate_ui);
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &CardDialog::restyle);
}

// A second show before done() keeps the control remembered first, as long as it still exists.
void CardDialog::showEvent(QShowEvent* event) {
    // The dialog is not active yet: the focus is still where the person was.
    if (!m_return_focus)
        m_return_focus = QApplication::focusWidget();
    // The title bar's cross comes first in the focus chain; typing starts in the first control
    // after it unless the dialog chose one.
    if (!focusWidget()) {
        QWidget* close = m_title_bar->close_button();
        QWidget* next = close->nextInFocusChain();
        // The focus chain is a ring. The search skips controls that are hidden, disabled or not
        // reachable by Tab, and ends when it is back at the cross or reaches the dialog itself; in
        // that case no focus is set here.
        while (next != close && next != this &&
               !(isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
                 next->isVisibleTo(this) && next->isEnabled()))
            next = next->nextInFocusChain();
        if (next != close && next != this)
            next->setFocus(Qt::TabFocusReason);
    }
    QDialog::showEvent(event);
}

void CardDialog::done(int result) {
    QDialog::done(result);
    // A closed dialog gives the keyboard back to the control it was opened from.
    QPointer<QWidget> origin = std::exchange(m_return_focus, nullptr);
    // The remembered control may have been destroyed, hidden or disabled while the dialog was
    // open, so it is checked only now, after the dialog has closed. The exchange above also lets
    // the next show remember a new control.
    if (origin && origin->isVisible() && origin->isEnabled()) {
        origin->activateWindow();
        origin->setFocus(Qt::OtherFocusReason);
        return;
    }
    // That control has gone (the search closes as the reader it found opens): the window
    // beneath takes the keyboard, so that it is not left inactive.
    QWidget* beneath = parentWidget() ? parentWidget()->window() : nullptr;
    if (beneath && beneath->isVisible())
        beneath->activateWindow();
}

void CardDialog::set_title_key(const char* key) {
    m_title_key = key;
    // The action reads m_title_key when it runs rather than capturing the key, so a later
    // set_fixed_title can silence it by clearing the member.
    retranslated(this, [this] {
        if (!m_title_key)
            return;
        const QString title = locale_service::tr(m_title_key);
        setWindowTitle(title);
        m_title_bar->title_label()->setText(title);
    });
}

void CardDialog::set_fixed_title(const QString& title) {
    // Without this, the next language change would replace the user's title with the catalogue's
    // text.
    m_title_key = nullptr;
    setWindowTitle(title);
    m_title_bar->title_label()->setText(title);
}

QVBoxLayout* CardDialog::add_content_column() {
    auto* content = new QVBoxLayout;
    content->setContentsMargins(24, 20, 24, 0);
    content->setSpacing(8);
    m_card_layout->addLayout(content);
    return content;
}

void CardDialog::translate(QObject* owner, const char* key, TextSetter setter) {
    // Only the pointer is captured, so `key` must point to text that outlives the dialog, as a
    // string constant does.
    retranslated(owner, [key, setter = std::move(setter)] { setter(locale_service::tr(key)); });
}

void CardDialog::retranslated(QObject* owner, std::function<void()> action) {
    // The action runs before this call returns, so whatever it reads must already be set up. It
    // should not register further actions: appending during a replay could move the list being
    // iterated.
    action();
    m_translations.append({owner, std::move(action)});
}

void CardDialog::themed(QObject* owner, StyleFunction style) {
    style(theme::colors());
    m_styles.append({owner, std::move(style)});
}

QFrame* CardDialog::make_divider() {
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    themed(divider, [divider](const Colors& c) {
        divider->setStyleSheet(
            QStringLiteral("QFrame { background: %1; border: none; }").arg(c["outline_variant"]));
    });
    return divider;
}

QLabel* CardDialog::make_field_label(const char* key, int pixel_size) {
    return make_label(key, pixel_size, "on_surface_variant");
}

QLabel* CardDialog::make_heading(const char* key, int pixel_size) {
    return make_label(key, pixel_size, "on_surface");
}

QLabel* CardDialog::make_label(const char* key, int pixel_size, const char* color_role) {
    auto* label = new QLabel(this);
    // The weight comes from this font, while the style sheet below carries the colour and repeats
    // the size.
    label->setFont(font_of(label, pixel_size, QFont::Medium));
    translate(label, key, &QLabel::setText);
    themed(label, [label, pixel_size, color_role](const Colors& c) {
        label->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
                .arg(c[color_role])
                .arg(pixel_size));
    });
    return label;
}

ErrorLine* CardDialog::make_error_line() {
    auto* label = new ErrorLine(this);
    label->setFont(font_of(label, theme::TS_BODY_SMALL, QFont::Normal));
    themed(label, [label](const Colors& c) {
        label->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: transparent; font-size: %2px; }")
                .arg(c["error"])
                .arg(theme::TS_BODY_SMALL));
    });
    return label;
}

void CardDialog::retranslate_ui() {
    // The order of registration is kept, so an action that measures texts can rely on those
    // registered before it.
    for (const Translation& translation : std::as_const(m_translations))
        if (translation.owner)
            translation.action();
}

void CardDialog::restyle(bool is_dark) {
    // The palette follows the signal's argument, whereas the first run in themed() takes the
    // current one.
    const Colors& colors = theme::colors_for(is_dark);
    for (const Style& style : std::as_const(m_styles))
        if (style.owner)
            style.style(colors);
}
