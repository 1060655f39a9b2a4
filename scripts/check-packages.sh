#!/usr/bin/env bash
# Builds the two packages a player downloads from the Linux and the Windows build, and checks
# each as the player gets it: SHA256SUMS beside them lists both and the web page published
# with them, the archive opens and holds exactly the tool, USAGE.txt and the players'
# documents, and the tool taken out of it converts a folder of sample saves; the Linux one is a static program and converts them in an empty root too (as
# root). Also checks what a `cmake --install` of the Linux build puts where, and the version
# resource of the .exe.
# Needs both builds and the web page (web/build.sh) made; scripts/test.sh calls it while its wine server runs.
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix} WINEDEBUG=${WINEDEBUG:--all}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
newest=$(sed -n 's/^SAVEMIGRATE_SAVE_VERSION:INTERNAL=//p' build/linux/CMakeCache.txt)
packages=build/packages
work=build/package-check
zip=$packages/savemigrate-$version-windows-x64.zip
tarball=$packages/savemigrate-$version-linux-x86_64.tar.gz
top=savemigrate-$version-linux-x86_64

fail() {
  echo "check-packages: $*" >&2
  exit 1
}

# The Linux tool's empty root, with /proc mounted while the tool runs there.
root=$work/empty-root-run
unmount_proc() { ! mountpoint -q "$root/proc" || umount "$root/proc"; }
trap unmount_proc EXIT
unmount_proc  # left mounted by a check that was killed
rm -rf --one-file-system "$packages" "$work"
mkdir -p "$work"
cpack --preset linux >/dev/null
cpack --preset windows >/dev/null

# The files (folders left out) of an archive or a folder, one a line, sorted.
archive_files() {
  local listing
  listing=$(cmake -E tar tf "$1") || fail "$1 does not open"
  grep -v '/$' <<<"$listing" | sort
}
tree_files() { (cd "$1" && find . -type f -printf '%P\n' | sort); }
expect_files() {  # what, actual list, expected files...
  local what=$1 actual=$2 expected
  shift 2
  expected=$(printf '%s\n' "$@" | sort)
  [[ $actual == "$expected" ]] || fail "$what holds"$'\n'"$actual"$'\n'"instead of"$'\n'"$expected"
}

# The checksums a player checks a download against, in the format of `sha256sum`.
sums=$packages/SHA256SUMS
[[ -f $sums ]] || fail "$sums is missing"
expect_files "$sums" "$(sed 's/^[0-9a-f]\{64\}  //' "$sums" | sort)" "${zip##*/}" "${tarball##*/}" \
  savemigrate.html
expect_files "$packages" "$(find "$packages" -maxdepth 1 -type f -printf '%P\n' | sort)" "${zip##*/}" "${tarball##*/}" \
  savemigrate.html SHA256SUMS
# The page published is the one built and tested, of this version.
cmp -s "$packages/savemigrate.html" build/web/savemigrate.html ||
  fail "$packages/savemigrate.html is not build/web/savemigrate.html"
grep -q "<title>savemigrate $version</title>" "$packages/savemigrate.html" ||
  fail "$packages/savemigrate.html does not name version $version"
(cd "$packages" && sha256sum --quiet --strict -c SHA256SUMS) ||
  fail "the packages do not match $sums"
# As the players' guide says, with one package downloaded.
mkdir "$work/download"
cp "$tarball" "$sums" "$work/download/"
(cd "$work/download" && sha256sum --quiet -c SHA256SUMS --ignore-missing) ||
  fail "sha256sum -c SHA256SUMS --ignore-missing fails beside one package"

players_docs=(GUIDE.md FAQ.md GUARANTEES.md)
expect_files "$zip" "$(archive_files "$zip")" savemigrate.exe USAGE.txt "${players_docs[@]}"
expect_files "$tarball" "$(archive_files "$tarball")" "$top/bin/savemigrate" \
  "$top/share/doc/savemigrate/USAGE.txt" "${players_docs[@]/#/$top/share/doc/savemigrate/}"
cmake --install build/linux --prefix "$work/install" >/dev/null
expect_files "cmake --install" "$(tree_files "$work/install")" bin/savemigrate \
  share/doc/savemigrate/USAGE.txt "${players_docs[@]/#/share/doc/savemigrate/}"

