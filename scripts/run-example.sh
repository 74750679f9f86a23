#!/usr/bin/env bash
# Builds op-cost and runs it on the example plant. The reports and the
# project after the run land in build/example/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target op-cost op_cost
mkdir -p build/example
set +e
build/bin/op-cost run examples/demo-plant.json --out build/example --save build/example/demo-plant.after.json
status=$?
set -e
echo
echo "Reports: build/example/RawRes.txt, build/example/ProdRes.txt; project after the run: build/example/demo-plant.after.json"
exit $status
