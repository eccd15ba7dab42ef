#!/usr/bin/env bash
# Configures and builds the tree in $BUILD_DIR (default: build), each folder's files in batches
# (VARDLE_UNITY=OFF compiles each file alone, which a single edit rebuilds sooner).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
cd "$root"
# ccache when the set-up found it; its cache lives outside the clone, so a second clone builds quickly.
launcher=()
if command -v ccache >/dev/null; then
    ccache --max-size=8G >/dev/null 2>&1 || true
    # Paths below the clone are hashed relative to it, so clones in other folders share the cache.
    cc="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
    launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
fi
# Every option is passed each time, so that an older build folder's cached values do not linger
# (batches of another size share nothing with other clones).
cmake -S . -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DVARDLE_DEBUG_BUILD="${VARDLE_DEBUG_BUILD:-ON}" \
    -DVARDLE_WERROR="${VARDLE_WERROR:-ON}" \
    -DVARDLE_UNITY="${VARDLE_UNITY:-ON}" -DVARDLE_UNITY_BATCH="${VARDLE_UNITY_BATCH:-16}" \
    -DVARDLE_PCH="${VARDLE_PCH:-OFF}" >/dev/null
# CONFIGURE_ONLY=1 stops here (scripts/check-alone.sh picks its own targets).
if [ "${CONFIGURE_ONLY:-0}" = 1 ]; then exit 0; fi
# TARGETS (space-separated) builds only those targets and what they need.
# shellcheck disable=SC2086
cmake --build "$build" -j "${JOBS:-$(nproc)}" ${TARGETS:+--target $TARGETS}