mkdir "$work/windows" "$work/linux"
(cd "$work/windows" && cmake -E tar xf "$OLDPWD/$zip") || fail "$zip does not unpack"
(cd "$work/linux" && cmake -E tar xf "$OLDPWD/$tarball") || fail "$tarball does not unpack"
for usage in "$work/windows/USAGE.txt" "$work/linux/$top/share/doc/savemigrate/USAGE.txt"; do
  head -n1 "$usage" | grep -q "savemigrate $version" || fail "$usage does not name version $version"
done
# The packages carry the players' documents as they stand in docs/ (checked against the
# catalogue by scripts/check-docs.mjs), none of the developers' notes, and every line the tool
# can show with its English gloss.
for doc in "${players_docs[@]}"; do
  for copy in "$work/windows/$doc" "$work/linux/$top/share/doc/savemigrate/$doc"; do
    cmp -s "$copy" "docs/$doc" || fail "$copy is not docs/$doc"
  done
  ! grep -qiE 'cmake|ctest|wine|fuzz|benchmark' "docs/$doc" || fail "docs/$doc carries developers' notes"
done
mapfile -t catalogue < <(build/linux/words/print_messages)
for line in "${catalogue[@]}"; do
  grep -qF -- "$line" docs/GUIDE.md || fail "the players' guide lacks: $line"
done

# The version resource, as Windows' file properties show it: the fixed file and product
# version (four u16 each, after the resource's signature and struct version) and the strings.
exe=$work/windows/savemigrate.exe
signature_at=$(LC_ALL=C grep -obUaP '\xBD\x04\xEF\xFE' "$exe" | head -n1 | cut -d: -f1)
[[ -n $signature_at ]] || fail "$exe has no version resource"
read -r minor major tweak patch p_minor p_major p_tweak p_patch \
  < <(od -An -tu2 -j $((signature_at + 8)) -N16 "$exe")
[[ "$major.$minor.$patch.$tweak" == "$version.0" && "$p_major.$p_minor.$p_patch.$p_tweak" == "$version.0" ]] ||
  fail "$exe carries version $major.$minor.$patch.$tweak / $p_major.$p_minor.$p_patch.$p_tweak"
resource_string() { strings -a -el "$exe" | grep -x -A1 "$1" | sed -n 2p; }
for pair in "FileVersion=$version" "ProductVersion=$version" "ProductName=savemigrate" \
  "OriginalFilename=savemigrate.exe"; do
  [[ $(resource_string "${pair%%=*}") == "${pair#*=}" ]] || fail "$exe lacks ${pair%%=*} ${pair#*=}"
done
[[ -n $(resource_string FileDescription) ]] || fail "$exe has no FileDescription"

# Lays out the samples in a folder beside the packaged tool, runs it there as a player would,
# and checks the exit code, the completion line and every file left in the folder.
mkdir "$work/originals"
build/linux/testsupport/make_samples "$work/originals"
mapfile -t samples < <(tree_files "$work/originals")
# The completion line as the tool's own catalogue has it, in the bytes a pipe gets.
build/linux/words/print_messages --completed >"$work/completion"
u16_at() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32_at() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
run_from_package() {  # name, packaged tool, line end, runner...
  local name=$1 tool=$2 line_end=$3 status=0 file
  shift 3
  local dir=$work/$name-run
  cp -r "$work/originals" "$dir"
  cp "$tool" "$dir/"
  (cd "$dir" && "$@" "./$(basename "$tool")" </dev/null >"../$name-output") || status=$?
  ((status == 0)) || fail "$name: exit code $status"
  { cat "$work/completion"; printf '%b' "$line_end"; } >"$work/$name-completion"
  tail -c "$(stat -c %s "$work/$name-completion")" "$work/$name-output" |
    cmp -s - "$work/$name-completion" || fail "$name: the last line is not the completion line"
  expect_files "$name: its folder" "$(tree_files "$dir")" "$(basename "$tool")" "${samples[@]}" \
    "${samples[@]/#/Backup01/}" Backup01/savemigrate-report.txt
  grep -q "^Exit code: 0" "$dir/Backup01/savemigrate-report.txt" ||
    fail "$name: the run report does not end with the run's exit code"
  for file in "${samples[@]}"; do
    local original=$work/originals/$file
    cmp -s "$original" "$dir/Backup01/$file" || fail "$name: Backup01/$file differs from the original"
    if [[ $(stat -c %s "$original") -ge 6 && $(u16_at "$original" 0) == 5 &&
      $(u32_at "$original" 2) -le $newest ]]; then
      [[ $(u16_at "$dir/$file" 0) == 5 && $(u32_at "$dir/$file" 2) == "$newest" ]] ||
        fail "$name: $file is not at version $newest"
    else
      cmp -s "$original" "$dir/$file" || fail "$name: $file, not a convertible save, was changed"
    fi
  done
}
linux_tool=$work/linux/$top/bin/savemigrate
run_from_package linux "$linux_tool" '\n'
run_from_package windows "$exe" '\r\n' wine
expect_same_saves() {  # name of a run, name of another
  local file
  for file in "${samples[@]}"; do
    cmp -s "$work/$1-run/$file" "$work/$2-run/$file" ||
      fail "$file came out differently in $1 and $2"
  done
}
expect_same_saves linux windows

