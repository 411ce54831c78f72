#pragma once

#include "services/review_settings.h"
#include "views/components.h"
#include "views/settings/settings_page.h"

class AppleStepper;
class QLabel;

// The review settings: the chance of recall the schedule aims at (in percent) and how many
// reviews a day brings at most. Every step is saved at once to the preference file.
class ReviewPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewPage)

public:
    explicit ReviewPage(QWidget* parent = nullptr);

    AppleStepper* retention_stepper() const { return m_retention; }
    AppleStepper* daily_cap_stepper() const { return m_daily_cap; }
    // Says when the settings could not be written; hidden otherwise.
    QLabel* error_line() const { return m_error; }

signals:
    // After each saved change.
    void review_settings_changed(const review_settings::ReviewSettings& settings);

private:
    void save();

    AppleStepper* m_retention;
    AppleStepper* m_daily_cap;
    ErrorLine* m_error;
};
