/*
 * Fills a combo box from the supported locales and passes the code of a chosen entry straight to
 * locale_service, with no save step between.
 */
#include "views/settings/language_page.h"

#include "services/locale_service.h"
#include "strings.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

LanguagePage::LanguagePage(QWidget* parent)
    : SettingsPage(8, parent), m_combo(new QComboBox(this)) {
    column()->addWidget(make_heading(strings::SETTINGS_SECTION_LANGUAGE));
    column()->addSpacing(8);
    m_combo->setFixedHeight(44);
    // The map's value is the visible text and its key, the locale code, is the item data that
    // findData and the handler read. A current locale not in the list gives -1, which max turns
    // into the first entry.
    for (auto it = locale_service::SUPPORTED_LOCALES.cbegin();
         it != locale_service::SUPPORTED_LOCALES.cend(); ++it)
        m_combo->addItem(it.value(), it.key());
    // Set before the handler exists: opening the page never switches language.
    m_combo->setCurrentIndex(std::max(0, m_combo->findData(locale_service::current_locale())));
    translate(m_combo, strings::SETTINGS_SECTION_LANGUAGE,
              [this](const QString& text) { m_combo->setAccessibleName(text); });
    column()->addWidget(m_combo);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString code = m_combo->itemData(index).toString();
        // With nothing selected the index is -1 and the data converts to an empty string, which is
        // no locale code.
        if (!code.isEmpty())
            locale_service::set_locale(code);
    });
}
