#!/usr/bin/env bash
# Builds everything, then runs every test with no display, sound card or network.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
# Unformatted sources fail the run before anything is built (make format rewrites them).
"$root/scripts/format.sh" --check
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "$root/$build"
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600
