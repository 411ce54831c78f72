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
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin "${1:-}" e2e e2e

start_localbase
start_screen
start_program QUILLMARK_SIDEBAR_REPORT="$work/sidebar.txt" dbus-run-session -- "$exe"

starter_topic="Data Structures & Algorithms"
email="e2e.$(date +%s).$RANDOM@example.com"
register_account "E2E Tester" "$email" "e2e-secret"
for _ in $(seq 1 100); do [[ -s "$work/sidebar.txt" ]] && break; sleep 0.1; done
sleep 0.5
screenshot main-window
[[ -s "$work/sidebar.txt" ]] || fail "the window reported no sidebar"
topics="$(cat "$work/sidebar.txt")"
[[ "$topics" == "$starter_topic" ]] || fail "sidebar shows \"$topics\", expected \"$starter_topic\""
echo "e2e: registered $email; the main window shows \"$starter_topic\" (screenshot in $artefacts)"
