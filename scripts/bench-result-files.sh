#!/usr/bin/env bash
# What the result files cost: a Release build runs a generated project of N
# entries per class (default 10000) as JSON, without result files and then
# with each of --html, --xlsx and --csv and with all three, R times each
# (default 3), and prints the fastest wall time and the peak memory of each.
#   scripts/bench-result-files.sh [N] [--repeat R]
# BENCH_BUILD names another build folder (default build-release).
set -euo pipefail
cd "$(dirname "$0")/.."
entries=10000
repeat=3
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
bin=$(pwd)/$build/bin

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$bin/op-cost-generate" "$entries" plant.json >/dev/null
mkdir -p out

# measure LABEL ARGS...: the fastest of R runs, and its peak memory.
measure() {
  local label=$1 best="" rss=""
  shift
  for ((i = 0; i < repeat; i++)); do
    /usr/bin/time -f '%e %M' -o time.txt "$bin/op-cost" run plant.json --out out --hours-per-year 8000 "$@" \
      >/dev/null 2>err.txt || { [ $? -eq 1 ] || { cat err.txt >&2; exit 1; }; }
    read -r wall kb <time.txt
    if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$wall; rss=$kb; fi
  done
  printf '%-24s %8.2f %8.0f\n' "$label" "$best" "$((rss / 1024))"
}

echo "result files: $entries entries per class, fastest of $repeat"
printf '%-24s %8s %8s\n' "" "wall s" "peak MB"
measure "run (no files)"
measure "run --html" --html r.html
measure "run --xlsx" --xlsx r.xlsx
measure "run --csv" --csv r.csv
measure "run, all three" --html r.html --xlsx r.xlsx --csv r.csv
ls -l r.html r.xlsx r.csv | awk '{ printf "%-8s %10d bytes\n", $9, $5 }'
