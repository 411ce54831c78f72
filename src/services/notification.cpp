/*
 * Shows desktop notifications over D-Bus, with notify-send as the fallback on Linux, and keeps
 * reminder chains running until they are acknowledged. A chain lives as long as its entry in
 * `pending`: `fire` claims the entry, shows the first notification and gives the scheduler a job
 * that runs `repeat_step`, which counts misses, raises the tier and shortens the interval.
 * `acknowledge` erases the entry first and removes the job second, and the other steps rely on
 * that order. The maps and counters are shared between threads under `state_mutex`, while sending,
 * due checks and signals happen with it released. Callers that read data before firing take
 * `mark()` first, so that an acknowledgement or clear in between cancels the fire.
 */
#include "services/notification.h"

#include "services/locale_service.h"
#include "services/reminder_control.h"
#include "strings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QProcess>
#include <QSysInfo>
#include <QVariantMap>

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcNotification, "quillmark.notification")

namespace notification {

namespace {

// Used both as the bus name and as the interface name, in the Notify call and in the signal
// subscription.
const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
// A notification service that does not answer must not hold a scheduler thread for long.
constexpr int DBUS_TIMEOUT_MSECS = 5000;
// Counted from the moment notify-send has started; after it the process is killed.
constexpr int NOTIFY_SEND_TIMEOUT_MSECS = 10000;

// The state of one live chain. Its miss count is kept apart in `miss_counts` under the same item
// id, and the two are created and erased together.
struct Pending {
    QString job_id;
    // Tells a repeat chain from a later one for the same item.
    quint64 chain = 0;
    // `repeat_minutes` in here is the base interval, already raised to the minimum by `fire`. It
    // stays unchanged as the tier rises, so each new interval is worked out from it.
    Chain what;
    // Empty when the caller gave no check; the chain then repeats until it is acknowledged.
    StillDue still_due;
    // A repeat was held back (quiet hours, pause): the next one shown does not escalate.
    bool held = false;
    // Snoozed: the first repeat after it comes back at the urgency it had.
    bool resuming = false;
};

// Guards all the maps and counters below. It is not recursive: `send_reminder`, `acknowledge` and
// `pending_ids` lock it themselves, so calling them with it held would deadlock.
std::mutex state_mutex;
std::map<qint64, Pending> pending;
// Repeats that counted as missed, by item. The first notification does not count, and neither does
// the first repeat after a snooze or a hold.
std::map<qint64, int> miss_counts;
// The notifications shown for pending chains, by the service's id, for their actions.
std::map<uint, qint64> shown;
// Starts at 1, so the default chain number 0 in `Pending` matches no real chain.
quint64 next_chain = 1;
// Counts acknowledgements and clears; an item's last acknowledgement and the last clear keep
// their count so that a fire from an older read can be told apart.
quint64 sequence = 0;
// The value of `sequence` at the last `clear_all`. While it is 0 no mark is older than it, so it
// blocks nothing.
quint64 cleared_at = 0;
// A stamp outlives the item's chain, because the late fire it must stop arrives when the item is
// no longer pending.
std::map<qint64, quint64> acknowledged_at;

// The keys go out with the notification and come back in ActionInvoked; "default" is the one for
// activating the notification itself. The action list alternates key and label, so one action
// takes two places in it.
const char* const ACTION_OPEN = "default";
const char* const ACTION_MARK_READ = "mark-read";
const char* const ACTION_SNOOZE = "snooze";

bool is_linux() {
    return QSysInfo::kernelType().startsWith(QLatin1String("linux"));
}

// True also for a service that is not running but that the bus can start on demand, since the
// first call would start it. A failed query reads as false or as an empty list.
bool service_present(const QDBusConnection& bus) {
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return false;
    if (interface->isServiceRegistered(SERVICE).value())
        return true;
    return interface->activatableServiceNames().value().contains(SERVICE);
}

// Empty on success, else the reason; `id` receives the service's id for the notification.
QString send_over_dbus(const QString& app_name, const QString& title, const QString& message,
                       const QStringList& actions = {}, uint* id = nullptr) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no D-Bus session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, "Notify");
    // The argument types must match the Notify signature exactly, hence the explicit `uint` and
    // `int`. A replaced id of 0 makes a new notification each time, and a timeout of -1 leaves the
    // expiry to the server.
    call << app_name << uint(0) << QString() << title << message << actions << QVariantMap()
         << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, DBUS_TIMEOUT_MSECS);
    // A call that times out also ends up here, as an error reply.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    if (id && !reply.arguments().isEmpty())
        *id = reply.arguments().first().toUInt();
    return {};
}

