#!/usr/bin/env bash
# Builds everything, then runs every test with no display, sound card or network.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "$root/$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
