#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and testing, and the browser
# test's pinned npm package. Further package names may be given as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
# The page test: Debian's chromium, node with npm, and a Japanese font for what the page shows.
browser=(chromium nodejs fonts-ipafont-gothic)
command -v npm > /dev/null || browser+=(npm)
# strace: the tests that watch the steps of a file's replacement.
packages=(cmake make g++ libgtest-dev nlohmann-json3-dev libboost-dev python3-jsonschema
          python3-yaml strace openttd-openmsx
          "${browser[@]}" "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# playwright-core as pinned in the lock file; it drives the system's chromium and downloads
# no browser of its own.
pinned=$(node -p "require('./tests/browser/package-lock.json').packages['node_modules/playwright-core'].version")
installed=$(node -p "try { require('./tests/browser/node_modules/playwright-core/package.json').version } catch { '' }")
if [ "$pinned" != "$installed" ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