// Runs notify-send directly, never through a shell; "--" keeps a title that begins with a dash
// from being read as an option. Its exit status is ignored. False when it could not start.
bool run_notify_send(const QString& title, const QString& message) {
    QProcess process;
    process.setProgram(QStringLiteral("notify-send"));
    process.setArguments({QStringLiteral("--"), title, message});
    // Nobody reads the output, so it is discarded rather than collected in pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcNotification, "notify-send fallback failed: %s",
                  qUtf8Printable(process.errorString()));
        return false;
    }
    if (!process.waitForFinished(NOTIFY_SEND_TIMEOUT_MSECS)) {
        process.kill();
        // Waits for the killed process to end, so that `process` is not destroyed while it still
        // runs. The result is still true, because the program did start.
        process.waitForFinished();
    }
    return true;
}

// A reminder with its actions; the notify-send fallback shows it without them.
void send_reminder(qint64 item_id, const QString& title, const QString& message) {
    // Translated at each send, so a change of language applies to the next one.
    QStringList actions = {
        QString::fromLatin1(ACTION_OPEN),      locale_service::tr(strings::NOTIF_ACTION_OPEN),
        QString::fromLatin1(ACTION_MARK_READ), locale_service::tr(strings::NOTIF_ACTION_MARK_READ),
        QString::fromLatin1(ACTION_SNOOZE),    locale_service::tr(strings::NOTIF_ACTION_SNOOZE)};
    // Due reviews are answered by a session, not marked read.
    if (item_id == REVIEW_CHAIN_ID)
        actions.remove(2, 2);
    const QString shown_title = locale_service::outward_text(title);
    const QString shown_message = locale_service::outward_text(message);
    uint id = 0;
    const QString error =
        send_over_dbus(QString::fromLatin1(APP_NAME), shown_title, shown_message, actions, &id);
    if (error.isEmpty()) {
        // The item can be acknowledged while the call is under way. Its id is then not recorded,
        // so a click on that late notification finds no item and is ignored.
        std::lock_guard lock(state_mutex);
        if (pending.contains(item_id))
            shown[id] = item_id;
        return;
    }
    qCWarning(lcNotification, "notification failed on %s: %s",
              qUtf8Printable(QSysInfo::kernelType()), qUtf8Printable(error));
    // The result is not needed: whether or not this one was shown, the chain's job brings the next
    // repeat.
    if (is_linux())
        run_notify_send(shown_title, shown_message);
}

// Tiers 2 and 3 share the urgent wording; they differ only in how often they repeat.
QString text_for_tier(const QString& message, int tier) {
    return tier >= 2
               ? locale_service::tr(strings::NOTIFICATION_URGENT_MESSAGE, {{"message", message}})
               : message;
}

// The caller holds `state_mutex`. The whole map is searched because it is keyed by notification
// id, and an item has one entry for each repeat that was shown.
void forget_shown_locked(qint64 item_id) {
    std::erase_if(shown, [item_id](const auto& entry) { return entry.second == item_id; });
}

// Runs as the chain's job. It decides under the lock, then asks, sends and reschedules without it.
// With a base of 20 minutes, repeats 1 to 3 stay in tier 1, the 4th moves to tier 2 and every 10
// minutes, and the 7th to tier 3 and every 5 minutes.
void repeat_step(qint64 item_id, quint64 chain, scheduler::Scheduler& scheduler) {
    int old_tier = 0;
    int new_tier = 0;
    QString job_id;
    Chain what;
    StillDue still_due;
    const QDateTime now = scheduler.clock().now();
    {
        std::lock_guard lock(state_mutex);
        const auto found = pending.find(item_id);
        // A run that began before an acknowledgement can get here after a new chain for the same
        // item has started; the chain number makes it stop instead of counting a miss for the new
        // one.
        if (found == pending.end() || found->second.chain != chain)
            return;
        Pending& entry = found->second;
        // Copied, because the entry may be erased as soon as the lock is released.
        job_id = entry.job_id;
        what = entry.what;
        still_due = entry.still_due;
        int& misses = miss_counts[item_id];
        old_tier = tier_for(misses);
        // Nothing shows and nothing escalates while held.
        if (reminder_control::holds(now)) {
            entry.held = true;
            return;
        }
        // One repeat clears both flags, so a chain that was snoozed and then held still skips only
        // one count.
        if (entry.held || entry.resuming) {
            entry.held = false;
            entry.resuming = false;
        } else {
            ++misses;
        }
        new_tier = tier_for(misses);
    }
    // Read elsewhere (another device, or ticked while the slot's read was under way).
    bool due = true;
    // Asked with the lock released, so a slow check does not block the other threads that need the
    // maps.
    if (still_due) {
        try {
            due = still_due();
        } catch (const std::exception& error) {
            qCDebug(lcNotification, "item %lld not rechecked: %s", item_id, error.what());
        }
    }
    if (!due) {
        // Beyond ending the chain this stamps the item, so a fire based on an older read cannot
        // start it again.
        acknowledge(item_id, scheduler);
        return;
    }
    send_reminder(item_id, what.title, text_for_tier(what.message, new_tier));
    if (new_tier == old_tier)
        return;
    try {
        // Derived from the base and not from the current interval, so the divisors do not
        // compound: 20 minutes become 10 and then 5, not 10 and then 2.
        scheduler.reschedule_job(
            job_id, scheduler::IntervalTrigger{interval_for_tier(what.repeat_minutes, new_tier)});
    } catch (const scheduler::SchedulerError&) {
        // Acknowledged meanwhile: the job is gone, which is what acknowledging wants.
    }
}

