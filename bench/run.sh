#!/usr/bin/env bash
# Benchmark of the converter on large generated MIDI files, against the cost of moving the
# chart's bytes. Prints figures and ratios; it never fails on a time.
#
#   bash bench/run.sh [--notes N] [--tracks N] [--repeat N] [--small-notes N]
#                     [--track-notes N] [--no-scaling] [--build DIR] [--work DIR] [--keep]
#
# Main case: N Note On events (default 5,000,000) over --tracks tracks (default 64).
#   converter  wall time of `smf2bmson job.json` with Enter answered and the console to
#              /dev/null, the output file removed and the page cache synced beforehand;
#   baseline   wall time of copying the chart it wrote to a new file plus writing the chart
#              once to /dev/null (cp + cat), synced beforehand in the same way;
#   durable    the baseline with the copy flushed to the disk (cp + sync of the copy + cat):
#              the converter flushes the new chart to the disk before it replaces the old
#              one, so this is the cost of moving its bytes the way it has to;
#   memory     peak resident set size (GNU time) against the MIDI size + 32 bytes per note
#              + 64 MiB.
# Each is the best of --repeat runs (default 3), converter and baseline taking turns.
# Scaling: --small-notes notes (default N/5) against N notes over the same tracks, and
# --track-notes notes (default N) over 1 track ("one") against 1000 tracks ("many"); the
# two cases of a pair are run in turns.
# Generated files live under the work folder (default <build>/bench-work) and are removed at
# the end unless --keep is given.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
notes=5000000
tracks=64
repeat=3
small_notes=""
track_notes=""
scaling=1
build="$repo/build-bench"
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --notes) notes="$2"; shift 2 ;;
    --tracks) tracks="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --small-notes) small_notes="$2"; shift 2 ;;
    --track-notes) track_notes="$2"; shift 2 ;;
    --no-scaling) scaling=0; shift ;;
    --build) build="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
small_notes="${small_notes:-$((notes / 5))}"
track_notes="${track_notes:-$notes}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
work="${work:-$build/bench-work}"

[ -x /usr/bin/time ] || bash "$repo/scripts/setup.sh" time
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target smf2bmson make_bench_midi >/dev/null
exe="$build/smf2bmson"
gen="$build/bench/make_bench_midi"
mkdir -p "$work"
[ "$keep" -eq 1 ] || trap 'rm -rf "$work"' EXIT

