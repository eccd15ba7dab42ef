/*
 * Pins down the JSON form of PlaybackDebugState from both sides: what encoded() writes, and what
 * parse() and decode() accept or refuse. Two builders feed the tests: fresh() gives a nearly empty
 * state, and full() starts from it and fills in the rest. The tests encode one of these, look at
 * the text or at its parsed JSON, often change a value on either side, and decode again. The last
 * two tests hand the same bytes to other readers, jq and core::DebugStateSample, so a change of
 * key names or key order can show up there as well.
 */
#include "Playback/PlaybackDebugState.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include "Core/DebugStateQuery.hpp"
#include "RecordsTestSupport.hpp"
#include "Support/TempDir.hpp"

using namespace playback;
using namespace recordstest;
using nlohmann::json;
using picker::PlaybackPhase;

namespace {

constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();
constexpr double infValue = std::numeric_limits<double>::infinity();

// Dereferences the result without a check, so raw must be a well-formed stream ID such as
// "sc:artist/set".
catalog::StreamID debugStreamID(const std::string& raw)
{
    return *catalog::StreamID::fromRawValue(raw);
}

// Freshly built by a controller that has not played anything.
PlaybackDebugState fresh()
{
    // Designated initializers must follow the order in which the members are declared. The date is
    // fixed and its .25 is exact in binary, so two calls in one process can be compared with ==.
    // breakers gets an empty map rather than no value, which is why it is written as {} while the
    // unset parts are left out.
    return PlaybackDebugState{.state = "idle",
                              .genre = {},
                              .source = {},
                              .ttfaMs = {},
                              .stream = {},
                              .engine = engine(),
                              .lastError = {},
                              .resumed = false,
                              .resumePlan = {},
                              .nowPlaying = {},
                              .snapshot = snapshot(PlaybackPhase::idle),
                              .resolver = {},
                              .prefetched = {},
                              .network = {},
                              .proxy = {},
                              .counters = {},
                              .recentTTFA = {},
                              .player = {},
                              .pid = PlaybackDebugState::currentPID(),
                              .updatedAt = core::dateFromSeconds(1700000000.25),
                              .skin = {},
                              .ui = {},
                              .library = LibraryDebugInfo{{}, {}, 0},
                              .breakers = std::map<std::string, picker::BreakerSummary>{},
                              .engineUpdate = {},
                              .engineWarmUp = {},
                              .presence = {}};
}

// Every optional set, all values finite.
PlaybackDebugState full()
{
    PlaybackDebugState state = fresh();
    StreamInfo video = mix(3600);
    video.link = "https://www.youtube.com/watch?v=jfKfPfyJRdk";
    const TTFAInfo ttfa{812.5, 400.25, catalog::SourceKind::youtube,       video.id, 1, true,
                        false, "user", core::dateFromSeconds(1700000001.5)};
    // The snapshot is filled first and its genre, error and stream are then reused for the
    // top-level members, so both levels of the record tell the same story. A change to s has to
    // come before those copies.
    PlayerSnapshot s = snapshot(PlaybackPhase::playing, video, 3);
    s.genre = catalog::GenreID::fromRawValue("lo-fi");
    s.genreName = "Lo-fi";
    s.position = 12.5;
    s.lastTTFA = ttfa;
    s.lastError =
        PlaybackErrorInfo{"transient", "timed out", video.id, "resolve", core::dateFromSeconds(1699999999.75)};

    state.state = "playing";
    state.genre = s.genre;
    state.source = catalog::SourceKind::youtube;
    state.ttfaMs = 812.5;
    state.stream = video;
    state.lastError = s.lastError;
    state.resumed = true;
    state.resumePlan = "genre lo-fi, stream yt:jfKfPfyJRdk";
    state.nowPlaying = NowPlayingInfo::from(s);
    state.snapshot = s;
    state.resolver.youtubeTokens = 3;
    state.resolver.readyIDs = {video.id};
    state.resolver.openSources = {catalog::SourceKind::soundcloud};
    state.resolver.engineReady = true;
    state.prefetched = debugStreamID("sc:artist/set");
    state.network = core::NetworkPathStatus{true, {"eth0/ethernet"}, {"192.0.2.1"}, false, false};
    state.proxy = "direct";
    state.counters.streamsStarted = 3;
    state.counters.offlineEpisodes = 1;
    state.recentTTFA = {ttfa};
    state.player.callbacks = 1200;
    state.player.mixerVolume = 0.5f;
    state.skin = AppSkinDebugInfo{"builtin", "Quillbox Default", "builtIn", std::nullopt, {}, {}};
    state.library = LibraryDebugInfo{{video.id}, {debugStreamID("radio:noise")}, 7};
    picker::BreakerSummary open;
    // The times fit together: the breaker opened at 1699999990.5 and reopens 100 seconds later.
    // Seen from updatedAt, 1700000000.25, that leaves 90.25 seconds, given here as 90 whole
    // seconds.
    open.state = picker::SourceBreaker::State::open;
    open.kind = picker::BreakerKind::engine;
    open.openedAt = core::dateFromSeconds(1699999990.5);
    open.reopenAt = core::dateFromSeconds(1700000090.5);
    open.reopenAtUnix = 1700000090.5;
    open.reopenInSec = 90;
    open.trips = {{"engine", 2}};
    open.probe = video.id;
    // Pairs a filled summary with a default one, so the round trip covers both inside the same
    // map.
    state.breakers = std::map<std::string, picker::BreakerSummary>{{"youtube", open}, {"radio", {}}};
    state.engineUpdate =
        resolver::EngineUpdateOutcome(resolver::EngineUpdateTrigger::daily,
                                      resolver::EngineUpdateOutcome::Result::upToDate, "2025.01.01", "2025.01.01");
    state.engineUpdate->ms = 340;
    state.engineWarmUp = resolver::EngineWarmUp{"2025.01.01", 120.5, true, "id", 30};
    state.presence = AppPresenceDebugInfo{"menuBar", false, true, "resting", "none"};
    return state;
}

json written(const PlaybackDebugState& state)
{
    // Uses the plain JSON parser instead of PlaybackDebugState::parse, so a mistake shared by the
    // encoder and the decoder can't hide itself.
    return json::parse(state.encoded());
}

std::set<std::string> keys(const json& object)
{
    std::set<std::string> out;
    for (const auto& [key, value] : object.items())
        out.insert(key);
    return out;
}

} // namespace

