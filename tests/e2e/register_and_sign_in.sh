#!/usr/bin/env bash
# End to end: the real program under Xvfb, with a private D-Bus session and its own localbase.
# Registers a new account through the sign-in and registration dialogs with xdotool and checks
# that the main window comes up with the starter topic in its sidebar. Keeps a screenshot.
#
#   tests/e2e/register_and_sign_in.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: $0 <build folder>}" && pwd)"
exe="$build/quillmark"
localbase_exe="$build/localbase/quillmark-localbase"
artefacts="$build/e2e"
catalogue="$root/src/locales/en.json"
mkdir -p "$artefacts"
rm -f "$artefacts"/*.png "$artefacts"/*.xwd "$artefacts"/*.log

fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}
text_of() { # the English text of a string key
  sed -nE "s/^[[:space:]]*\"$1\": \"(.*)\",?$/\1/p" "$catalogue"
}

# Under /tmp and world-searchable: as root, the cluster belongs to the `postgres` user.
work="$(mktemp -d /tmp/quillmark-e2e.XXXXXX)"
chmod 0755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/localbase/pgcluster" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Backend on a free loopback port.
conninfo="$("$root/localbase/pgcluster" database "$work/pg" quillmark)"
url=""
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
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

# A virtual screen; Xvfb picks a free display number itself.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$artefacts/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

# The program, as a new user on a fresh home, in English (a sanitizer build keeps its options).
mkdir -p "$work/home" "$work/runtime"
chmod 0700 "$work/runtime"
(
  cd "$work"
  env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_RUNTIME_DIR="$work/runtime" DISPLAY="$DISPLAY" LANG=en_US.UTF-8 \
    QUILLMARK_WEBSITE_URL=http://127.0.0.1:9 \
    SUPABASE_URL="$url" SUPABASE_KEY="$key" QUILLMARK_SIDEBAR_REPORT="$work/sidebar.txt" \
    ${ASAN_OPTIONS:+"ASAN_OPTIONS=$ASAN_OPTIONS"} ${LSAN_OPTIONS:+"LSAN_OPTIONS=$LSAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+"UBSAN_OPTIONS=$UBSAN_OPTIONS"} \
    dbus-run-session -- "$exe"
) >"$artefacts/quillmark.log" 2>&1 &
pids+=($!)

screenshot() { # PNG when ImageMagick can convert it, else the raw X window dump
  xwd -root -silent >"$artefacts/$1.xwd" || return 0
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

signin_title="$(text_of AUTH_SIGNIN_ACTION)"
register_title="$(text_of AUTH_CREATE_ACCOUNT_ACTION)"
main_title="$(text_of APP_WINDOW_TITLE)"
starter_topic="Data Structures & Algorithms"
email="e2e.$(date +%s).$RANDOM@example.com"

login="$(find_window "$signin_title")" || true
[[ -n "$login" ]] || { screenshot no-sign-in-dialog; fail "no sign-in dialog \"$signin_title\""; }
focus "$login"
# E-mail, password, sign-in button, then the create-account link.
xdotool key --delay 100 Tab Tab Tab space

register="$(find_window "$register_title")" || true
[[ -n "$register" ]] || { screenshot no-register-dialog; fail "no registration dialog"; }
focus "$register"
xdotool type --delay 20 "E2E Tester"
xdotool key Tab
xdotool type --delay 20 "$email"
xdotool key Tab
xdotool type --delay 20 "e2e-secret"
# The agreement box, then Return for the dialog's default button (create account).
xdotool key --delay 100 Tab space Return

main="$(find_window "$main_title")" || true
[[ -n "$main" ]] || { screenshot no-main-window; fail "no main window \"$main_title\""; }
for _ in $(seq 1 100); do [[ -s "$work/sidebar.txt" ]] && break; sleep 0.1; done
sleep 0.5
screenshot main-window
[[ -s "$work/sidebar.txt" ]] || fail "the window reported no sidebar"
topics="$(cat "$work/sidebar.txt")"
[[ "$topics" == "$starter_topic" ]] || fail "sidebar shows \"$topics\", expected \"$starter_topic\""
echo "e2e: registered $email; the main window shows \"$starter_topic\" (screenshot in $artefacts)"
