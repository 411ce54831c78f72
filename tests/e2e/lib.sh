# shellcheck shell=bash
# Shared by the end-to-end scripts, which source it: a private localbase on its own PostgreSQL
# cluster, a virtual screen, the program started as a new user on a fresh home, and the X helpers
# that drive it. Every process started here is stopped, and the work folder removed, on exit.

# e2e_begin <build folder> <artefacts folder name> <label of the script's messages>
e2e_begin() {
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
  build="$(cd "${1:?usage: $0 <build folder>}" && pwd)"
  # shellcheck disable=SC2034  # the scripts start it
  exe="$build/quillmark"
  localbase_exe="$build/localbase/quillmark-localbase"
  artefacts="$build/$2"
  e2e_label="$3"
  catalogue="$root/src/locales/en.json"
  mkdir -p "$artefacts"
  rm -f "$artefacts"/*.png "$artefacts"/*.xwd "$artefacts"/*.log "$artefacts"/*.json \
    "$artefacts"/*.txt
  # Under /tmp and world-searchable: as root, the cluster belongs to the `postgres` user.
  work="$(mktemp -d "/tmp/quillmark-$2.XXXXXX")"
  chmod 0755 "$work"
  # What the program shows, written by its test hook (tests/e2e/state_hook.h).
  state_file="$work/state.json"
  program_pid=""
  pids=()
  trap e2e_cleanup EXIT
}

say() { # a time-stamped line on the output and in the artefacts' steps.log
  echo "$(date +%T.%3N) $e2e_label: $*" | tee -a "$artefacts/steps.log"
}

step_number=0
step() { # starts the next step: its name heads its screenshot and any failure
  step_number=$((step_number + 1))
  step_name="$(printf '%02d-%s' "$step_number" "$1")"
  say "$step_name"
}

# wait_for_sql <what> <query> <expected> [seconds, default 15]: until the backend's database
# gives the expected value.
wait_for_sql() {
  local what="$1" query="$2" expected="$3" got=""
  for _ in $(seq 1 $((${4:-15} * 2))); do
    got="$(sql "$query")"
    [[ "$got" == "$expected" ]] && return 0
    sleep 0.5
  done
  fail "$what: the backend says \"$got\", expected \"$expected\""
}

e2e_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/localbase/pgcluster" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}

# A script may define its own after sourcing this file; the helpers here call whichever is last.
fail() {
  e2e_failure_report "${step_name:-failure}"
  echo "$(date +%T.%3N) $e2e_label: FAILED${step_name:+ at $step_name}: $*" | tee -a "$artefacts/steps.log" >&2
  exit 1
}

# Keeps what explains a failure, taken while the program still runs: its pictures of its own
# windows (an X screenshot shows translucent dialogs black without a compositor), the screen,
# its last state, the X window list and the end of its log; prints a summary.
e2e_failure_report() {
  local name="$1"
  [[ -z "${e2e_reported:-}" ]] || return 0
  e2e_reported=1
  if [[ -n "$program_pid" ]] && kill -0 "$program_pid" 2>/dev/null; then
    : >"$state_file.grab"
    for _ in $(seq 1 30); do [[ -e "$state_file.grabbed" ]] && break; sleep 0.1; done
    for picture in "$work"/window-*.png; do
      [[ -e "$picture" ]] && mv "$picture" "$artefacts/$name-$(basename "$picture")"
    done
  else
    echo "$e2e_label: the program is not running (exit status in $artefacts/quillmark.log)" >&2
  fi
  screenshot "$name-screen"
  [[ -s "$state_file" ]] && cp "$state_file" "$artefacts/$name-state.json"
  [[ -z "${DISPLAY:-}" ]] || xdotool search --onlyvisible --name '' 2>/dev/null | while read -r id; do
    echo "$id $(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p') $(xdotool getwindowname "$id" 2>/dev/null)"
  done >"$artefacts/$name-windows.txt"
  {
    echo "--- last state: $(state_summary)"
    echo "--- X windows on screen:"
    cat "$artefacts/$name-windows.txt"
    echo "--- end of the program's log:"
    tail -n 15 "$artefacts/quillmark.log" 2>/dev/null
    echo "--- kept in $artefacts"
  } >&2
}

state() { cat "$state_file" 2>/dev/null || echo '{}'; }

state_summary() { # one line: when, the windows, the modal dialog with its fields and errors
  state | jq -c '{time, windows, window_visible, page, focus,
    modal: (.modal | if . == null then null else {class, title, active, errors, checks,
      fields: [.field_list[]? | {name, focus, text, hidden_length}]} end)}' 2>/dev/null ||
    echo "no state reported"
}

# wait_for <what> <jq filter> [seconds, default 15]: until the filter is true of the program's
# state; fails naming <what>, and at once when the program has ended or a dialog shows an error.
wait_for() {
  local what="$1" filter="$2" tenths=$((${3:-15} * 10))
  for _ in $(seq 1 "$tenths"); do
    [[ "$(state | jq -r "$filter" 2>/dev/null)" == "true" ]] && return 0
    [[ -z "$program_pid" ]] || kill -0 "$program_pid" 2>/dev/null || fail "$what: the program ended"
    local errors
    errors="$(state | jq -r '.modal.errors // [] | join(" / ")' 2>/dev/null)"
    [[ -z "$errors" ]] || fail "$what: the dialog says \"$errors\""
    sleep 0.1
  done
  fail "$what: not seen within ${3:-15} s"
}

# Clicks (button 1, or the one given) the on-screen point {x, y} the jq filter names.
click() {
  local at
  at="$(state | jq -r "($1) | \"\(.x) \(.y)\"" 2>/dev/null)" || at=""
  [[ "$at" =~ ^-?[0-9]+\ -?[0-9]+$ ]] || fail "nothing to click at $1"
  # shellcheck disable=SC2086  # two coordinates
  xdotool mousemove --sync $at click "${2:-1}"
  sleep 0.2
}

text_of() { # the English text of a string key
  sed -nE "s/^[[:space:]]*\"$1\": \"(.*)\",?$/\1/p" "$catalogue"
}

# Sets conninfo, url and key: the backend on a free loopback port.
start_localbase() {
  conninfo="$("$root/localbase/pgcluster" database "$work/pg" quillmark)"
  url=""
  local pid
  for _ in 1 2 3 4 5; do
    local port=$((20000 + RANDOM % 30000))
    "$localbase_exe" --port "$port" --db "$conninfo" --data-dir "$work/server" \
      >"$artefacts/localbase.log" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 1 50); do
      if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/rest/v1/"; then
        url="http://127.0.0.1:$port"
        break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -n "$url" ]]; then
      pids+=("$pid")
      localbase_pid="$pid"
      localbase_port="$port"
      break
    fi
    kill "$pid" 2>/dev/null || true
  done
  [[ -n "$url" ]] || fail "localbase did not start (see $artefacts/localbase.log)"
  key="$(sed -nE 's/.*"anon_key"[[:space:]]*:[[:space:]]*"([^"]+)".*/\1/p' "$work/server/keys.json")"
  [[ -n "$key" ]] || fail "no client key in $work/server/keys.json"
}

