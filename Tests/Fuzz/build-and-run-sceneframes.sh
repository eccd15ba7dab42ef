#!/usr/bin/env bash
# Builds the libFuzzer harness for the scene sheets' frames file with clang++ and runs it for a
# while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-sceneframes.sh [seconds, default 90] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-sceneframes/ in the repository); a crash leaves
# its input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-sceneframes}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{Json,Numbers,Utf8}.cpp
        "$root"/Sources/ModernUI/{ModernVisualizerFrame,Visualizer/SceneSheetFrames}.cpp)
libs=($(pkg-config --libs icu-uc) -lfmt)

dict="$work/sceneframes.dict"
cat > "$dict" <<'DICT'
"\"bars\""
"\"peaks\""
"\"scope\""
"null"
"1e39"
"-3.4028235e38"
"0.125"
DICT

name=SceneFramesFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '%s' '[{"bars":[0.5,1],"peaks":[0.75,1],"scope":[-1,0.25]},{"bars":[0.25],"peaks":null,"scope":[]}]' > "$corpus/seed-frames"
printf '%s' '[{"bars":[0.1],"scope":[0.2]},{"bars":[1e300],"scope":[-1e300]}]' > "$corpus/seed-extremes"
run_harness "$name" "$seconds" "$jobs" 4096 "$dict"
