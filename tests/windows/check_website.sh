#!/usr/bin/env bash
# The local website served by the Windows program under Wine, asked by a client on the Linux side:
# `tarnwell-cli.exe website --no-browser` scans a small Codex folder and answers "/" and
# "/tasks.json" on 127.0.0.1 to the holder of the printed address's secret (a cookie after the
# first request), and nothing to anyone else.
# Usage: tests/windows/check_website.sh BUILD_DIR (WINEPREFIX set up)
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
[[ "$url" =~ ^http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{48}$ ]] || fail "not the loopback address with a secret: $url"
# The origin without path and query (the address is "http://127.0.0.1:PORT/?token=…").
rest="${url#*://}"
origin="${url%%://*}://${rest%%/*}"
jar="$scratch/cookies.txt"
# Without the secret the server answers 403, data routes included.
for path in / /tasks.json; do
  status="$(curl -sS --max-time 20 -o /dev/null -w '%{http_code}' "$origin$path")" || fail "$path did not answer"
  [ "$status" = 403 ] || fail "$path without the secret answered $status, not 403"
done
# The address with the secret sets the cookie and leads to the page without it.
landed="$(curl -fsS --max-time 20 -c "$jar" -b "$jar" -L -o "$scratch/page.html" -w '%{url_effective}' "$url")" \
  || fail "the address did not answer"
[ "$landed" = "$origin/" ] || fail "the address led to $landed, not $origin/"
grep -qi '<html' "$scratch/page.html" || fail "/ is not the page"
tasks="$(curl -fsS --max-time 20 -b "$jar" "$origin/tasks.json")" || fail "/tasks.json did not answer with the cookie"
grep -q 'Zip-Prüfung' <<<"$tasks" || fail "/tasks.json lacks the task: $tasks"
echo "check_website: $origin answered / and /tasks.json to the holder of the secret only"
