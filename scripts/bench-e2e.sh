#!/usr/bin/env bash
# End-to-end speed of the op-cost command on a generated project: builds a
# Release tree, generates N entries per class (default 100000) as a project
# file and as a store in a scratch folder, and measures with /usr/bin/time
# the wall time, CPU time (user + system) and peak memory of
#   op-cost import big.json big.db          (and its rate in MB of JSON per s)
#   op-cost run big.db --class all          (twice: the second run rewrites less)
#   op-cost run big.json --class all --save after.json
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
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target op-cost op_cost op-cost-generate >/dev/null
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
  [ "$label" = import ] && extra=$(awk -v mb="$json_mb" -v s="$wall" 'BEGIN { printf "%.1f MB/s", s > 0 ? mb / s : 0 }')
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
done

echo "op-cost end to end: $entries entries per class, JSON $json_mb MB, store $(awk -v b="$(stat -c %s pristine.db)" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
printf '%-22s %8s %8s %8s  %s\n' "" "wall s" "cpu s" "peak MB" ""
printf '%s\n' "${rows[@]}"
