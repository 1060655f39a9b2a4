#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy, each finding an error, over every source of
# the Linux build (its compile_commands.json: run `cmake --preset linux` first).
#   bash scripts/tidy.sh [JOBS]     (default: one process per processor)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
commands=build/linux/compile_commands.json
[[ -f $commands ]] || { echo "tidy: $commands is missing: run cmake --preset linux" >&2; exit 1; }

# Each source once: the platform layer is compiled in several variants, and the caller
# that drops a Status is compiled only to be refused.
mkdir -p build/tidy
python3 - "$commands" build/tidy/compile_commands.json <<'PYTHON'
import json, sys
seen, kept = set(), []
for entry in json.load(open(sys.argv[1])):
    if entry["file"] in seen or "SAVEMIGRATE_DROP_STATUS" in entry["command"]:
        continue
    seen.add(entry["file"])
    kept.append(entry)
json.dump(kept, open(sys.argv[2], "w"), indent=1)
PYTHON
run-clang-tidy-14 -p build/tidy -j "$jobs" -quiet >build/tidy/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/tidy/tidy.log | grep -E -A12 '(warning|error): ' >&2
  echo "tidy: clang-tidy found the faults above (all of its output: build/tidy/tidy.log)" >&2
  exit 1
}
echo "tidy: no finding in $(grep -c '"file"' build/tidy/compile_commands.json) sources"
