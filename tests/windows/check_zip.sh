#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into a folder with non-ASCII letters in a fresh Wine
# prefix, `tarnwell-cli.exe paths` names that folder, and a scan from there reads a small Codex
# folder (its path with non-ASCII letters too), lists its tasks and keeps its cache below the
# unpacked folder.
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
