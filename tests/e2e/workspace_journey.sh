#!/usr/bin/env bash
# End to end: a newcomer's journey through the workspace on the real program under Xvfb, with a
# private D-Bus session and its own localbase, driven by real X input (xdotool):
#
#   register -> the home grid shows the starter topic's card -> click it -> its items panel ->
#   tick the first item -> add an item through the dialog -> Ctrl+K, part of its title, Return
#   -> its reader -> close it -> the brand -> home -> create a topic without AI -> delete it
#   after confirmation -> home.
#
# The program's test hook (QUILLMARK_E2E_STATE, tests/e2e/state_hook.h) reports what the window
# shows and where its controls are; every step is checked against it, and the writes also
# against the backend's rows. One screenshot per step is kept in <build folder>/e2e-journey/.
#
#   tests/e2e/workspace_journey.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase.
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e-journey "e2e journey"
step_name="00-start"

start_localbase
start_screen
# No AI key is needed on this journey.
start_program dbus-run-session -- "$exe"

# --- Driving and checking ------------------------------------------------------------------

expect_sql() {
  local what="$1" query="$2" expected="$3" got
  got="$(sql "$query")"
  [[ "$got" == "$expected" ]] || fail "$what: the backend says \"$got\", expected \"$expected\""
}

starter="Data Structures & Algorithms"
email="journey.$(date +%s).$RANDOM@example.com"
new_item="Practise quaternion rotations"
new_topic="Journey Topic"

# 1. Register through the sign-in and registration dialogs.
step register
register_account "Journey Tester" "$email" "journey-secret"
user_id="$(sql "select id from auth.users where email = '$email'")"
[[ -n "$user_id" ]] || fail "the account was not stored"
screenshot "$step_name"

# 2. The home grid shows the starter topic's card.
step home-grid
wait_for "the home page with the starter topic's card" \
  ".page == \"home\" and ([.home[]?.name] | index(\"$starter\")) != null and .modal == null"
sleep 0.8 # the rings' sweep
screenshot "$step_name"

# 3. A click on the card opens its items panel and selects its sidebar row.
step open-topic
click ".home[] | select(.name == \"$starter\") | .at"
wait_for "the starter topic's items panel, its sidebar row selected" \
  ".page == \"items\" and .panel.name == \"$starter\" and (.panel.items | length) > 0
   and ([.sidebar[] | select(.active) | .name] == [\"$starter\"])"
sleep 0.6 # the cards' entry
screenshot "$step_name"

# 4. Ticking the first item: stored, the header bar and (once the row is left) the band move.
step tick-first-item
first_id="$(state | jq -r '.panel.items[0].id')"
bar_before="$(state | jq -r '.panel.progress')"
[[ "$(state | jq -r '.panel.items[0].done')" == "false" ]] || fail "the first item is done already"
click '.panel.items[0].check'
wait_for "the first item shown done and the header bar moved" \
  ".panel.items[0].done == true and .panel.progress > $bar_before"
expect_sql "the tick" "select is_done from roadmap_items where id = $first_id" "t"
starter_id="$(state | jq -r ".sidebar[] | select(.name == \"$starter\") | .id")"
wait_for "the sidebar row's done share moved" \
  "[.sidebar[] | select(.name == \"$starter\") | .progress > 0] == [true]"
sleep 0.5
screenshot "$step_name"

# 5. Adding an item through the dialog.
step add-item
click '.panel.add'
wait_for "the add-item dialog" '.modal.class == "AddItemDialog"'
click '.modal.fields.ItemTitleField'
xdotool type --delay 20 "$new_item"
sleep 0.5 # a new window is drawn before the picture
screenshot "$step_name-dialog"
xdotool key Return
wait_for "the new item in the panel and the dialog closed" \
  ".modal == null and ([.panel.items[].title] | index(\"$new_item\")) != null"
expect_sql "the new item" \
  "select count(*) from roadmap_items where topic_id = $starter_id and title = '$new_item'" "1"
sleep 0.5
screenshot "$step_name"

# 6. Ctrl+K, part of its title, Return: its reader opens and the overlay is gone.
step search
focus "$main_window"
xdotool key ctrl+k
wait_for "the search overlay" '.spotlight.visible == true'
xdotool type --delay 30 "quatern"
wait_for "search results" '.spotlight.results > 0 and .spotlight.query == "quatern"'
sleep 0.5 # a new window is drawn before the picture
screenshot "$step_name-overlay"
xdotool key Return
wait_for "the item's reader, with the overlay closed" \
  ".modal.class == \"ItemDetailDialog\" and .modal.title == \"$new_item\" and .spotlight.visible == false"
sleep 0.4
screenshot "$step_name"

# 7. Closing the reader.
step close-reader
click ".modal.buttons[] | select(.text == \"$(text_of DIALOG_BTN_CLOSE)\") | .at"
wait_for "the reader closed on the items panel" '.modal == null and .page == "items"'
screenshot "$step_name"

# 8. The brand leads home.
step brand-home
click '.brand'
wait_for "the home page with no sidebar row selected" \
  '.page == "home" and ([.sidebar[] | select(.active)] | length) == 0'
sleep 0.8
screenshot "$step_name"

# 9. A topic created without AI: stored, in the sidebar and on the home grid.
step create-topic
click '.new_topic'
wait_for "the add-topic dialog" '.modal.class == "AddTopicDialog"'
click '.modal.fields.TopicNameField'
xdotool type --delay 20 "$new_topic"
screenshot "$step_name-dialog"
# Return in the name field moves on to the description, where it creates the topic.
xdotool key Return
wait_for "the new topic in the sidebar and on the home grid" \
  ".modal == null and .page == \"home\" and ([.sidebar[].name] | index(\"$new_topic\")) != null
   and ([.home[].name] | index(\"$new_topic\")) != null"
expect_sql "the new topic" \
  "select count(*) from topics where user_id = '$user_id' and name = '$new_topic'" "1"
expect_sql "its steps (none without AI)" \
  "select count(*) from roadmap_items i join topics t on t.id = i.topic_id where t.name = '$new_topic'" "0"
sleep 0.8
screenshot "$step_name"

# 10. Deleting it through the row's menu, after confirmation: home without it.
step delete-topic
click ".sidebar[] | select(.name == \"$new_topic\") | .at" 3
wait_for "the row's menu" '.popup != null'
sleep 0.5 # a new window is drawn before the picture
screenshot "$step_name-menu"
click ".popup.actions[] | select(.text == \"$(text_of DIALOG_BTN_DELETE)\") | .at"
wait_for "the delete confirmation" '.modal.class == "QMessageBox"'
sleep 0.5 # a new window is drawn before the picture
screenshot "$step_name-confirm"
click ".modal.buttons[] | select(.text == \"$(text_of DIALOG_DELETE_TOPIC_TITLE)\") | .at"
wait_for "home without the deleted topic" \
  ".modal == null and .page == \"home\" and ([.sidebar[].name] | index(\"$new_topic\")) == null
   and ([.home[].name] | index(\"$new_topic\")) == null and ([.home[].name] | index(\"$starter\")) != null"
expect_sql "the deleted topic" \
  "select count(*) from topics where user_id = '$user_id' and name = '$new_topic'" "0"
wait_for "one home view and one items panel" '.home_views == 1 and .items_panels == 1'
sleep 0.8
screenshot "$step_name"

echo "e2e journey: passed for $email (screenshots in $artefacts)"
