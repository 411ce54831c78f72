#!/usr/bin/env bash
# Start-up benchmark: time and peak memory from start to the first painted workspace (a sidebar
# row drawn) of the real program (persisted session, an account with 50 topics of 20 items in
# localbase on loopback, every backend round trip of the start included) against
# bench/comparator.cpp (the application stylesheet and one frameless 1280 x 820 window), both in
# the same run, under Xvfb. Needs a release build with the test switches:
#
#   bench/startup.sh [build folder]     (default: build-bench, configured as a release build
#                                        when new; an existing folder keeps its configuration)
#
# Prints the backend requests of one start, hyperfine's table, the peak resident sizes from
# /usr/bin/time -v and the two ratios.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
runs="${RUNS:-15}"

export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMARK_TEST_HOOKS=ON >/dev/null
fi
grep -q '^QUILLMARK_TEST_HOOKS:BOOL=ON' "$build/CMakeCache.txt" ||
  { echo "startup: $build is not a test build (-DQUILLMARK_TEST_HOOKS=ON)" >&2; exit 1; }
cmake --build "$build" --target quillmark quillmark-localbase startup_comparator >/dev/null
exe="$build/quillmark"
comparator="$build/bench/startup_comparator"

work="$(mktemp -d /tmp/quillmark-bench.XXXXXX)"
chmod 0755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  "$root/localbase/pgcluster" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# Backend.
conninfo="$("$root/localbase/pgcluster" database "$work/pg" quillmark)"
port=$((20000 + RANDOM % 30000))
"$build/localbase/quillmark-localbase" --port "$port" --db "$conninfo" --data-dir "$work/server" \
  >"$work/localbase.log" 2>&1 </dev/null &
pids+=($!)
url="http://127.0.0.1:$port"
for _ in $(seq 1 100); do curl -s -o /dev/null --max-time 1 "$url/rest/v1/" && break; sleep 0.1; done
key="$(sed -nE 's/.*"anon_key"[[:space:]]*:[[:space:]]*"([^"]+)".*/\1/p' "$work/server/keys.json")"

# The account: signed up over the wire, its profile and 50 x 20 rows written with SQL.
email="bench@example.com"
session="$(curl -s -X POST "$url/auth/v1/signup" -H "apikey: $key" -H "Authorization: Bearer $key" \
  -H 'Content-Type: application/json' -H 'X-Supabase-Api-Version: 2024-01-01' \
  -d "{\"email\":\"$email\",\"password\":\"bench-secret\",\"data\":{\"name\":\"Bench\"}}")"
access="$(sed -nE 's/.*"access_token"[[:space:]]*:[[:space:]]*"([^"]+)".*/\1/p' <<<"$session")"
refresh="$(sed -nE 's/.*"refresh_token"[[:space:]]*:[[:space:]]*"([^"]+)".*/\1/p' <<<"$session")"
[[ -n "$access" && -n "$refresh" ]] || { echo "startup: sign-up failed: $session" >&2; exit 1; }
as_owner=()
[[ $(id -u) -ne 0 ]] || as_owner=(runuser -u postgres --)
"${as_owner[@]}" psql -q -v ON_ERROR_STOP=1 "$conninfo" <<SQL
INSERT INTO public.users (id, email, name) SELECT id, email, 'Bench' FROM auth.users WHERE email = '$email';
INSERT INTO public.topics (user_id, name, color)
  SELECT u.id, 'Topic ' || t, '#1A73E8' FROM auth.users u, generate_series(1, 50) t WHERE u.email = '$email';
INSERT INTO public.roadmap_items (topic_id, title, item_order, is_done)
  SELECT t.id, 'Item ' || i, i, i % 3 = 0 FROM public.topics t, generate_series(1, 20) i;
SQL

home="$work/home"
mkdir -p "$home/.config/quillmark"
printf '{"access_token":"%s","refresh_token":"%s"}' "$access" "$refresh" >"$home/.config/quillmark/session.json"
chmod 0600 "$home/.config/quillmark/session.json"

# A virtual screen, unless one is given.
if [[ -z "${DISPLAY:-}" ]]; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 1 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -n 1 "$work/display")"
fi

mkdir -p "$work/runtime"
chmod 0700 "$work/runtime"
# The start-up update check meets a closed local port at once: it is not what is measured.
run_env=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$work/runtime" LANG=en_US.UTF-8
  QUILLMARK_WEBSITE_URL=http://127.0.0.1:9
  SUPABASE_URL="$url" SUPABASE_KEY="$key" QUILLMARK_EXIT_AFTER_FIRST_PAINT=1)
program="${run_env[*]} $exe"
yardstick="${run_env[*]} $comparator"

# The first start seeds the starter topic; it is a warm-up, not measured.
"${run_env[@]}" "$exe"
# The backend requests of one start, up to the painted workspace.
"${run_env[@]}" QUILLMARK_REQUEST_REPORT="$work/requests.txt" "$exe"
echo "backend requests from start to the painted workspace: $(cat "$work/requests.txt")"

hyperfine --warmup 2 --runs "$runs" --export-json "$work/times.json" \
  -n comparator "$yardstick" -n quillmark "$program"

peak() { # the largest "Maximum resident set size" of three runs, in KiB
  local best=0 kib
  for _ in 1 2 3; do
    kib="$( (/usr/bin/time -v "$@" >/dev/null) 2>&1 | sed -nE 's/.*Maximum resident set size \(kbytes\): ([0-9]+).*/\1/p')"
    ((kib > best)) && best=$kib
  done
  echo "$best"
}
comparator_kib="$(peak "${run_env[@]}" "$comparator")"
program_kib="$(peak "${run_env[@]}" "$exe")"

mean() { sed -nE "/\"command\": \"$1\"/,/\"mean\"/s/.*\"mean\": ([0-9.e+-]+).*/\1/p" "$work/times.json"; }
comparator_s="$(mean comparator)"
program_s="$(mean quillmark)"
awk -v c="$comparator_s" -v p="$program_s" -v cm="$comparator_kib" -v pm="$program_kib" 'BEGIN {
  printf "start to painted workspace: comparator %.1f ms, quillmark %.1f ms, ratio %.2f (target <= 3)\n", c * 1000, p * 1000, p / c
  printf "peak memory: comparator %d KiB, quillmark %d KiB, ratio %.2f (target <= 2)\n", cm, pm, pm / cm
}'
