#!/usr/bin/env bash
# Builds the web page, savemigrate.html: the core and web/src/Module.cpp with Debian's
# emscripten into WebAssembly, embedded with the page's script (and the zip library from
# npm) and its style in one self-contained file. Run from the repository root, after
# `npm ci` in web/. Output: build/web/savemigrate.html (or the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/web}
mkdir -p "$out/obj"
out=$(cd "$out" && pwd)

# The name and versions, as the root CMakeLists.txt sets them.
version=$(sed -n 's/^project(savemigrate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Debian's emscripten keeps its prebuilt libraries in a cache that it may not add to; the
# libraries for native wasm exceptions are not among them. A cache of the build's own,
# whose files lead to Debian's, takes the ones built here.
export EM_CACHE=$out/emcache EM_FROZEN_CACHE=0
if [ ! -d "$EM_CACHE" ]; then
  cp -rs /usr/share/emscripten/cache "$EM_CACHE.partial"
  mv "$EM_CACHE.partial" "$EM_CACHE"
fi
# emscripten's JavaScript passes need Debian's acorn, which Node finds only there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Boost's headers, reached through a folder that holds nothing else.
mkdir -p "$out/host-boost"
ln -sfn /usr/include/boost "$out/host-boost/boost"

flags=(-std=c++20 -O2 -fwasm-exceptions -Wall -Wextra -DBOOST_SP_DISABLE_THREADS
  -DSAVEMIGRATE_NAME='"savemigrate"' -DSAVEMIGRATE_VERSION="\"$version\""
  -Iweb/shim -I. -isystem "$out/host-boost")
sources=()
for f in archive/*.cpp savedata/*.cpp tasks/*.cpp web/src/*.cpp web/shim/*.cpp; do
  [[ $f == *_test.cpp ]] || sources+=("$f")
done
objects=()
pids=()
for f in "${sources[@]}"; do
  o=$out/obj/$(echo "${f%.cpp}" | tr / _).o
  objects+=("$o")
  if [ ! -e "$o" ] || [ -n "$(find "$f" archive savedata tasks tool web/src web/shim \
    -newer "$o" -name '*.[ch]*' -print -quit)" ]; then
    em++ "${flags[@]}" -c "$f" -o "$o" &
    pids+=($!)
    # At most six at a time.
    if ((${#pids[@]} >= 6)); then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done

exports=_sm_input,_sm_convert,_sm_output,_sm_release,_sm_line,_sm_save_order,_sm_about,_malloc,_free
em++ -O2 -fwasm-exceptions "${objects[@]}" -o "$out/converter.mjs" \
  -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=createConverter -sENVIRONMENT=web \
  -sALLOW_MEMORY_GROWTH -sMAXIMUM_MEMORY=2GB -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 \
  -sEXPORTED_FUNCTIONS=$exports -sEXPORTED_RUNTIME_METHODS=UTF8ToString

# The page's script with the converter, its WebAssembly (embedded, and handed to it as
# bytes: the converter never fetches it, not even from a data: URL) and the zip library,
# in one file.
web/node_modules/.bin/esbuild web/src/app.js --bundle --format=iife --minify \
  --target=chrome100,firefox100,safari15 --alias:converter="$out/converter.mjs" \
  --alias:converter-wasm="$out/converter.wasm" --loader:.wasm=binary \
  --define:import.meta.url=document.baseURI \
  --log-level=warning --outfile="$out/app.js"
node web/inline.mjs web/src/page.html web/src/style.css "$out/app.js" "$version" \
  "$out/savemigrate.html"
echo "$out/savemigrate.html: $(wc -c <"$out/savemigrate.html") bytes," \
  "$(gzip -9c "$out/savemigrate.html" | wc -c) gzipped"
