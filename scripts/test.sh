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
node scripts/check-docs.mjs build/linux/words/print_messages  # the documents (docs/TESTING.md)

# --- every disk state that a power cut during the tool's runs may leave, checked: in memory,
# and as root on ext4 through a loop device and on exFAT through FUSE (crashcheck/; the tests
# above show that it finds each planted fault)
bash scripts/crashcheck.sh linux

# --- the web page, built from the core alone with emscripten, and its tests in headless
# Chromium against the Linux tool just built
web_start=$SECONDS
bash web/build.sh
(cd web && node --test test/page.test.mjs)
echo "Web page build and tests: $((SECONDS - web_start)) s"

# --- the save layout alone, with clang and without the platform layer, and its tests; and
# the same on a 32-bit target, where a count times a size must not wrap
cmake --workflow --preset core
cmake --workflow --preset core32

# --- the same tests, tool included, under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer: any report aborts the program and fails its test
cmake --workflow --preset asan

# --- the libFuzzer target over the save loader and writer, for one minute
# (longer runs: bash scripts/fuzz.sh SECONDS [JOBS])
bash scripts/fuzz.sh 60
FUZZ_TARGET=description_fuzzer bash scripts/fuzz.sh 30

# --- the Windows build, cross-compiled with mingw-w64, and its tests under wine
windows_start=$SECONDS
cmake --preset windows
cmake --build --preset windows
# Linked statically: nothing beyond the DLLs that every Windows has.
for exe in build/windows/tool/savemigrate.exe build/windows/tool/savemigrate_faults.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
  if grep -viE '^(KERNEL32|msvcrt|USER32|ADVAPI32|ntdll)\.dll$' <<<"$dlls"; then
    echo "$exe needs DLLs that a stock Windows lacks (listed above)" >&2
    exit 1
  fi
  # The manifest: run as the player, long paths where Windows allows them.
  if ! x86_64-w64-mingw32-windres -i "$exe" -O rc | grep -q 'longPathAware.*>true<'; then
    echo "$exe carries no manifest with longPathAware" >&2
    exit 1
  fi
done

# One wine server for the whole run, with the services started once, their standard streams
# detached: then each program starts at once, and nobody waits on an inherited pipe. The
# server needs its prefix folder: without one (a fresh clone) it does not start, and wine's
# own server ends whenever no program runs, so the services start again and again, each time
# holding the output pipe of the program that started them (and, now and then, crashing).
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

# The same power cuts for the Windows build, from its own operation log.
bash scripts/crashcheck.sh windows

# Wine now and then fails to start a program, or hangs as one exits after its test passed
# (seen about once in twenty runs, in tests that touch nothing of wine's). Those tests run once
# more; a test that failed by itself printed GoogleTest's failure line, and that fails the run.
wine_log=build/windows/ctest-first-run.log
set +e
ctest --preset windows 2>&1 | tee "$wine_log"
first_run=${PIPESTATUS[0]}
set -e
if [ "$first_run" -ne 0 ]; then
  if grep -q '^\[  FAILED  \]' "$wine_log"; then
    echo "a test under wine failed (above)" >&2
    exit 1
  fi
  echo "wine failed to run or to end the tests above; running them once more" >&2
  ctest --preset windows --rerun-failed
fi
# QuickEdit lives on a console, which wine gives a program only on a terminal: that one test
# again, on a pseudo-terminal of its own, and it must have run, not skipped.
rm -f build/windows/console-test.xml
script -qec "wine build/windows/platform/platform_tests.exe --gtest_filter='WindowsConsole.*' \
  --gtest_output=xml:build/windows/console-test.xml" /dev/null </dev/null >/dev/null
grep -q 'failures="0"' build/windows/console-test.xml &&
  grep -q 'result="completed"' build/windows/console-test.xml || {
  echo "the console test under wine did not pass on a terminal" >&2
  exit 1
}
# The whole-tool tests of the Linux build, run against the Windows tool. A Japanese locale
# of the build's own gives wine the code page 932 for the tests of Shift-JIS names.
mkdir -p build/windows/locale
localedef -i ja_JP -f UTF-8 build/windows/locale/ja_JP.UTF-8
LOCPATH=$PWD/build/windows/locale SAVEMIGRATE_TOOL=$PWD/build/windows/tool/savemigrate.exe \
  SAVEMIGRATE_FAULTS_TOOL=$PWD/build/windows/tool/savemigrate_faults.exe \
  SAVEMIGRATE_TOOL_RUNNER=wine SAVEMIGRATE_NEWLINE=crlf \
  build/linux/wholetool/wholetool_tests
echo "Windows build and tests: $((SECONDS - windows_start)) s"

# --- the packages a player downloads, checked as they come out of their archives
bash scripts/check-packages.sh
