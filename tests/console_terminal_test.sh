#!/usr/bin/env bash
# The Windows program's console output in a terminal, under Wine, in a pseudo-terminal made by
# `script`: the bundled example's conversion shows the same text, Japanese lines included, as
# the program writes to files: its standard output, and its warning (standard error) just
# before the prompt. Usage: console_terminal_test.sh EXAMPLES_DIR PROGRAM.exe
# RUNNER... (the runner that starts a Windows program: Wine with its settings).
set -euo pipefail
examples=$1 exe=$2
shift 2
command -v script > /dev/null || { echo "script (util-linux) is missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/examples"
cp "$examples/example.mid" "$work/examples/"
cp "$examples/job.json" "$work/"
cd "$work"
run=$(printf '%q ' "$@" "$exe" job.json)
# No input: the run ends at the wait for Enter, as the input has ended.
bash -c "$run < /dev/null > file.txt 2> warnings.txt" || true
LANG=C.UTF-8 script -qec "$run < /dev/null" /dev/null > terminal.txt || true
# The terminal's own controls (the cursor hidden and shown) and carriage returns aside, the
# terminal shows what the files hold; the console breaks the long warning where the terminal's
# width ends, so the warning's lines are compared joined.
sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' terminal.txt > shown.txt
tr -d '\r' < file.txt > output.txt
tr -d '\r' < warnings.txt > warning.txt
grep -q '^警告: ' warning.txt
awk 'FNR == NR { w = w $0 "\n"; next } !done && /^ENTERキーで終了します$/ { printf "%s", w; done = 1 } 1' \
  warning.txt output.txt > expected.txt
grep -q 'サンプル曲' expected.txt && grep -q '^出力しました:examples/example.bmson$' expected.txt
joined() { awk '/^警告: /, /ください$/ { printf "%s", $0; if (/ください$/) print ""; next } 1' "$1"; }
if ! cmp -s <(joined shown.txt) <(joined expected.txt); then
  echo "The terminal shows other text than the file holds:"
  diff <(joined expected.txt) <(joined shown.txt) | head -20
  exit 1
fi
echo "1 passed, 0 failed"