TEST(PlaybackDebugState, FreshStateCarriesEmptyCountersAndNoShellReports)
{
    const json file = written(fresh());
    // Compares the exact set, so adding, renaming or dropping a counter must be matched here.
    EXPECT_EQ(keys(file["counters"]), (std::set<std::string>{"streamsStarted", "failures", "deferrals", "liveReloads",
                                                             "prefetches", "unhandledErrors", "recoveries", "refreshes",
                                                             "breakerTrips", "updateChecks", "offlineEpisodes"}));
    for (const auto& [key, value] : file["counters"].items())
        EXPECT_EQ(value, 0) << key;
    EXPECT_EQ(file["recentTTFA"], json::array());
    // Empty optionals are left out, not written as null. contains() is needed because operator[]
    // on a const json must not be given a missing key.
    for (const char* absent : {"skin", "ui", "presence", "ttfaMs", "genre", "stream", "nowPlaying", "engineUpdate"})
        EXPECT_FALSE(file.contains(absent)) << absent;
    EXPECT_EQ(file["pid"], ::getpid());
    EXPECT_EQ(file["updatedAt"], 1700000000.25);
    EXPECT_EQ(file["breakers"], json::object());
    // dump() without arguments gives compact text, so this also shows that parsing does not depend
    // on the indentation encoded() uses.
    EXPECT_EQ(PlaybackDebugState::parse(file.dump()), fresh());
}

TEST(PlaybackDebugState, EveryFieldRoundTripsThroughTheFile)
{
    const PlaybackDebugState state = full();
    const std::string bytes = state.encoded();
    const auto decoded = PlaybackDebugState::parse(bytes);
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(*decoded, state);
    // Encoding the decoded state must give identical bytes, which also requires a stable key order
    // and number format.
    EXPECT_EQ(decoded->encoded(), bytes);

    const json file = json::parse(bytes);
    // Nested dates are seconds too, the picker's breaker dates included.
    EXPECT_EQ(file["lastError"]["at"], 1699999999.75);
    EXPECT_EQ(file["snapshot"]["lastTTFA"]["at"], 1700000001.5);
    EXPECT_EQ(file["breakers"]["youtube"]["reopenAt"], 1700000090.5);
    EXPECT_EQ(file["nowPlaying"]["playbackState"], "playing");
    EXPECT_EQ(file["stream"]["id"], "yt:jfKfPfyJRdk");
    // "/" is not escaped.
    EXPECT_NE(bytes.find("\"https://www.youtube.com/watch?v=jfKfPfyJRdk\""), std::string::npos);
    EXPECT_EQ(bytes.find("\\/"), std::string::npos);
    // Indented.
    EXPECT_NE(bytes.find("\n  \"breakers\": {"), std::string::npos);
}

