#!/usr/bin/env bash
# Configures and builds the tree in $BUILD_DIR (default: build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
cd "$root"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DVARDLE_DEBUG_BUILD="${VARDLE_DEBUG_BUILD:-ON}" \
    -DVARDLE_WERROR="${VARDLE_WERROR:-ON}" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
