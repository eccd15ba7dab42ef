#!/usr/bin/env bash
# Compiles on its own each file of the tree that the batched build does not compile alone and that
# changed (with what it includes) since it last passed, with the commands of a build without batches
# configured in <build>-alone (syntax only: nothing is written). The batched build hides a file that compiles only after another file of its batch
# (an include or a `namespace fs` it lacks); this shows it. scripts/check-alone.py says how files are
# chosen; .ci/alone-verified is its record (commit it). ALONE_ALL=1 compiles every file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
batched="${BUILD_DIR:-build}"
build="$batched-alone"
BUILD_DIR="$build" VARDLE_UNITY=OFF CONFIGURE_ONLY=1 "$root/scripts/build.sh"
# The batched build's own commands tell which files it already compiles alone.
if [ ! -f "$root/$batched/compile_commands.json" ]; then
    BUILD_DIR="$batched" CONFIGURE_ONLY=1 "$root/scripts/build.sh"
fi
JOBS="${JOBS:-$(nproc)}" python3 "$root/scripts/check-alone.py" "$root" "$root/$build" "$root/$batched"
