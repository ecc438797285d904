#!/usr/bin/env bash
# Smoke test of the benchmark at a small size: the generator, the converter and the measuring
# script still work together. It prints the figures and never fails on a time; it fails only
# when a step breaks (a build, the generator, a converter run that writes no chart).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh time
# Further options (for example --build DIR) go to bench/run.sh.
bash bench/run.sh --notes 50000 --repeat 1 --build build --long-notes "$@"
