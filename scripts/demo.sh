#!/usr/bin/env bash
# Builds the tool, lays out a sample folder of saves beside a copy of it, and runs it there.
# Run from the repository root. The folder is left in ./sample for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release

rm -rf sample
mkdir sample
cp build/release/tool/savemigrate sample/
printf '\005\000\043\000\000\000' > sample/short.sav      # a save header with nothing after it
printf 'not a save file\n' > sample/notes.ini
: > sample/empty.cmsave

show() {
  for f in sample/*.ini sample/*.sav sample/*.cmsave; do
    printf '  %-14s %6d bytes\n' "$(basename "$f")" "$(stat -c %s "$f")"
  done
}
echo "Before:"; show
echo "Running the tool (its lines are Shift-JIS; shown here through iconv):"
set +e +o pipefail
(cd sample && ./savemigrate </dev/null) | iconv -f CP932 -t UTF-8
status=${PIPESTATUS[0]}
set -e
echo "Exit code: $status"
echo "After:"; show
echo "Backup folders: $(cd sample && ls -d Backup*)"