// Starts a chain unless one is live or `since` is outdated; without `since` there is no check for
// staleness. The entry is claimed before anything is sent, and the job is added only after the
// first notification.
void fire(std::optional<quint64> since, Chain what, StillDue still_due,
          scheduler::Scheduler& scheduler) {
    const qint64 item_id = what.item_id;
    const QString job_id = job_id_for(item_id);
    // Zero or negative minutes become the minimum here, before the value is stored or scheduled.
    what.repeat_minutes = std::max(what.repeat_minutes, MIN_REPEAT_MINUTES);
    quint64 chain = 0;
    {
        // Claimed under the lock, so two jobs firing together start one chain.
        std::lock_guard lock(state_mutex);
        if (since) {
            const auto acknowledged = acknowledged_at.find(item_id);
            if (cleared_at > *since ||
                (acknowledged != acknowledged_at.end() && acknowledged->second > *since))
                return;
        }
        // The live chain keeps its own texts and check; those of this call are dropped.
        if (pending.contains(item_id))
            return;
        chain = next_chain++;
        pending[item_id] = Pending{job_id, chain, what, std::move(still_due)};
        miss_counts[item_id] = 0;
    }
    // Emitted with the lock released, so a directly connected slot can call `is_pending` or
    // `pending_ids`.
    emit pending_changed()->changed();
    send_reminder(item_id, what.title, what.message);
    try {
        // The job holds a reference to the scheduler and copies of the two numbers; the rest is
        // looked up in `pending` when it runs.
        scheduler.add_job([item_id, chain, &scheduler] { repeat_step(item_id, chain, scheduler); },
                          scheduler::IntervalTrigger{what.repeat_minutes}, job_id, true);
    } catch (const scheduler::SchedulerError& error) {
        qCWarning(lcNotification, "repeat of item %lld not scheduled: %s", item_id, error.what());
    }
    // Acknowledged while the first one was being sent: take the job back out. The scheduler
    // never calls in here while holding its own lock, so holding ours around it is safe.
    std::lock_guard lock(state_mutex);
    // Since `acknowledge` erases the entry before it removes the job, either its removal comes
    // after the job was added, or the entry is found missing here. Without this check a job with
    // no chain could go on running.
    if (!pending.contains(item_id)) {
        try {
            scheduler.remove_job(job_id);
        } catch (const scheduler::SchedulerError&) {
        }
    }
}

} // namespace

// Created on first use and never deleted, so threads that are still running at exit can emit
// through it.
PendingSignal* pending_changed() {
    static PendingSignal* const notifier = new PendingSignal;
    return notifier;
}

QString availability_value(NotificationAvailability availability) {
    switch (availability) {
    case NotificationAvailability::OK:
        return QStringLiteral("ok");
    case NotificationAvailability::MISSING_DEPENDENCY:
        return QStringLiteral("missing_dependency");
    case NotificationAvailability::SEND_FAILED:
        break;
    }
    return QStringLiteral("send_failed");
}

