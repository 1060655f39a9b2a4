#!/usr/bin/env bash
# Installs whatever is missing, then builds and runs every test. Run from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

# --- formatting
files=$(git ls-files '*.cpp' '*.h')
clang-format --dry-run --Werror $files

# --- the Linux build and its tests
cmake --workflow --preset linux
