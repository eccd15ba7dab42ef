#!/usr/bin/env bash
# Builds the libFuzzer harnesses of the catalogue-maintenance library with clang++ and runs each for
# a while. Not part of the CMake build or CTest.
#
#   Tests/Fuzz/build-and-run-curation.sh [seconds per harness, default 90] [jobs per harness, default 1]
#   FUZZ_ONLY=OrderedJSONFuzz limits the run to one harness.
#
# Seeds are the fixture feeds, the fixture source tree and a few small documents. Work files go to $FUZZ_DIR (default
# build-fuzz-curation/ in the repository); a crash leaves its input there as crash-<hash>.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-90}"
jobs="${2:-1}"
work="${FUZZ_DIR:-$root/build-fuzz-curation}"
mkdir -p "$work"

source "$root/Tests/Fuzz/common.sh"
common=("$root"/Sources/Core/{URLSplitter,Numbers,Graphemes,Json,Utf8,Iso8601,UnicodeText}.cpp
        "$root"/Sources/Catalog/{SourceKind,StreamKind,Identifiers,CanonicalError,PastedRef,Canonicaliser,RadioURL,IPAddress,LinkText,Patterns}.cpp
        "$root"/Sources/Catalog/{JSONValue,GenreSeason,EngineConfig,StreamRef,Catalog,FeedDocument,FeedDecoder,Coverage}.cpp
        "$root"/Sources/Core/{FileBytes,AtomicFile}.cpp
        "$root"/Sources/Catalog/Curation/{TextOrder,OrderedJSON,CatalogBuildError,PinLock,CatalogSource,CatalogLayout,Regex,FollowRule,DiscoverRule,Blocklist}.cpp
        "$root"/Sources/Catalog/Curation/{CatalogBuilder,LintIssue,CatalogLint,CatalogLintSources}.cpp
        "$root"/Sources/Catalog/Curation/{RecordJSON,DiscoveredStream,FollowedStream,FollowSelector,RotationState,Rotation}.cpp
        "$root"/Sources/Catalog/Curation/{DiscoveryCandidate,JudgeVerdict,DiscoveryJudge,DiscoveryJudgePrompt,DiscoveryJudgeReply,RefreshState}.cpp
        "$root"/Sources/Catalog/Curation/{DiscoveryScreen,DiscoverySelection,FeedRefresh,FeedRefreshHealth,FeedRefreshReport,FeedRefreshReportMarkdown}.cpp
        "$root"/Sources/Catalog/Curation/{FeedRefreshRun,FeedRefreshStages,FeedRefreshPublish,FeedRefreshVet}.cpp)
libs=($(pkg-config --libs icu-uc icu-i18n) -lfmt)

dict="$work/json.dict"
cat > "$dict" <<'DICT'
"{"
"}"
"["
"]"
":"
","
"\""
"\\u"
"\\ud83c\\udfb5"
"\\u00e9"
"e\xcc\x81"
"\xc3\xa9"
"true"
"false"
"null"
"-0"
"1.50"
"1E+2"
"1e400"
"9999999999999999"
"\"asset\""
"\"yt-dlp_linux.zip\""
"\"sha256\""
"\"2026.10.22\""
"\"streams\""
"\"accounts\""
"\"soundcloud:\""
"\"youtube:UC\""
"\"mixcloud:\""
"\"yt:dQw4w9WgXcQ\""
"\"id\""
"\"follow\""
"\"discover\""
"\"season\""
"\"source\""
"\"account\""
"\"match\""
"\"exclude\""
"\"parse\""
"\"title\""
"\"creator\""
"\"keep\""
"\"minMinutes\""
"\"maxAgeDays\""
"\"weight\""
"\"about\""
"\"queries\""
"\"sources\""
"\"catalog\""
"\"genres\""
"\"engine\""
"\"pin\""
"\"version\""
"\"radio\""
"\"ref\""
"\"schema\""
"\"expiresAt\""
"\"durationSec\""
"(?<creator>"
"{name}"
"\"content\""
"\"stop_reason\""
"\"end_turn\""
"\"usage\""
"\"input_tokens\""
"\"text\""
"\"type\""
"\"verdicts\""
"\"genre\""
"\"fit\""
"\"reason\""
"\"c1\""
"\"c+3\""
"\"house\""
"\"none\""
"zorblax"
"#1"
"www."
"\"follows\""
"\"health\""
"\"judged\""
"\"rotation\""
"\"publishedAt\""
"\"revision\""
"\"items\""
"\"listedAt\""
"\"failingSince\""
"\"lastError\""
"\"wording\""
"\"lastChecked\""
"\"failures\""
"\"definitive\""
"\"picks\""
"\"pool\""
"\"judgedAt\""
"\"firstSeen\""
"\"shown\""
"\"lists\""
"\"day\""
"\"data\""
"\"play_count\""
"\"audio_length\""
"\"created_time\""
"\"username\""
"\"view_count\""
"\"channel_id\""
"\"2026-12-13T10:00:00Z\""
"\"2026-12-13T10:00:00.5Z\""
DICT

