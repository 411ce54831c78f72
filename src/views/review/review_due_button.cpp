/*
 * Keeps a push button in step with the number of due reviews and hides it while there are none.
 * set_count stores the number, then refreshes text and visibility. Theme and locale signals rerun
 * the same restyle and retranslate_ui that the constructor calls, so a language switch rebuilds
 * the label from the stored count.
 */
#include "views/review/review_due_button.h"

#include "services/locale_service.h"
#include "views/review/review_texts.h"
#include "views/theme.h"

#include <algorithm>

ReviewDueButton::ReviewDueButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("ReviewDueButton"));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    setAutoDefault(false);
    QFont label_font = font();
    label_font.setPixelSize(theme::TS_LABEL_LARGE);
    label_font.setWeight(QFont::Medium);
    setFont(label_font);
    hide();
    restyle();
    retranslate_ui();
    connect(theme::theme_changed(), &theme::ThemeSignal::changed, this, &ReviewDueButton::restyle);
    connect(locale_service::locale_changed(), &locale_service::LocaleSignal::changed, this,
            &ReviewDueButton::retranslate_ui);
}

void ReviewDueButton::set_count(int count) {
    // A negative count is stored as 0, so -2 gives a hidden button and count() returns 0.
    m_count = std::max(count, 0);
    retranslate_ui();
    setVisible(m_count > 0);
}

void ReviewDueButton::retranslate_ui() {
    const QString text = review_texts::due_entry(m_count);
    setText(text);
    setAccessibleName(text);
}

void ReviewDueButton::restyle() {
    const auto& c = theme::colors();
    // The border is 1px wide even at rest, only transparent, so hover and focus recolour it
    // without changing the button's size.
    setStyleSheet(
        QStringLiteral("#ReviewDueButton { background: %1; color: %2; border: 1px solid"
                       " transparent; border-radius: %3; padding: 0px 14px; }"
                       "#ReviewDueButton:hover, #ReviewDueButton:focus"
                       " { border-color: %2; }")
            .arg(c["review_bg"], c["review_fg"], QString::fromLatin1(theme::SHAPE_SMALL)));
}
