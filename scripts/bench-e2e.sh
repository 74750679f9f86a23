#!/usr/bin/env bash
# End-to-end speed of the op-cost command on a generated project: builds a
# Release tree, generates N entries per class (default 100000) as a project
# file and as a store in a scratch folder, and measures with /usr/bin/time
# the wall time, CPU time (user + system) and peak memory of
#   op-cost import big.json big.db          (and its rate in MB of JSON per s)
#   op-cost run big.db --class all          (twice: the second run rewrites less)
#   op-cost run big.json --class all --save after.json
#   op-cost export big.db
# beside the floors each is held against:
#   a plain scan of every row of the store with the sqlite3 shell
#   a parse of the project file with simdjson (op-cost-json-floor), where built
# and the module alone in process (module_bench, with its floor: a lookup, a
# conversion and a formatted row per entry). Then prints the table of what
# each takes now, its floor and its goal.
#   scripts/bench-e2e.sh [N] [--repeat R]   R runs of each, every one listed
# BENCH_BUILD names another build folder (default build-release).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
entries=100000
repeat=1
while (($#)); do
  case "$1" in
    --repeat) repeat=$2; shift 2 ;;
    *) entries=$1; shift ;;
  esac
done

scripts/install-deps.sh bench
build=${BENCH_BUILD:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target op-cost op_cost op-cost-generate module_bench >/dev/null
# The simdjson floor exists where simdjson is installed.
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target op-cost-json-floor >/dev/null 2>&1 || true
bin=$root/$build/bin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$bin/op-cost-generate" "$entries" big.json >/dev/null
"$bin/op-cost-generate" "$entries" pristine.db >/dev/null
json_mb=$(awk -v b="$(stat -c %s big.json)" 'BEGIN { printf "%.1f", b / 1e6 }')

rows=()
# measure LABEL COMMAND...: one row of the table; standard output is kept
# (a run prints every entry), so that printing it counts.
measure() {
  local label=$1
  shift
  /usr/bin/time -v -o time.txt "$@" >stdout.txt 2>stderr.txt || {
    echo "bench-e2e: failed: $*" >&2
    cat stderr.txt >&2
    exit 1
  }
  local wall user sys rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' time.txt)
  user=$(awk -F': ' '/User time/ { print $2 }' time.txt)
  sys=$(awk -F': ' '/System time/ { print $2 }' time.txt)
  rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' time.txt)
  local extra=""
  [ "$label" = import ] && extra=$(awk -v mb="$json_mb" -v s="$wall" 'BEGIN { printf "%.1f MB/s", (s > 0 ? mb / s : 0) }')
  rows+=("$(printf '%-22s %8.2f %8.2f %8s  %s' "$label" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$rss" "$extra")")
}

mkdir -p out
for ((i = 1; i <= repeat; i++)); do
  rm -f big.db
  measure import "$bin/op-cost" import big.json big.db
  cp pristine.db run.db
  measure "run store (first)" "$bin/op-cost" run run.db --class all --out out
  measure "run store (second)" "$bin/op-cost" run run.db --class all --out out
  measure "run json --save json" "$bin/op-cost" run big.json --class all --out out --save after.json
  measure export "$bin/op-cost" export run.db
  measure "floor: sqlite3 scan" sqlite3 run.db \
    "SELECT * FROM project; SELECT * FROM sim_objects; SELECT * FROM streams; SELECT * FROM configurations;
     SELECT * FROM entries; SELECT * FROM databases; SELECT * FROM db_objects;"
  [ -x "$bin/op-cost-json-floor" ] && measure "floor: simdjson parse" "$bin/op-cost-json-floor" big.json
done

# The module in process: mean microseconds per entry of both classes, at N
# and at N / 10 (time should grow linearly), and its floor.
module_us() {
  "$bin/module_bench" --benchmark_filter="$1" --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null |
    awk -F, '/_mean"?,/ { for (i = 1; i <= NF; i++) if ($i ~ /^[0-9.e+-]+$/) last = $i; printf "%.3f", last * 1e6 }'
}
tenth=$((entries / 10))
module_now=$(module_us "BM_ModuleBothClasses/$entries/1/")
module_tenth=$(module_us "BM_ModuleBothClasses/$tenth/1/")
module_floor=$(module_us "BM_PerEntryFloor/$entries/")

echo "op-cost end to end: $entries entries per class, JSON $json_mb MB, store $(awk -v b="$(stat -c %s pristine.db)" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
printf '%-22s %8s %8s %8s  %s\n' "" "wall s" "cpu s" "peak MB" ""
printf '%s\n' "${rows[@]}"
echo
# The table: now (the last repeat), floor, goal.
wall() { printf '%s\n' "${rows[@]}" | awk -v l="$1" 'index($0, l) == 1 { w = substr($0, 24, 8) + 0; m = substr($0, 42, 8) + 0 } END { if (w != "") printf "%.2f s, %d MB", w, m }'; }
printf '| %-34s | %-22s | %-24s | %s |\n' Command now floor goal
printf '|%s|%s|%s|%s|\n' "------------------------------------" "------------------------" "--------------------------" "------"
printf '| %-34s | %-22s | %-24s | %s |\n' "module in process, both classes" \
  "${module_now:-?} us/entry (x$(awk -v a="${module_now:-0}" -v b="${module_tenth:-0}" 'BEGIN { printf "%.1f", (b > 0 ? 10 * a / b : 0) }') from N/10)" \
  "${module_floor:-?} us/entry" "<= 1.2 us/entry, growth <= 10.5x"
printf '| %-34s | %-22s | %-24s | %s |\n' "run on a store, first" "$(wall 'run store (first)')" "$(wall 'floor: sqlite3')" "< 1 s, < 300 MB"
printf '| %-34s | %-22s | %-24s | %s |\n' "run on a store, second" "$(wall 'run store (second)')" "$(wall 'floor: sqlite3')" "< 0.8 s, < 300 MB"
printf '| %-34s | %-22s | %-24s | %s |\n' "run on JSON with --save JSON" "$(wall 'run json')" "$(wall 'floor: simdjson')" "< 1.3 s, < 300 MB"
printf '| %-34s | %-22s | %-24s | %s |\n' "import ($json_mb MB of JSON)" \
  "$(printf '%s\n' "${rows[@]}" | awk 'index($0, "import") == 1 { r = $5 } END { print r " MB/s" }')" "$(wall 'floor: simdjson')" ">= 100 MB/s"
printf '| %-34s | %-22s | %-24s | %s |\n' export "$(wall export)" "" "< 0.6 s"
