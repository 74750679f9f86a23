#!/usr/bin/env bash
# Renders the example plant's HTML report with headless Chromium into
# docs/report-example.png, the screenshot the README shows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh browser
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target op-cost op_cost
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/bin/op-cost run examples/demo-plant.json --out "$out" --html "$out/report.html" >/dev/null 2>&1
# As root Chromium runs only without its sandbox; the page runs no script.
timeout -k 10 120 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-dev-shm-usage \
  --user-data-dir="$out/profile" --hide-scrollbars --window-size=1000,1900 \
  --screenshot="$out/report.png" "file://$out/report.html" >/dev/null 2>&1
mv "$out/report.png" docs/report-example.png
echo "docs/report-example.png"
