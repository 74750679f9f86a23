#!/usr/bin/env bash
# Runs the example and the test suite under valgrind memcheck: any invalid
# read or write, or any leak, fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh memcheck
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"

memcheck=(valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 --quiet)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "== example run"
"${memcheck[@]}" build/bin/op-cost run examples/demo-plant.json --out "$out" --save "$out/after.json" >/dev/null

echo "== unit tests"
"${memcheck[@]}" build/bin/op_cost_unit_tests --gtest_brief=1
echo "== process tests"
# They start op-cost as child processes, which run outside valgrind;
# everything in the test process itself is checked.
"${memcheck[@]}" build/bin/op_cost_process_tests --gtest_brief=1
echo "memcheck: clean"
