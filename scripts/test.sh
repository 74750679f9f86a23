#!/usr/bin/env bash
# Builds op-cost and runs every test: once in a plain build (the browser
# tests, which render the HTML report in headless Chromium, only there),
# once with the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh browser
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DOP_COST_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L 'unit|process'

# The installed command finds its module and system data relative to itself.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
"$prefix/bin/op-cost" run examples/demo-plant.json --out "$prefix" >"$prefix/run.txt" 2>/dev/null
grep -q 'production basis KG' "$prefix/run.txt"
grep -q '"Product Information"' "$prefix/ProdRes.txt"
echo "installed op-cost: ok"