TEST(PlaybackDebugState, NonFiniteDoublesAreTexts)
{
    PlaybackDebugState state = full();
    // JSON has no literal for NaN or infinity, and the JSON library would write null, which reads
    // back as absent. Texts keep "not a number" apart from "no value".
    state.ttfaMs = nanValue;
    state.snapshot.volume = infValue;
    state.snapshot.balance = -infValue;
    state.snapshot.position = nanValue;
    state.recentTTFA[0].ms = infValue;
    state.player.mixerVolume = std::numeric_limits<float>::quiet_NaN();
    state.engineWarmUp->versionMs = nanValue;
    state.engineUpdate->ms = -infValue;
    // The optional needs a value before its members can be set through ->.
    state.ui = AppUIDebugInfo{};
    state.ui->mode = "skinned";
    state.ui->scale = nanValue;

    const std::string bytes = state.encoded();
    const json file = json::parse(bytes);
    EXPECT_EQ(file["ttfaMs"], "nan");
    EXPECT_EQ(file["snapshot"]["volume"], "inf");
    EXPECT_EQ(file["snapshot"]["balance"], "-inf");
    EXPECT_EQ(file["snapshot"]["position"], "nan");
    EXPECT_EQ(file["recentTTFA"][0]["ms"], "inf");
    EXPECT_EQ(file["player"]["mixerVolume"], "nan");
    EXPECT_EQ(file["engineWarmUp"]["versionMs"], "nan");
    EXPECT_EQ(file["engineUpdate"]["ms"], "-inf");
    EXPECT_EQ(file["ui"]["scale"], "nan");

    // And they read back as the values they stand for.
    const auto decoded = PlaybackDebugState::parse(bytes);
    ASSERT_TRUE(decoded) << decoded.error().description();
    // NaN is unequal even to itself, so these members need isnan, and the decoded state is checked
    // member by member instead of as a whole.
    EXPECT_TRUE(std::isnan(*decoded->ttfaMs));
    EXPECT_EQ(decoded->snapshot.volume, infValue);
    EXPECT_EQ(decoded->snapshot.balance, -infValue);
    EXPECT_TRUE(std::isnan(decoded->engineWarmUp->versionMs));
    EXPECT_EQ(decoded->engineUpdate->ms, -infValue);
    EXPECT_EQ(decoded->recentTTFA[0].ms, infValue);
}

TEST(PlaybackDebugState, MissingOrMistypedRequiredKeysFailTheWholeRecord)
{
    const json file = written(full());
    for (const char* key : {"pid", "counters", "state", "engine", "resumed", "snapshot", "resolver", "recentTTFA",
                            "player", "updatedAt"}) {
        // Each case edits its own copy of a good record, so a refusal can only come from that one
        // change.
        json without = file;
        without.erase(key);
        EXPECT_FALSE(PlaybackDebugState::decode(without)) << key;
    }
    // Each pair is a path and the bad value to put there. 4294967296 is 2^32, one more than 32
    // bits can hold; cut down to 32 bits it would pass as 0. "fast" is refused although ttfaMs may
    // be a text, since only the non-finite spellings count. Several paths lie in optional parts: a
    // bad value there fails the record instead of being dropped.
    const std::vector<std::pair<json::json_pointer, json>> broken = {
        {json::json_pointer("/pid"), "123"},
        {json::json_pointer("/pid"), 4294967296LL},
        {json::json_pointer("/counters/failures"), 1.5},
        {json::json_pointer("/snapshot/phase"), "stopped"},
        {json::json_pointer("/recentTTFA/0/streamId"), 7},
        {json::json_pointer("/library/historyCount"), "7"},
        {json::json_pointer("/breakers/youtube/state"), "ajar"},
        {json::json_pointer("/engineWarmUp/ok"), "yes"},
        {json::json_pointer("/engineUpdate/result"), "maybe"},
        {json::json_pointer("/presence/dockIcon"), 0},
        {json::json_pointer("/ttfaMs"), "fast"},
    };
    for (const auto& [pointer, value] : broken) {
        json changed = file;
        // Indexing with a pointer creates a missing key, so a misspelt path would add an unknown
        // key instead of breaking a known one.
        changed[pointer] = value;
        EXPECT_FALSE(PlaybackDebugState::decode(changed)) << pointer.to_string();
    }
    json counters = file;
    // A missing counter is an error and is not read as 0.
    counters["counters"].erase("offlineEpisodes");
    EXPECT_FALSE(PlaybackDebugState::decode(counters));

    // The first text is valid JSON but not an object, the second is cut short. Both must come back
    // as a failed result, not as an exception.
    EXPECT_FALSE(PlaybackDebugState::parse(std::string_view("[1,2]")));
    EXPECT_FALSE(PlaybackDebugState::parse(std::string_view("{\"pid\":")));
}

