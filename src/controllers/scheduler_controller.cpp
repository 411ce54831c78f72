/*
 * Turns stored reminder settings into scheduler jobs, answers the actions taken on a reminder, and
 * redraws the dots for topics with pending reminders. Construction connects the signals and starts
 * the scheduler; start_all then plans the reminders, first from the kept settings and then from
 * the backend's. Settings and schedules are saved through the data service, whose callbacks report
 * a failure to the error callback. Changes to the pending reminders pass through
 * on_pending_changed, which merges a burst into one refresh of the dots.
 */
#include "controllers/scheduler_controller.h"

#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "services/workspace_cache.h"
#include "strings.h"
#include "views/topic_list_widget.h"

#include <QDBusConnection>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <memory>

Q_LOGGING_CATEGORY(lcSchedulerController, "quillmark.scheduler_controller")

SchedulerController::SchedulerController(TopicListWidget* topic_list_widget, ErrorCallback on_error,
                                         scheduler::Scheduler& scheduler, QObject* parent,
                                         data::DataService& data)
    : SchedulerController(
          [list = QPointer<TopicListWidget>(topic_list_widget)](const QSet<qint64>& topic_ids) {
              // The QPointer turns null once the sidebar is destroyed, so a refresh that arrives
              // late is dropped.
              if (list)
                  list->refresh_notification_dots_by_topic(topic_ids);
          },
          std::move(on_error), scheduler, parent, data) {}

SchedulerController::SchedulerController(DotsCallback refresh_dots, ErrorCallback on_error,
                                         scheduler::Scheduler& scheduler, QObject* parent,
                                         data::DataService& data)
    : QObject(parent), m_refresh_dots(std::move(refresh_dots)), m_on_error(std::move(on_error)),
      m_scheduler(scheduler), m_data(data) {
    // Fires and acknowledgements happen on any thread; the dots are redrawn here, once for a
    // burst of changes.
    connect(notification::pending_changed(), &notification::PendingSignal::changed, this,
            &SchedulerController::on_pending_changed, Qt::QueuedConnection);
    // Owned by this object through its parent, so it goes when the controller does.
    auto* actions = new notification::ActionListener(this);
    connect(actions, &notification::ActionListener::invoked, this,
            &SchedulerController::on_reminder_action);
    // The slot is found by its text at run time: renaming it or changing its bool parameter would
    // still compile, but the wake-up would no longer arrive.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(on_prepare_for_sleep(bool)));
    // Started last, so that the connections above are in place when the first job fires.
    m_scheduler.start();
}

void SchedulerController::on_prepare_for_sleep(bool going_to_sleep) {
    // The signal carries true just before the machine sleeps and false after it wakes; the second
    // case is the one where timers may have fallen behind the clock.
    if (!going_to_sleep)
        m_scheduler.wake();
}

void SchedulerController::set_quiet_hours(const reminder_control::QuietHours& quiet) {
    // The call after this one is not handed the hours, so the new ones have to be set first.
    reminder_control::set_quiet_hours(quiet);
    reminder_scheduler::schedule_quiet_hours_end(m_scheduler);
}

void SchedulerController::pause_reminders(reminder_control::PauseLength length) {
    // Measured from the scheduler's clock, so the pause and the jobs agree on what time it is.
    reminder_control::pause(length, m_scheduler.clock().now());
}

void SchedulerController::resume_reminders() {
    reminder_control::resume();
}

void SchedulerController::mark_read(qint64 item_id) {
    // The same write a tick on the card makes: shown at once, kept in the outbox while the
    // backend is away, taken back only when the backend refuses it.
    notification::acknowledge(item_id, m_scheduler);
    emit item_marked_read(item_id);
    m_data.write(this, {outbox::ITEM_DONE, {{"id", item_id}, {"done", true}}, QString()}, {},
                 [this](const data::Failure& failure) {
                     qCWarning(lcSchedulerController, "reminder answer not stored: %s",
                               qUtf8Printable(failure.message));
                     if (m_on_error)
                         m_on_error(locale_service::tr(strings::ERR_SAVE_ITEM));
                 });
}

// Marking as read ends the reminder, snoozing puts it off by SNOOZE_MINUTES, and opening just
// passes the ids on by signal without acknowledging the reminder here.
void SchedulerController::on_reminder_action(qint64 item_id, qint64 topic_id,
                                             notification::ReminderAction action) {
    switch (action) {
    case notification::ReminderAction::MARK_READ:
        mark_read(item_id);
        return;
    case notification::ReminderAction::SNOOZE:
        notification::snooze(item_id, notification::SNOOZE_MINUTES, m_scheduler);
        return;
    case notification::ReminderAction::OPEN:
        emit open_item_requested(item_id, topic_id);
        return;
    }
}

void SchedulerController::start_all() {
    // The kept settings first, so that reminders run on a start without the network; the
    // backend's answer plans them again only when it differs.
    auto planned = std::make_shared<std::optional<ReminderSettings>>();
    // Serves both reads below. The two callbacks outlive this method, so the record of what was
    // last planned sits behind a shared pointer that both copies hold.
    const auto plan = [this, planned](const std::optional<ReminderSettings>& settings) {
        // An empty `planned` equals no settings, so the first ones to arrive are planned. If the
        // store gives S and the backend gives S again, the second call returns here; a differing T
        // is planned in its place.
        if (!settings || *settings == *planned)
            return;
        *planned = settings;
        reminder_scheduler::schedule_reminders(*settings, m_scheduler);
    };
    m_data.query_store<std::optional<ReminderSettings>>(
        this, false,
        [](const LocalStore& store) { return workspace_cache::cached_reminder_settings(store); },
        plan);
    m_data.query_store<std::optional<ReminderSettings>>(
        this, true,
        [](LocalStore& store) { return workspace_cache::fetch_reminder_settings(store); }, plan,
        [](const data::Failure& failure) {
            // Logged at debug level, since whatever the kept settings planned goes on running.
            qCDebug(lcSchedulerController, "reminder settings not read: %s",
                    qUtf8Printable(failure.message));
        });
}

