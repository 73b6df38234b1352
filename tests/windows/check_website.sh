#!/usr/bin/env bash
# The local website served by the Windows program under Wine, asked by a client on the Linux side:
# `tarnwell-cli.exe website --no-browser` scans a small Codex folder and answers "/" and
# "/tasks.json" on 127.0.0.1. Usage: tests/windows/check_website.sh BUILD_DIR (WINEPREFIX set up)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-web-check.XXXXXX")"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"; }
trap cleanup EXIT
fail() { echo "check_website: $*" >&2; [ -f "$scratch/out.txt" ] && cat "$scratch/out.txt" >&2; exit 1; }

source "$here/codex_folder.sh"
make_codex_folder "$scratch/Codex-Daten"
# The program folder as installed: the site's files beside the program's data.
mkdir -p "$scratch/program/website"
cp -r "$here/../../website/static" "$scratch/program/website/static"
: >"$scratch/out.txt"
TARNWELL_PROGRAM_DIR="$(winepath -w "$scratch/program" 2>/dev/null)" TARNWELL_NO_REGISTRY=1 \
  "$here/../../scripts/wine-run" "$build/tarnwell-cli.exe" website --no-browser \
  --codex-root "$(winepath -w "$scratch/Codex-Daten" 2>/dev/null)" >"$scratch/out.txt" 2>&1 &
pid=$!
url=""
for _ in $(seq 300); do
  url="$(tr -d '\r' <"$scratch/out.txt" | sed -n 's/^Local website: \(http[^[:space:]]*\).*/\1/p' | head -1 || true)"
  [ -n "$url" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the website command ended early"
  sleep 0.2
done
[ -n "$url" ] || fail "no address printed"
case "$url" in http://127.0.0.1:*|http://localhost:*) ;; *) fail "not a loopback address: $url" ;; esac
base="${url%/}"
page="$(curl -fsS --max-time 20 "$base/")" || fail "/ did not answer"
grep -qi '<html' <<<"$page" || fail "/ is not the page"
tasks="$(curl -fsS --max-time 20 "$base/tasks.json")" || fail "/tasks.json did not answer"
grep -q 'Zip-Prüfung' <<<"$tasks" || fail "/tasks.json lacks the task: $tasks"
echo "check_website: $base answered / and /tasks.json"
