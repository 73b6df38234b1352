# shellcheck shell=bash
# Shared by scripts/run, scripts/test, scripts/real-codex-test, scripts/web-test, scripts/package,
# scripts/package-test, scripts/fuzz, scripts/build-windows and scripts/windows-screenshot; sourced,
# never run. The policy of all of them: a check that must run and cannot (node or npm missing,
# packages that cannot be installed, no root for the package test, no clang for the fuzz run) fails
# with a message, it never reports itself skipped.

# Prints "NAME: FAILED: MESSAGE" to standard error and ends the script with exit code 1.
tarnwell_fail() {
  echo "$1: FAILED: $2" >&2
  exit 1
}

# ccache's settings for trees built from ROOT: paths relative to ROOT, so that another checkout or
# build folder hits the same entries (every tree maps its folders away or is not compared by bytes).
tarnwell_ccache_env() {
  command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=1
}

# Configures BUILD from ROOT with Ninja and ccache where present; the remaining arguments go to
# cmake as they are. The trees differ only there: the test tree, the release flags of the package,
# the fuzz tree's clang and the Windows toolchain. CCACHE_DISABLE=1 still compiles everything.
tarnwell_cmake_configure() {
  local root="$1" build="$2"
  shift 2
  local generator=() launcher=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    tarnwell_ccache_env "$root"
  fi
  cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" "$@"
}

# Configures the build tree with the tests once (RelWithDebInfo); a configured tree is left as it
# is.
tarnwell_configure() {
  local root="$1" build="$2"
  tarnwell_ccache_env "$root"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    tarnwell_cmake_configure "$root" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
}

# The program's version, from its one place: project() in CMakeLists.txt.
tarnwell_version() {
  sed -n 's/^project(Tarnwell VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt"
}

# Fails unless the files that cannot take the version from CMake state project()'s: the web app's
# footer and package files (its build is committed, so CMake never runs for it) and the vcpkg
# manifest. The man pages and the programs get it from CMake itself.
tarnwell_check_versions() {
  local name="$1" root="$2" version wrong
  version="$(tarnwell_version "$root")"
  [ -n "$version" ] || tarnwell_fail "$name" "no version in project() of $root/CMakeLists.txt"
  wrong="$(python3 - "$root" "$version" <<'PY'
import json, re, sys
from pathlib import Path
root, version = Path(sys.argv[1]), sys.argv[2]
def field(path, *keys):
    value = json.loads((root / path).read_text(encoding="utf-8"))
    for key in keys:
        value = value.get(key) if isinstance(value, dict) else None
    return value
found = {
    "website/src/main.ts (VERSION)": next(iter(re.findall(r'^const VERSION = "([^"]*)";$',
        (root / "website/src/main.ts").read_text(encoding="utf-8"), re.M)), None),
    "website/package.json (version)": field("website/package.json", "version"),
    "website/package-lock.json (version)": field("website/package-lock.json", "version"),
    'website/package-lock.json (packages."".version)':
        field("website/package-lock.json", "packages", "", "version"),
    "vcpkg.json (version-string)": field("vcpkg.json", "version-string") or field("vcpkg.json", "version"),
}
for where, value in found.items():
    if value != version:
        print(f"  {where}: {value}")
PY
)" || tarnwell_fail "$name" "the version files could not be read"
  if [ -n "$wrong" ]; then
    tarnwell_fail "$name" "project() in CMakeLists.txt says $version, but"$'\n'"$wrong"$'\n'"(npm install --package-lock-only in website/ brings the lock file in line)"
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
