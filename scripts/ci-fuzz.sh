#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs each for a bounded time, FUZZ_SECONDS (60 by default), from its seeds and from every
# input a fuzzer found before. A crash, a leak, undefined behaviour, a hang or too much memory
# fails the script; the input it found goes into tests/regression/<kind>/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh clang-14 libclang-rt-14-dev
seconds=${FUZZ_SECONDS:-60}
build=build-ci-fuzz
CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMF2BMSON_FUZZ=ON \
  -DSMF2BMSON_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_midi_walk fuzz_job fuzz_json_round_trip
found="$build/found"
mkdir -p "$found"
# target, seed and regression folder, dictionary
for run in midi_walk:midi:midi job:job:json json_round_trip:json:json; do
  IFS=: read -r target kind dict <<< "$run"
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== fuzz_$target for $seconds s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -max_len=8192 -dict="fuzz/$dict.dict" -artifact_prefix="$found/$target-" \
      -print_final_stats=1 "$corpus" "fuzz/seeds/$kind" "tests/regression/$kind" \
      2> "$build/fuzz_$target.log"; then
    tail -n 60 "$build/fuzz_$target.log"
    echo "fuzz_$target found an input: see $found; after the fix, add it to tests/regression/$kind/"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz_$target.log" || true
done
