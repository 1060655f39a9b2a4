#!/usr/bin/env bash
# Builds the web page, savemigrate.html: the core alone (SAVEMIGRATE_CORE_ONLY) and
# web/src/Module.cpp with Debian's emscripten into WebAssembly, embedded with the page's
# script (and the zip library from npm) and its style in one self-contained file. Run from
# the repository root, after `npm ci` in web/. Output: build/web/savemigrate.html.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$PWD/build/web
mkdir -p "$out"

version=$(sed -n 's/^project(savemigrate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# emscripten's JavaScript passes need Debian's acorn, which Node finds only there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# Native wasm exceptions (the core throws ConversionError), whose libraries Debian's
# emscripten has prebuilt.
if [ ! -f "$out/core/build.ninja" ]; then
  emcmake cmake -S . -B "$out/core" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSAVEMIGRATE_CORE_ONLY=ON -DSAVEMIGRATE_TESTS=OFF -DSAVEMIGRATE_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-fwasm-exceptions >/dev/null
fi
cmake --build "$out/core" --target converter

# The worker that converts off the page's thread: the converter without its WebAssembly,
# which the page hands it. Embedded in the page's script as text.
web/node_modules/.bin/esbuild web/src/worker.js --bundle --format=iife --minify \
  --target=chrome100,firefox100,safari15 \
  --alias:converter="$out/core/web/converter.mjs" \
  --define:import.meta.url=self.location.href \
  --log-level=warning --outfile="$out/worker.txt"

# The page's script with the converter, its WebAssembly (embedded, and handed to it as
# bytes: the converter never fetches it, not even from a data: URL), the worker and the zip
# library, in one file.
web/node_modules/.bin/esbuild web/src/app.js --bundle --format=iife --minify \
  --target=chrome100,firefox100,safari15 \
  --alias:converter="$out/core/web/converter.mjs" \
  --alias:converter-wasm="$out/core/web/converter.wasm" --loader:.wasm=binary \
  --alias:converter-worker="$out/worker.txt" --loader:.txt=text \
  --define:import.meta.url=document.baseURI \
  --log-level=warning --outfile="$out/app.js"
node web/inline.mjs web/src/page.html web/src/style.css "$out/app.js" "$version" \
  "$out/savemigrate.html"
echo "$out/savemigrate.html: $(wc -c <"$out/savemigrate.html") bytes," \
  "$(gzip -9c "$out/savemigrate.html" | wc -c) gzipped"
