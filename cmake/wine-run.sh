#!/bin/sh
# Runs a Windows program under Wine for the build and the tests: `wine-run.sh PROGRAM ARGS`,
# with WINE, WINESERVER and WINEPREFIX set by the caller.
#
# A wineserver that Wine starts on demand inherits the caller's standard output and keeps it
# open for seconds after the program has ended, so that whoever reads the output (ctest) waits
# for it. One started here, detached from our output, serves the program instead, and stays
# for later programs a while.
"$WINESERVER" -p30 </dev/null >/dev/null 2>&1 || true
exec "$WINE" "$@"
