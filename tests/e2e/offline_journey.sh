#!/usr/bin/env bash
# End to end: work done while the backend is down is kept and sent once it is back, on the real
# program under Xvfb with its own localbase, driven by real X input (xdotool):
#
#   register -> open the starter topic -> stop localbase -> tick three items and add one (each
#   shown at once) -> end the program -> start it again, still without the backend: the ticks
#   and the new item are shown -> start localbase again -> the backend's rows are what was done,
#   the new item once.
#
#   tests/e2e/offline_journey.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase. Screenshots are kept in <build folder>/e2e-offline/.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e-offline "e2e offline"
step_name="00-start"

start_localbase
start_screen
start_program dbus-run-session -- "$exe"

starter="Data Structures & Algorithms"
email="offline.$(date +%s).$RANDOM@example.com"
new_item="Written on a train"

step register
register_account "Offline Tester" "$email" "offline-secret"
user_id="$(sql "select id from auth.users where email = '$email'")"
[[ -n "$user_id" ]] || fail "the account was not stored"

step open-topic
wait_for "the home page with the starter topic's card" \
  ".page == \"home\" and ([.home[]?.name] | index(\"$starter\")) != null and .modal == null"
click ".home[] | select(.name == \"$starter\") | .at"
wait_for "the starter topic's items panel" \
  ".page == \"items\" and .panel.name == \"$starter\" and (.panel.items | length) > 3"
sleep 0.6 # the cards' entry
starter_id="$(sql "select id from topics where user_id = '$user_id' and name = '$starter'")"
ticked=()
for i in 0 1 2; do ticked+=("$(state | jq -r ".panel.items[$i].id")"); done
screenshot "$step_name"

step backend-down
stop_localbase
for i in 0 1 2; do
  click ".panel.items[$i].check"
  wait_for "item $i shown done at once" ".panel.items[$i].done == true"
done
click '.panel.add'
wait_for "the add-item dialog" '.modal.class == "AddItemDialog"'
click '.modal.fields.ItemTitleField'
xdotool type --delay 20 "$new_item"
xdotool key Return
wait_for "the new item shown at once" \
  ".modal == null and ([.panel.items[].title] | index(\"$new_item\")) != null"
sleep 0.5
screenshot "$step_name"

step end-program
program_pid="$(xdotool getwindowpid "$main_window")"
[[ -n "$program_pid" ]] || fail "no process for the main window"
kill "$program_pid"
for _ in $(seq 1 50); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end"
rm -f "$state_file"

step start-offline
start_program dbus-run-session -- "$exe"
main_window="$(find_window "$(text_of APP_WINDOW_TITLE)")" || true
[[ -n "$main_window" ]] || fail "no main window without the backend; on screen: $(visible_windows)"
wait_for "the starter topic from the last session" \
  ".page == \"home\" and ([.home[]?.name] | index(\"$starter\")) != null" 30
click ".home[] | select(.name == \"$starter\") | .at"
wait_for "the three ticks and the new item, shown from the store" \
  ".page == \"items\" and ([.panel.items[] | select(.done) | .id] | length) >= 3
   and ([.panel.items[].title] | index(\"$new_item\")) != null"
sleep 0.6
screenshot "$step_name"

step backend-back
restart_localbase
for id in "${ticked[@]}"; do
  wait_for_sql "the tick of item $id" "select is_done from roadmap_items where id = $id" "t" 90
done
wait_for_sql "the new item, once" \
  "select count(*) from roadmap_items where topic_id = $starter_id and title = '$new_item'" "1" 30
wait_for_sql "no other item done" \
  "select count(*) from roadmap_items where topic_id = $starter_id and is_done" "3" 5
wait_for "the panel shows the backend's rows" \
  "([.panel.items[].id | select(. < 0)] | length) == 0
   and ([.panel.items[].title] | index(\"$new_item\")) != null" 30
screenshot "$step_name"

say "passed for $email (screenshots in $artefacts)"
