#!/usr/bin/env bash
# Whole-run benchmark. Lays out a folder of saves (many small ones and a few large ones,
# a few hundred MiB in all) and a folder of 3,000 small saves, then, in the same run:
#   - times a whole run of the tool in each (standard input from /dev/null) against the I/O
#     floor of the tool's own pattern (bench/IoFloor.cpp: the same file steps over the same
#     files, without the conversion) and against `cp -r` of the same folder followed by
#     `sync`, and reports both ratios;
#   - reports the tool's peak memory (maximum resident set) against the largest save;
#   - runs the tool on folders holding one large save of each heavy shape, and one crafted
#     to take as much memory per byte as the layout allows, and reports each peak against
#     that save's size;
#   - shows how the cost grows: a whole run's time per save and per MiB over folders of 10,
#     100, 1,000 and 10,000 small saves, and over a folder of one string-heavy save of 1, 16
#     and 256 MiB, each beside `cp -r` + `sync` of the same folder.
# Usage: bash scripts/bench-whole-run.sh [WORK_FOLDER] [TRIALS] [PARTS]
# PARTS is all (the default) or growth, for the growth table alone (a few minutes).
# WORK_FOLDER (default build/bench-whole-run) must lie on the disk to be measured; it is
# emptied first, and removed at the end unless KEEP_WORK is set. Needs about 1.5 GB free
# there. SAVEMIGRATE_BENCH_TOOL names another build of the tool to measure (an older one,
# say); by default the release build is made and measured.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(realpath -m "${1:-build/bench-whole-run}")
trials=${2:-3}
parts=${3:-all}
bash scripts/install-deps.sh test >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target savemigrate >/dev/null
cmake --preset linux >/dev/null
cmake --build --preset linux --target make_bench_saves io_floor >/dev/null
tool=${SAVEMIGRATE_BENCH_TOOL:-$PWD/build/release/tool/savemigrate}
floor=$PWD/build/linux/bench/io_floor
make_save=$PWD/build/linux/bench/make_bench_saves
newest=$(sed -n 's/^SAVEMIGRATE_SAVE_VERSION:INTERNAL=//p' build/linux/CMakeCache.txt)

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
now_ns() { date +%s%N; }
seconds_since() { awk -v s="$1" -v e="$(now_ns)" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the program $2 (the tool by default) copied into folder $1; sets run_seconds and
# run_peak_kib. Fails unless the run completes with exit code 0.
run_tool() {
  local program=${2:-$tool} name
  name=$(basename "$program")
  cp "$program" "$1/$name"
  sync
  local start status
  start=$(now_ns)
  status=0
  /usr/bin/time -f '%M' -o "$work/time.out" "$1/$name" </dev/null >"$work/console.out" ||
    status=$?
  run_seconds=$(seconds_since "$start")
  run_peak_kib=$(tail -n 1 "$work/time.out")
  if ((status != 0)); then
    echo "$name ended with exit code $status in $1" >&2
    exit 1
  fi
}

# Times `cp -r` of folder $1 followed by `sync`, then a whole run of the I/O floor (unless $3
# is nofloor) and one of the tool, each on a fresh copy of it, $trials times, alternating;
# sets cp_median, floor_median, tool_median and peak_kib (the tool's median peak). Each
# trial prints a line when $2 is set.
compare() {
  local cp_times=() floor_times=() tool_times=() peaks=() t start
  for t in $(seq 1 "$trials"); do
    rm -rf "$work/copy" "$work/run"
    sync
    start=$(now_ns)
    cp -r "$1" "$work/copy"
    sync
    cp_times+=("$(seconds_since "$start")")
    rm -rf "$work/copy"
    if [[ ${3:-} != nofloor ]]; then
      cp -a "$1" "$work/run"
      run_tool "$work/run" "$floor"
      rm -rf "$work/run"
      floor_times+=("$run_seconds")
    fi
    cp -a "$1" "$work/run"
    run_tool "$work/run"
    rm -rf "$work/run"
    tool_times+=("$run_seconds")
    peaks+=("$run_peak_kib")
    [[ -z ${2:-} ]] || echo "  trial $t: cp -r + sync ${cp_times[-1]} s, floor ${floor_times[-1]} s," \
      "tool ${run_seconds} s, peak $(mib $((run_peak_kib * 1024))) MiB"
  done
  cp_median=$(median "${cp_times[@]}")
  floor_median=-
  ((${#floor_times[@]} == 0)) || floor_median=$(median "${floor_times[@]}")
  tool_median=$(median "${tool_times[@]}")
  peak_kib=$(median "${peaks[@]}")
}

whole() {  # title, folder
  compare "$2" verbose
  echo "$1 (median of $trials):"
  echo "  cp -r + sync     $cp_median s"
  echo "  I/O floor        $floor_median s"
  echo "  tool             $tool_median s"
  awk -v a="$tool_median" -v f="$floor_median" -v b="$cp_median" 'BEGIN {
    printf "  tool / floor = %.2f (target: at most 2); tool / (cp + sync) = %.2f (target: at most 6)\n",
      a / f, a / b }'
}
part() {  # name, memory factor or "-", files...
  local name=$1 factor=$2
  shift 2
  rm -rf "$work/part"
  mkdir -p "$work/part"
  cp -a "$@" "$work/part/"
  local size big slack=16
  [[ $name != crafted ]] || slack=8
  size=$(du -sb "$work/part" | cut -f1)
  big=$(find "$work/part" -type f -printf '%s\n' | sort -n | tail -n 1)
  compare "$work/part"
  awk -v n="$name" -v s="$size" -v c="$cp_median" -v t="$tool_median" -v p="$peak_kib" \
    -v l="$big" -v f="$factor" -v slack="$slack" 'BEGIN {
    verdict = "-"
    if (f != "-") {
      limit = f * l + slack * 1048576
      verdict = sprintf("%s x + %d MiB: %s", f, slack, p * 1024 <= limit ? "met" : "NOT MET")
    }
    printf "  %-10s %7.1f %10.3f %8.3f %7.2f %10.1f %11.2f   %s\n",
      n, s / 1048576, c, t, t / c, p / 1024, p * 1024 / l, verdict }'
  rm -rf "$work/part"
}
# The benchmark folder and the 3,000 small saves, whole and part by part.
folder_and_parts() {
  mkdir -p "$work/master"

  # --- the folder: 400 small saves of every version and pattern (from 2 KiB to half a MiB),
  # and a few large ones of each heavy shape
  echo "Making the saves in $work/master ..."
  shapes=(mixed mixed mixed record window)
  patterns=(sav ini cmsave)
  for i in $(seq 0 399); do
    "$make_save" "$work/master/slot$i.${patterns[i % 3]}" "${shapes[i % 5]}" $((i % (newest + 1))) \
      $((64 + (i * 7919) % 960)) "$i"
  done
  "$make_save" "$work/master/big-integers.sav" integer "$newest" 16384
  "$make_save" "$work/master/big-strings.sav" string "$newest" 16384
  "$make_save" "$work/master/big-flags.sav" flag "$newest" 131072
  "$make_save" "$work/master/big-flags-old.sav" flag 3 65535
  "$make_save" "$work/master/big-records.sav" record "$newest" 32767
  "$make_save" "$work/master/big-records-old.sav" record 7 32767
  "$make_save" "$work/master/big-windows-old.sav" window 10 32768
  mkdir -p "$work/small3000"
  for i in $(seq 0 2999); do
    "$make_save" "$work/small3000/s$i.${patterns[i % 3]}" "${shapes[i % 5]}" $((i % (newest + 1))) \
      $((4 + i % 28)) "$i"
  done
  sync
  count=$(find "$work/master" -type f | wc -l)
  total=$(du -sb "$work/master" | cut -f1)
  largest=$(find "$work/master" -type f -printf '%s\n' | sort -n | tail -n 1)
  echo "  $count files, $(mib "$total") MiB in all, the largest $(mib "$largest") MiB"

  whole "Whole run, the benchmark folder" "$work/master"
  awk -v p="$peak_kib" -v l="$largest" \
    'BEGIN { printf "  peak memory %.1f MiB = %.2f x the largest save\n", p / 1024, p * 1024 / l }'
  whole "Whole run, 3,000 small saves ($(mib "$(du -sb "$work/small3000" | cut -f1)") MiB)" \
    "$work/small3000"

  # --- the same, shape by shape: each part of the folder alone, and a crafted save
  echo "Shape by shape (median of $trials; peak memory against the part's largest save):"
  echo "  part          MiB   cp+sync s   tool s   ratio   peak MiB   x largest   memory limit"
  m=$work/master
  part integers 4 "$m/big-integers.sav"
  part strings 6 "$m/big-strings.sav"
  part flags 12 "$m/big-flags.sav" "$m/big-flags-old.sav"
  part records - "$m/big-records.sav" "$m/big-records-old.sav"
  part windows - "$m/big-windows-old.sav"
  part small - "$m"/slot*
  "$make_save" "$work/crafted.sav" crafted "$newest" 8
  part crafted 128 "$work/crafted.sav"
}

# Writes a string-heavy save of about $2 MiB (within a tenth) into $1. Its size grows with
# the square of the scale, and with its number of table entries, which the seed draws: the
# scale is corrected, with another seed, until the size is near enough.
sized_save() {
  local target=$(($2 * 1048576)) scale seed size
  scale=$(awk -v t="$target" 'BEGIN { printf "%d", sqrt(t * 64 / 13.4) }')
  for seed in $(seq 1 20); do
    "$make_save" "$1" string "$newest" "$scale" "$seed"
    size=$(stat -c %s "$1")
    awk -v s="$size" -v t="$target" 'BEGIN { exit !(s > 0.9 * t && s < 1.1 * t) }' && return
    scale=$(awk -v c="$scale" -v s="$size" -v t="$target" \
      'BEGIN { n = int(c * sqrt(t / s)); print (n > 65535 ? 65535 : n < 1 ? 1 : n) }')
  done
  echo "no string-heavy save of about $2 MiB was made" >&2
  exit 1
}

# The cost of a whole run as the folder grows: folders of N small saves (copies of a pool of
# 100, of every version and of the shapes of the small saves above) and folders of one
# string-heavy save of about 1, 16 and 256 MiB, each timed beside `cp -r` + `sync`.
growth() {
  echo "How the cost grows (median of $trials; times per save and per MiB in ms):"
  rm -rf "$work/pool"
  mkdir -p "$work/pool"
  local i n mib scale shapes=(mixed mixed mixed record window) patterns=(sav ini cmsave)
  for i in $(seq 0 99); do
    "$make_save" "$work/pool/p$i" "${shapes[i % 5]}" $((i % (newest + 1))) $((4 + i % 28)) "$i"
  done
  echo "  folder                MiB    tool s  per save  per MiB   cp+sync s  per save  per MiB   ratio"
  row() {  # title, saves, folder
    local size
    size=$(du -sb "$3" | cut -f1)
    compare "$3" "" nofloor
    awk -v t="$1" -v n="$2" -v s="$size" -v a="$tool_median" -v c="$cp_median" 'BEGIN {
      m = s / 1048576
      printf "  %-17s %7.2f %9.3f %9.3f %8.2f %11.3f %9.3f %8.2f %7.2f\n",
        t, m, a, 1000 * a / n, 1000 * a / m, c, 1000 * c / n, 1000 * c / m, a / c }'
  }
  for n in 10 100 1000 10000; do
    rm -rf "$work/grow"
    mkdir -p "$work/grow"
    for i in $(seq 0 $((n - 1))); do
      cp "$work/pool/p$((i % 100))" "$work/grow/g$i.${patterns[i % 3]}"
    done
    row "$n saves" "$n" "$work/grow"
  done
  for mib in 1 16 256; do
    rm -rf "$work/grow"
    mkdir -p "$work/grow"
    sized_save "$work/grow/big.sav" "$mib"
    row "1 save, $mib MiB" 1 "$work/grow"
  done
  rm -rf "$work/grow" "$work/pool"
}

rm -rf "$work"
mkdir -p "$work"
[[ $parts == growth ]] || folder_and_parts
growth
[[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"
