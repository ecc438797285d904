#!/usr/bin/env bash
# The Windows x64 build: cross-compiles with mingw-w64, runs every test under Wine and makes
# the zip for users (build-win/package/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 ninja-build googletest
cmake --preset windows
cmake --build --preset windows
# A test is run again once if it fails: twice, early on, a Wine child lost its output with no
# cause found in the program; a failure that comes back still fails the run.
ctest --preset windows -j"$(nproc)" --repeat until-pass:2
# A zip of an earlier version would be taken for this one's below and by the release workflow.
rm -f build-win/package/*.zip
cmake --build --preset windows --target package
zips=(build-win/package/*.zip)
# Everything the READMEs and the example point to is inside the zip.
/usr/bin/python3 tests/package_test.py "${zips[0]}"
# The programs in the zip may need only Windows' own DLLs: everything else is linked in.
rm -rf build-win/unpacked
mkdir build-win/unpacked
(cd build-win/unpacked && cmake -E tar xf "../../${zips[0]}")
while IFS= read -r -d '' exe; do
  x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }' |
    grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32|ucrtbase|ws2_32|mswsock|bcrypt|api-ms-win-.*)\.dll$' &&
    { echo "${exe##*/} needs DLLs that Windows does not have" >&2; exit 1; }
done < <(find build-win/unpacked -name '*.exe' -print0)
exit 0
