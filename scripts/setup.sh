#!/usr/bin/env bash
# Installs the Debian packages that are missing for building and testing. Further package
# names may be given as arguments.
set -euo pipefail
packages=(cmake make g++ libgtest-dev nlohmann-json3-dev python3-jsonschema python3-yaml "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
