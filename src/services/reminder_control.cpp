/*
 * Decides whether a reminder may show at a given moment, from a nightly window and a pause kept in
 * one process-wide State. The deciding functions take `now` from their caller instead of reading a
 * clock. Setting the quiet hours or the pause changes State under state_mutex, then, with the lock
 * released, writes that one member through preferences::merge_write and emits changed().
 * load_preferences() fills State from the same file and turns persist on; changes made before it
 * stay in memory and are replaced by what it loads.
 */
#include "services/reminder_control.h"

#include "services/locale_service.h"
#include "services/preferences.h"
#include "services/scheduler.h"
#include "strings.h"

#include <QLocale>

#include <mutex>

namespace reminder_control {

namespace {

const QString TIME_FORMAT = QStringLiteral("HH:mm");

// Paused without a paused_until is a pause with no end. Moments are milliseconds since the epoch,
// so comparing them does not depend on the time zone.
struct State {
    QuietHours quiet;
    bool paused = false;
    std::optional<qint64> paused_until;
    std::optional<qint64> handled_until;
    // Copied under the lock together with the change it belongs to, so store() can run after the
    // lock is released.
    bool persist = false;
};

std::mutex state_mutex;
State state;

QDateTime local(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
}

// A member that is absent, not a string or not an ISO date reads as one that was never set.
std::optional<qint64> read_moment(const nlohmann::ordered_json& stored, const char* member) {
    const auto it = stored.find(member);
    if (it == stored.end() || !it->is_string())
        return std::nullopt;
    const QDateTime moment =
        QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODate);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toMSecsSinceEpoch();
}

// UTC, so a stored moment keeps its meaning when the device changes time zone. Qt::ISODate writes
// whole seconds: 09:00:00.750 is stored as 09:00:00.
std::string moment_text(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate).toStdString();
}

// Written outside the lock; the copy is what was set.
void store(const nlohmann::ordered_json& members, bool persist) {
    if (persist)
        preferences::merge_write(members);
}

nlohmann::ordered_json pause_member(const State& copy) {
    // An explicit null, because merge_write sets members but does not remove them;
    // load_preferences takes a value that is not a string as no pause.
    if (!copy.paused)
        return {{PAUSED_UNTIL_MEMBER, nullptr}};
    if (!copy.paused_until)
        return {{PAUSED_UNTIL_MEMBER, PAUSED_INDEFINITELY}};
    return {{PAUSED_UNTIL_MEMBER, moment_text(*copy.paused_until)}};
}

} // namespace

bool in_quiet_hours(const QuietHours& quiet, const QDateTime& now) {
    if (!quiet.enabled || quiet.start == quiet.end)
        return false;
    const QTime time = now.toLocalTime().time();
    if (quiet.start < quiet.end)
        return time >= quiet.start && time < quiet.end;
    // Across midnight either side is enough: with 22:00 to 07:00, 23:30 passes the first test,
    // 06:59 the second and 07:00 neither.
    return time >= quiet.start || time < quiet.end;
}

QDateTime quiet_hours_end(const QuietHours& quiet, const QDateTime& now) {
    if (!in_quiet_hours(quiet, now))
        return {};
    const QDateTime local_now = now.toLocalTime();
    QDate day = local_now.date();
    // Only the evening part of a window across midnight ends on the next date: with 22:00 to
    // 07:00, 23:30 on the 5th gives 07:00 on the 6th, and 06:00 on the 6th gives 07:00 that same
    // day.
    if (quiet.start > quiet.end && local_now.time() >= quiet.start)
        day = day.addDays(1);
    return local(scheduler::resolve_local(day, quiet.end));
}

QDateTime pause_end(PauseLength length, const QDateTime& now) {
    switch (length) {
    case PauseLength::ONE_HOUR:
        return now.addSecs(3600);
    case PauseLength::UNTIL_MORNING: {
        const QDateTime local_now = now.toLocalTime();
        QDate day = local_now.date();
        // 03:59 gives 08:00 on the same date, 04:00 gives 08:00 on the next one.
        if (local_now.time() >= QTime(NIGHT_ENDS_HOUR, 0))
            day = day.addDays(1);
        return local(scheduler::resolve_local(day, QTime(MORNING_HOUR, 0)));
    }
    case PauseLength::UNTIL_RESUMED:
        break;
    }
    return {};
}

ControlSignal* control_changed() {
    // Created on the first call and not deleted, so the pointer stays valid for every thread until
    // the process ends.
    static ControlSignal* const notifier = new ControlSignal;
    return notifier;
}

QuietHours quiet_hours() {
    std::lock_guard lock(state_mutex);
    return state.quiet;
}

void set_quiet_hours(const QuietHours& quiet) {
    bool persist = false;
    {
        std::lock_guard lock(state_mutex);
        state.quiet = quiet;
        persist = state.persist;
    }
    store({{QUIET_HOURS_MEMBER,
            {{"enabled", quiet.enabled},
             {"start", quiet.start.toString(TIME_FORMAT).toStdString()},
             {"end", quiet.end.toString(TIME_FORMAT).toStdString()}}}},
          persist);
    // Emitted after the lock is released: a directly connected slot that calls quiet_hours() would
    // otherwise wait for a mutex its own thread holds.
    emit control_changed()->changed();
}

