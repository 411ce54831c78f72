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
  rm -f "$artefacts"/*.png "$artefacts"/*.xwd "$artefacts"/*.log "$artefacts"/*.json
  # Under /tmp and world-searchable: as root, the cluster belongs to the `postgres` user.
  work="$(mktemp -d "/tmp/quillmark-$2.XXXXXX")"
  chmod 0755 "$work"
  pids=()
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/localbase/pgcluster" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}

# A script may define its own after sourcing this file; the helpers here call whichever is last.
fail() {
  echo "$e2e_label: FAILED: $*" >&2
  exit 1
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
      break
    fi
    kill "$pid" 2>/dev/null || true
  done
  [[ -n "$url" ]] || fail "localbase did not start (see $artefacts/localbase.log)"
  key="$(sed -nE 's/.*"anon_key"[[:space:]]*:[[:space:]]*"([^"]+)".*/\1/p' "$work/server/keys.json")"
  [[ -n "$key" ]] || fail "no client key in $work/server/keys.json"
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
# English, against the private backend; a sanitizer build keeps its options. The command runs
# "$exe", directly or through dbus-run-session.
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
      "${sanitizer_options[@]}" "$@"
  ) >"$artefacts/quillmark.log" 2>&1 &
  pids+=($!)
}

# Sets bus_address: a session bus of the script's own, exported, with dunst on it; dunst reads
# its configuration from $work/home/.config/dunst when the script wrote one there.
start_notification_daemon() {
  mkdir -p "$work/home" "$work/runtime"
  chmod 0700 "$work/runtime"
  local bus
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | tr '\n' ' ')"
  bus_address="${bus%% *}"
  pids+=("$(echo "$bus" | awk '{print $2}')")
  export DBUS_SESSION_BUS_ADDRESS="$bus_address"
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" \
    DBUS_SESSION_BUS_ADDRESS="$bus_address" dunst >"$artefacts/dunst.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do dunstctl is-paused >/dev/null 2>&1 && break; sleep 0.1; done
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

find_window() { # exact title; prints the window id
  timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

focus() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
}

visible_windows() { # the titles of the windows on screen, for a failure's message
  xdotool search --onlyvisible --name '' 2>/dev/null | while read -r window; do
    xdotool getwindowname "$window" 2>/dev/null
  done | sort -u | paste -sd '|'
}

# register_account <name> <email> <password>: from the sign-in dialog through the registration
# dialog; sets main_window to the main window's id.
register_account() {
  local login register
  login="$(find_window "$(text_of AUTH_SIGNIN_ACTION)")" || true
  [[ -n "$login" ]] || { screenshot no-sign-in-dialog; fail "no sign-in dialog"; }
  focus "$login"
  # E-mail, password, sign-in button, then the create-account link.
  xdotool key --delay 100 Tab Tab Tab space
  register="$(find_window "$(text_of AUTH_CREATE_ACCOUNT_ACTION)")" || true
  [[ -n "$register" ]] || { screenshot no-register-dialog; fail "no registration dialog"; }
  focus "$register"
  # A slow build may still be settling its first field's focus.
  sleep 0.5
  xdotool type --delay 20 "$1"
  xdotool key Tab
  xdotool type --delay 20 "$2"
  xdotool key Tab
  xdotool type --delay 20 "$3"
  # The agreement box, then Return for the dialog's default button (create account).
  xdotool key --delay 100 Tab space Return
  main_window="$(find_window "$(text_of APP_WINDOW_TITLE)")" || true
  [[ -n "$main_window" ]] ||
    { screenshot no-main-window; fail "no main window; on screen: $(visible_windows)"; }
}
