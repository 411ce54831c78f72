#pragma once

#include "services/scheduler.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// Desktop notifications, and reminders that repeat with growing urgency until acknowledged.
// The pending and miss-count maps are process-wide and shared by the scheduler's threads and
// the UI thread under one lock; sending always happens outside that lock.
namespace notification {

inline constexpr int FIRES_BEFORE_TIER_2 = 3;
inline constexpr int FIRES_BEFORE_TIER_3 = 6;
inline constexpr int TIER_2_INTERVAL_DIVISOR = 2;
inline constexpr int TIER_3_INTERVAL_DIVISOR = 4;
inline constexpr int MIN_REPEAT_MINUTES = 1;
inline constexpr int DEFAULT_REPEAT_MINUTES = 5;
// The application name every notification carries; fixed, never translated.
inline constexpr char APP_NAME[] = "Quillmark";
inline constexpr char JOB_PREFIX[] = "notif_";
// The chain that says reviews are due; no item has this id.
inline constexpr qint64 REVIEW_CHAIN_ID = 0;

// Emits `changed()` whenever an item starts or stops being pending, on the thread that caused
// it; connect with a receiver on the UI thread to get the call there.
class PendingSignal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PendingSignal)

public:
    PendingSignal() = default;

signals:
    void changed();
};

PendingSignal* pending_changed();

// What the learner can answer a reminder with, from the notification itself.
enum class ReminderAction { MARK_READ, SNOOZE, OPEN };

inline constexpr int SNOOZE_MINUTES = 60;

// Hears the notification service's ActionInvoked signal on the session bus and reports the
// actions taken on this process's reminders; others' notifications are ignored. Lives on the
// UI thread.
class ActionListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionListener)

public:
    explicit ActionListener(QObject* parent = nullptr);
    // False when there is no session bus to listen on.
    bool listening() const { return m_listening; }

signals:
    void invoked(qint64 item_id, qint64 topic_id, notification::ReminderAction action);

private slots:
    void on_action_invoked(uint notification_id, const QString& action_key);

private:
    bool m_listening = false;
};

// One reminder chain: the item it is about and what its notifications say.
struct Chain {
    qint64 item_id = 0;
    // The item's topic, for opening it from the notification; 0 when unknown.
    qint64 topic_id = 0;
    QString title;
    QString message;
    int repeat_minutes = DEFAULT_REPEAT_MINUTES;
};

// Whether a pending item still wants reminding; asked before each repeat, off the UI thread.
// False stops the chain; an exception counts as yes (an outage must not silence it).
using StillDue = std::function<bool()>;

enum class NotificationAvailability { OK, MISSING_DEPENDENCY, SEND_FAILED };

// "ok", "missing_dependency", "send_failed".
QString availability_value(NotificationAvailability availability);

// True when the notification was handed to the system (directly or through notify-send).
bool send_notification(const QString& title, const QString& message);
// Sends one real test notification; never fails.
NotificationAvailability check_availability();

int tier_for(int miss_count);
int interval_for_tier(int base_minutes, int tier);
QString job_id_for(qint64 item_id);

// Notifies now and repeats until acknowledged. Nothing happens while the item is pending.
void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    int repeat_minutes, scheduler::Scheduler& scheduler);
void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    scheduler::Scheduler& scheduler);
// As above, but does nothing when clear_all ran, or the item was acknowledged, since `mark` was
// read: a job that read the backend before a sign-out or a tick must not start a chain from
// that stale read.
void fire_until_ack_since(quint64 mark, qint64 item_id, const QString& title,
                          const QString& message, int repeat_minutes,
                          scheduler::Scheduler& scheduler);
void fire_chain_since(quint64 mark, const Chain& chain, StillDue still_due,
                      scheduler::Scheduler& scheduler);
// Grows with every acknowledgement and every clear_all.
quint64 mark();

// Stops the item's chain. Also for an item not pending: a fire from a read made before this
// call is then dropped.
void acknowledge(qint64 item_id, scheduler::Scheduler& scheduler);
// Holds the item's chain back for `minutes`; it then resumes at the urgency it had. False when
// the item is not pending.
bool snooze(qint64 item_id, int minutes, scheduler::Scheduler& scheduler);
// Shows now, once and at the urgency they had, the chains whose repeats were held back (quiet
// hours, pause); their next repeat follows one interval later. Returns how many there are.
int release_held(scheduler::Scheduler& scheduler);
bool is_pending(qint64 item_id);
// A copy: later changes do not show in it.
QList<qint64> pending_ids();
void clear_all(scheduler::Scheduler& scheduler);

} // namespace notification
