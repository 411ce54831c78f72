#!/usr/bin/env bash
# End to end: the answers on a reminder, chosen on the real notification daemon the way its
# control tool chooses them. The real program under Xvfb with its own D-Bus session, dunst and a
# private localbase. Registers a new account, stores a reminder window of two slots a minute apart
# starting at the next minute, and has the program read it (the settings dialog opened and
# closed). At the first slot "Mark as Read" is picked from dunst's action menu: the starter topic's
# first step must be stored as done. At the second slot the notification's default action (Open)
# is invoked: the reader of the next step must open. Keeps a screenshot of every step.
#
#   tests/e2e/reminder_answers.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e-reminder-answers "e2e reminder answers"

start_localbase
start_screen

# dunst asks this "menu" which action to take; it answers with the line holding the label
# written to $work/pick.
mkdir -p "$work/home/.config/dunst"
cat >"$work/pick.sh" <<PICK
#!/bin/sh
grep -m 1 -F "\$(cat "$work/pick")"
PICK
chmod +x "$work/pick.sh"
cat >"$work/home/.config/dunst/dunstrc" <<RC
[global]
    dmenu = $work/pick.sh
RC
start_notification_daemon

start_program TZ=UTC DBUS_SESSION_BUS_ADDRESS="$bus_address" "$exe"

sql() { psql "$conninfo" -v ON_ERROR_STOP=1 -qtA -c "$1"; }

starter_topic="Data Structures & Algorithms"
email="e2e.answers.$(date +%s).$RANDOM@example.com"
register_account "E2E Tester" "$email" "e2e-secret"
# The workspace arrives after the first paint: wait for the starter topic's card.
wait_for "the starter topic \"$starter_topic\" on the home page" \
  "([.home[]?.name] | index(\"$starter_topic\")) != null" 60

steps_in_order="select i.title from roadmap_items i join topics t on t.id = i.topic_id
  join auth.users u on u.id = t.user_id where u.email = '$email' order by i.item_order, i.id"
first_step="$(sql "$steps_in_order limit 1")"
second_step="$(sql "$steps_in_order offset 1 limit 1")"
[[ -n "$first_step" && -n "$second_step" ]] || fail "the starter topic has no two steps"

# Two slots a minute apart, from the next whole minute at least 40 s ahead.
now=$(date -u +%s)
slot=$(((now + 40 + 59) / 60 * 60))
start="$(date -u -d "@$slot" +%H:%M)"
end="$(date -u -d "@$((slot + 120))" +%H:%M)"
[[ "$end" > "$start" ]] || fail "too close to midnight UTC for the window ($start)"
sql "insert into reminder_settings (user_id, enabled, start_time, end_time, count, days_of_week)
  select id, true, '$start', '$end', 2, 127 from auth.users where email = '$email'
  on conflict (user_id) do update set enabled = true, start_time = excluded.start_time,
  end_time = excluded.end_time, count = 2, days_of_week = 127" >/dev/null

# Closing the settings dialog schedules the stored reminders again.
focus "$main_window"
xdotool mousemove --window "$main_window" "$(($(xdotool getwindowgeometry --shell "$main_window" |
  sed -n 's/^WIDTH=//p') - 84))" 32 click 1
dialog="$(find_window "$(text_of SETTINGS_DIALOG_TITLE)")" || true
[[ -n "$dialog" ]] || { screenshot no-settings-dialog; fail "the gear opened no settings dialog"; }
focus "$dialog"
xdotool key Escape
sleep 0.5
dunstctl close-all 2>/dev/null || true

# wait_for_reminder <deadline>: until dunst shows a notification (it showed none before).
wait_for_reminder() {
  while (($(date -u +%s) < $1)); do
    [[ "$(dunstctl count displayed 2>/dev/null || echo 0)" != 0 ]] && return 0
    sleep 0.5
  done
  return 1
}

first_done() {
  [[ "$(sql "select i.is_done from roadmap_items i join topics t on t.id = i.topic_id
    join auth.users u on u.id = t.user_id
    where u.email = '$email' and i.title = '$first_step'")" == "t" ]]
}

# First slot: Mark as Read, from the action menu.
wait_for_reminder $((slot + 30)) || { screenshot no-first-reminder; fail "no reminder at $start"; }
screenshot first-reminder
text_of NOTIF_ACTION_MARK_READ >"$work/pick"
dunstctl context
for _ in $(seq 1 100); do first_done && break; sleep 0.1; done
first_done ||
  { screenshot not-marked-read; fail "\"Mark as Read\" did not store \"$first_step\" as done"; }
dunstctl close-all 2>/dev/null || true

# Second slot: the default action, Open, shows the reader of the next step.
wait_for_reminder $((slot + 90)) ||
  { screenshot no-second-reminder; fail "no reminder a minute after $start"; }
screenshot second-reminder
dunstctl action 0
reader="$(find_window "$second_step")" || true
screenshot after-open
[[ -n "$reader" ]] || fail "\"Open\" showed no reader for \"$second_step\"; on screen: $(visible_windows)"
echo "e2e reminder answers: \"Mark as Read\" stored \"$first_step\", \"Open\" showed \"$second_step\""
