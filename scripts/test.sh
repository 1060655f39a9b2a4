#!/usr/bin/env bash
# Installs whatever is missing, then builds and runs every test. Run from the repository root.
# The phases run side by side where they do not need each other, each with its output in
# build/test-logs/PHASE.log: each prints its time as it ends, a phase that fails shows its
# log, and any failure fails the command. The builds take turns in lanes of a few processors
# each, so that the machine's memory holds them; the tests use every processor.
#   SAVEMIGRATE_TEST_JOBS=N   the processors to use (default: nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test

started=$SECONDS
jobs=${SAVEMIGRATE_TEST_JOBS:-$(nproc)}
# A compiler here takes up to about 0.7 GB: no more builds' jobs than the free memory holds.
memory_jobs=$(($(sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo) / 700000))
build_jobs=$((memory_jobs < jobs ? memory_jobs : jobs))
lanes=$((build_jobs / 4 > 1 ? build_jobs / 4 : 1))
lane_jobs=$((build_jobs / lanes > 1 ? build_jobs / lanes : 1))
echo "test.sh: $jobs processors; builds in $lanes lane(s) of $lane_jobs jobs"

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
# An interrupted run leaves no phase running.
trap 'trap - INT TERM; kill 0' INT TERM

# --- how the phases run

# Runs `command...` as the phase `name`, in the background, its output into its log; when it
# ends, writes its exit code and time to build/test-logs/NAME.done.
phase() {  # name, command...
  local name=$1
  shift
  {
    local start=$SECONDS status=0
    "$@" >"$logs/$name.log" 2>&1 </dev/null &
    wait $! || status=$?
    echo "$status $((SECONDS - start))" >"$logs/$name.done"
    if ((status == 0)); then
      echo "test.sh: $name passed in $((SECONDS - start)) s"
    else
      echo "test.sh: $name FAILED (exit code $status) after $((SECONDS - start)) s"
    fi
  } &
}

# A point that a phase has passed, which others may wait for: NAME.STEP (as linux.configured).
reached() { echo "0 $SECONDS" >"$logs/$1.done"; }

# Waits for each phase or point named, and fails if one failed (or its phase ended without
# reaching it).
await() {  # name...
  local name status _
  for name; do
    until [[ -e $logs/$name.done ]]; do
      if [[ $name == *.* && -e $logs/${name%%.*}.done ]]; then
        echo "needs $name, which ${name%%.*} never reached" >&2
        return 1
      fi
      sleep 0.2
    done
    read -r status _ <"$logs/$name.done"
    ((status == 0)) || { echo "needs $name, which failed" >&2; return 1; }
  done
}

# Runs a build in a lane of its own: at most $lanes builds at once, each with $lane_jobs
# jobs, taking the lanes in the order of their rank (0 first).
in_lane() {  # rank, command...
  local rank=$1 lane lock status=0 asked=$SECONDS TIMEFORMAT
  shift
  for ((lane = 0; lane < rank; ++lane)); do
    until [[ -e $logs/lane-taken.$lane ]]; do sleep 0.1; done
  done
  for (( ; ; )); do
    for ((lane = 0; lane < lanes; ++lane)); do
      exec {lock}>"$logs/lane.$lane"
      if flock -n "$lock"; then
        touch "$logs/lane-taken.$rank"
        TIMEFORMAT="test.sh: built in %R s (%U s user, %S s system) after $((SECONDS - asked)) s for a lane"
        time CMAKE_BUILD_PARALLEL_LEVEL=$lane_jobs "$@" {lock}>&- || status=$?
        exec {lock}>&-
        return $status
      fi
      exec {lock}>&-
    done
    sleep 0.2
  done
}

# --- the phases

# Formatting, and the lint of the page's script.
phase format bash scripts/check-format.sh
phase lint bash -c 'cd web && npm run --silent lint'

# The Linux build, whose tests, tools and compile commands most phases below use.
linux() {
  in_lane 1 bash -c 'cmake --preset linux && cmake --build --preset linux'
}
phase linux linux

linux_tests() {
  await linux
  ctest --preset linux -j "$jobs"
}
phase linux-tests linux_tests

