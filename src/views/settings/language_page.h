#pragma once

#include "views/settings/settings_page.h"

class QComboBox;

// The interface language: every supported language under its own name; a choice switches at
// once and is saved.
class LanguagePage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LanguagePage)

public:
    explicit LanguagePage(QWidget* parent = nullptr);

    QComboBox* combo() const { return m_combo; }

private:
    QComboBox* m_combo;
};
