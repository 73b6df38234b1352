#!/usr/bin/env bash
# The Windows zip as a user gets it: both programs hardened as the release flags say and without a
# link time in them, unpacked into a folder with non-ASCII letters in a fresh Wine prefix,
# `tarnwell-cli.exe paths` names that folder, and a scan from there reads a small Codex folder (its
# path with non-ASCII letters too), lists its tasks and keeps its cache below the unpacked folder.
# Usage: tests/windows/check_zip.sh ZIP
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
zip="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-zip-check.XXXXXX")"
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT
fail() { echo "check_zip: $*" >&2; exit 1; }

unpacked="$scratch/Programme-Übersicht"
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
cli="$unpacked/Tarnwell/tarnwell-cli.exe"
[ -f "$cli" ] || fail "no Tarnwell/tarnwell-cli.exe in the zip"
[ -f "$unpacked/Tarnwell/tarnwell.exe" ] || fail "no Tarnwell/tarnwell.exe in the zip"
for file in LICENSE THIRD-PARTY-NOTICES; do
  [ -s "$unpacked/Tarnwell/$file" ] || fail "no Tarnwell/$file in the zip"
done
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$unpacked/Tarnwell/THIRD-PARTY-NOTICES" || fail "the notices lack the LGPL"
# Nothing but the two programs, the licence texts and the read-only resources; no DLL is needed
# beside them.
unexpected="$(cd "$unpacked/Tarnwell" && find . -type f | grep -Ev '^\./(tarnwell(-cli)?\.exe|LICENSE|THIRD-PARTY-NOTICES|assets/.*|website/static/.*)$' || true)"
[ -z "$unexpected" ] || fail "unexpected files in the zip: $unexpected"
# The libraries the static Qt compiles in from its own source have entries of their own.
for name in FreeType HarfBuzz libpng PCRE2 double-conversion; do
  grep -qE "^  $name [^ ]+: inside the Windows Qt" "$unpacked/Tarnwell/THIRD-PARTY-NOTICES" ||
    fail "the notices' contents name no $name inside the Windows Qt"
done
# FreeType's licence asks for its credit in the documentation of a program that contains it.
grep -qE '^Portions of this software are copyright © [0-9]{4} The FreeType Project \(www\.freetype\.org\)\. All rights reserved\.$' \
  "$unpacked/Tarnwell/THIRD-PARTY-NOTICES" ||
  fail "the notices lack FreeType's credit"

# ASLR with 64-bit addresses and DEP in both programs (scripts/build-windows links with them), and
# a PE time stamp of zero (-Wl,--no-insert-timestamp) or SOURCE_DATE_EPOCH, so that the same
# commit gives the same bytes. No Control Flow Guard: GCC cannot build it for mingw-w64.
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || fail "$objdump is missing (binutils-mingw-w64-x86-64)"
# The COFF header's TimeDateStamp: 4 bytes after the "PE\0\0" that the offset at 0x3c points to.
pe_time_stamp() {
  local offset
  offset="$(od -An -tu4 --endian=little -j 60 -N 4 "$1" | tr -d ' ')"
  [ "$(head -c $((offset + 4)) "$1" | tail -c 4 | od -An -c | tr -d ' ')" = 'PE\0\0' ] || return 1
  od -An -tu4 --endian=little -j $((offset + 8)) -N 4 "$1" | tr -d ' '
}
for exe in tarnwell.exe tarnwell-cli.exe; do
  header="$("$objdump" -p "$unpacked/Tarnwell/$exe")" || fail "$objdump -p $exe failed"
  characteristics="$(sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p' <<<"$header")"
  for flag in DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA; do
    grep -qw "$flag" <<<"$characteristics" || fail "$exe lacks $flag:"$'\n'"$characteristics"
  done
  stamp="$(pe_time_stamp "$unpacked/Tarnwell/$exe")" || fail "$exe has no PE header"
  [ "$stamp" = 0 ] || [ "$stamp" = "${SOURCE_DATE_EPOCH:-0}" ] ||
    fail "$exe carries the time stamp $stamp ($(date -u -d "@$stamp")), neither 0 nor SOURCE_DATE_EPOCH"
done

"$here/../../scripts/wine-run" cmd /c exit >/dev/null 2>&1
unset TARNWELL_PROGRAM_DIR TARNWELL_CACHE TARNWELL_CONFIG_DIR
paths="$("$here/../../scripts/wine-run" "$cli" paths | tr -d '\r')"
expected="$(winepath -w "$unpacked/Tarnwell" 2>/dev/null)"
grep -Fqx "program folder:  $expected" <<<"$paths" || fail "paths names another program folder:
$paths
(expected $expected)"

source "$here/codex_folder.sh"
make_codex_folder "$scratch/Codex-Überblick"
TARNWELL_NO_REGISTRY=1 "$here/../../scripts/wine-run" "$cli" scan \
  --codex-root "$(winepath -w "$scratch/Codex-Überblick" 2>/dev/null)" >"$scratch/scan.txt" 2>&1 ||
  { cat "$scratch/scan.txt" >&2; fail "scan failed"; }
grep -q 'Zip-Prüfung <b>fett</b>' "$scratch/scan.txt" || { cat "$scratch/scan.txt" >&2; fail "the scan does not list the task's title"; }
# Its cache lies below the unpacked folder, the portable program's own.
cache="$(find "$unpacked/Tarnwell/.cache" -type f -name '*.json' 2>/dev/null | head -1)"
[ -s "$cache" ] || fail "the scan wrote no cache below the unpacked folder"
echo "check_zip: the zip runs from a fresh Wine prefix"
