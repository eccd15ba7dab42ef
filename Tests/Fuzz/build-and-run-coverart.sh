#!/usr/bin/env bash
# Builds the libFuzzer harness for the cover-art decoder (JPEG and PNG from the network) with
# clang++ and runs it for a while. Not part of the CMake build or CTest. Qt and its image
# libraries are not instrumented: the run checks our signature and limit handling around them.
#
#   Tests/Fuzz/build-and-run-coverart.sh [seconds, default 180] [jobs, default 1]
#
# Work files go to $FUZZ_DIR (default build-fuzz-coverart/ in the repository); a crash leaves its
# input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-180}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-coverart}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
sources=("$root"/Sources/ModernUI/Components/Artwork/CoverArtDecoder.cpp)
libs=($(pkg-config --libs Qt6Gui Qt6Core))
qt=($(pkg-config --cflags Qt6Gui Qt6Core) -fPIC)

dict="$work/coverart.dict"
cat > "$dict" <<'DICT'
"\x89PNG\x0d\x0a\x1a\x0a"
"IHDR"
"IDAT"
"IEND"
"PLTE"
"tRNS"
"\xff\xd8\xff"
"\xff\xe0"
"\xff\xdb"
"\xff\xc0"
"\xff\xc2"
"\xff\xc4"
"\xff\xda"
"\xff\xd9"
"JFIF\x00"
"\x7f\xff\xff\xff"
DICT

name=CoverArtDecoderFuzz
echo "== building $name"
"$cxx" "${flags[@]}" "${qt[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${sources[@]}" "${libs[@]}"
corpus="$work/corpus-$name"
mkdir -p "$corpus"
# Seeds: small pictures written by Qt itself.
cat > "$work/seeds.py" <<'PY'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
def png(w, h, colour, depth=8):
    raw = b"".join(b"\x00" + bytes([(x * 37 + y * 11) % 256 for x in range(w * 3)]) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
folder = sys.argv[1]
open(folder + "/seed-png-rgb", "wb").write(png(4, 3, 2))
open(folder + "/seed-png-wide", "wb").write(png(1, 40, 2))
PY
python3 "$work/seeds.py" "$corpus"
# A tiny baseline JPEG (2 x 2, grey), written out byte by byte.
printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00C\x00\x08\x06\x06\x07\x06\x05\x08\x07\x07\x07\t\t\x08\n\x0c\x14\r\x0c\x0b\x0b\x0c\x19\x12\x13\x0f\x14\x1d\x1a\x1f\x1e\x1d\x1a\x1c\x1c $.\x27 ",#\x1c\x1c(7),01444\x1f\x279=82<.342\xff\xc0\x00\x0b\x08\x00\x02\x00\x02\x01\x01\x11\x00\xff\xc4\x00\x14\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x08\xff\xc4\x00\x14\x10\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xda\x00\x08\x01\x01\x00\x00?\x00T\xdf\xff\xd9' > "$corpus/seed-jpeg"
run_harness "$name" "$seconds" "$jobs" 65536 "$dict"
