/*
 * Offers the theme modes as radio buttons and puts a choice into effect at once. The constructor
 * fills the column, checks the button for the stored preference and connects the handlers last.
 * From then on a switch goes through choose, which saves the mode and applies it to the whole
 * application.
 */
#include "views/settings/appearance_page.h"

#include "strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

AppearancePage::AppearancePage(QWidget* parent)
    : SettingsPage(8, parent), m_light(new QRadioButton(this)), m_dark(new QRadioButton(this)),
      m_system(new QRadioButton(this)) {
    column()->addWidget(make_heading(strings::SETTINGS_THEME_HEADING));
    auto* group = new QButtonGroup(this);
    const QList<std::pair<QRadioButton*, const char*>> radios = {
        {m_light, strings::SETTINGS_THEME_LIGHT},
        {m_dark, strings::SETTINGS_THEME_DARK},
        {m_system, strings::SETTINGS_THEME_SYSTEM}};
    for (const auto& [radio, key] : radios) {
        group->addButton(radio);
        column()->addWidget(radio);
        // The init-capture copies the pointer into a variable of its own, as C++17 doesn't let a
        // lambda capture a structured binding by name.
        translate(radio, key, [radio = radio](const QString& text) { radio->setText(text); });
        themed(radio, [radio = radio](const Colors& c) {
            radio->setStyleSheet(QStringLiteral("QRadioButton { color: %1; background: transparent;"
                                                " spacing: 8px; }")
                                     .arg(c["on_surface"]));
        });
    }
    // Checked before the handlers exist: opening the page changes nothing.
    radio(theme::load_theme_preference())->setChecked(true);
    for (const theme::ThemeMode mode :
         {theme::ThemeMode::LIGHT, theme::ThemeMode::DARK, theme::ThemeMode::SYSTEM}) {
        connect(radio(mode), &QRadioButton::toggled, this, [this, mode](bool checked) {
            // A switch toggles two buttons, the one losing the check and the one gaining it.
            // Without this test the mode being left would be saved and applied as well.
            if (checked)
                choose(mode);
        });
    }
}

QRadioButton* AppearancePage::radio(theme::ThemeMode mode) const {
    // LIGHT and a value outside the enum both end at m_light, so the result is never an unmatched
    // null.
    switch (mode) {
    case theme::ThemeMode::DARK:
        return m_dark;
    case theme::ThemeMode::SYSTEM:
        return m_system;
    case theme::ThemeMode::LIGHT:
        break;
    }
    return m_light;
}

void AppearancePage::choose(theme::ThemeMode mode) {
    theme::save_theme_preference(mode);
    // Everything themed, this dialog included, restyles from the change signal.
    theme::apply_theme(qApp, mode);
}