# The documents (docs/TESTING.md), against the Linux tool's catalogue.
docs() {
  await linux
  node scripts/check-docs.mjs build/linux/words/print_messages
}
phase docs docs

# clang-tidy over the Linux build's sources (.clang-tidy's checks).
tidy() {
  await linux
  in_lane 8 bash scripts/tidy.sh "$lane_jobs"
}
phase tidy tidy

# Every disk state that a power cut during the tool's runs may leave, checked: in memory, and
# as root on ext4 through a loop device and on exFAT through FUSE (crashcheck/; the Linux
# tests show that it finds each planted fault).
crashcheck() {
  await linux
  bash scripts/crashcheck.sh linux
}
phase crashcheck crashcheck

# The web page, built from the core alone with emscripten, and its tests in headless
# Chromium against the Linux tool.
web() {
  in_lane 7 bash web/build.sh
  reached web.page
  await linux
  (cd web && node --test test/page.test.mjs)
}
phase web web

# The save layout alone, with clang and without the platform layer, and its tests; and the
# same on a 32-bit target, where a count times a size must not wrap.
phase core in_lane 5 cmake --workflow --preset core
phase core32 in_lane 6 cmake --workflow --preset core32

# The same tests, tool included, under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer: any report aborts the program and fails its test.
asan() {
  in_lane 2 bash -c 'cmake --preset asan && cmake --build --preset asan'
  ctest --preset asan -j "$jobs"
}
phase asan asan

# The tests whose files are flushed in threads (the tool's flushes and the platform layer's)
# under ThreadSanitizer: a data race aborts the program and fails its test.
tsan() {
  in_lane 4 bash -c 'cmake --preset tsan && cmake --build --preset tsan'
  ctest --preset tsan -j "$jobs"
}
phase tsan tsan

# The libFuzzer targets over the save loader and writer, for one minute, and over the
# inspector, for half a minute, at once (longer runs: bash scripts/fuzz.sh SECONDS [JOBS]).
fuzz() {
  in_lane 3 bash -c 'cmake --preset fuzz >/dev/null && cmake --build --preset fuzz'
  local loader inspector status=0
  FUZZ_BUILT=1 bash scripts/fuzz.sh 60 >"$logs/fuzz-savefile.log" 2>&1 &
  loader=$!
  FUZZ_BUILT=1 FUZZ_TARGET=description_fuzzer bash scripts/fuzz.sh 30 \
    >"$logs/fuzz-description.log" 2>&1 &
  inspector=$!
  wait $loader || status=$?
  wait $inspector || status=$?
  cat "$logs/fuzz-savefile.log" "$logs/fuzz-description.log"
  return $status
}
phase fuzz fuzz

# Wine now and then fails to start a program, or hangs as one exits after its test passed
# (seen about once in twenty runs, in tests that touch nothing of wine's). Those tests run once
# more; a test that failed by itself printed GoogleTest's failure line, and that fails the run.
ctest_under_wine() {  # log, ctest arguments...
  local log=$1 status=0
  shift
  ctest "$@" 2>&1 | tee "$log" || status=$?
  if ((status != 0)); then
    if grep -q '^\[  FAILED  \]' "$log"; then
      echo "a test under wine failed (above)" >&2
      return 1
    fi
    echo "wine failed to run or to end the tests above; running them once more" >&2
    ctest "$@" --rerun-failed
  fi
}

