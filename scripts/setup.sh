#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and testing, and the node
# tests' pinned npm packages. Further package names may be given as arguments.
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
# The npm packages of the node tests as pinned in their lock files: playwright-core for the
# page test (it drives the system's chromium and downloads no browser of its own), and
# Bemuse's bmson reader for the players' test. A folder is installed afresh unless every
# package of its lock file is there at its version.
for folder in tests/browser tests/players; do
  if ! node -e '
    const dir = process.argv[1];
    const lock = require(`./${dir}/package-lock.json`);
    for (const [where, p] of Object.entries(lock.packages)) {
      if (!where) continue;
      let version = "";
      try { version = require(`./${dir}/${where}/package.json`).version; } catch {}
      if (version !== p.version) process.exit(1);
    }' "$folder"; then
    (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
