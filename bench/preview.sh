#!/usr/bin/env bash
# Benchmark of bmson-preview's page in headless chromium: a 10,000-note chart fully drawn
# (time from navigation to the page's "drawn" signal), a 1,000,000-note chart opened and
# scrolled, the page's size per note over a chart without notes, and a minute of the big
# chart played with a short sound per channel (the time to schedule it). Prints figures; it
# never fails on a time.
#
#   bash bench/preview.sh [--build DIR] [--big N] [--work DIR] [--play SECONDS]
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build"
big=1000000
work=""
play=60
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(cd "$2" && pwd)"; shift 2 ;;
    --big) big="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --play) play="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bash "$repo/scripts/setup.sh"
cmake --build "$build" -j2 --target bmson-preview > /dev/null
[ -n "$work" ] || work="$build/bench-preview"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

for n in 0 10000 "$big"; do
  python3 "$repo/bench/make_chart.py" "$n" "$work/c$n.bmson"
  start=$(date +%s.%N)
  echo | "$build/bmson-preview" "$work/c$n.bmson" > /dev/null
  end=$(date +%s.%N)
  printf 'bmson-preview on %d notes: %.2f s, page %d bytes\n' "$n" \
    "$(awk "BEGIN { print $end - $start }")" "$(stat -c %s "$work/c$n.html")"
done
fixed=$(stat -c %s "$work/c0.html")
for n in 10000 "$big"; do
  size=$(stat -c %s "$work/c$n.html")
  printf 'page size per note at %d notes: %.1f bytes (fixed part %d bytes)\n' "$n" \
    "$(awk "BEGIN { print ($size - $fixed) / $n }")" "$fixed"
done
node "$repo/bench/preview_page.mjs" "$work/c10000.html" 50
node "$repo/bench/preview_page.mjs" "$work/c$big.html" 50
# One short tone per channel of the big chart, named as its channels are (s00.wav ...).
mkdir -p "$work/sounds"
python3 - "$work/sounds" <<'PY'
import math, struct, sys
rate, n = 44100, 4410
for c in range(64):
    f = 220 * 2 ** (c / 24)
    data = b"".join(struct.pack("<hh", v, v) for v in
                    (int(8000 * math.sin(2 * math.pi * f * i / rate)) for i in range(n)))
    with open("%s/s%02d.wav" % (sys.argv[1], c), "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                  struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" +
                  struct.pack("<I", len(data)) + data)
PY
node "$repo/bench/preview_sound.mjs" "$work/c$big.html" "$work/sounds" "$play"
