#!/usr/bin/env bash
# Builds the converter and converts the bundled example, which prints its chart; then checks
# that chart with bmson-preview, which writes its page and prints where it is.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target smf2bmson > /dev/null
# The converter waits for Enter at the end; the empty line answers it.
echo | ./build/smf2bmson examples/job.json
# The chart checker on the example's chart: its report, then where its page is.
cmake --build build -j"$(nproc)" --target bmson-preview > /dev/null
echo | ./build/bmson-preview examples/example.bmson