# Stops the backend started by start_localbase, as an outage would; its data stays.
stop_localbase() {
  kill "$localbase_pid" 2>/dev/null || true
  wait "$localbase_pid" 2>/dev/null || true
}

# Starts the backend again on the same port, database and keys.
restart_localbase() {
  "$localbase_exe" --port "$localbase_port" --db "$conninfo" --data-dir "$work/server" \
    >>"$artefacts/localbase.log" 2>&1 </dev/null &
  localbase_pid=$!
  pids+=("$localbase_pid")
  for _ in $(seq 1 50); do
    curl -s -o /dev/null --max-time 1 "$url/rest/v1/" && return 0
    sleep 0.1
  done
  fail "localbase did not start again (see $artefacts/localbase.log)"
}

sql() { # one value from the backend's database, read as its owner
  local as_owner=()
  [[ $(id -u) -ne 0 ]] || as_owner=(runuser -u postgres --)
  "${as_owner[@]}" psql -qtA -v ON_ERROR_STOP=1 "$conninfo" -c "$1"
}

# Exports DISPLAY: a virtual screen, on a display number Xvfb picks itself.
start_screen() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$artefacts/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  [[ -s "$work/display" ]] || fail "Xvfb did not start"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
}

# start_program [NAME=value ...] command...: the program as a new user on a fresh home, in
# English, against the private backend, reporting its state (state_file) and logging every
# category with a time stamp; a sanitizer build keeps its options. The command runs "$exe",
# directly or through dbus-run-session.
start_program() {
  mkdir -p "$work/home" "$work/runtime"
  chmod 0700 "$work/runtime"
  local sanitizer_options=()
  for variable in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
    [[ -z "${!variable:-}" ]] || sanitizer_options+=("$variable=${!variable}")
  done
  (
    cd "$work" || exit
    env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
      XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" LANG=en_US.UTF-8 \
      QUILLMARK_WEBSITE_URL=http://127.0.0.1:9 SUPABASE_URL="$url" SUPABASE_KEY="$key" \
      QUILLMARK_E2E_STATE="$state_file" QT_LOGGING_RULES="quillmark.*=true" \
      QT_MESSAGE_PATTERN="%{time hh:mm:ss.zzz} %{if-category}%{category} %{endif}%{type}: %{message}" \
      "${sanitizer_options[@]}" "$@"
  ) >"$artefacts/quillmark.log" 2>&1 &
  program_pid=$!
  pids+=("$program_pid")
}

