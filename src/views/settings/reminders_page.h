#pragma once

#include "models/records.h"
#include "services/reminder_control.h"
#include "views/settings/settings_page.h"

#include <QList>

#include <optional>

class AppleStepper;
class Md3FilledButton;
class QTimer;
class QAction;
class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTimeEdit;
class QWidget;

// The account's reminder policy: on or off, the daily window, the weekdays, how many a day and
// an optional date range over which they are spread instead. Save only emits the values; the
// receiver stores them and answers with set_save_result. Below it, this device's quiet hours
// and pause, which take effect as soon as they are changed.
class RemindersPage final : public SettingsPage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemindersPage)

public:
    static constexpr int MIN_COUNT = 1;
    static constexpr int MAX_COUNT = 24;
    static constexpr int DEFAULT_COUNT = 6;

    // Absent settings show the defaults: off, 09:00 to 21:00, every day, 6 a day, no range.
    explicit RemindersPage(const std::optional<ReminderSettings>& settings,
                           QWidget* parent = nullptr);

    void set_save_result(bool ok);
    // Re-sets the day buttons' labels and tool tips and the count suffix.
    void retranslate_days();

    QCheckBox* enabled_box() const { return m_enabled; }
    QTimeEdit* start_time() const { return m_start; }
    QTimeEdit* end_time() const { return m_end; }
    QPushButton* day_button(int weekday) const { return m_days.at(weekday); }
    AppleStepper* count_stepper() const { return m_count; }
    QLabel* interval_line() const { return m_interval; }
    QCheckBox* range_box() const { return m_range; }
    QWidget* range_row() const { return m_range_row; }
    QDateEdit* range_start() const { return m_range_start; }
    QDateEdit* range_end() const { return m_range_end; }
    Md3FilledButton* save_button() const { return m_save; }
    QLabel* result_line() const { return m_result; }
    QCheckBox* quiet_box() const { return m_quiet; }
    QTimeEdit* quiet_start() const { return m_quiet_start; }
    QTimeEdit* quiet_end() const { return m_quiet_end; }
    QPushButton* pause_button() const { return m_pause; }
    QAction* pause_action(reminder_control::PauseLength length) const;
    QPushButton* resume_button() const { return m_resume; }
    QLabel* pause_line() const { return m_pause_line; }

    // The weekday mask of the checked day buttons, bit 0 for Monday.
    int day_mask() const;

signals:
    void save_requested(bool enabled, const QString& start_time, const QString& end_time, int count,
                        int days_of_week, const std::optional<QString>& start_date,
                        const std::optional<QString>& end_date);
    void quiet_hours_changed(const reminder_control::QuietHours& quiet);
    void pause_requested(reminder_control::PauseLength length);
    void resume_requested();

private:
    void build_quiet_hours();
    void build_pause();
    void emit_quiet_hours();
    // Shows the pause in force now, and looks again when it ends by itself.
    void update_pause_line();
    void build_days(const ReminderSettings& settings);
    void update_interval();
    void save();
    // Enabled reminders whose window (or range) ends where or before it starts could never
    // fire; such a save is refused.
    bool window_reversed() const;
    void show_result(const char* key);
    void style_day(QPushButton* button, const Colors& c);

    QCheckBox* m_enabled;
    QTimeEdit* m_start;
    QTimeEdit* m_end;
    QList<QPushButton*> m_days;
    AppleStepper* m_count;
    QLabel* m_interval;
    QCheckBox* m_range;
    QWidget* m_range_row;
    QDateEdit* m_range_start;
    QDateEdit* m_range_end;
    Md3FilledButton* m_save;
    QLabel* m_result;
    const char* m_result_key = nullptr;
    QCheckBox* m_quiet;
    QTimeEdit* m_quiet_start;
    QTimeEdit* m_quiet_end;
    QPushButton* m_pause = nullptr;
    QList<QAction*> m_pause_lengths;
    QPushButton* m_resume = nullptr;
    QLabel* m_pause_line;
    QTimer* m_pause_end;
};