TEST(PlaybackDebugState, NullAndUnknownKeysReadAsAbsent)
{
    json file = written(fresh());
    file["skin"] = nullptr;
    file["genre"] = nullptr;
    file["somethingNew"] = {{"a", 1}};
    EXPECT_EQ(PlaybackDebugState::decode(file), fresh());
}

TEST(PlaybackDebugState, IllFormedTextStillWrites)
{
    PlaybackDebugState state = fresh();
    // 0xC3 opens a two-byte UTF-8 sequence, but a space follows. Only that byte becomes U+FFFD;
    // the space and the valid "é" stay. The JSON library throws on such text by default, which
    // would lose the whole record. The space also ends the hex escape.
    state.snapshot.icyTitle = std::string("Caf\xC3 Olé");
    const json file = written(state);
    EXPECT_EQ(file["snapshot"]["icyTitle"], "Caf\uFFFD Olé");
}

TEST(PlaybackDebugState, KeysAreAlreadySortedForJq)
{
    if (std::system("command -v jq >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "jq is not installed";
    testsupport::TempDir dir;
    const auto path = dir.path() / "state.json";
    {
        // The inner scope closes the stream, so the text is flushed to disk before jq opens the
        // file.
        std::ofstream out(path);
        out << full().encoded();
    }
    const std::string file = path.string();
    // Returns what the command prints, or an empty string if it can't be started. The exit status
    // is not looked at.
    const auto run = [](const std::string& command) {
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return output;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
        return output;
    };
    // -S sorts the keys at every level. Both runs go through jq, so formatting is equal and only
    // key order can differ.
    const std::string sorted = run("jq -S . '" + file + "'");
    const std::string plain = run("jq . '" + file + "'");
    // Two failed runs would both be empty and compare equal, so output is required first.
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(sorted, plain);
}

TEST(PlaybackDebugState, CoreReaderSeesWhatIsWritten)
{
    const auto sample = core::DebugStateSample::fromJSON(full().encoded());
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->state, "playing");
    EXPECT_EQ(sample->genre, "lo-fi");
    EXPECT_EQ(sample->streamID, "yt:jfKfPfyJRdk");
    EXPECT_EQ(sample->resumed, true);
    EXPECT_EQ(sample->pid, ::getpid());
    EXPECT_EQ(sample->nowPlayingState, "playing");

    core::DebugStateQuery query;
    query.states = {"playing"};
    query.genre = "lo-fi";
    query.streamNot = "yt:other";
    query.resumed = true;
    query.nowPlayingState = "playing";
    EXPECT_TRUE(query.matches(*sample));
    // Only this condition changes, to the sample's own stream, so one failed condition is enough
    // to reject a sample.
    query.streamNot = "yt:jfKfPfyJRdk";
    EXPECT_FALSE(query.matches(*sample));

    const auto idle = core::DebugStateSample::fromJSON(fresh().encoded());
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->state, "idle");
    EXPECT_EQ(idle->genre, std::nullopt);
    EXPECT_EQ(idle->streamID, std::nullopt);
    // resumed is written even when false, so the reader gets a value here, unlike the absent keys
    // around it.
    EXPECT_EQ(idle->resumed, false);
    EXPECT_EQ(idle->nowPlayingState, std::nullopt);
}
