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
start_program dbus-run-session -- "$exe"

starter_topic="Data Structures & Algorithms"
email="e2e.$(date +%s).$RANDOM@example.com"
register_account "E2E Tester" "$email" "e2e-secret"
wait_for "the sidebar with the starter topic alone" \
  "[.sidebar[].name] == [\"$starter_topic\"]"
sleep 0.5 # the sidebar's entry
screenshot main-window
say "registered $email; the main window shows \"$starter_topic\" (screenshot in $artefacts)"
