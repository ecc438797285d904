#!/usr/bin/env bash
# Builds the converter and converts the bundled example, which prints its chart; writes the
# example's sound files beside it; then checks that chart with bmson-preview, which writes its
# page and prints its full path. Installs what is missing first (scripts/setup.sh: Debian's
# packages through apt-get, with sudo unless run as root, and one npm package; both need
# network access).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target smf2bmson make_example > /dev/null
# The converter waits for Enter at the end; the empty line answers it.
echo | ./build/smf2bmson examples/job.json
# The sound files: stems that run with the song, so that the page plays music.
./build/make_example --sounds examples
# The chart checker on the example's chart: its report, then where its page is.
cmake --build build -j"$(nproc)" --target bmson-preview > /dev/null
echo | ./build/bmson-preview "$PWD/examples/example.bmson"
