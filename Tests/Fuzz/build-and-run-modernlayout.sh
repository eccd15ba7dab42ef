#!/usr/bin/env bash
# Builds the libFuzzer harness for the modern window's layout file with clang++ and runs it for a
# while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-modernlayout.sh [seconds, default 90] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-modernlayout/ in the repository); a crash leaves
# its input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-modernlayout}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
# The panel names sit beside the theme's enumerations, whose header uses QColor.
flags+=(-fPIC $(pkg-config --cflags Qt6Gui))
common=("$root"/Sources/Core/{Json,Numbers,Utf8,AtomicFile,FileBytes}.cpp
        "$root"/Sources/ModernUI/{ModernLayout,ModernPanel}.cpp)
libs=($(pkg-config --libs icu-uc Qt6Gui) -lfmt)

dict="$work/modernlayout.dict"
cat > "$dict" <<'DICT'
"\"x\""
"\"top\""
"\"panels\""
"\"alwaysOnTop\""
"\"mini\""
"\"equalizer\""
"\"stations\""
"true"
"false"
"1e300"
"1000000"
"-1000000.5"
DICT

name=ModernLayoutFuzz
echo "== building $name"
"$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
printf '%s' '{"alwaysOnTop": true, "mini": false, "panels": ["equalizer", "stations"], "top": 812, "x": 120.5}' > "$corpus/seed-layout"
printf '%s' '{"alwaysOnTop": false, "panels": ["stations", "bogus", "stations"], "top": -3, "x": 1e300}' > "$corpus/seed-extremes"
run_harness "$name" "$seconds" "$jobs" 4096 "$dict"
