# Shared by scripts/run, scripts/test, scripts/real-codex-test and scripts/web-test; sourced, never
# run. The policy of all of them: a check that must run and cannot (node or npm missing, packages
# that cannot be installed) fails with a message, it never reports itself skipped.

# Prints "NAME: FAILED: MESSAGE" to standard error and ends the script with exit code 1.
tarnwell_fail() {
  echo "$1: FAILED: $2" >&2
  exit 1
}

# Configures the build tree once (Ninja and ccache where present, RelWithDebInfo); a configured
# tree is left as it is.
tarnwell_configure() {
  local root="$1" build="$2"
  local generator=() launcher=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
}

# Fails unless node and npm are there (scripts/install-deps installs them).
tarnwell_require_node() {
  local name="$1"
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    tarnwell_fail "$name" "node and npm are not installed (scripts/install-deps installs them)"
  fi
}

# Installs the npm packages of the folder from its lock file, three attempts with pauses for a
# flaky network. An install newer than the lock file is kept: npm ci starts from scratch.
tarnwell_npm_ci() {
  local name="$1" folder="$2" attempt
  tarnwell_require_node "$name"
  if [ -f "$folder/node_modules/.package-lock.json" ] &&
     [ "$folder/node_modules/.package-lock.json" -nt "$folder/package-lock.json" ]; then
    return 0
  fi
  for attempt in 1 2 3; do
    if (cd "$folder" && npm ci --no-audit --no-fund --loglevel=error); then
      return 0
    fi
    echo "$name: npm ci in $folder failed (attempt $attempt)" >&2
    [ "$attempt" = 3 ] || sleep $((attempt * 5))
  done
  tarnwell_fail "$name" "the npm packages of $folder could not be installed (is the npm registry reachable?)"
}
