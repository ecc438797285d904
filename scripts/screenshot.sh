#!/usr/bin/env bash
# Makes docs/preview.png, the READMEs' picture of bmson-preview's page: the bundled example's
# chart checked by the built program and its page shown in headless chromium. Three of its
# four sound files are put beside it (empty files: only their names are checked), so that the
# picture shows one missing file and the notes it concerns.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build -j"$(nproc)" --target bmson-preview > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/example.bmson "$work/"
touch "$work/piano.wav" "$work/bass.wav" "$work/scratch.wav"
echo | ./build/bmson-preview "$work/example.bmson" > /dev/null
node scripts/screenshot.mjs "$work/example.html" docs/preview.png
echo "docs/preview.png"
