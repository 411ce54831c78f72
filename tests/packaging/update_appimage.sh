#!/usr/bin/env bash
# End to end: a running AppImage updates itself from a signed manifest on a loopback port.
# Two AppImages are made from the build, the second with a higher version and signed with a
# throw-away key given through QUILLMARK_UPDATE_PUBKEYS. The older one runs under Xvfb against
# a private localbase; its update banner is accepted with a real click:
#   - a package signed by another key, then a package altered after signing: the AppImage is
#     left as it was, the program sends the user to the download address and logs why;
#   - the genuine package: the AppImage file is replaced, the program restarts from it and
#     asks for updates as the new version.
#
#   tests/packaging/update_appimage.sh <build folder>
#
# The build folder must hold a test build (-DQUILLMARK_TEST_HOOKS=ON) of quillmark and
# localbase/quillmark-localbase. Needs what packaging/make-appimage needs, FUSE (/dev/fuse),
# python3 and the end-to-end tools.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"
e2e_begin "${1:-}" packaging-update update

# The restarted program is detached from this script: every process that carries this run's
# work folder in its environment is ours to stop.
stop_ours() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}" pid="${pid%/environ}"
    [[ "$pid" != "$$" ]] || continue
    if grep -qzxF "QUILLMARK_TEST_RUN=$work" "$environ" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
cleanup() {
  stop_ours
  sleep 0.5
  e2e_cleanup
}
trap cleanup EXIT

# The program as packaged, from the build, and the same program announcing a higher version.
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
old_version="$("$stage/usr/bin/quillmark" --version | awk '{print $2}')"
[[ "$old_version" =~ ^[0-8] ]] || fail "cannot derive a higher version from \"$old_version\""
new_version="9${old_version:1}"
cp -a "$stage" "$work/stage-new"
# The version is compiled in; the newer build differs from the older in exactly that text.
python3 - "$work/stage-new/usr/bin/quillmark" "$old_version" "$new_version" <<'EOF'
import re, sys
path, old, new = sys.argv[1], sys.argv[2].encode(), sys.argv[3].encode()
data = open(path, "rb").read()
# The text on its own, not the end of a longer version or word.
pattern = re.compile(rb"(?<![0-9A-Za-z.])" + re.escape(old) + rb"\0")
data, count = pattern.subn(new + b"\0", data)
if count == 0:
    sys.exit("no version text in " + path)
open(path, "wb").write(data)
EOF
[[ "$("$work/stage-new/usr/bin/quillmark" --version)" == "Quillmark $new_version" ]] ||
  fail "the newer build does not report $new_version"

mkdir -p "$work/app" "$work/serve" "$work/bin"
"$root/packaging/make-appimage" "$stage" "$work/old.AppImage"
"$root/packaging/make-appimage" "$work/stage-new" "$work/new.AppImage"
app="$work/app/Quillmark.AppImage"
cp "$work/old.AppImage" "$app"
[[ "$("$app" --version)" == "Quillmark $old_version" ]] || fail "the older AppImage does not run"
package="Quillmark-$new_version.AppImage"

# Signing keys: the trusted one, and another the program must not accept.
pubkey="$("$root/scripts/sign-update" --new-key "$work/trusted.pem" | sed -n 's/^public key: //p')"
"$root/scripts/sign-update" --new-key "$work/other.pem" >/dev/null
signature() { # key file
  "$root/scripts/sign-update" "$1" linux_appimage "$new_version" "$2" |
    sed -nE 's/^"signatures": \{"[^"]+": "([^"]+)"\}$/\1/p'
}
python3 "$here/serve.py" "$work/serve" "$work/port" "$work/requests.log" \
  >"$artefacts/serve.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
[[ -s "$work/port" ]] || fail "the update server did not start"
website="http://127.0.0.1:$(cat "$work/port")"
publish() { # signature
  jq -n --arg version "$new_version" --arg url "$website/$package" --arg signature "$1" \
    '{version: $version, release_notes: "", download_urls: {linux_appimage: $url},
      signatures: {linux_appimage: $signature}}' >"$work/serve/version.json"
}

# The download page opens in the "browser": this script records the address.
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

