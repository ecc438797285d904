#!/usr/bin/env bash
# Benchmark of the converter on large generated MIDI files, against the cost of moving the
# chart's bytes. Prints figures and ratios; it never fails on a time.
#
#   bash bench/run.sh [--notes N] [--tracks N] [--repeat N] [--small-notes N]
#                     [--track-notes N] [--no-scaling] [--build DIR] [--work DIR] [--keep]
#                     [--exe PATH] [--against PATH] [--thp never] [--long-notes]
#
# Main case: N Note On events (default 5,000,000) over --tracks tracks (default 64).
#   converter  wall time of `smf2bmson job.json` with Enter answered and the console to
#              /dev/null;
#   baseline   wall time of copying the chart it wrote to a new file plus writing the chart
#              once to /dev/null (cp + cat);
#   durable    the baseline with the copy flushed to the disk (cp + sync of the copy + cat):
#              the converter flushes the new chart to the disk before it replaces the old
#              one, so this is the cost of moving its bytes the way it has to;
#   memory     peak resident set size (bench/cpu_time) against the MIDI size + 32 bytes per note
#              + 64 MiB.
# Every run starts with its output removed and the disk quiet: everything written is synced
# and no writing back is still going on. Each case runs --repeat times (default 10),
# converter, baseline and durable copy taking turns, and the best, the median and the worst
# of each are printed.
# --exe runs the given converter instead of building one; --against runs an older converter
# as well, the two taking turns in the order old, new, new, old, so that a change in the
# machine's load falls on both alike, and the new one's medians and worst are given against
# the old one's.
# --thp never runs the converters with transparent huge pages off for them (bench/no_thp), as
# on a system set to "never"; by default they run with the system's setting, which is shown.
# Times: wall time, and CPU time (user + system, of all threads), which the machine's other
# work disturbs least.
# Scaling: --small-notes notes (default N/5) against N notes over the same tracks, and
# --track-notes notes (default N) over 1 track ("one") against 1000 tracks ("many"); the
# two cases of a pair are run in turns, and compared by their best runs.
# --long-notes adds a case of long notes: a file of N notes each ended by a Note Off, converted
# with the job without "long_note_min" ("offs") and with it on every channel ("long",
# bench/job_long_notes.json), the two run in turns and compared by their best and median CPU
# time (target: long within 10% of offs).
# Generated files live under the work folder (default <build>/bench-work) and are removed at
# the end unless --keep is given.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
notes=5000000
tracks=64
repeat=10
small_notes=""
track_notes=""
scaling=1
build="$repo/build-bench"
work=""
keep=0
exe=""
against=""
thp=""
long_notes=0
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
    --exe) exe="$2"; shift 2 ;;
    --against) against="$2"; shift 2 ;;
    --thp)
      [ "$2" = never ] || { echo "run.sh: --thp takes only never" >&2; exit 2; }
      thp="$2"; shift 2 ;;
    --long-notes) long_notes=1; shift ;;
    *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
small_notes="${small_notes:-$((notes / 5))}"
track_notes="${track_notes:-$notes}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
work="${work:-$build/bench-work}"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(make_bench_midi merge_bench cpu_time)
[ -z "$thp" ] || targets+=(no_thp)
[ -n "$exe" ] || targets+=(smf2bmson)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null
exe="$(realpath "${exe:-$build/smf2bmson}")"
[ -z "$against" ] || against="$(realpath "$against")"
gen="$build/bench/make_bench_midi"
timer="$build/bench/cpu_time"
wrap=()
[ -z "$thp" ] || wrap=("$build/bench/no_thp")
mkdir -p "$work"
[ "$keep" -eq 1 ] || trap 'rm -rf "$work"' EXIT

