#!/usr/bin/env bash
# Runs each end-to-end script many times in a row while every core is kept busy, and reports
# how many runs failed; the artefacts of a failed run are kept in <build>/stress/<script>-<n>/.
# Not part of the test command: it proves that the scripts wait on the program, not on time.
#
#   tests/e2e/stress.sh <build folder> [runs per script, default 20] [script ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: $0 <build folder> [runs] [script ...]}" && pwd)"
runs="${2:-20}"
shift $(($# < 2 ? $# : 2))
scripts=("$@")
[[ ${#scripts[@]} -gt 0 ]] || mapfile -t scripts < <("$here/list.sh")

# One busy loop per core, at the scripts' own priority.
load=()
for _ in $(seq 1 "$(nproc)"); do
  (while :; do :; done) &
  load+=($!)
done
trap 'kill "${load[@]}" 2>/dev/null || true' EXIT

kept="$build/stress"
mkdir -p "$kept"
summary=()
for script in "${scripts[@]}"; do
  failed=0 total_seconds=0
  for run in $(seq 1 "$runs"); do
    start=$(date +%s)
    if "$here/$script.sh" "$build" >"$kept/$script.last.log" 2>&1; then
      result=passed
    else
      result=FAILED
      failed=$((failed + 1))
      rm -rf "$kept/$script-$run"
      mkdir -p "$kept/$script-$run"
      cp -r "$build"/e2e*/ "$kept/$script-$run/" 2>/dev/null || true
      cp "$kept/$script.last.log" "$kept/$script-$run/output.log"
    fi
    seconds=$(($(date +%s) - start))
    total_seconds=$((total_seconds + seconds))
    echo "$(date +%T) $script run $run/$runs: $result in ${seconds}s (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  summary+=("$script: $failed of $runs failed, $((total_seconds / runs)) s a run on average")
done
printf '%s\n' "${summary[@]}"
