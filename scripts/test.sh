#!/usr/bin/env bash
# Builds everything, then runs every test with no display, sound card or network.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}"
# Unformatted sources fail the run before anything is built (make format rewrites them).
"$root/scripts/format.sh" --check
# ModernUI's folders include only the folders the README lists below them.
python3 "$root/scripts/check-modernui-layers.py"
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
cd "$root/$build"
# Each test runs once: a test that fails now and then is a fault to mend, not to retry.
ctest --output-on-failure -j "${JOBS:-$(nproc)}" --timeout 600

# Every fuzz harness builds (clang and the sanitizers, in <build>/fuzz; -O0 builds in half the time)
# and runs 5 s from its seeds alone; a harness that does not build or finds a fault fails the run.
echo "== fuzz harnesses: building, then 5 s each"
FUZZ_BUILD_DIR="$root/$build/fuzz" FUZZ_OPT=-O0 FUZZ_FRESH=1 FUZZ_PARALLEL="${JOBS:-$(nproc)}" \
    "$root/Tests/Fuzz/run.sh" all 5
