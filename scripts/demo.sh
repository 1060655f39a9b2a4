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
build/release/testsupport/make_samples sample

# Each sample's size, and its save-data version (the u32 after the first u16) when it has one.
show() {
  for f in sample/*.ini sample/*.sav sample/*.cmsave; do
    local size version=""
    size=$(stat -c %s "$f")
    if [ "$size" -ge 6 ] && [ "$(od -An -tu2 -N2 "$f" | tr -d ' ')" = 5 ]; then
      version="version $(od -An -tu4 -j2 -N4 "$f" | tr -d ' ')"
    fi
    printf '  %-14s %6d bytes  %s\n' "$(basename "$f")" "$size" "$version"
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
echo "Backup folder: $(cd sample && ls -d Backup*) holds the originals."
