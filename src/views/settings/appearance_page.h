#pragma once

#include "views/settings/settings_page.h"
#include "views/theme.h"

class QRadioButton;

// Light, dark or follow the system: a choice is saved and applied at once.
class AppearancePage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppearancePage)

public:
    explicit AppearancePage(QWidget* parent = nullptr);

    QRadioButton* radio(theme::ThemeMode mode) const;

private:
    void choose(theme::ThemeMode mode);

    QRadioButton* m_light;
    QRadioButton* m_dark;
    QRadioButton* m_system;
};