# Read from the shell itself: a `date` process on each side of a timed command would add its
# own start-up to every figure.
now_ms() {
  local t=${EPOCHREALTIME/[.,]/}
  echo $((t / 1000))
}
sorted() { printf '%s\n' "$@" | sort -n; }
best() { sorted "$@" | head -1; }
worst() { sorted "$@" | tail -1; }
median() { sorted "$@" | sed -n "$((($# + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
meminfo() { awk -v k="$1:" '$1 == k { print $2 }' /proc/meminfo; }

# Waits until the disk is quiet: all that was written is synced, and nothing is still being
# written back (for at most 5 s, on a machine where others keep writing).
quiet_disk() {
  sync
  for _ in $(seq 50); do
    [ "$(meminfo Writeback)" -eq 0 ] && [ "$(meminfo Dirty)" -lt 4096 ] && return
    sleep 0.1
    sync
  done
}

# Per case and converter ("<case>:new", "<case>:old"), and per case for the copies: the
# measured figures, space-separated.
declare -A n_of t_of walls cpus peaks bases durables midi_of chart_of

# Generates <work>/<name>/bench.mid with the given notes and tracks, for bench/job.json or the
# given job of bench/; further arguments go to the generator.
prepare() {
  local name="$1" dir="$work/$1"
  n_of[$name]="$2"
  t_of[$name]="$3"
  mkdir -p "$dir"
  cp "$repo/bench/${4:-job.json}" "$dir/job.json"
  "$gen" -o "$dir/bench.mid" --notes "$2" --tracks "$3" "${@:5}"
  midi_of[$name]=$(stat -c %s "$dir/bench.mid")
}

# One converter run on a prepared case: convert <case> <old|new>.
convert() {
  local name="$1" which="$2" dir="$work/$1" program="$exe" s e kb us
  [ "$which" = new ] || program="$against"
  rm -f "$dir/bench.bmson"
  quiet_disk
  s=$(now_ms)
  (cd "$dir" && printf '\n' | "$timer" time.txt "${wrap[@]}" "$program" job.json >/dev/null)
  e=$(now_ms)
  walls[$name:$which]+=" $((e - s))"
  read -r kb us <"$dir/time.txt"
  peaks[$name:$which]+=" $((kb * 1024))"
  cpus[$name:$which]+=" $(((us + 500) / 1000))"
  [ -s "$dir/bench.bmson" ] || { echo "run.sh: the converter wrote no chart" >&2; exit 1; }
  chart_of[$name]=$(stat -c %s "$dir/bench.bmson")
}

# The copies of the chart a converter run left: copy <case> <base|durable>.
copy() {
  local name="$1" dir="$work/$1" s e
  rm -f "$dir/copy.bmson"
  quiet_disk
  s=$(now_ms)
  cp "$dir/bench.bmson" "$dir/copy.bmson"
  [ "$2" = base ] || sync "$dir/copy.bmson"
  cat "$dir/bench.bmson" >/dev/null
  e=$(now_ms)
  if [ "$2" = base ]; then bases[$name]+=" $((e - s))"; else durables[$name]+=" $((e - s))"; fi
  rm -f "$dir/copy.bmson"
}

# Runs the cases in turns, so that a change in the machine's load falls on all of them alike;
# with an older converter, the two take turns as old, new, new, old.
measure() {
  local name i
  for ((i = 0; i < repeat; i++)); do
    for name in "$@"; do
      if [ -z "$against" ]; then
        convert "$name" new
      elif ((i % 2 == 0)); then
        convert "$name" old
        convert "$name" new
      else
        convert "$name" new
        convert "$name" old
      fi
      copy "$name" base
      copy "$name" durable
    done
  done
}

# Prints a case's figures and keeps the best runs of the new converter in wall_best and
# cpu_best, its largest peak in peak_most.
declare -A wall_best cpu_best peak_most
report() {
  local name="$1" which w c p d="${durables[$1]}" b="${bases[$1]}"
  printf '%-5s notes %8d  tracks %4d  midi %6s MiB  chart %7s MiB  %d runs each\n' \
    "$name" "${n_of[$name]}" "${t_of[$name]}" "$(mib "${midi_of[$name]}")" \
    "$(mib "${chart_of[$name]}")" "$repeat"
  # shellcheck disable=SC2086
  printf '  %-9s best %6d ms  median %6d ms  worst %6d ms\n' \
    baseline "$(best $b)" "$(median $b)" "$(worst $b)" durable "$(best $d)" "$(median $d)" \
    "$(worst $d)"
  for which in old new; do
    [ -n "${walls[$name:$which]:-}" ] || continue
    w="${walls[$name:$which]}" c="${cpus[$name:$which]}" p="${peaks[$name:$which]}"
    # shellcheck disable=SC2086
    printf '  %-9s best %6d ms  median %6d ms  worst %6d ms  wall   peak %6s MiB\n' \
      "$which" "$(best $w)" "$(median $w)" "$(worst $w)" "$(mib "$(worst $p)")"
    # shellcheck disable=SC2086
    printf '  %-9s best %6d ms  median %6d ms  worst %6d ms  cpu (user + system)\n' \
      "" "$(best $c)" "$(median $c)" "$(worst $c)"
    # shellcheck disable=SC2086
    printf '  %-9s best / durable best %s   worst / best: wall %s  cpu %s\n' "" \
      "$(ratio "$(best $w)" "$(best $d)")" "$(ratio "$(worst $w)" "$(best $w)")" \
      "$(ratio "$(worst $c)" "$(best $c)")"
  done
  if [ -n "${walls[$name:old]:-}" ]; then
    local ow="${walls[$name:old]}" oc="${cpus[$name:old]}" nw="${walls[$name:new]}" nc="${cpus[$name:new]}"
    # shellcheck disable=SC2086
    printf '  new / old  median wall %s  median cpu %s  best wall %s  best cpu %s  worst wall %s\n' \
      "$(ratio "$(median $nw)" "$(median $ow)")" "$(ratio "$(median $nc)" "$(median $oc)")" \
      "$(ratio "$(best $nw)" "$(best $ow)")" "$(ratio "$(best $nc)" "$(best $oc)")" \
      "$(ratio "$(worst $nw)" "$(worst $ow)")"
  fi
  # shellcheck disable=SC2086
  wall_best[$name]=$(best ${walls[$name:new]})
  # shellcheck disable=SC2086
  cpu_best[$name]=$(best ${cpus[$name:new]})
  # shellcheck disable=SC2086
  peak_most[$name]=$(worst ${peaks[$name:new]})
  [ "$keep" -eq 1 ] || rm -f "$work/$name/bench.bmson"
}

thp_system=$(sed -n 's/.*\[\(.*\)\].*/\1/p' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || true)
echo "smf2bmson benchmark: $(nproc) cores, $(date -u +%Y-%m-%dT%H:%MZ), load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "huge pages ${thp:-${thp_system:-unknown}}${thp:+ (system setting ${thp_system:-unknown})}"
echo "new: $exe${against:+, old: $against}"
prepare main "$notes" "$tracks"
measure main
report main
midi_size=${midi_of[main]}
peak_main=${peak_most[main]}
budget=$((midi_size + 32 * notes + 64 * 1048576))
echo
echo "main case, $notes notes over $tracks tracks:"
# shellcheck disable=SC2086
echo "  best / durable best   $(ratio "${wall_best[main]}" "$(best ${durables[main]})")   (the copy flushed to the disk, as the chart is)"
echo "  peak memory           $(mib "$peak_main") MiB of a budget of $(mib "$budget") MiB" \
  "(MIDI $(mib "$midi_size") MiB + 32 B/note + 64 MiB): $(ratio "$peak_main" "$budget") of it"
echo "  peak - MIDI size      $(ratio $((peak_main - midi_size)) "$notes") bytes per note"
echo "  load after the runs   $(cut -d' ' -f1-3 /proc/loadavg)"

if [ "$scaling" -eq 1 ]; then
  echo
  echo "scaling, cases run in turns:"
  prepare small "$small_notes" "$tracks"
  prepare large "$notes" "$tracks"
  measure small large
  report small
  report large
  echo "notes $notes / $small_notes: wall ratio $(ratio "${wall_best[large]}" "${wall_best[small]}")," \
    "cpu ratio $(ratio "${cpu_best[large]}" "${cpu_best[small]}")   (target $(ratio "$notes" "$small_notes") within 20%)"
  rm -f "$work/small/bench.mid" "$work/large/bench.mid"
  prepare one "$track_notes" 1
  prepare many "$track_notes" 1000
  measure one many
  report one
  report many
  echo "1000 tracks / 1 track: wall ratio $(ratio "${wall_best[many]}" "${wall_best[one]}")," \
    "cpu ratio $(ratio "${cpu_best[many]}" "${cpu_best[one]}")   (target <= 1.3)"
fi

if [ "$long_notes" -eq 1 ]; then
  echo
  echo "long notes, cases run in turns: $notes notes ended by Note Offs, without and with long_note_min:"
  prepare offs "$notes" "$tracks" job.json --note-offs 1
  prepare long "$notes" "$tracks" job_long_notes.json --note-offs 1
  measure offs long
  report offs
  report long
  # shellcheck disable=SC2086
  echo "long / offs: best cpu $(ratio "${cpu_best[long]}" "${cpu_best[offs]}")," \
    "median cpu $(ratio "$(median ${cpus[long:new]})" "$(median ${cpus[offs:new]})")," \
    "best wall $(ratio "${wall_best[long]}" "${wall_best[offs]}")   (target <= 1.10)"
fi