# Sets bus_address: a session bus of the script's own, exported, with dunst on it; dunst reads
# its configuration from $work/home/.config/dunst when the script wrote one there.
# The bus starts no service on demand: a call that reached it before dunst had taken its name
# would otherwise start a second dunst, without that configuration, which then keeps the name.
start_notification_daemon() {
  mkdir -p "$work/home" "$work/runtime"
  chmod 0700 "$work/runtime"
  cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local bus
  bus="$(dbus-daemon --config-file="$work/bus.conf" --fork --print-address=1 --print-pid=1 |
    tr '\n' ' ')"
  bus_address="${bus%% *}"
  pids+=("$(echo "$bus" | awk '{print $2}')")
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" \
    DBUS_SESSION_BUS_ADDRESS="$bus_address" dunst >"$artefacts/dunst.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do dunstctl is-paused >/dev/null 2>&1 && break; sleep 0.1; done
  dunstctl is-paused >/dev/null 2>&1 || fail "dunst did not start (see $artefacts/dunst.log)"
}

screenshot() { # PNG when ImageMagick can convert it, else the raw X window dump
  [[ -n "${DISPLAY:-}" ]] || return 0
  xwd -root -silent >"$artefacts/$1.xwd" 2>/dev/null || return 0
  local convert=convert
  [[ ! -x /usr/bin/convert ]] || convert=/usr/bin/convert
  "$convert" "xwd:$artefacts/$1.xwd" "$artefacts/$1.png" 2>/dev/null && rm -f "$artefacts/$1.xwd"
  return 0
}

find_window() { # exact title; prints the window id. Polls: a window that closes while
  # xdotool walks the tree makes one search fail, which must not end the wait.
  local id=""
  for _ in $(seq 1 300); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)" || id=""
    [[ -n "$id" ]] && break
    sleep 0.1
  done
  echo "$id"
}

focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}

