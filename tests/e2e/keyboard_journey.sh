#!/usr/bin/env bash
# End to end by keyboard alone, as a user without a mouse or with a screen reader goes: no
# pointer event at all, only key presses, each step moving by Tab, arrows and shortcuts until the
# focused node bears the name a screen reader would announce:
#
#   register -> Ctrl+1 opens the starter topic -> Space ticks its first card -> Ctrl+Shift+N
#   adds an item -> Return on its card opens the reader -> Mark as Done -> Escape -> Ctrl+K finds it ->
#   Ctrl+, and the Dark theme -> the account menu's Sign Out.
#
# Every step is checked against the program's state (tests/e2e/state_hook.h), the writes also
# against the backend's rows. Screenshots per step in <build folder>/e2e-keyboard/.
#
#   tests/e2e/keyboard_journey.sh <build folder>
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e-keyboard "e2e keyboard"
step_name="00-start"

start_localbase
start_screen
start_program dbus-run-session -- "$exe"

focused_is() { # a jq filter: the focused node's name starts with the text
  printf '((.focus.name // "") | startswith(%s))' "$(jq -Rn --arg t "$1" '$t')"
}
radio_button=45 # QAccessible::RadioButton
to_card() { # Tab into the items column, then Up to its top and Down to the card of that title
  press_until "the items column" Tab '.focus.class == "ItemCard"'
  local first
  first="$(state | jq -r '.panel.items[0].title')"
  press_until "the first card" Up "$(focused_is "$first")"
  press_until "the card of \"$1\"" Down "$(focused_is "$1")"
}

starter="Data Structures & Algorithms"
email="keyboard.$(date +%s).$RANDOM@example.com"
new_item="Practise quaternion rotations"

# 1. Register: the sign-in and registration dialogs by keyboard (register_account types only).
step register
register_account "Keyboard Tester" "$email" "keyboard-secret"
user_id="$(sql "select id from auth.users where email = '$email'")"
[[ -n "$user_id" ]] || fail "the account was not stored"
focus "$main_window"
screenshot "$step_name"

# 2. Ctrl+1: the first topic of the sidebar.
step open-topic
wait_for "the starter topic in the sidebar" "[.sidebar[].name] == [\"$starter\"]"
xdotool key ctrl+1
wait_for "the starter topic's items panel, its sidebar row selected" \
  ".page == \"items\" and .panel.name == \"$starter\" and (.panel.items | length) > 0
   and ([.sidebar[] | select(.active) | .name] == [\"$starter\"])"
screenshot "$step_name"

# 3. Tab into the items column, Up to its first card, Space ticks it.
step tick-first-item
first_id="$(state | jq -r '.panel.items[0].id')"
first_title="$(state | jq -r '.panel.items[0].title')"
to_card "$first_title"
xdotool key space
wait_for "the first item shown done" '.panel.items[0].done == true'
wait_for_sql "the tick" "select is_done from roadmap_items where id = $first_id" "t"
screenshot "$step_name"

# 4. Ctrl+Shift+N: the add-item dialog for the open topic; Return stores the item.
step add-item
xdotool key ctrl+shift+n
focus_dialog "$(text_of DIALOG_ADD_ITEM_TITLE)" AddItemDialog
type_into 0 "$new_item" title
xdotool key Return
wait_for "the new item in the panel and the dialog closed" \
  ".modal == null and ([.panel.items[].title] | index(\"$new_item\")) != null"
starter_id="$(state | jq -r ".sidebar[] | select(.name == \"$starter\") | .id")"
wait_for_sql "the new item" \
  "select count(*) from roadmap_items where topic_id = $starter_id and title = '$new_item'" "1"
screenshot "$step_name"

# 5. Its card by keyboard, Return opens the reader.
step open-reader
to_card "$new_item"
xdotool key Return
wait_for "the new item's reader" ".modal.class == \"ItemDetailDialog\" and .modal.title == \"$new_item\""
screenshot "$step_name"

# 6. Mark as Done from the reader, then Escape closes it.
step mark-done
press_until "$(text_of DIALOG_BTN_MARK_READ)" Tab "$(focused_is "$(text_of DIALOG_BTN_MARK_READ)")"
xdotool key space
wait_for_sql "Mark as Done" \
  "select is_done from roadmap_items where topic_id = $starter_id and title = '$new_item'" "t"
screenshot "$step_name"
[[ "$(state | jq -r '.modal == null')" == true ]] || xdotool key Escape
wait_for "the reader closed on the items panel, the item done" \
  ".modal == null and .page == \"items\"
   and ([.panel.items[] | select(.title == \"$new_item\") | .done] == [true])"

# 7. Ctrl+K, part of its title, Return: its reader; Escape closes it.
step search
xdotool key ctrl+k
wait_for "the search overlay" '.spotlight.visible == true'
xdotool type --delay 30 "quatern"
wait_for "search results" '.spotlight.results > 0 and .spotlight.query == "quatern"'
xdotool key Return
wait_for "the item's reader, with the overlay closed" \
  ".modal.class == \"ItemDetailDialog\" and .modal.title == \"$new_item\" and .spotlight.visible == false"
screenshot "$step_name"
xdotool key Escape
wait_for "the reader closed" '.modal == null'

# 8. Ctrl+, opens the settings; Tab to the theme, Down to Dark; Escape closes them.
step dark-theme
settings_title="$(text_of SETTINGS_DIALOG_TITLE)"
xdotool key ctrl+comma
wait_for "the settings dialog" ".modal.title == \"$settings_title\" and .modal.active"
# Tab reaches the chosen theme; the arrows move the choice within the group, as in any radio group.
press_until "the theme choice" Tab ".focus.role == $radio_button"
press_until "$(text_of SETTINGS_THEME_DARK)" Down "$(focused_is "$(text_of SETTINGS_THEME_DARK)")"
for _ in $(seq 1 100); do
  grep -q '"theme": "dark"' "$work/home/.config/quillmark/settings.json" 2>/dev/null && break
  sleep 0.1
done
grep -q '"theme": "dark"' "$work/home/.config/quillmark/settings.json" ||
  fail "choosing Dark did not save the theme"
screenshot "$step_name"
xdotool key Escape
wait_for "the settings closed" '.modal == null'

# 9. Tab to the account button, Space opens its menu, Down to Sign Out, Return.
step sign-out
press_until "$(text_of A11Y_ACCOUNT)" Tab "$(focused_is "$(text_of A11Y_ACCOUNT)")"
xdotool key space
wait_for "the account menu" '.popup != null'
press_until "$(text_of MENU_SIGN_OUT)" Down \
  "[.popup.actions[]? | select(.active) | .text] == [\"$(text_of MENU_SIGN_OUT)\"]"
screenshot "$step_name-menu"
xdotool key Return
wait_for "the sign-in dialog after signing out" '.modal.class == "LoginDialog" and .window_visible == false' 30
screenshot "$step_name"

echo "e2e keyboard: passed for $email (screenshots in $artefacts)"