# Read from the shell itself: a `date` process on each side of a timed command would add its
# own start-up to every figure.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}
min() { printf '%s\n' "$@" | sort -n | head -1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# Per case, by name: notes, tracks and the measured figures.
declare -A n_of t_of walls cpus bases durables peaks midi_of chart_of

# Generates <work>/<name>/bench.mid with the given notes and tracks.
prepare() {
  local name="$1" dir="$work/$1"
  n_of[$name]="$2"
  t_of[$name]="$3"
  mkdir -p "$dir"
  cp "$repo/bench/job.json" "$dir/job.json"
  "$gen" -o "$dir/bench.mid" --notes "$2" --tracks "$3"
  midi_of[$name]=$(stat -c %s "$dir/bench.mid")
}

# One converter run and one baseline run on a prepared case; appends to its figures.
run_once() {
  local name="$1" dir="$work/$1" s e kb user sys
  rm -f "$dir/bench.bmson"
  sync
  s=$(now_ms)
  (cd "$dir" && printf '\n' | /usr/bin/time -f '%M %U %S' -o time.txt "$exe" job.json >/dev/null)
  e=$(now_ms)
  walls[$name]+=" $((e - s))"
  read -r kb user sys <"$dir/time.txt"
  peaks[$name]+=" $((kb * 1024))"
  cpus[$name]+=" $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')"
  [ -s "$dir/bench.bmson" ] || { echo "run.sh: the converter wrote no chart" >&2; exit 1; }
  chart_of[$name]=$(stat -c %s "$dir/bench.bmson")

  rm -f "$dir/copy.bmson"
  sync
  s=$(now_ms)
  cp "$dir/bench.bmson" "$dir/copy.bmson"
  cat "$dir/bench.bmson" >/dev/null
  e=$(now_ms)
  bases[$name]+=" $((e - s))"

  rm -f "$dir/copy.bmson"
  sync
  s=$(now_ms)
  cp "$dir/bench.bmson" "$dir/copy.bmson"
  sync "$dir/copy.bmson"
  cat "$dir/bench.bmson" >/dev/null
  e=$(now_ms)
  durables[$name]+=" $((e - s))"
  rm -f "$dir/copy.bmson"
}

# Runs the cases in turns, so that a change in the machine's load falls on all of them alike,
# then keeps the best of each: sets wall, cpu, base, peak (of the last case) and prints a line
# per case.
measure() {
  local name
  for ((i = 0; i < repeat; i++)); do
    for name in "$@"; do run_once "$name"; done
  done
  for name in "$@"; do
    # shellcheck disable=SC2086
    wall=$(min ${walls[$name]}) cpu=$(min ${cpus[$name]}) base=$(min ${bases[$name]})
    # shellcheck disable=SC2086
    durable=$(min ${durables[$name]}) peak=$(min ${peaks[$name]})
    eval "wall_$name=$wall cpu_$name=$cpu base_$name=$base durable_$name=$durable peak_$name=$peak"
    printf '%-12s notes %9d  tracks %5d  midi %7s MiB  chart %8s MiB  wall %6d ms  cpu %6d ms  baseline %6d ms  durable %6d ms  wall/baseline %s  peak %7s MiB\n' \
      "$name" "${n_of[$name]}" "${t_of[$name]}" "$(mib "${midi_of[$name]}")" \
      "$(mib "${chart_of[$name]}")" "$wall" "$cpu" "$base" "$durable" "$(ratio "$wall" "$base")" \
      "$(mib "$peak")"
    [ "$keep" -eq 1 ] || rm -f "$work/$name/bench.bmson"
  done
}

echo "smf2bmson benchmark: $(nproc) cores, best of $repeat runs, $(date -u +%Y-%m-%dT%H:%MZ)"
prepare main "$notes" "$tracks"
measure main
midi_size=${midi_of[main]}
budget=$((midi_size + 32 * notes + 64 * 1048576))
echo
echo "main case, $notes notes over $tracks tracks:"
echo "  wall / baseline       $(ratio "$wall_main" "$base_main")   (target <= 2.0)"
echo "  wall / durable        $(ratio "$wall_main" "$durable_main")   (the copy flushed to the disk, as the chart is)"
echo "  peak memory           $(mib "$peak_main") MiB of a budget of $(mib "$budget") MiB" \
  "(MIDI $(mib "$midi_size") MiB + 32 B/note + 64 MiB): $(ratio "$peak_main" "$budget") of it"
echo "  peak - MIDI size      $(ratio $((peak_main - midi_size)) "$notes") bytes per note"

if [ "$scaling" -eq 1 ]; then
  echo
  echo "scaling, cases run in turns:"
  prepare small "$small_notes" "$tracks"
  prepare large "$notes" "$tracks"
  measure small large
  echo "notes $notes / $small_notes: wall ratio $(ratio "$wall_large" "$wall_small")," \
    "cpu ratio $(ratio "$cpu_large" "$cpu_small")   (target $(ratio "$notes" "$small_notes") within 20%)"
  rm -f "$work/small/bench.mid" "$work/large/bench.mid"
  prepare one "$track_notes" 1
  prepare many "$track_notes" 1000
  measure one many
  echo "1000 tracks / 1 track: wall ratio $(ratio "$wall_many" "$wall_one")," \
    "cpu ratio $(ratio "$cpu_many" "$cpu_one")   (target <= 1.3)"
fi