// A one-off outside the chains: it has no actions, is not recorded in `shown` and does not repeat.
bool send_notification(const QString& title, const QString& message) {
    // The notification server guesses each text's direction from its first letter.
    const QString shown_title = locale_service::outward_text(title);
    const QString shown_message = locale_service::outward_text(message);
    const QString error = send_over_dbus(QString::fromLatin1(APP_NAME), shown_title, shown_message);
    if (error.isEmpty())
        return true;
    qCWarning(lcNotification, "notification failed on %s: %s",
              qUtf8Printable(QSysInfo::kernelType()), qUtf8Printable(error));
    if (!is_linux())
        return false;
    // True here means only that notify-send started, not that anything appeared.
    return run_notify_send(shown_title, shown_message);
}

// A missing bus or service is reported before anything is sent. Only a present service that
// refuses the test leads to notify-send and, if that does not start, to SEND_FAILED.
NotificationAvailability check_availability() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !service_present(bus))
        return NotificationAvailability::MISSING_DEPENDENCY;
    const QString app_name = locale_service::tr(strings::APP_NAME);
    const QString title = locale_service::outward_text(app_name);
    const QString body = locale_service::outward_text(locale_service::tr(strings::NOTIF_TEST_BODY));
    const QString error = send_over_dbus(app_name, title, body);
    if (error.isEmpty())
        return NotificationAvailability::OK;
    qCWarning(lcNotification, "notification availability probe failed on %s: %s",
              qUtf8Printable(QSysInfo::kernelType()), qUtf8Printable(error));
    if (is_linux() && run_notify_send(title, body))
        return NotificationAvailability::OK;
    return NotificationAvailability::SEND_FAILED;
}

// The limits are exclusive: 0 to 3 misses give tier 1, 4 to 6 give tier 2, and 7 or more give tier
// 3.
int tier_for(int miss_count) {
    if (miss_count > FIRES_BEFORE_TIER_3)
        return 3;
    if (miss_count > FIRES_BEFORE_TIER_2)
        return 2;
    return 1;
}

// Whole-number division, kept at the minimum or above: a base of 5 gives 5, 2 and 1 minutes for
// tiers 1 to 3, and a base of 3 in tier 3 gives 0, raised to 1.
int interval_for_tier(int base_minutes, int tier) {
    const int divisor =
        tier >= 3 ? TIER_3_INTERVAL_DIVISOR : (tier == 2 ? TIER_2_INTERVAL_DIVISOR : 1);
    return std::max(base_minutes / divisor, MIN_REPEAT_MINUTES);
}

// Item 42 gets "notif_42". The id depends on the item alone, so successive chains of an item use
// the same job id.
QString job_id_for(qint64 item_id) {
    return QString::fromLatin1(JOB_PREFIX) + QString::number(item_id);
}

ActionListener::ActionListener(QObject* parent) : QObject(parent) {
    // The slot is found by its text signature at run time, so its name and its parameter types
    // must stay in step with this string and with the signal's types.
    m_listening = QDBusConnection::sessionBus().connect(SERVICE, PATH, SERVICE,
                                                        QStringLiteral("ActionInvoked"), this,
                                                        SLOT(on_action_invoked(uint, QString)));
}

// The signal reaches every listener on the bus, so an id that is not in `shown` is dropped. The
// item is looked up under the lock, but `invoked` is emitted after it, because a receiver may call
// `acknowledge` or `snooze`, which take it again.
void ActionListener::on_action_invoked(uint notification_id, const QString& action_key) {
    qint64 item_id = 0;
    qint64 topic_id = 0;
    {
        std::lock_guard lock(state_mutex);
        const auto found = shown.find(notification_id);
        if (found == shown.end())
            return;
        item_id = found->second;
        const auto entry = pending.find(item_id);
        if (entry != pending.end())
            topic_id = entry->second.what.topic_id;
    }
    if (action_key == QLatin1String(ACTION_MARK_READ))
        emit invoked(item_id, topic_id, ReminderAction::MARK_READ);
    else if (action_key == QLatin1String(ACTION_SNOOZE))
        emit invoked(item_id, topic_id, ReminderAction::SNOOZE);
    else if (action_key == QLatin1String(ACTION_OPEN))
        emit invoked(item_id, topic_id, ReminderAction::OPEN);
}

void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    int repeat_minutes, scheduler::Scheduler& scheduler) {
    // No topic, no staleness mark and no due check: only an acknowledgement or a clear ends this
    // chain.
    fire(std::nullopt, Chain{item_id, 0, title, message, repeat_minutes}, {}, scheduler);
}