# focus_dialog <title> <class>: gives the X focus to the modal dialog of that class and waits
# until Qt has made it the active window with its first field focused, so typing reaches it.
focus_dialog() {
  wait_for "the dialog \"$1\"" ".modal.class == \"$2\"" 60
  local window
  window="$(find_window "$1")"
  [[ -n "$window" ]] || fail "the dialog \"$1\" is reported but X shows no such window"
  for _ in 1 2 3; do
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" 2>/dev/null || true
    [[ "$(state_within 3 '.modal.class == "'"$2"'" and .modal.active and .modal.field_list[0].focus')" == true ]] && return 0
  done
  fail "the dialog \"$1\" did not take the keyboard focus"
}

state_within() { # <seconds> <jq filter>: prints true once the filter holds, false after the time
  for _ in $(seq 1 $(($1 * 10))); do
    [[ "$(state | jq -r "$2" 2>/dev/null)" == "true" ]] && { echo true; return; }
    sleep 0.1
  done
  echo false
}

# type_into <index> <text> <what>: types into the focused field <index> of the modal dialog and
# waits until the program holds exactly that text (a password field: that many characters).
type_into() {
  local index="$1" value="$2" what="$3"
  [[ "$(state_within 5 ".modal.field_list[$index].focus")" == true ]] ||
    fail "the $what field does not have the focus"
  xdotool type --delay 20 "$value"
  local holds
  for _ in $(seq 1 100); do
    holds="$(state | jq -r --arg v "$value" --argjson n "${#value}" \
      ".modal.field_list[$index] | (.text == \$v) or (.hidden_length == \$n)" 2>/dev/null)"
    [[ "$holds" == true ]] && return 0
    sleep 0.1
  done
  fail "the $what field holds $(state | jq -c ".modal.field_list[$index] | {text, hidden_length}"), not what was typed"
}

# press_until <what> <key> <jq filter>: presses the key (Tab, Down, …) until the filter holds
# on the state, each press waiting for the focus or the menu's highlight to move; at most 60.
press_until() {
  local what="$1" key="$2" filter="$3" before
  for _ in $(seq 1 60); do
    [[ "$(state | jq -r "$filter" 2>/dev/null)" == true ]] && return 0
    before="$(state | jq -c '[.focus, .popup]')"
    xdotool key "$key"
    for _ in $(seq 1 30); do
      [[ "$(state | jq -c '[.focus, .popup]')" != "$before" ]] && break
      sleep 0.1
    done
  done
  [[ "$(state | jq -r "$filter" 2>/dev/null)" == true ]] ||
    fail "$key never reached $what; the focus is on $(state | jq -c '.focus')"
}

visible_windows() { # the titles of the windows on screen, for a failure's message
  xdotool search --onlyvisible --name '' 2>/dev/null | while read -r window; do
    xdotool getwindowname "$window" 2>/dev/null
  done | sort -u | paste -sd '|'
}

# register_account <name> <email> <password>: from the sign-in dialog through the registration
# dialog, each step checked against the program's state; sets main_window to the main window's
# id once the program reports it shown.
register_account() {
  focus_dialog "$(text_of AUTH_SIGNIN_ACTION)" LoginDialog
  # E-mail, password, sign-in button, then the create-account link.
  xdotool key --delay 100 Tab Tab Tab space
  focus_dialog "$(text_of AUTH_CREATE_ACCOUNT_ACTION)" RegisterDialog
  type_into 0 "$1" name
  xdotool key Tab
  type_into 1 "$2" e-mail
  xdotool key Tab
  type_into 2 "$3" password
  # The agreement box, then Return for the dialog's default button (create account).
  xdotool key Tab space
  wait_for "the agreement box checked" '.modal.checks[0].checked == true' 5
  say "registration form filled in; creating the account"
  xdotool key Return
  # Creating the account and the starter topic may take long on a loaded machine; the wait
  # ends at once on an error line or the program's end.
  wait_for "the main window after registering" '.window_visible == true and .modal == null' 120
  main_window="$(find_window "$(text_of APP_WINDOW_TITLE)")"
  [[ -n "$main_window" ]] || fail "the program shows its main window but X lists no \"$(text_of APP_WINDOW_TITLE)\""
  say "main window shown"
}
