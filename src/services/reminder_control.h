#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>

#include <optional>

// What the learner says about when reminders may show: quiet hours every night and a pause for
// a while. Process-wide, read by the scheduler's threads and set from the UI thread under one
// lock; kept in the local preference file, as both belong to this device.
namespace reminder_control {

// A pause "until tomorrow morning" ends at this hour.
inline constexpr int MORNING_HOUR = 8;
// Before this hour, "tomorrow morning" is this morning.
inline constexpr int NIGHT_ENDS_HOUR = 4;

// Member names in the preference file.
inline constexpr char QUIET_HOURS_MEMBER[] = "reminder_quiet_hours";
inline constexpr char PAUSED_UNTIL_MEMBER[] = "reminders_paused_until";
inline constexpr char HANDLED_UNTIL_MEMBER[] = "reminders_handled_until";
// The value of PAUSED_UNTIL_MEMBER for a pause without an end.
inline constexpr char PAUSED_INDEFINITELY[] = "until_resumed";

// A daily window in local wall-clock time; it crosses midnight when the end comes before the
// start, and is empty when both are equal.
struct QuietHours {
    bool enabled = false;
    QTime start{22, 0};
    QTime end{7, 0};

    bool operator==(const QuietHours&) const = default;
};

enum class PauseLength { ONE_HOUR, UNTIL_MORNING, UNTIL_RESUMED };

bool in_quiet_hours(const QuietHours& quiet, const QDateTime& now);
// The moment the quiet hours holding `now` end; invalid when `now` is outside them. A time of
// day the clocks skip ends them when the clocks jump.
QDateTime quiet_hours_end(const QuietHours& quiet, const QDateTime& now);
// When a pause taken at `now` ends; invalid for one that lasts until turned back on.
QDateTime pause_end(PauseLength length, const QDateTime& now);

// Emits changed() when the quiet hours or the pause are set, on the thread that set them.
class ControlSignal final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ControlSignal)

public:
    ControlSignal() = default;

signals:
    void changed();
};

ControlSignal* control_changed();

QuietHours quiet_hours();
void set_quiet_hours(const QuietHours& quiet);

void pause(PauseLength length, const QDateTime& now);
void resume();
// Paused at `now`; a pause past its end is over by itself.
bool is_paused(const QDateTime& now);
// The end of the pause in force at `now`; nothing when not paused or paused until turned on.
std::optional<QDateTime> paused_until(const QDateTime& now);

// "Paused until 14:30" (with the date when it is not today) or "Paused until turned back on",
// in the current language; empty when not paused.
QString status_text(const QDateTime& now);

// True while nothing may be shown: inside quiet hours or paused.
bool holds(const QDateTime& now);

// The latest reminder slot this device handled (shown, held or dropped), so that a start after
// a time not running knows which slots it missed.
std::optional<QDateTime> handled_until();
void note_handled(const QDateTime& moment);

// Reads the stored state and stores every later change in the preference file. Until it is
// called (as in tests), the state lives in memory only.
void load_preferences();
// Back to the defaults, in memory only: no quiet hours, no pause, nothing handled.
void reset();

} // namespace reminder_control
