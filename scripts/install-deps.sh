#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that are missing for the given purpose:
#   build   what building the Linux tool needs
#   test    that, plus what the tests need: Google Benchmark for the benchmarks' smoke run,
#           the Windows cross build with wine to test it, clang with its sanitizer and
#           libFuzzer runtimes for the fuzzer, clang-tidy, and the locales' sources, from which
#           the tests make a Japanese locale of their own, the 32-bit C++ library for the
#           save layout's 32-bit tests, strace, which records the runs that the crash-state
#           explorer works from, emscripten for the web page, and Chromium with the page's
#           npm packages (web/package-lock.json: the zip library, the bundler,
#           puppeteer-core, which downloads no browser, axe-core, and ESLint) for its tests, and
#           the exFAT tools, on whose mounted image the tool is tested where a file system
#           has neither the swap of two names nor links
set -euo pipefail
purpose=${1:-test}

packages=(cmake ninja-build g++ libboost-dev nlohmann-json3-dev)
if [[ $purpose == test ]]; then
  packages+=(libgtest-dev libbenchmark-dev clang-format googletest g++-mingw-w64-x86-64-posix
    wine wine64 clang-14 clang-tidy-14 libclang-rt-14-dev locales g++-multilib strace emscripten
    chromium nodejs exfat-fuse exfatprogs)
fi

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web page's npm packages, as the lock file pins them, when they are not installed yet
# or the lock file changed since.
if [[ $purpose == test ]]; then
  web=$(cd "$(dirname "$0")/../web" && pwd)
  if [[ ! -f $web/node_modules/.package-lock.json ||
    $web/package-lock.json -nt $web/node_modules/.package-lock.json ]]; then
    (cd "$web" && npm ci --no-audit --no-fund)
  fi
fi
