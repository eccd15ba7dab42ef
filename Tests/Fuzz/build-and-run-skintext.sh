#!/usr/bin/env bash
# Builds the libFuzzer harnesses for the skin text files (decoding, INI, colour and region
# readers), the differential one for their line matchers against ICU, and the window-state JSON
# reader, with clang++, and runs
# each for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-skintext.sh [seconds per harness, default 90] [jobs per harness, default 1]
#   FUZZ_ONLY=LineMatcherFuzz limits the run to one harness.
#
# Work files go to $FUZZ_DIR (default build-fuzz-skintext/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-skintext}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{Utf8,Graphemes}.cpp "$root"/Sources/SkinKit/Image/RGBA.cpp
        "$root"/Sources/Core/UnicodeText.cpp "$root"/Sources/SkinKit/Text/{SkinTextDecoding,LineMatchers,IniParser,PlaylistStyle,ViscolorParser,PleditParser}.cpp
        "$root"/Sources/SkinKit/Region/{RegionPoint,RegionParser,RegionRasterizer}.cpp
        "$root"/Sources/Core/{Json,Numbers}.cpp "$root"/Sources/SkinKit/Render/{WindowState,VisualizerFrame,Control}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/skintext.dict"
cat > "$dict" <<'DICT'
"["
"]"
"="
";"
","
"#"
"\""
"'"
"[Text]"
"[Normal]"
"NumPoints="
"PointList="
"NormalBG="
"Font="
"\x0d\x0a"
"\x0b"
"\x0c"
"\xc2\x85"
"\xe2\x80\xa8"
"\xe2\x80\xa9"
"\xc2\xa0"
"\xd9\xa1"
"\xef\xbc\x91"
"\xef\xbb\xbf"
"\xcc\x81"
"1e309"
"\"window\""
"\"playlist\""
"\"rows\""
"\"title\""
"\"visualizer\""
"null"
"-99999999999999999999"
DICT

status=0
for name in ${FUZZ_ONLY:-SkinTextFuzz LineMatcherFuzz WindowStateFuzz}; do
    echo "== building $name"
    "$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    printf '[Normal]\r\nNumPoints=4,3\r\nPointList=0,0 275,0 275,116 0,116 1,1 5,1 3,3\r\n' > "$corpus/seed-region"
    printf '[Text]\nNormal=#00FF00\nCurrent="#FFF"\n ;x=1\nNormalBG=0F0 // c\nFont=Arial\n' > "$corpus/seed-pledit"
    printf '0,0,0 // bg\n24 33 43\n  1, 2 ,3\n123\n' > "$corpus/seed-viscolor"
    printf '\xef\xbb\xbf[a]b] \xc2\x85\n=x\n \t==y\x0b\n' > "$corpus/seed-edges"
    printf '{"window":"eq-shade","volume":150,"eq":{"bands":[1,2.5]},"playlist":{"rows":[{"title":"A","tag":"x"}]},"visualizer":{"mode":"off","bars":[1]},"pressed":"band3"}' > "$corpus/seed-state"
    run_harness "$name" "$seconds" "$jobs" 4096 "$dict" || status=1
done
exit $status
