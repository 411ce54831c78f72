#!/usr/bin/env bash
# End to end: the real program under Xvfb with its own D-Bus session, the dunst notification
# daemon and a private localbase. Registers a new account, opens settings with the gear, switches
# to the dark theme, sets a reminder window starting at the next minute, switches to Arabic and
# closes the dialog; the reminder must then reach dunst with the starter topic's name as title and
# its first step as body. Keeps a screenshot of every step.
#
#   tests/e2e/settings_and_reminder.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e-settings "e2e settings"

start_localbase
start_screen

# One session bus for the program, dunst and dunstctl.
start_notification_daemon

# On the session bus above, in UTC, or twelve hours ahead of it late in the UTC day, so that the
# hour-long reminder window below never crosses local midnight.
zone=UTC
utc_hour=$((10#$(date -u +%H)))
((utc_hour < 21)) || zone=Etc/GMT-12 # twelve hours ahead of UTC (the sign is POSIX's)
start_program TZ="$zone" DBUS_SESSION_BUS_ADDRESS="$bus_address" "$exe"

click_in() { # window, x, y (window coordinates; x from the right edge when negative)
  local x="$2"
  if ((x < 0)); then
    local width
    width="$(xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p')"
    x=$((width + x))
  fi
  xdotool mousemove --window "$1" "$x" "$3" click 1
  sleep 0.4
}

settings_title="$(text_of SETTINGS_DIALOG_TITLE)"
starter_topic="Data Structures & Algorithms"
first_step="Complexity Analysis"
email="e2e.settings.$(date +%s).$RANDOM@example.com"

register_account "E2E Tester" "$email" "e2e-secret"
wait_for "the sidebar with the starter topic alone" "[.sidebar[].name] == [\"$starter_topic\"]"
focus "$main_window"

# The gear: 84 px from the window's right edge, in the middle of the 64 px app bar.
click_in "$main_window" -84 32
wait_for "the settings dialog" ".modal.title == \"$settings_title\""
dialog="$(find_window "$settings_title")"
[[ -n "$dialog" ]] || fail "the settings dialog is reported but X shows no \"$settings_title\""
focus "$dialog"
sleep 0.5 # a new window is drawn before the picture
screenshot settings-opened

# Positions inside the 600 px dialog: its six segments share a row under the title bar.
segment_y=85
segment_x() { echo $((24 + 3 + $1 * 91 + 45)); }
reminders_section=2
language_section=5

# Appearance: Dark, the second radio.
click_in "$dialog" 40 201
screenshot settings-dark
saved() { # waits until the preference file holds the text
  for _ in $(seq 1 100); do
    grep -q "$1" "$work/home/.config/quillmark/settings.json" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
saved '"theme": "dark"' || fail "choosing Dark did not save the theme"

# Reminders: on, the window from the next whole minute (at least 40 s ahead) to an hour later.
# Setting the times takes many key presses; on a slow machine the chosen minute may pass before
# the window is saved, and then the next one is chosen, from what the fields show.
click_in "$dialog" "$(segment_x "$reminders_section")" "$segment_y"
click_in "$dialog" 35 184 # the enable box
press() { # count (negative: down), for the focused section of a time field
  local count="$1" key=Up
  ((count >= 0)) || { key=Down; count=$((-count)); }
  for _ in $(seq 1 "$count"); do xdotool key "$key"; done
}
set_time() { # y of the field, the "HH:MM" it shows, the "HH:MM" wanted
  click_in "$dialog" 44 "$1" # the hours section
  press $((10#${3%%:*} - 10#${2%%:*}))
  click_in "$dialog" 74 "$1" # the minutes section
  press $((10#${3##*:} - 10#${2##*:}))
}
shown_start="09:00" shown_end="21:00" # the page's defaults
slot=0
for attempt in 1 2 3; do
  now=$(date -u +%s)
  slot=$(((now + 40 + 59) / 60 * 60))
  start="$(TZ="$zone" date -d "@$slot" +%H:%M)"
  end="$(TZ="$zone" date -d "@$((slot + 3600))" +%H:%M)"
  [[ "$end" > "$start" ]] || fail "the one-hour window $start-$end crosses midnight in $zone"
  set_time 247 "$shown_start" "$start"
  shown_start="$start"
  set_time 322 "$shown_end" "$end"
  shown_end="$end"
  screenshot settings-reminders-edited
  click_in "$dialog" 65 580 # Save
  for _ in $(seq 1 150); do
    [[ "$(sql "select start_time || '-' || end_time || ' ' || enabled from reminder_settings")" == "$start-$end true" ]] && break
    sleep 0.1
  done
  [[ "$(sql "select start_time || '-' || end_time || ' ' || enabled from reminder_settings")" == "$start-$end true" ]] ||
    fail "the reminder window $start-$end was not stored (the backend holds \"$(sql "select start_time || '-' || end_time || ' ' || enabled from reminder_settings")\")"
  (($(date -u +%s) < slot - 2)) && break
  say "the minute $start passed while it was being set (attempt $attempt); choosing the next one"
  ((attempt < 3)) || fail "three reminder minutes passed while they were being set"
done
say "reminder window $start-$end stored"
screenshot settings-reminders-saved

# Language: Arabic, third in the list by code (af, am, ar).
click_in "$dialog" "$(segment_x "$language_section")" "$segment_y"
click_in "$dialog" 200 206 # the language list opens
xdotool key --delay 200 Home Down Down Return
sleep 0.5
screenshot settings-arabic
saved '"locale": "ar"' || fail "choosing Arabic did not save the language"
xdotool key Escape
sleep 0.5

# The reminder reaches dunst at its slot.
deadline=$((slot + 60))
found=""
while (($(date -u +%s) < deadline)); do
  # Shown notifications enter the history once closed.
  dunstctl close-all 2>/dev/null || true
  history="$(dunstctl history 2>/dev/null || true)"
  if [[ "$history" == *"$starter_topic"* && "$history" == *"$first_step"* ]]; then
    found=1
    break
  fi
  sleep 1
done
screenshot after-reminder
[[ -n "$found" ]] || fail "no reminder with \"$starter_topic\" / \"$first_step\" reached dunst by $start"
say "dark theme and Arabic chosen, a reminder at $start reached dunst"
