#pragma once

#include "models/records.h"
#include "services/review_settings.h"
#include "views/dialogs/card_dialog.h"

#include <QString>

#include <optional>

class AppearancePage;
class DataPage;
class LanguagePage;
class QStackedWidget;
class RemindersPage;
class ReviewPage;
class SegmentedControl;
class UpdatesPage;

// The one place for the theme, the language, the sync and export of the account's data, the
// reminder schedule, the review settings and updates: a segmented control over one page per
// section. Each page applies its changes at once or by its own button; there is no OK button.
class SettingsDialog final : public CardDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)

public:
    static constexpr int SECTION_APPEARANCE = 0;
    static constexpr int SECTION_DATA = 1;
    static constexpr int SECTION_REMINDERS = 2;
    static constexpr int SECTION_REVIEW = 3;
    static constexpr int SECTION_UPDATES = 4;
    static constexpr int SECTION_LANGUAGE = 5;
    static constexpr int SECTION_COUNT = 6;
    static constexpr int DIALOG_WIDTH = 600;

    SettingsDialog(int initial_section = SECTION_APPEARANCE,
                   const std::optional<QString>& last_sync_at = std::nullopt,
                   const std::optional<QString>& last_sync_device = std::nullopt,
                   const std::optional<ReminderSettings>& reminder_settings = std::nullopt,
                   QWidget* parent = nullptr);

    // The answer to the last reminder_settings_saved.
    void set_reminders_save_result(bool ok);

    int current_section() const;
    void show_section(int section);

    SegmentedControl* segmented_control() const { return m_segments; }
    QStackedWidget* pages() const { return m_pages; }
    AppearancePage* appearance_page() const { return m_appearance; }
    DataPage* data_page() const { return m_data; }
    RemindersPage* reminders_page() const { return m_reminders; }
    ReviewPage* review_page() const { return m_review; }
    UpdatesPage* updates_page() const { return m_updates; }
    LanguagePage* language_page() const { return m_language; }

signals:
    void reminder_settings_saved(bool enabled, const QString& start_time, const QString& end_time,
                                 int count, int days_of_week,
                                 const std::optional<QString>& start_date,
                                 const std::optional<QString>& end_date);
    // The review settings were saved to the preference file.
    void review_settings_changed(const review_settings::ReviewSettings& settings);

private:
    SegmentedControl* m_segments;
    QStackedWidget* m_pages;
    AppearancePage* m_appearance;
    DataPage* m_data;
    RemindersPage* m_reminders;
    ReviewPage* m_review;
    UpdatesPage* m_updates;
    LanguagePage* m_language;
};
