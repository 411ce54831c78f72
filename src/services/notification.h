#pragma once

#include "services/scheduler.h"

#include <QList>
#include <QObject>
#include <QString>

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
// As above, but does nothing when clear_all ran since `generation` was read: a job that began
// before a sign-out must not notify for the account that left.
void fire_until_ack_since(quint64 generation, qint64 item_id, const QString& title,
                          const QString& message, int repeat_minutes,
                          scheduler::Scheduler& scheduler);
// Counts clear_all calls.
quint64 clear_generation();

void acknowledge(qint64 item_id, scheduler::Scheduler& scheduler);
bool is_pending(qint64 item_id);
// A copy: later changes do not show in it.
QList<qint64> pending_ids();
void clear_all(scheduler::Scheduler& scheduler);

} // namespace notification
