#!/usr/bin/env bash
# Whole-run benchmark. Lays out a folder of saves (many small ones and a few large ones,
# a few hundred MiB in all), then, in the same run:
#   - times a whole run of the tool there (standard input from /dev/null) against
#     `cp -r` of the same folder followed by `sync`, and reports the ratio;
#   - reports the tool's peak memory (maximum resident set) against the largest save;
#   - runs the tool on folders holding one large save of each heavy shape, and one crafted
#     to take as much memory per byte as the layout allows, and reports each peak against
#     that save's size.
# Usage: bash scripts/bench-whole-run.sh [WORK_FOLDER] [TRIALS]
# WORK_FOLDER (default build/bench-whole-run) must lie on the disk to be measured; it is
# emptied first. Run from anywhere; needs about 1.5 GB free there.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(realpath -m "${1:-build/bench-whole-run}")
trials=${2:-3}
bash scripts/install-deps.sh test >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target savemigrate >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux --target make_bench_saves >/dev/null
tool=$PWD/build/release/tool/savemigrate
make_save=$PWD/build/linux/bench/make_bench_saves

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
now_ns() { date +%s%N; }
seconds_since() { awk -v s="$1" -v e="$(now_ns)" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the tool copied into folder $1; sets run_seconds and run_peak_kib. Fails unless the
# run completes with exit code 0.
run_tool() {
  cp "$tool" "$1/savemigrate"
  sync
  local start status
  start=$(now_ns)
  status=0
  /usr/bin/time -f '%M' -o "$work/time.out" "$1/savemigrate" </dev/null >"$work/console.out" ||
    status=$?
  run_seconds=$(seconds_since "$start")
  run_peak_kib=$(tail -n 1 "$work/time.out")
  if ((status != 0)); then
    echo "the tool ended with exit code $status in $1" >&2
    exit 1
  fi
}

rm -rf "$work"
mkdir -p "$work/master"

# --- the folder: 400 small saves of every version and pattern, and a few large ones
echo "Making the saves in $work/master ..."
shapes=(mixed mixed mixed record window)
patterns=(sav ini cmsave)
for i in $(seq 0 399); do
  "$make_save" "$work/master/slot$i.${patterns[i % 3]}" "${shapes[i % 5]}" $((i % 36)) \
    $((256 + (i * 7919) % 4096)) "$i"
done
"$make_save" "$work/master/big-integers.sav" integer 35 16384
"$make_save" "$work/master/big-strings.sav" string 35 12288
"$make_save" "$work/master/big-flags.sav" flag 35 98304
"$make_save" "$work/master/big-flags-old.sav" flag 3 65535
"$make_save" "$work/master/big-records.sav" record 35 32767
"$make_save" "$work/master/big-records-old.sav" record 7 32767
"$make_save" "$work/master/big-windows-old.sav" window 10 32768
sync
count=$(find "$work/master" -type f | wc -l)
total=$(du -sb "$work/master" | cut -f1)
largest=$(find "$work/master" -type f -printf '%s\n' | sort -n | tail -n 1)
echo "  $count files, $(mib "$total") MiB in all, the largest $(mib "$largest") MiB"

# --- whole runs against cp -r and sync, alternating, each on a fresh copy of the folder
cp_times=()
tool_times=()
tool_peaks=()
for t in $(seq 1 "$trials"); do
  rm -rf "$work/copy" "$work/run"
  sync
  start=$(now_ns)
  cp -r "$work/master" "$work/copy"
  sync
  cp_times+=("$(seconds_since "$start")")
  rm -rf "$work/copy"

  cp -a "$work/master" "$work/run"
  run_tool "$work/run"
  tool_times+=("$run_seconds")
  tool_peaks+=("$run_peak_kib")
  echo "  trial $t: cp -r + sync ${cp_times[-1]} s, tool ${run_seconds} s," \
    "peak $(mib $((run_peak_kib * 1024))) MiB"
done
rm -rf "$work/run"
cp_median=$(median "${cp_times[@]}")
tool_median=$(median "${tool_times[@]}")
peak=$(median "${tool_peaks[@]}")
echo "Whole run (median of $trials):"
echo "  cp -r + sync     $cp_median s"
echo "  tool             $tool_median s"
awk -v a="$tool_median" -v b="$cp_median" 'BEGIN { printf "  tool / (cp + sync) = %.2f (target: at most 3)\n", a / b }'
awk -v p="$peak" -v l="$largest" \
  'BEGIN { printf "  peak memory %.1f MiB = %.2f x the largest save\n", p / 1024, p * 1024 / l }'

# --- peak memory per shape: one save alone in a folder
echo "Peak memory, one save alone (target: at most FACTOR x its size + 16 MiB; crafted: 128 x + a few MiB):"
check_peak() {  # name kind version scale factor
  mkdir -p "$work/alone"
  "$make_save" "$work/alone/$1.sav" "$2" "$3" "$4"
  local size
  size=$(stat -c %s "$work/alone/$1.sav")
  run_tool "$work/alone"
  awk -v n="$1" -v p="$run_peak_kib" -v s="$size" -v f="$5" 'BEGIN {
    limit = f * s + 16 * 1048576
    printf "  %-9s %8.1f MiB save, peak %8.1f MiB = %6.2f x its size (limit %.1f MiB: %s)\n",
      n, s / 1048576, p / 1024, p * 1024 / s, limit / 1048576, p * 1024 <= limit ? "met" : "NOT MET" }'
  rm -rf "$work/alone"
}
check_peak integers integer 35 16384 4
check_peak strings string 35 12288 6
check_peak flags flag 35 98304 12
check_peak crafted crafted 35 8 128
[[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"