start_localbase
start_screen
# app_pid: the process that ends when the program does.
start_appimage() {
  start_program PATH="$work/bin:$PATH" BROWSER="$work/bin/xdg-open" QUILLMARK_TEST_RUN="$work" \
    QUILLMARK_WEBSITE_URL="$website" QUILLMARK_UPDATE_PUBKEYS="$pubkey" "$app"
  app_pid="${pids[-1]}"
}

# Clicks the banner's action once the banner is on screen.
accept_update() {
  local place=""
  for _ in $(seq 1 60); do
    xwd -silent -id "$main_window" | convert xwd:- "$work/window.ppm" 2>/dev/null || true
    place="$(python3 "$here/banner_action.py" "$work/window.ppm")"
    [[ -z "$place" ]] || break
    sleep 0.5
  done
  [[ -n "$place" ]] || { screenshot "no-banner-$1"; fail "$1: no update banner"; }
  screenshot "banner-$1"
  read -r x y <<<"$place"
  xdotool mousemove --window "$main_window" "$x" "$y" click 1
}

# expect_refused <case>: the AppImage is untouched and the user is sent to the download page.
expect_refused() {
  rm -f "$work/opened"
  accept_update "$1"
  for _ in $(seq 1 100); do [[ -s "$work/opened" ]] && break; sleep 0.1; done
  [[ "$(cat "$work/opened" 2>/dev/null)" == "$website/$package" ]] ||
    { screenshot "$1"; fail "$1: the download page was not opened"; }
  cmp -s "$app" "$work/old.AppImage" || fail "$1: the AppImage was changed"
  kill -0 "$app_pid" 2>/dev/null || fail "$1: the program ended"
  grep -q "failed verification" "$artefacts/quillmark.log" ||
    fail "$1: the program did not say why the update was refused"
  [[ -z "$(find "$work/app" -mindepth 1 ! -name Quillmark.AppImage)" ]] ||
    fail "$1: files were left beside the AppImage: $(ls -A "$work/app")"
  echo "update: $1: refused; the AppImage is unchanged and the download page was opened"
}

# A package signed with a key the program does not trust.
cp "$work/new.AppImage" "$work/serve/$package"
publish "$(signature "$work/other.pem" "$work/new.AppImage")"
start_appimage
register_account "Update Tester" "update.$(date +%s).$RANDOM@example.com" "update-secret"
expect_refused "signed by another key"
stop_ours
wait "$app_pid" 2>/dev/null || true

# The genuine signature, but the package altered after signing.
publish "$(signature "$work/trusted.pem" "$work/new.AppImage")"
printf 'x' | dd of="$work/serve/$package" bs=1 seek=$(($(stat -c %s "$work/new.AppImage") / 2)) \
  conv=notrunc status=none
! cmp -s "$work/serve/$package" "$work/new.AppImage" || fail "the package was not altered"
start_appimage
main_window="$(find_window "$(text_of APP_WINDOW_TITLE)")" || true
[[ -n "$main_window" ]] || { screenshot no-main-window; fail "no main window at the second start"; }
expect_refused "altered after signing"

# The genuine package: accepted, installed over the running file, started again.
cp "$work/new.AppImage" "$work/serve/$package"
: >"$work/requests.log"
accept_update "genuine"
for _ in $(seq 1 600); do
  grep -q "^/api/version Quillmark/$new_version\$" "$work/requests.log" && break
  sleep 0.1
done
cmp -s "$app" "$work/new.AppImage" || fail "the AppImage was not replaced by the new version"
grep -q "^/api/version Quillmark/$new_version\$" "$work/requests.log" ||
  { screenshot not-restarted; fail "the program did not start again as $new_version"; }
for _ in $(seq 1 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the old program is still running"
[[ "$("$app" --version)" == "Quillmark $new_version" ]] || fail "the AppImage does not report $new_version"
[[ -z "$(find "$work/app" -mindepth 1 ! -name Quillmark.AppImage)" ]] ||
  fail "files were left beside the AppImage: $(ls -A "$work/app")"
sleep 1
screenshot restarted
echo "update: genuine: $old_version replaced by $new_version in place; the restarted program asked for updates as $new_version"
