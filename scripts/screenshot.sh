#!/usr/bin/env bash
# Makes docs/preview.png, the READMEs' picture of bmson-preview's page: the bundled example's
# chart checked by the built program and its page shown in headless chromium (three of its
# four sound files are put beside it, empty files: only their names are checked, so that the
# picture shows one missing file and the notes it concerns); and docs/live.png, the live view
# of the example's job at the address the program prints.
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

mkdir "$work/live"
cp examples/example.mid "$work/live/"
sed -e '/\$schema/d' -e 's|examples/||' examples/job.json > "$work/live/job.json"
(cd "$work/live" && TMPDIR="$work" exec "$OLDPWD/build/bmson-preview" job.json > out.txt) &
live=$!
for _ in $(seq 100); do
  grep -q '更新しました' "$work/live/out.txt" 2> /dev/null && break
  sleep 0.1
done
address=$(sed -n 's/^ライブビュー: //p' "$work/live/out.txt")
node scripts/screenshot.mjs "$address" docs/live.png
kill -INT "$live"
wait "$live" || true
echo "docs/live.png"
