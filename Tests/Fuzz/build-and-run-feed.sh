#!/usr/bin/env bash
# Builds the libFuzzer harnesses for the feed decoder and the engine-section decoder with clang++
# and runs each for a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-feed.sh [seconds per harness, default 90] [jobs per harness, default 1]
#   FUZZ_ONLY=FeedDecoderFuzz limits the run to one harness.
#
# Seeds are the fixture feed, its engine section and a few small documents. Work files go to
# $FUZZ_DIR (default build-fuzz-feed/ in the repository); a crash leaves its input there as
# crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-feed}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{URLSplitter,Numbers,Graphemes,Json,Utf8,Iso8601}.cpp
        "$root"/Sources/Catalog/{SourceKind,StreamKind,Identifiers,CanonicalError,PastedRef,Canonicaliser,RadioURL,IPAddress,LinkText,Patterns}.cpp
        "$root"/Sources/Catalog/{JSONValue,GenreSeason,EngineConfig,StreamRef,Catalog,FeedDocument,FeedDecoder,Coverage}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/feed.dict"
cat > "$dict" <<'DICT'
"\"schema\""
"\"revision\""
"\"generatedAt\""
"\"expiresAt\""
"\"catalog\""
"\"genres\""
"\"streams\""
"\"engine\""
"\"id\""
"\"name\""
"\"order\""
"\"season\""
"\"from\""
"\"until\""
"\"surprise\""
"\"source\""
"\"ref\""
"\"title\""
"\"creator\""
"\"kind\""
"\"durationSec\""
"\"weight\""
"\"homepage\""
"\"youtube\""
"\"youtube-live\""
"\"soundcloud\""
"\"mixcloud\""
"\"radio\""
"\"minAppVersion\""
"\"pin\""
"\"version\""
"\"sha256\""
"\"block\""
"\"sources\""
"\"nightlyEscalation\""
"\"fastStartRank\""
"\"clients\""
"\"formats\""
"\"extractorArgs\""
"\"mediaHosts\""
"\"canary\""
"\"radio:"
"\"yt:"
"\"ytl:@"
"\"sc:"
"\"mc:"
"\"https://"
"\"2025-03-01T18:30:00Z\""
"\"12-01\""
"1e400"
"9007199254740993"
"null"
"true"
"\"\\u200b\""
DICT

status=0
for name in ${FUZZ_ONLY:-FeedDecoderFuzz EngineSectionFuzz}; do
    echo "== building $name"
    "$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${common[@]}" "${libs[@]}"
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    if [ "$name" = FeedDecoderFuzz ]; then
        cp "$root/Tests/Fixtures/feed.json" "$corpus/seed-fixture"
        printf '%s' '{"schema":1,"revision":0,"generatedAt":"2025-01-01T00:00:00Z","catalog":{"genres":[{"id":"a","name":"A","season":{"from":"12-01","until":"01-06"}}],"streams":[{"source":"youtube","ref":"jfKfPfyJRdk","title":"t","creator":"c","genres":["a"]},{"id":"radio:x","source":"radio","ref":"https://ice1.somafm.com/x","title":"t","creator":"c","homepage":"https://somafm.com/","genres":["a"]}]}}' > "$corpus/seed-small"
    else
        python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["engine"]))' "$root/Tests/Fixtures/feed.json" > "$corpus/seed-fixture"
        printf '%s' '{"pin":{"version":"2025.01.01","sha256":"0000000000000000000000000000000000000000000000000000000000000000"},"sources":{"youtube":false,"x":true},"formats":{"youtube":"best","radio":"x"},"extractorArgs":{"soundcloud":"soundcloud:formats=hls_aac"},"clients":["web"],"mediaHosts":["a.b"],"canary":["yt:jfKfPfyJRdk"]}' > "$corpus/seed-small"
    fi
    run_harness "$name" "$seconds" "$jobs" 16384 "$dict" || status=1
done
exit $status