# The Windows build, cross-compiled with mingw-w64, and its tests under wine; then the
# packages a player downloads, checked as they come out of their archives.
windows() {
  in_lane 0 bash -c 'cmake --preset windows && cmake --build --preset windows'
  # Linked statically: nothing beyond the DLLs that every Windows has.
  local exe dlls
  for exe in build/windows/tool/savemigrate.exe build/windows/tool/savemigrate_faults.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
    if grep -viE '^(KERNEL32|msvcrt|USER32|ADVAPI32|ntdll)\.dll$' <<<"$dlls"; then
      echo "$exe needs DLLs that a stock Windows lacks (listed above)" >&2
      return 1
    fi
    # The manifest: run as the player, long paths where Windows allows them.
    if ! x86_64-w64-mingw32-windres -i "$exe" -O rc | grep -q 'longPathAware.*>true<'; then
      echo "$exe carries no manifest with longPathAware" >&2
      return 1
    fi
  done

  # One wine server for the whole run, with the services started once, their standard
  # streams detached: then each program starts at once, and nobody waits on an inherited
  # pipe. The server needs its prefix folder: without one (a fresh clone) it does not start,
  # and wine's own server ends whenever no program runs, so the services start again and
  # again, each time holding the output pipe of the program that started them (and, now and
  # then, crashing).
  export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all
  crashes=$WINEPREFIX/drive_c/crashes.txt
  report_crashes() {
    if [ -s "$crashes" ]; then
      echo "A program crashed under wine; winedbg's report ($crashes):" >&2
      cat "$crashes" >&2
    fi
  }
  trap 'report_crashes; wineserver -k >/dev/null 2>&1 || true' EXIT
  mkdir -p "$WINEPREFIX"
  # It returns once it serves; 2 says that one already does.
  wineserver -p </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
  wine cmd /c exit </dev/null >/dev/null 2>&1
  # A crashed program's backtrace goes into a file, not to an inherited stream that a test
  # reads to its end. Windows paths in full: the debugger's environment has no PATH.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
    /d 'C:\windows\system32\cmd.exe /c C:\windows\system32\winedbg.exe --auto %ld %ld >>C:\crashes.txt 2>&1' \
    </dev/null >/dev/null 2>&1
  rm -f "$crashes"

  # The same power cuts for the Windows build, from its own operation log (the explorer is
  # the Linux build's).
  await linux
  bash scripts/crashcheck.sh windows

  ctest_under_wine build/windows/ctest-first-run.log --preset windows -j "$jobs"
  # QuickEdit lives on a console, which wine gives a program only on a terminal: that one
  # test again, on a pseudo-terminal of its own, and it must have run, not skipped.
  rm -f build/windows/console-test.xml
  script -qec "wine build/windows/platform/platform_tests.exe --gtest_filter='WindowsConsole.*' \
    --gtest_output=xml:build/windows/console-test.xml" /dev/null </dev/null >/dev/null
  grep -q 'failures="0"' build/windows/console-test.xml &&
    grep -q 'result="completed"' build/windows/console-test.xml || {
    echo "the console test under wine did not pass on a terminal" >&2
    return 1
  }
  # The whole-tool tests of the Linux build, run against the Windows tool, one test a process
  # (wholetool/wine/). A Japanese locale of the build's own gives wine the code page 932 for
  # the tests of Shift-JIS names.
  mkdir -p build/windows/locale
  localedef -i ja_JP -f UTF-8 build/windows/locale/ja_JP.UTF-8
  ctest_under_wine build/windows/wholetool-first-run.log --test-dir build/linux/wholetool/wine \
    -j "$jobs" --output-on-failure --timeout 300

  # The packages, made from both builds with the page beside them (and cpack runs in the
  # Linux build, which its tests must be done with).
  await web.page linux-tests
  bash scripts/check-packages.sh
}
phase windows windows

# --- the outcome

wait
failed=()
for done in "$logs"/*.done; do
  name=$(basename "$done" .done)
  [[ $name == *.* ]] && continue
  read -r status _ <"$done"
  ((status == 0)) || failed+=("$name")
done
for name in "${failed[@]}"; do
  echo
  echo "=== $name failed; its log ($logs/$name.log):"
  cat "$logs/$name.log"
done
echo
echo "=== the summaries of the phases"
for log in "$logs"/*.log; do
  name=$(basename "$log" .log)
  [[ -e $logs/$name.done ]] || continue
  read -r status seconds <"$logs/$name.done"
  echo "$name: $( ((status == 0)) && echo passed || echo FAILED) in $seconds s"
  grep -E '^[0-9]+% tests passed|^Total Test time|^# (pass|fail) |^tidy: |^stat::number_of_executed_units' \
    "$log" || true
done
if ((${#failed[@]})); then
  echo "test.sh: failed: ${failed[*]} (after $((SECONDS - started)) s)" >&2
  exit 1
fi
echo "test.sh: every phase passed in $((SECONDS - started)) s"
