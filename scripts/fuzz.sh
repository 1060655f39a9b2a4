#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs one for a bounded time, with bounded memory: the save loader and writer
# (savefile_fuzzer), or with FUZZ_TARGET=description_fuzzer the inspector.
#   bash scripts/fuzz.sh [SECONDS] [JOBS]     (default: 60 seconds, 1 process)
# The corpus grows in build/fuzz/corpus from run to run; each run also starts from saves of
# every version from 0 to the newest and from the inputs kept in fuzz/regressions. Any crash,
# leak, timeout, memory excess or failed check stops the run with exit code 1 and leaves the
# input in build/fuzz/findings: add it to fuzz/regressions, where every test build replays it.
# With FUZZ_BUILT=1 the targets are taken as built (the test command builds them once and runs
# both fuzzers at once).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${2:-1}
target=${FUZZ_TARGET:-savefile_fuzzer}

if [[ -z ${FUZZ_BUILT:-} ]]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi

out=build/fuzz
seeds=$out/seeds-$target  # each run its own, as two may run at once
rm -rf "$seeds"
mkdir -p "$seeds" "$out/corpus" "$out/findings"
"$out/fuzz/make_fuzz_seeds" "$seeds"

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256
  -artifact_prefix="$out/findings/" -print_final_stats=1)
if ((jobs > 1)); then options+=(-fork="$jobs"); fi

status=0
"$out/fuzz/$target" "${options[@]}" "$out/corpus" "$seeds" fuzz/regressions \
  2>"$out/$target.log" || status=$?
grep -E '^#[0-9]+.*(INITED|DONE)|^stat::|ERROR|SUMMARY|check failed' "$out/$target.log" || true
if ((status != 0)); then
  echo "The fuzzer found a failure (exit code $status); see $out/$target.log and $out/findings/" >&2
  exit 1
fi
