#include "services/notification.h"

#include "services/locale_service.h"
#include "strings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QProcess>
#include <QSysInfo>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <optional>

Q_LOGGING_CATEGORY(lcNotification, "quillmark.notification")

namespace notification {

namespace {

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
// A notification service that does not answer must not hold a scheduler thread for long.
constexpr int DBUS_TIMEOUT_MSECS = 5000;
constexpr int NOTIFY_SEND_TIMEOUT_MSECS = 10000;

struct Pending {
    QString job_id;
    // Tells a repeat chain from a later one for the same item.
    quint64 chain = 0;
};

std::mutex state_mutex;
std::map<qint64, Pending> pending;
std::map<qint64, int> miss_counts;
quint64 next_chain = 1;
quint64 generation = 0;

bool is_linux() {
    return QSysInfo::kernelType().startsWith(QLatin1String("linux"));
}

bool service_present(const QDBusConnection& bus) {
    QDBusConnectionInterface* interface = bus.interface();
    if (!interface)
        return false;
    if (interface->isServiceRegistered(SERVICE).value())
        return true;
    return interface->activatableServiceNames().value().contains(SERVICE);
}

// Empty on success, else the reason.
QString send_over_dbus(const QString& app_name, const QString& title, const QString& message) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no D-Bus session bus");
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, SERVICE, "Notify");
    call << app_name << uint(0) << QString() << title << message << QStringList() << QVariantMap()
         << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, DBUS_TIMEOUT_MSECS);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return {};
}

// Runs notify-send directly, never through a shell; "--" keeps a title that begins with a dash
// from being read as an option. Its exit status is ignored. False when it could not start.
bool run_notify_send(const QString& title, const QString& message) {
    QProcess process;
    process.setProgram(QStringLiteral("notify-send"));
    process.setArguments({QStringLiteral("--"), title, message});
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
        process.waitForFinished();
    }
    return true;
}

void repeat_step(qint64 item_id, quint64 chain, const QString& title, const QString& message,
                 int base_minutes, scheduler::Scheduler& scheduler) {
    int old_tier = 0;
    int new_tier = 0;
    QString job_id;
    {
        std::lock_guard lock(state_mutex);
        const auto found = pending.find(item_id);
        if (found == pending.end() || found->second.chain != chain)
            return;
        job_id = found->second.job_id;
        int& misses = miss_counts[item_id];
        old_tier = tier_for(misses);
        ++misses;
        new_tier = tier_for(misses);
    }
    // Translated at each fire, so a change of language applies to the next one.
    const QString text = new_tier >= 2 ? locale_service::tr(strings::NOTIFICATION_URGENT_MESSAGE,
                                                            {{"message", message}})
                                       : message;
    send_notification(title, text);
    if (new_tier == old_tier)
        return;
    try {
        scheduler.reschedule_job(
            job_id, scheduler::IntervalTrigger{interval_for_tier(base_minutes, new_tier)});
    } catch (const scheduler::SchedulerError&) {
        // Acknowledged meanwhile: the job is gone, which is what acknowledging wants.
    }
}

void fire(std::optional<quint64> since, qint64 item_id, const QString& title,
          const QString& message, int repeat_minutes, scheduler::Scheduler& scheduler) {
    const QString job_id = job_id_for(item_id);
    quint64 chain = 0;
    {
        // Claimed under the lock, so two jobs firing together start one chain.
        std::lock_guard lock(state_mutex);
        if (since && *since != generation)
            return;
        if (pending.contains(item_id))
            return;
        chain = next_chain++;
        pending[item_id] = Pending{job_id, chain};
        miss_counts[item_id] = 0;
    }
    emit pending_changed()->changed();
    send_notification(title, message);
    const int base = std::max(repeat_minutes, MIN_REPEAT_MINUTES);
    try {
        scheduler.add_job(
            [item_id, chain, title, message, base, &scheduler] {
                repeat_step(item_id, chain, title, message, base, scheduler);
            },
            scheduler::IntervalTrigger{base}, job_id, true);
    } catch (const scheduler::SchedulerError& error) {
        qCWarning(lcNotification, "repeat of item %lld not scheduled: %s", item_id, error.what());
    }
    // Acknowledged while the first one was being sent: take the job back out. The scheduler
    // never calls in here while holding its own lock, so holding ours around it is safe.
    std::lock_guard lock(state_mutex);
    if (!pending.contains(item_id)) {
        try {
            scheduler.remove_job(job_id);
        } catch (const scheduler::SchedulerError&) {
        }
    }
}

} // namespace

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
    return run_notify_send(shown_title, shown_message);
}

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

int tier_for(int miss_count) {
    if (miss_count > FIRES_BEFORE_TIER_3)
        return 3;
    if (miss_count > FIRES_BEFORE_TIER_2)
        return 2;
    return 1;
}

int interval_for_tier(int base_minutes, int tier) {
    const int divisor =
        tier >= 3 ? TIER_3_INTERVAL_DIVISOR : (tier == 2 ? TIER_2_INTERVAL_DIVISOR : 1);
    return std::max(base_minutes / divisor, MIN_REPEAT_MINUTES);
}

QString job_id_for(qint64 item_id) {
    return QString::fromLatin1(JOB_PREFIX) + QString::number(item_id);
}

void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    int repeat_minutes, scheduler::Scheduler& scheduler) {
    fire(std::nullopt, item_id, title, message, repeat_minutes, scheduler);
}

void fire_until_ack(qint64 item_id, const QString& title, const QString& message,
                    scheduler::Scheduler& scheduler) {
    fire(std::nullopt, item_id, title, message, DEFAULT_REPEAT_MINUTES, scheduler);
}

void fire_until_ack_since(quint64 since, qint64 item_id, const QString& title,
                          const QString& message, int repeat_minutes,
                          scheduler::Scheduler& scheduler) {
    fire(since, item_id, title, message, repeat_minutes, scheduler);
}

quint64 clear_generation() {
    std::lock_guard lock(state_mutex);
    return generation;
}

void acknowledge(qint64 item_id, scheduler::Scheduler& scheduler) {
    QString job_id;
    {
        std::lock_guard lock(state_mutex);
        const auto found = pending.find(item_id);
        if (found == pending.end())
            return;
        job_id = found->second.job_id;
        pending.erase(found);
        miss_counts.erase(item_id);
    }
    try {
        scheduler.remove_job(job_id);
    } catch (const scheduler::SchedulerError&) {
        // Already gone.
    }
    emit pending_changed()->changed();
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

void clear_all(scheduler::Scheduler& scheduler) {
    {
        std::lock_guard lock(state_mutex);
        ++generation;
    }
    for (const qint64 item_id : pending_ids())
        acknowledge(item_id, scheduler);
}

} // namespace notification
