#!/usr/bin/env bash
# The same results from the Linux and the Windows op-cost (the latter under
# wine): the example plant and generated projects (every basis, both
# classes), run with --class all. The saved project, the JSON results, the
# result tables and a store's export are identical byte for byte; the
# reports are identical but for their line ends: CR LF on Windows, LF on
# Linux. The generators of both platforms write the same projects.
#   same_results.sh LINUX_BIN WINDOWS_BIN EXAMPLE.json    (OP_COST_WINE: wine64)
set -euo pipefail
linux_bin=$1 windows_bin=$2 example=$3
wine=${OP_COST_WINE:-wine64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

linux() { "$linux_bin/op-cost" "$@"; }
windows() { "$wine" "$windows_bin/op-cost.exe" "$@"; }

# Generated projects: a few entries of each of the seven bases per class.
"$linux_bin/op-cost-generate" 70 gen-a.json --seed 1 >/dev/null
"$linux_bin/op-cost-generate" 49 gen-b.json --seed 7 >/dev/null
"$wine" "$windows_bin/op-cost-generate.exe" 70 gen-a-windows.json --seed 1 >/dev/null
cmp -s gen-a.json gen-a-windows.json || fail "op-cost-generate wrote another project on Windows"
cp "$example" example.json

same() {  # same FILE_A FILE_B WHAT
  [ -s "$1" ] && [ -s "$2" ] || { fail "$3: nothing written"; return; }
  cmp -s "$1" "$2" || { fail "$3 differ"; diff "$1" "$2" | head -5 >&2 || true; }
}

for project in example gen-a gen-b; do
  for os in linux windows; do
    mkdir -p "$os-$project"
    status=0
    "$os" run "$project.json" --class all --out "$os-$project" --save "$os-$project/after.json" --format json \
      --allow-unit-warnings >"$os-$project/results.json" 2>"$os-$project/run.err" || status=$?
    echo "$status" >"$os-$project/status"
    "$os" run "$project.json" --class all --out "$os-$project" --allow-unit-warnings \
      >"$os-$project/table.txt" 2>/dev/null || true
    "$os" import "$project.json" "$os-$project/store.db" 2>/dev/null
    "$os" run "$os-$project/store.db" --class all --out "$os-$project" --allow-unit-warnings >/dev/null 2>&1 || true
    "$os" export "$os-$project/store.db" "$os-$project/export.json"
  done
  l=linux-$project w=windows-$project
  same "$l/status" "$w/status" "$project: exit statuses"
  same "$l/after.json" "$w/after.json" "$project: saved projects"
  same "$l/results.json" "$w/results.json" "$project: JSON results"
  same "$l/table.txt" "$w/table.txt" "$project: result tables"
  same "$l/export.json" "$w/export.json" "$project: exported stores"
  for report in RawRes.txt ProdRes.txt; do
    [ -f "$l/$report" ] || { fail "$project: no $report on Linux"; continue; }
    if grep -q $'\r' "$l/$report"; then fail "$project: CR in the Linux $report"; fi
    # Every line of the Windows report ends in CR LF.
    if grep -qv $'\r$' "$w/$report"; then fail "$project: a line of the Windows $report without CR LF"; fi
    tr -d '\r' <"$w/$report" >"$w/$report.lf"
    same "$l/$report" "$w/$report.lf" "$project: $report (but for line ends)"
  done
  echo "$project: $(grep -c . "$l/after.json") lines saved, reports $(wc -l <"$l/RawRes.txt") + $(wc -l <"$l/ProdRes.txt") lines, status $(cat "$l/status")"
done
# Windows takes both separators: the example again, its outputs and the
# system data named with backslashes.
mkdir -p sep/out
cp -r "$windows_bin/../share/op-cost/system" sep/sys
windows run example.json --class all --out 'sep\out' --save 'sep\out\after.json' --system-dir 'sep\sys\' \
  --allow-unit-warnings >/dev/null 2>&1 || true
same windows-example/after.json sep/out/after.json "example saved through backslashed paths"
same windows-example/ProdRes.txt sep/out/ProdRes.txt "example report delivered through backslashed paths"

if ((failures)); then
  echo "$failures differences" >&2
  exit 1
fi
echo "same results on Linux and Windows"
