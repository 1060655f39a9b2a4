#!/usr/bin/env bash
# Installs whatever is missing, then builds and runs every test. Run from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

# --- what the build needs, installed only when missing
need=()
for pkg in cmake ninja-build g++ libgtest-dev libboost-dev clang-format; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need+=("$pkg")
done
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# --- formatting
files=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $files

# --- the Linux build and its tests
cmake --workflow --preset linux
