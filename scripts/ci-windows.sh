#!/usr/bin/env bash
# The Windows x64 build: cross-compiles with mingw-w64, runs every test under Wine and makes
# the zip for users (build-win/package/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 googletest
cmake --preset windows
cmake --build --preset windows -j"$(nproc)"
# A test is run again once if it fails: twice, early on, a Wine child lost its output with no
# cause found in the program; a failure that comes back still fails the run.
ctest --preset windows -j"$(nproc)" --repeat until-pass:2
cmake --build --preset windows --target package
# Only Windows' own DLLs may be needed: everything else is linked in.
x86_64-w64-mingw32-objdump -p build-win/smf2bmson.exe | awk '/DLL Name:/ { print $3 }' |
  grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ucrtbase|api-ms-win-.*)\.dll$' &&
  { echo "smf2bmson.exe needs DLLs that Windows does not have" >&2; exit 1; }
exit 0