void pause(PauseLength length, const QDateTime& now) {
    State copy;
    {
        std::lock_guard lock(state_mutex);
        state.paused = true;
        const QDateTime end = pause_end(length, now);
        // An empty end also replaces that of an earlier pause, so UNTIL_RESUMED chosen during a
        // one-hour pause makes it endless.
        state.paused_until =
            end.isValid() ? std::optional<qint64>(end.toMSecsSinceEpoch()) : std::nullopt;
        copy = state;
    }
    store(pause_member(copy), copy.persist);
    emit control_changed()->changed();
}

void resume() {
    State copy;
    {
        std::lock_guard lock(state_mutex);
        state.paused = false;
        state.paused_until.reset();
        copy = state;
    }
    store(pause_member(copy), copy.persist);
    emit control_changed()->changed();
}

bool is_paused(const QDateTime& now) {
    std::lock_guard lock(state_mutex);
    // The end itself is already outside the pause. The comparison alone ends it: paused stays set
    // and no changed() is emitted at that moment.
    return state.paused && (!state.paused_until || now.toMSecsSinceEpoch() < *state.paused_until);
}

std::optional<QDateTime> paused_until(const QDateTime& now) {
    std::lock_guard lock(state_mutex);
    if (!state.paused || !state.paused_until || now.toMSecsSinceEpoch() >= *state.paused_until)
        return std::nullopt;
    return local(*state.paused_until);
}

QString status_text(const QDateTime& now) {
    if (!is_paused(now))
        return {};
    const std::optional<QDateTime> until = paused_until(now);
    if (!until)
        return locale_service::tr(strings::PAUSE_STATUS_INDEFINITE);
    const QLocale locale(locale_service::current_locale());
    const QString when = until->date() == now.toLocalTime().date()
                             ? locale.toString(until->time(), QLocale::ShortFormat)
                             : locale.toString(*until, QLocale::ShortFormat);
    return locale_service::tr(strings::PAUSE_STATUS_UNTIL, {{QStringLiteral("time"), when}});
}

bool holds(const QDateTime& now) {
    // Each of these calls takes state_mutex itself, so this must not be called with the lock held.
    return is_paused(now) || in_quiet_hours(quiet_hours(), now);
}

std::optional<QDateTime> handled_until() {
    std::lock_guard lock(state_mutex);
    if (!state.handled_until)
        return std::nullopt;
    return local(*state.handled_until);
}

void note_handled(const QDateTime& moment) {
    bool persist = false;
    {
        std::lock_guard lock(state_mutex);
        const qint64 msecs = moment.toMSecsSinceEpoch();
        // Moves forward only: an equal or earlier moment neither changes the state nor writes the
        // file.
        if (state.handled_until && *state.handled_until >= msecs)
            return;
        state.handled_until = msecs;
        persist = state.persist;
    }
    store({{HANDLED_UNTIL_MEMBER, moment_text(moment.toMSecsSinceEpoch())}}, persist);
}

void load_preferences() {
    const nlohmann::ordered_json stored = preferences::read();
    // Filled in aside and assigned in one step under the lock, so other threads see either the old
    // state or the whole new one.
    State loaded;
    loaded.persist = true;
    if (const auto it = stored.find(QUIET_HOURS_MEMBER); it != stored.end() && it->is_object()) {
        const auto time_of = [&](const char* name, const QTime& fallback) {
            const auto member = it->find(name);
            if (member == it->end() || !member->is_string())
                return fallback;
            const QTime time =
                QTime::fromString(QString::fromStdString(member->get<std::string>()), TIME_FORMAT);
            // Each time falls back on its own: a stored start of "25:00" gives 22:00, while a
            // valid end beside it is still taken.
            return time.isValid() ? time : fallback;
        };
        const auto enabled = it->find("enabled");
        loaded.quiet.enabled =
            enabled != it->end() && enabled->is_boolean() && enabled->get<bool>();
        loaded.quiet.start = time_of("start", loaded.quiet.start);
        loaded.quiet.end = time_of("end", loaded.quiet.end);
    }
    if (const auto it = stored.find(PAUSED_UNTIL_MEMBER); it != stored.end() && it->is_string()) {
        // Tested first, because this word is not a date and read_moment would return nothing for
        // it, losing the pause.
        if (it->get<std::string>() == PAUSED_INDEFINITELY) {
            loaded.paused = true;
        } else if (const std::optional<qint64> until = read_moment(stored, PAUSED_UNTIL_MEMBER)) {
            loaded.paused = true;
            loaded.paused_until = until;
        }
    }
    loaded.handled_until = read_moment(stored, HANDLED_UNTIL_MEMBER);
    {
        std::lock_guard lock(state_mutex);
        state = loaded;
    }
    emit control_changed()->changed();
}

void reset() {
    {
        std::lock_guard lock(state_mutex);
        // This clears persist too, so later changes leave the file alone until load_preferences()
        // runs again.
        state = State{};
    }
    emit control_changed()->changed();
}

} // namespace reminder_control
