#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang and the address and undefined-behaviour sanitizers in
# a build folder of their own (Tests/Fuzz/CMakeLists.txt), then runs them.
#
#   Tests/Fuzz/run.sh <harness>|"<harness> ..."|all|list [seconds each, default 60] [jobs each, default 1]
#
#   FUZZ_BUILD_DIR   the clang build folder (default build-fuzz in the repository)
#   FUZZ_OPT         optimisation flags (default -O1; make test takes -O0, which builds in half the time)
#   FUZZ_PARALLEL    harnesses run at the same time (default 1)
#   FUZZ_FRESH=1     start from the seeds alone; otherwise each harness's corpus grows from run to run
#   FUZZ_COVERAGE=1  afterwards, replay the corpora through a coverage build ($FUZZ_BUILD_DIR-coverage)
#                    and print the line coverage of the sources they reach (llvm-cov)
#   JOBS             compile jobs (default: the number of processors)
#
# Each harness works in $FUZZ_BUILD_DIR/work/<harness>/: corpus/, its seeds (seeds/), the full
# log (fuzz.log) and, when it finds a fault, the input as crash-<hash> (or leak-, timeout-, oom-).
# Rerun a harness on such a file to see the fault again:
#   $FUZZ_BUILD_DIR/Tests/Fuzz/<harness> $FUZZ_BUILD_DIR/work/<harness>/crash-<hash>
# The exit status is 1 when a harness failed to build or found a fault.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
here="$root/Tests/Fuzz"
if [ $# -lt 1 ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
what="$1"
seconds="${2:-60}"
jobs="${3:-1}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac

# Every *.cpp here is a harness but SkinFuzzerSweep, which writes ZipArchiveFuzz's seeds.
all=()
for source in "$here"/*Fuzz.cpp; do all+=("$(basename "$source" .cpp)"); done
if [ "$what" = list ]; then
    printf '%s\n' "${all[@]}"
    exit 0
fi
if [ "$what" = all ]; then
    names=("${all[@]}")
else
    read -r -a names <<<"$what"
    for name in "${names[@]}"; do
        if [ ! -f "$here/$name.cpp" ]; then
            echo "fuzz: no harness $name (Tests/Fuzz/run.sh list names them)" >&2
            exit 2
        fi
    done
fi

# The same compiler cache as scripts/build.sh, so that a second build is quick.
launcher=()
if command -v ccache >/dev/null; then
    cc="env;CCACHE_BASEDIR=$root;CCACHE_NOHASHDIR=1;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;ccache"
    launcher=("-DCMAKE_C_COMPILER_LAUNCHER=$cc" "-DCMAKE_CXX_COMPILER_LAUNCHER=$cc")
fi
# build_harnesses <folder> <cmake options>...: configures and builds the harnesses in <folder>.
build_harnesses() {
    local folder="$1"
    shift
    cmake -S "$root" -B "$folder" -G Ninja "${launcher[@]}" \
        -DCMAKE_C_COMPILER="${CC_FUZZ:-clang-14}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++-14}" \
        -DVARDLE_FUZZ=ON -DVARDLE_WERROR=ON "$@" >/dev/null
    if ! cmake --build "$folder" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"; then
        echo "fuzz: the harnesses did not build" >&2
        exit 1
    fi
}
targets=("${names[@]}")
if printf '%s\n' "${names[@]}" | grep -qx ZipArchiveFuzz; then targets+=(SkinFuzzerSweep); fi
build_harnesses "$build" -DVARDLE_FUZZ_OPT="${FUZZ_OPT:--O1}"

# configure <harness>: sets dict (under dicts/), max_len and group (the folder under seeds/).
configure() {
    max_len=4096
    case "$1" in
        CanonicaliserFuzz | RadioURLFuzz) dict=links.dict group=links ;;
        FeedDecoderFuzz) dict=feed.dict group=feed max_len=16384 ;;
        EngineSectionFuzz) dict=feed.dict group=engine-section max_len=16384 ;;
        AudioSnifferFuzz) dict=audio.dict group=audio max_len=65536 ;;
        ShellAutomationScriptFuzz) dict=automation.dict group=automation ;;
        CoverArtDecoderFuzz) dict=coverart.dict group=coverart max_len=65536 ;;
        OrderedJSONFuzz | StrictJSONReaderFuzz | CatalogSourceFuzz | CatalogBuildFuzz | CurationRecordsFuzz | JudgeReplyFuzz | \
            RefreshStateFuzz | FeedVetFuzz | FollowListingReaderFuzz | DiscoverySearchReaderFuzz)
            dict=curation.dict group=curation max_len=16384 ;;
        EngineTextFuzz) dict=engine.dict group=engine ;;
        AppStateFixtureFuzz) dict=fixtures.dict group=fixtures ;;
        ModernLayoutFuzz) dict=modernlayout.dict group=modernlayout ;;
        ResolvedStreamFuzz) dict=resolver.dict group=resolver max_len=8192 ;;
        ResolverStateFuzz) dict=resolverstate.dict group=resolverstate ;;
        SceneFramesFuzz) dict=sceneframes.dict group=sceneframes ;;
        SkinTextFuzz | LineMatcherFuzz | WindowStateFuzz) dict=skintext.dict group=skintext ;;
        LegacyTextFuzz) dict=legacytext.dict group=legacytext ;;
        SongLookupFuzz) dict=songs.dict group=songs ;;
        ZipArchiveFuzz) dict=zip.dict group=zip max_len=65536 ;;
        *)
            echo "fuzz: $1 has no settings in Tests/Fuzz/run.sh" >&2
            return 1
            ;;
    esac
}

# seed <harness> <folder>: the seeds that follow the fixtures, written at each run.
seed() {
    local name="$1" out="$2" fixtures="$root/Tests/Fixtures"
    case "$group" in
        links)
            local i=0 line
            while IFS= read -r line; do
                printf '%s' "$line" >"$out/seed-$i"
                i=$((i + 1))
            done <"$here/seeds.txt"
            ;;
        feed) cp "$fixtures/feed.json" "$out/seed-fixture" ;;
        engine-section)
            python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["engine"]))' \
                "$fixtures/feed.json" >"$out/seed-fixture"
            ;;
        audio)
            local f
            for f in "$fixtures"/Audio/*; do
                # mode 0, window 4096 × 4 (two bytes), minimum 3, interval 0 (two bytes)
                { printf '\x00\x00\x10\x03\x00\x00'; head -c 16384 "$f"; } >"$out/seed-$(basename "$f")"
                # mode 2, interval 8192 (eight bytes): a capture with ICY blocks
                { printf '\x02\x00\x10\x03\x00\x20\x00\x00\x00\x00\x00\x00'; head -c 16384 "$f"; } >"$out/seed-icy-$(basename "$f")"
            done
            ;;
        curation)
            local f
            cp "$fixtures/feed.json" "$out/seed-feed"
            cp "$fixtures/Curation/python-indent2.json" "$out/seed-python"
            for f in "$fixtures"/Catalog/basic/*.json "$fixtures"/Catalog/basic/genres/*.json; do
                cp "$f" "$out/seed-$(basename "$f")"
            done
            cp "$fixtures/Catalog/release-ok/feed.json" "$out/seed-release-ok"
            cp "$root/Resources/catalog/feed.json" "$out/seed-bundled"
            cp "$fixtures/Curation/state.json" "$out/seed-state"
            ;;
        zip)
            # The writer's archive and its mutations; the sweep also reads every mutation over
            # 1,000 seeds, under the same sanitizers.
            "$build/Tests/Fuzz/SkinFuzzerSweep" "$out" >"$out/../sweep.log" 2>&1 || {
                cat "$out/../sweep.log"
                return 1
            }
            ;;
    esac
    if [ -d "$here/seeds/$group" ]; then cp "$here/seeds/$group"/* "$out/"; fi
}

# fuzz <harness>: one run; prints one line of figures and returns 1 when the harness found a fault.
fuzz() {
    local name="$1" dict max_len group
    configure "$name" || return 1
    local work="$build/work/$name"
    mkdir -p "$work/corpus"
    if [ "${FUZZ_FRESH:-0}" = 1 ]; then rm -rf "$work/corpus" "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*; fi
    rm -rf "$work/seeds"
    mkdir -p "$work/corpus" "$work/seeds"
    seed "$name" "$work/seeds" || { echo "!! $name: its seeds could not be written"; return 1; }
    local extra=()
    if [ "$jobs" -gt 1 ]; then extra=(-fork="$jobs"); fi
    local status=0
    (cd "$work" && "$build/Tests/Fuzz/$name" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -dict="$here/dicts/$dict" "${extra[@]}" corpus seeds \
        >fuzz.log 2>&1) || status=$?
    local runs speed last
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -1)"
    speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/fuzz.log" | tail -1)"
    last="$(grep -E '^#[0-9]+' "$work/fuzz.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)"
    echo "$name: ${runs:-?} runs, ${speed:-?} exec/s, ${last:-no coverage line}, corpus $(find "$work/corpus" -type f | wc -l) files"
    if [ "$status" -ne 0 ] || grep -q "ERROR: libFuzzer\|SUMMARY: .*Sanitizer\|==ERROR" "$work/fuzz.log"; then
        echo "!! $name failed (exit $status); the log is $work/fuzz.log:"
        grep -E -A 30 "ERROR: libFuzzer|==ERROR|runtime error" "$work/fuzz.log" | head -60
        ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | sed "s|^|   input: $work/|" || true
        return 1
    fi
}

parallel="${FUZZ_PARALLEL:-1}"
failed=0
running=0
for name in "${names[@]}"; do
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    fuzz "$name" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done

# The corpora replayed through a coverage build: the lines of our sources that they reach.
if [ "${FUZZ_COVERAGE:-0}" = 1 ]; then
    coverage="$build-coverage"
    build_harnesses "$coverage" -DVARDLE_FUZZ_COVERAGE=ON -DVARDLE_FUZZ_OPT=-O0
    profiles=()
    objects=()
    for name in "${names[@]}"; do
        (cd "$build/work/$name" && LLVM_PROFILE_FILE="$coverage/$name.profraw" "$coverage/Tests/Fuzz/$name" -runs=0 \
            corpus seeds >/dev/null 2>&1) || true
        profiles+=("$coverage/$name.profraw")
        objects+=(-object "$coverage/Tests/Fuzz/$name")
    done
    llvm-profdata-14 merge -o "$coverage/fuzz.profdata" "${profiles[@]}"
    llvm-cov-14 report -instr-profile="$coverage/fuzz.profdata" "${objects[@]:1}" \
        -ignore-filename-regex='^/usr/|/Tests/Fuzz/|_autogen/'
fi
exit $failed