// Works on the caller's thread and not through the data service, so a failure arrives as an
// exception. It is caught and logged here, and the caller is not told.
void SchedulerController::refresh_reminders() {
    try {
        reminder_scheduler::start_reminder_schedule(m_scheduler);
    } catch (const std::exception& error) {
        qCDebug(lcSchedulerController, "reminders not refreshed: %s", error.what());
    }
}

void SchedulerController::update_reminder_settings(bool enabled, const QString& start_time,
                                                   const QString& end_time, int count,
                                                   int days_of_week,
                                                   const std::optional<QString>& start_date,
                                                   const std::optional<QString>& end_date,
                                                   SavedCallback on_saved) {
    // The common end of the three ways a save can fail: nothing came back as stored, planning the
    // jobs threw, or the store query itself failed. It holds copies of the callbacks because it
    // runs after this method has returned.
    const auto failed = [this, on_saved](const QString& reason) {
        qCWarning(lcSchedulerController, "reminder settings not saved: %s", qUtf8Printable(reason));
        if (m_on_error)
            m_on_error(locale_service::tr(strings::ERR_REMINDER));
        if (on_saved)
            on_saved(false);
    };
    // The first function captures the arguments by value, as the caller's strings may be gone when
    // it runs. It uses no members of the controller; the jobs are planned in the second one, from
    // the result.
    m_data.query_store<std::optional<ReminderSettings>>(
        this, true,
        [=](LocalStore& store) {
            std::optional<ReminderSettings> stored = repository::upsert_reminder_settings(
                enabled, start_time, end_time, count, days_of_week, start_date, end_date);
            // The upsert may succeed without handing back a row, so the settings are read once
            // more before the save counts as failed.
            if (!stored)
                stored = repository::get_reminder_settings();
            // Keeps the local copy in step, so that the next start_all plans from these settings
            // even without the network.
            if (stored)
                workspace_cache::keep_reminder_settings(store, stored);
            return stored;
        },
        [this, failed, on_saved](const std::optional<ReminderSettings>& stored) {
            if (!stored) {
                failed(QStringLiteral("reminder settings were not stored"));
                return;
            }
            // By now the settings are stored. If planning throws, the caller still gets false,
            // because true stands for both steps done.
            try {
                reminder_scheduler::schedule_reminders(*stored, m_scheduler);
            } catch (const std::exception& error) {
                failed(QString::fromUtf8(error.what()));
                return;
            }
            if (on_saved)
                on_saved(true);
        },
        [failed](const data::Failure& failure) { failed(failure.message); });
}

// Success is silent and no scheduler job is touched here; a failure goes to the error callback.
void SchedulerController::update_schedule(qint64 topic_id, int minutes_per_day) {
    m_data.change(
        this,
        [topic_id, minutes_per_day] { repository::upsert_schedule(topic_id, minutes_per_day); }, {},
        [this](const data::Failure&) {
            if (m_on_error)
                m_on_error(locale_service::tr(strings::ERR_SCHEDULE));
        });
}

void SchedulerController::remove_schedule(qint64 topic_id) {
    m_data.change(
        this, [topic_id] { repository::delete_schedule(topic_id); }, {},
        [this](const data::Failure&) {
            if (m_on_error)
                m_on_error(locale_service::tr(strings::ERR_SCHEDULE));
        });
}

void SchedulerController::refresh_notification_dots() {
    const QList<qint64> pending = notification::pending_ids();
    // With nothing pending, the empty set clears the dots without asking the backend, so the last
    // dot goes even while offline.
    if (pending.isEmpty()) {
        if (m_refresh_dots)
            m_refresh_dots({});
        return;
    }
    // One read of the pending items' topics, however many topics the user has.
    m_data.query<QSet<qint64>>(
        this, [pending] { return repository::get_topic_ids_of_items(pending); },
        [this](const QSet<qint64>& topics_with_pending) {
            if (m_refresh_dots)
                m_refresh_dots(topics_with_pending);
        },
        [](const data::Failure& failure) {
            // The dots stay as they were until a later refresh succeeds.
            qCDebug(lcSchedulerController, "notification dots not refreshed: %s",
                    qUtf8Printable(failure.message));
        });
}

void SchedulerController::shutdown() {
    // The scheduler is held by reference and destroying the controller does not stop it, so the
    // owner has to call this.
    m_scheduler.shutdown();
}

// The queued connection delivers this on the controller's own thread, so the flag needs no lock.
void SchedulerController::on_pending_changed() {
    if (m_dots_refresh_queued)
        return;
    // Five changes in a row bring five calls: the first sets the flag and posts the refresh, and
    // the other four return above.
    m_dots_refresh_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh starts, so a change that arrives while the topics are being
        // read queues another one.
        m_dots_refresh_queued = false;
        refresh_notification_dots();
    });
}
