#!/usr/bin/env bash
# The Codex operations on Windows for real: the Codex CLI's own Windows binary (the npm package
# pinned in tests/peers, for win32-x64) under Wine, offline in a private network namespace where
# only loopback exists, against the fake model server. `codex.exe exec` makes one real task, then
# tarnwell-cli.exe archives, unarchives and compacts it, and the session file shows each.
# Skips with a message only where the Windows CLI cannot be had (no npm, no registry).
# Usage: tests/windows/check_real_codex.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fail() { echo "check_real_codex: $*" >&2; exit 1; }

if [ "${1:-}" = "--inside" ]; then
  # In the network namespace: BUILD_DIR BIN_DIR
  build="$2" bin="$3"
  ip link set lo up || fail "no loopback in the namespace"
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarnwell-real-codex-wine.XXXXXX")"
  export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
  server=""
  cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT
  win() { winepath -w "$1" 2>/dev/null; }
  "$root/scripts/wine-run" cmd /c exit >/dev/null 2>&1

  node "$root/tests/peers/fake_responses_server.mjs" "$scratch/server.log" >"$scratch/port.txt" &
  server=$!
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's/^PORT //p' "$scratch/port.txt" | head -1)"
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the fake model server did not start"

  home="$scratch/codex-home"
  mkdir -p "$home" "$scratch/project" "$scratch/program"
  # Codex writes a new installation id while it holds a lock on the file, which Wine 8.0 refuses
  # ("Lock violation", os error 33); an id already there is only read.
  printf '%s' "5f0c9d2e-8b1a-4c3d-9e7f-1a2b3c4d5e6f" >"$home/installation_id"
  cat >"$home/config.toml" <<EOF
model = "fake-model"
model_provider = "fake"
approval_policy = "never"
sandbox_mode = "read-only"
[model_providers.fake]
name = "Fake"
base_url = "http://127.0.0.1:$port/v1"
wire_api = "responses"
EOF
  export CODEX_HOME="$(win "$home")" TARNWELL_CODEX_EXE="$(win "$bin/codex.exe")"
  export TARNWELL_PROGRAM_DIR="$(win "$scratch/program")" TARNWELL_LANGUAGE=en TARNWELL_NO_REGISTRY=1

  timeout 180 "$root/scripts/wine-run" "$bin/codex.exe" exec --skip-git-repo-check \
    -C "$(win "$scratch/project")" "hello there, first message" >"$scratch/exec.txt" 2>&1 ||
    { cat "$scratch/exec.txt" >&2; fail "codex.exe exec failed"; }
  live="$(find "$home/sessions" -name 'rollout-*.jsonl' | head -1)"
  [ -n "$live" ] || fail "codex.exe exec left no session file"
  name="$(basename "$live" .jsonl)"
  id="${name: -36}"
  archived="$home/archived_sessions/$(basename "$live")"

  operation() {
    timeout 300 "$root/scripts/wine-run" "$build/tarnwell-cli.exe" "$1" "$id" >"$scratch/$1.txt" 2>&1 ||
      { cat "$scratch/$1.txt" >&2; fail "tarnwell-cli.exe $1 failed"; }
  }
  operation archive
  [ -f "$archived" ] && [ ! -e "$live" ] || fail "archive did not move the session file"
  operation unarchive
  [ -f "$live" ] && [ ! -e "$archived" ] || fail "unarchive did not move the session file back"
  operation compact
  grep -q "Context compacted successfully: $id" "$scratch/compact.txt" ||
    { cat "$scratch/compact.txt" >&2; fail "compact did not report success"; }
  grep -q '"type":"compacted"' "$live" || fail "the session file has no compaction"
  [ -f "$scratch/program/.cache/compaction-history.json" ] || fail "no compaction history was written"
  echo "check_real_codex: the Codex CLI's codex.exe under Wine archived, unarchived and compacted a real task"
  exit 0
fi

build="$1"
command -v node >/dev/null && command -v npm >/dev/null ||
  { echo "check_real_codex: skipped: node and npm are not installed"; exit 0; }
version="$(node -p 'require(process.argv[1]).dependencies["@openai/codex"]' "$root/tests/peers/package.json")"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwell/codex-win32-x64-$version"
bin="$cache/package/vendor/x86_64-pc-windows-msvc/bin"
if [ ! -f "$bin/codex.exe" ]; then
  rm -rf "$cache"
  mkdir -p "$cache"
  for attempt in 1 2 3; do
    (cd "$cache" && npm pack --silent "@openai/codex@$version-win32-x64" >/dev/null 2>&1) && break
    rm -f "$cache"/*.tgz
    sleep $((attempt * 5))
  done
  tarball="$(ls "$cache"/*.tgz 2>/dev/null | head -1)"
  [ -n "$tarball" ] || { echo "check_real_codex: skipped: the Windows Codex CLI $version could not be had from npm"; exit 0; }
  tar -xzf "$tarball" -C "$cache"
  rm -f "$tarball"
  [ -f "$bin/codex.exe" ] || fail "the package holds no $bin/codex.exe"
fi
# Wine 8.0 lacks bcryptprimitives.dll; our stand-in lies beside codex.exe, where Windows looks first.
source_dir="$here/bcryptprimitives"
if [ ! -f "$bin/bcryptprimitives.dll" ] || [ "$source_dir/bcryptprimitives.c" -nt "$bin/bcryptprimitives.dll" ]; then
  x86_64-w64-mingw32-gcc-posix -shared -O2 -o "$bin/bcryptprimitives.dll" \
    "$source_dir/bcryptprimitives.c" "$source_dir/bcryptprimitives.def"
fi

isolated=(unshare --net)
if ! unshare --net true 2>/dev/null; then
  isolated=(unshare --user --map-root-user --net)
  unshare --user --map-root-user --net true 2>/dev/null ||
    { echo "check_real_codex: skipped: no network namespace can be made here (unshare --net)"; exit 0; }
fi
"${isolated[@]}" bash "$0" --inside "$build" "$bin"
