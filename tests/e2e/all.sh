#!/usr/bin/env bash
# Runs every end-to-end script of this folder against one build folder, each to its end even
# when an earlier one failed; exits non-zero when any failed. Used by scripts/test and
# scripts/test-sanitize.
#
#   tests/e2e/all.sh <build folder>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: $0 <build folder>}"
status=0
for script in $("$here/list.sh"); do
  "$here/$script.sh" "$build" || status=1
done
exit "$status"
