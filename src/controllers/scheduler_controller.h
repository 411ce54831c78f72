#pragma once

#include "services/data_service.h"
#include "services/notification.h"
#include "services/reminder_control.h"
#include "services/scheduler.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class TopicListWidget;

// Starts and stops the job scheduler for one signed-in session, saves reminder settings
// and turns them into jobs, and keeps the sidebar's notification dots in step with the pending
// reminders (refreshed after a reminder fires and after an acknowledgement), and answers the
// actions taken on a reminder notification.
class SchedulerController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchedulerController)

public:
    using ErrorCallback = std::function<void(const QString&)>;
    // What the controller needs of the sidebar: the set of topic ids that have a pending item.
    using DotsCallback = std::function<void(const QSet<qint64>&)>;
    // Whether reminder settings were stored and turned into jobs.
    using SavedCallback = std::function<void(bool)>;

    // Starts the scheduler.
    SchedulerController(TopicListWidget* topic_list_widget, ErrorCallback on_error,
                        scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                        QObject* parent = nullptr, data::DataService& data = data::service());
    SchedulerController(DotsCallback refresh_dots, ErrorCallback on_error,
                        scheduler::Scheduler& scheduler = scheduler::get_scheduler(),
                        QObject* parent = nullptr, data::DataService& data = data::service());

    scheduler::Scheduler& scheduler() const { return m_scheduler; }

    void start_all();
    // Any failure leaves the jobs as they were, silently. Blocks: call it off the UI thread.
    void refresh_reminders();
    // Stores the settings and registers their jobs; a failure is reported through the error
    // callback as well. `on_saved` runs on the UI thread with the outcome.
    void update_reminder_settings(bool enabled, const QString& start_time, const QString& end_time,
                                  int count, int days_of_week,
                                  const std::optional<QString>& start_date,
                                  const std::optional<QString>& end_date,
                                  SavedCallback on_saved = {});
    void update_schedule(qint64 topic_id, int minutes_per_day);
    void remove_schedule(qint64 topic_id);
    void refresh_notification_dots();
    void shutdown();

    // Quiet hours and the pause, kept on this device; both take effect at once.
    void set_quiet_hours(const reminder_control::QuietHours& quiet);
    void pause_reminders(reminder_control::PauseLength length);
    void resume_reminders();

    // Marks the item read through the outbox and stops its reminder at once; an error follows
    // when the backend refuses it.
    void mark_read(qint64 item_id);

signals:
    // The learner chose Open on a reminder.
    void open_item_requested(qint64 item_id, qint64 topic_id);
    void item_marked_read(qint64 item_id);

private slots:
    // The login manager's PrepareForSleep: on waking, look at the clock at once.
    void on_prepare_for_sleep(bool going_to_sleep);

private:
    void on_pending_changed();
    void on_reminder_action(qint64 item_id, qint64 topic_id, notification::ReminderAction action);

    DotsCallback m_refresh_dots;
    ErrorCallback m_on_error;
    scheduler::Scheduler& m_scheduler;
    data::DataService& m_data;
    bool m_dots_refresh_queued = false;
};
