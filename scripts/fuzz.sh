#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays every seed corpus and,
# given SECONDS, fuzzes each target for that long from a scratch copy of its
# corpus (the corpora in the repo are not changed).
#   scripts/fuzz.sh            replay only
#   scripts/fuzz.sh 30         replay, then 30 s of fuzzing per target
#   scripts/fuzz.sh 1800 units_fuzz   one target only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-0}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(units_fuzz project_fuzz store_fuzz)

scripts/install-deps.sh fuzz
build=${FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DOP_COST_FUZZ=ON -DOP_COST_TESTS=OFF -DOP_COST_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the target from the scratch folder; a finding (crash, leak, timeout,
# out of memory) leaves its input as BUILD/TARGET-* and fails the script.
fuzz() {
  local status=0
  (cd "$scratch" && "$root/$build/bin/$target" -artifact_prefix="$root/$build/$target-" "$@") \
    >"$scratch/$target.log" 2>&1 || status=$?
  grep -E '^(stat::|Done|INFO: Running with|==[0-9]+==|SUMMARY)' "$scratch/$target.log" || true
  if ((status != 0)); then
    tail -n 30 "$scratch/$target.log" >&2
    echo "$target failed (status $status)" >&2
    exit 1
  fi
}

root=$PWD
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/${target%_fuzz}
  work=$scratch/$target
  mkdir -p "$work"
  cp "$corpus"/* "$work/"
  echo "== $target: replaying $corpus"
  fuzz -runs=0 "$work"
  if ((seconds > 0)); then
    echo "== $target: fuzzing for $seconds s"
    fuzz -max_total_time="$seconds" -print_final_stats=1 "$work"
  fi
done