status=0
for name in ${FUZZ_ONLY:-OrderedJSONFuzz CatalogSourceFuzz CatalogBuildFuzz CurationRecordsFuzz JudgeReplyFuzz RefreshStateFuzz FeedVetFuzz FollowListingReaderFuzz DiscoverySearchReaderFuzz}; do
    echo "== building $name"
    own=()
    if [ "$name" = FollowListingReaderFuzz ]; then own=("$root/Sources/CatalogTool/FollowListingReader.cpp"); fi
    if [ "$name" = DiscoverySearchReaderFuzz ]; then own=("$root/Sources/CatalogTool/DiscoverySearchReader.cpp"); fi
    "$cxx" "${flags[@]}" -o "$work/$name" "$root/Tests/Fuzz/$name.cpp" "${own[@]}" "${common[@]}" "${libs[@]}"
    corpus="$work/corpus-$name"
    mkdir -p "$corpus"
    cp "$root/Tests/Fixtures/feed.json" "$corpus/seed-feed"
    cp "$root/Tests/Fixtures/Curation/python-indent2.json" "$corpus/seed-python"
    for f in "$root"/Tests/Fixtures/Catalog/basic/*.json "$root"/Tests/Fixtures/Catalog/basic/genres/*.json; do
        cp "$f" "$corpus/seed-$(basename "$f")"
    done
    cp "$root/Tests/Fixtures/Catalog/release-ok/feed.json" "$corpus/seed-release-ok"
    cp "$root/Resources/catalog/feed.json" "$corpus/seed-bundled"
    printf '%s' '{"a":[1.50,-0,1E+2,{"b":"\u00e9\ud83c\udfb5\/"}],"e\u0301":null,"c":true}' > "$corpus/seed-small"
    printf '%s' '{"content":[{"type":"text","text":"{\"verdicts\":[{\"id\":\"c1\",\"genre\":\"house\",\"fit\":4,\"title\":\"Deep House Sessions 42\",\"creator\":\"DJ Zorblax\",\"reason\":\"ok\"},{\"id\":\"c+3\",\"genre\":\"none\",\"fit\":9,\"reason\":\"no\"}]}"}],"stop_reason":"end_turn","usage":{"input_tokens":100,"output_tokens":20}}' > "$corpus/seed-judge-reply"
    printf '%s' '{"verdicts":[{"id":"c2","genre":"ambient","fit":-3,"title":"Full Width #1","creator":"Label","reason":"x"}]}' > "$corpus/seed-judge-answer"
    cp "$root/Tests/Fixtures/Curation/state.json" "$corpus/seed-state"
    printf '%s' '{"_type":"playlist","entries":[{"id":"dQw4w9WgXcQ","url":"https://soundcloud.com/a/b","title":"T","uploader":"U","channel":"C","duration":3600.5,"timestamp":1765000000,"upload_date":"20251201","live_status":"is_upcoming","is_live":false},{"url":"https://www.mixcloud.com/-x/y/"}]}' > "$corpus/seed-listing"
    printf '%s' '{"data":[{"key":"/DeepOne/sunday-set/","url":"https://www.mixcloud.com/DeepOne/sunday-set/","name":"Sunday","user":{"username":"DeepOne","name":"Deep One"},"play_count":400,"audio_length":5400.5,"created_time":"2026-01-02T03:04:05Z","description":"d"},{"url":"https://example.com/x"}]}' > "$corpus/seed-mixcloud-search"
    printf '%s' '{"entries":[{"id":"dQw4w9WgXcQ","channel_id":"UCaaaaaaaaaaaaaaaaaaaaaa","view_count":-5,"channel_is_verified":true,"live_status":"is_live"},{"url":"https://soundcloud.com/a/b","view_count":1e300}]}' > "$corpus/seed-search-listing"
    run_harness "$name" "$seconds" "$jobs" 16384 "$dict" || status=1
done
exit $status
