#!/bin/sh
# Runs a Windows program under Wine for the build and the tests: `wine-run.sh PROGRAM ARGS`,
# with WINE, WINESERVER and WINEPREFIX set by the caller.
#
# Wine's server and the helper programs of its session (services.exe and others) inherit the
# output of the program that starts them and keep it open until the session ends, seconds
# after the program, so that whoever reads that output (ctest) waits for them. They are
# started here with no output by a program of their own, and stay for later programs a
# while. The lock keeps programs started side by side from racing to start them; what is
# started under it does not inherit the lock.
(
  flock 9
  if "$WINESERVER" -p30 </dev/null >/dev/null 2>&1 9>&-; then
    "$WINE" cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX/wine-run.lock"
exec "$WINE" "$@"
