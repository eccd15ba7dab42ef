#!/usr/bin/env bash
# Compiles every file of the tree on its own, as a build without batches does, in <build>-alone
# (objects only: nothing is linked or run). The batched build that make test runs hides a file
# that compiles only after another file of its batch (an include or a `namespace fs` it lacks);
# this shows it. The compiler cache makes it quick for every file it has compiled before.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-build}-alone"
BUILD_DIR="$build" VARDLE_UNITY=OFF CONFIGURE_ONLY=1 "$root/scripts/build.sh"
cd "$root/$build"
mapfile -t objects < <(ninja -t targets all | sed -n 's/^\(.*\.o\): [A-Z_]*COMPILER.*$/\1/p')
if [ "${#objects[@]}" -eq 0 ]; then
    echo "check-alone: no objects found in $build" >&2
    exit 1
fi
echo "== each of ${#objects[@]} files compiled alone, in $build"
ninja -j "${JOBS:-$(nproc)}" "${objects[@]}"