void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    scheduler::Scheduler& scheduler) {
    fire(std::nullopt, Chain{item_id, 0, title, message, DEFAULT_REPEAT_MINUTES}, {}, scheduler);
}

void fire_until_ack_since(quint64 since, qint64 item_id, const QString& title,
                          const QString& message, int repeat_minutes,
                          scheduler::Scheduler& scheduler) {
    fire(since, Chain{item_id, 0, title, message, repeat_minutes}, {}, scheduler);
}

void fire_chain_since(quint64 since, const Chain& chain, StillDue still_due,
                      scheduler::Scheduler& scheduler) {
    fire(since, chain, std::move(still_due), scheduler);
}

// To be read before the data a fire will be based on. If it returns 7 and the item is then
// acknowledged, the item's stamp is 8, and a fire with 7 is dropped; a stamp of 7 or less lets it
// pass.
quint64 mark() {
    std::lock_guard lock(state_mutex);
    return sequence;
}

void acknowledge(qint64 item_id, scheduler::Scheduler& scheduler) {
    QString job_id;
    {
        std::lock_guard lock(state_mutex);
        // Stamped before the lookup, so that an item without a chain is covered too.
        acknowledged_at[item_id] = ++sequence;
        const auto found = pending.find(item_id);
        if (found == pending.end())
            return;
        job_id = found->second.job_id;
        pending.erase(found);
        miss_counts.erase(item_id);
        forget_shown_locked(item_id);
    }
    try {
        // The job is removed after the lock is released; a repeat that starts in between finds no
        // entry and returns.
        scheduler.remove_job(job_id);
    } catch (const scheduler::SchedulerError&) {
        // Already gone.
    }
    emit pending_changed()->changed();
}

// The lock is held through the rescheduling, so the entry cannot be acknowledged halfway and the
// job cannot act on it before `resuming` is set. False also when the scheduler refuses the change.
bool snooze(qint64 item_id, int minutes, scheduler::Scheduler& scheduler) {
    std::lock_guard lock(state_mutex);
    const auto found = pending.find(item_id);
    if (found == pending.end())
        return false;
    Pending& entry = found->second;
    entry.resuming = true;
    const int interval =
        interval_for_tier(entry.what.repeat_minutes, tier_for(miss_counts[item_id]));
    try {
        // The first run comes after the snooze and later ones at the interval of the current tier:
        // 60 minutes in tier 2 with a base of 10 means one in an hour, then one every 5 minutes.
        scheduler.reschedule_job(
            entry.job_id,
            scheduler::IntervalTrigger{interval, scheduler.clock().now().addSecs(minutes * 60)});
    } catch (const scheduler::SchedulerError&) {
        return false;
    }
    return true;
}

// Leaves `held` set: `repeat_step` clears it when it shows the repeat, and by it knows not to
// count a miss. If reminders are still on hold at that moment, the chain simply stays held.
int release_held(scheduler::Scheduler& scheduler) {
    QList<std::pair<QString, int>> jobs;
    {
        std::lock_guard lock(state_mutex);
        for (const auto& [item_id, entry] : pending)
            if (entry.held)
                jobs.append({entry.job_id, interval_for_tier(entry.what.repeat_minutes,
                                                             tier_for(miss_counts[item_id]))});
    }
    // The chain's own job shows it: a repeat due at this very moment then runs once, not
    // alongside a second notification.
    const QDateTime now = scheduler.clock().now();
    for (const auto& [job_id, interval] : jobs) {
        try {
            scheduler.reschedule_job(job_id, scheduler::IntervalTrigger{interval, now});
        } catch (const scheduler::SchedulerError&) {
            // Acknowledged meanwhile.
        }
    }
    // Counts the chains found held, including any acknowledged before their job could be moved.
    return int(jobs.size());
}

bool is_pending(qint64 item_id) {
    std::lock_guard lock(state_mutex);
    return pending.contains(item_id);
}

QList<qint64> pending_ids() {
    std::lock_guard lock(state_mutex);
    QList<qint64> ids;
    for (const auto& [id, entry] : pending)
        ids.append(id);
    return ids;
}

// The clear is stamped first, so a fire with an older mark is refused even for items that were
// never pending. The loop runs over a copy of the ids, because `acknowledge` takes the lock and
// erases from `pending`.
void clear_all(scheduler::Scheduler& scheduler) {
    {
        std::lock_guard lock(state_mutex);
        cleared_at = ++sequence;
    }
    for (const qint64 item_id : pending_ids())
        acknowledge(item_id, scheduler);
}

} // namespace notification