# The Linux tool is a static program, stripped: no program interpreter, no dynamic section
# (so no library and no C library version that it needs), no symbol table.
! readelf -lW "$linux_tool" | grep -q INTERP || fail "$linux_tool asks for a program interpreter"
readelf -dW "$linux_tool" | grep -q 'no dynamic section' || fail "$linux_tool is linked dynamically"
! readelf -SW "$linux_tool" | grep -q '\.symtab' || fail "$linux_tool is not stripped"

# Runs a command line on a pseudo-terminal in the current folder, and checks that the last
# line it shows is the expected one (the terminal ends each line with \r\n).
terminal_output=$PWD/$work/terminal-output
expect_terminal_line() {  # what, expected line, command line, runner...
  local what=$1 expected=$2 command=$3 status=0
  shift 3
  "$@" script -qec "$command </dev/null" /dev/null </dev/null >"$terminal_output" || status=$?
  ((status == 0)) || fail "$what: exit code $status"
  # The run's last line, then the one that says where its report is.
  [[ $(tail -n2 "$terminal_output" | head -n1) == "$expected"$'\r' ]] ||
    fail "$what: the last line is not"$'\n'"$expected"
}

# It converts as well in an empty root: nothing there but the tool, the saves and /proc
# (where it finds its own path); no loader, no libraries, no locale files.
chroot=$(command -v chroot || true)
in_empty_root() {  # command...: run with /proc mounted in the current folder
  mkdir proc && mount -t proc proc proc || return
  local status=0
  "$@" || status=$?
  umount proc && rmdir proc || return
  return $status
}
mkdir "$work/proc-probe"
if [[ $(id -u) != 0 || -z $chroot ]]; then
  echo "check-packages: skipped the runs in an empty root: they need root and chroot"
elif ! mount -t proc proc "$work/proc-probe" 2>/dev/null; then
  echo "check-packages: skipped the runs in an empty root: proc cannot be mounted here"
else
  umount "$work/proc-probe"
  run_from_package empty-root "$linux_tool" '\n' in_empty_root env -i "$chroot" .
  expect_same_saves empty-root linux
  # On a terminal there. C.UTF-8 is built into the C library: the lines with their English
  # glosses. A Japanese locale's files are not there: the C library falls back to plain
  # ASCII, and the tool to UTF-8, the lines without glosses as for a Japanese reader.
  completion_utf8=$(iconv -f CP932 -t UTF-8 "$work/completion")
  gloss=$(build/linux/words/print_messages | grep -xF -A1 -- "$completion_utf8" | sed -n 2p)
  for pair in "C.UTF-8=$completion_utf8 ($gloss)" "ja_JP.UTF-8=$completion_utf8"; do
    locale=${pair%%=*}
    (cd "$root" && expect_terminal_line "empty root, $locale, on a terminal" "${pair#*=}" \
      "env -i LC_ALL=$locale $chroot . ./savemigrate" in_empty_root)
  done
fi

# A static C library still reads a locale's files: with a Shift-JIS locale (made here, for
# LOCPATH), the lines come in Shift-JIS.
mkdir "$work/locale"
localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS "$work/locale/ja_JP.SJIS"
(cd "$work/linux-run" &&
  expect_terminal_line "a Shift-JIS terminal" "$(<"$OLDPWD/$work/completion")" \
    "env -i LOCPATH=$OLDPWD/$work/locale LC_ALL=ja_JP.SJIS ./savemigrate")
echo "Packages checked: $zip, $tarball"
