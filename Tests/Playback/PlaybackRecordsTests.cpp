/*
 * Checks the small records that describe playback: stream details, the last error, first-audio
 * timing, the audio format and the engine's status. Records are built from catalog refs, player
 * positions or plain values, then encoded to JSON, decoded and compared with the original. Bad
 * input gives an empty result from decode. A JsonCoding passed to both directions decides how
 * dates are written, so a record must be read with the coding that wrote it. Tables of cases cover
 * the derived values, such as links, rounded bit rates and notice texts.
 */
#include "Playback/PlaybackModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PlaybackTestSupport.hpp"

using namespace playback;
using namespace playbacktest;
using catalog::SourceKind;
using catalog::StreamKind;
using nlohmann::json;

namespace {

// Writes dates as seconds since 1970 with the fraction kept, where the state file coding writes
// ISO text.
const JsonCoding debugCoding = JsonCoding::debugState();

} // namespace

TEST(StreamInfo, FromStreamRefTagsLiveAndLink)
{
    struct Case {
        catalog::StreamRef ref;
        const char* tag;
        bool isLive;
        std::optional<std::string> link;
    };
    // The link is built from the source and ref: a live handle gets "/live" appended, a Mixcloud
    // ref gets a closing slash, and a video id goes into the watch address. A station's link is
    // its homepage, so without one there is no link. The live and station kinds count as live, a
    // mix does not.
    const Case cases[] = {
        {streamRef(SourceKind::youtubeLive, "ytl:@somechannel", "@somechannel", StreamKind::live), "YT", true,
         "https://www.youtube.com/@somechannel/live"},
        {streamRef(SourceKind::mixcloud, "mc:A/b", "A/b", StreamKind::mix), "MC", false,
         "https://www.mixcloud.com/A/b/"},
        {video(), "YT", false, "https://www.youtube.com/watch?v=jfKfPfyJRdk"},
        {station(), "FM", true, "https://radio.example.org/"},
        {station(std::nullopt), "FM", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref.id().rawValue());
        const StreamInfo info = StreamInfo::from(c.ref);
        EXPECT_EQ(info.tag, c.tag);
        EXPECT_EQ(info.isLive, c.isLive);
        EXPECT_EQ(info.link, c.link);
        // streamRef() gives its results these fixed texts.
        EXPECT_EQ(info.title, "Title");
        EXPECT_EQ(info.creator, "Creator");
    }
}

TEST(StreamInfo, RoundTripsAndLinkTakesPartInEquality)
{
    StreamInfo info = StreamInfo::from(
        streamRef(SourceKind::youtube, "yt:jfKfPfyJRdk", "jfKfPfyJRdk", StreamKind::mix, std::nullopt, 3600));
    const json encoded = info.encode();
    // The keys come out in alphabetical order because nlohmann's default object type is a sorted
    // map, which makes a comparison with fixed text possible.
    EXPECT_EQ(compact(encoded),
              R"({"creator":"Creator","durationSec":3600,"id":"yt:jfKfPfyJRdk","isLive":false,"kind":"mix",)"
              R"("link":"https://www.youtube.com/watch?v=jfKfPfyJRdk","source":"youtube","tag":"YT","title":"Title"})");
    EXPECT_EQ(StreamInfo::decode(encoded, debugCoding), info);

    StreamInfo other = info;
    other.link.reset();
    EXPECT_NE(info, other);
    EXPECT_FALSE(other.encode().contains("link"));
}

TEST(StreamInfo, DecodeRefusesBadEnumerationsAndIds)
{
    const json good = StreamInfo::from(video()).encode();
    // One field is spoiled per pass on a fresh copy of a good record, so a refusal can be traced
    // to that field. Text is not accepted for a boolean, and null is not accepted for a required
    // text.
    for (const auto& [key, value] : std::vector<std::pair<std::string, json>>{
             {"source", "vimeo"}, {"kind", "album"}, {"id", "nope"}, {"isLive", "yes"}, {"tag", nullptr}}) {
        SCOPED_TRACE(key);
        json bad = good;
        bad[key] = value;
        EXPECT_FALSE(StreamInfo::decode(bad, debugCoding));
    }
    // A key the decoder does not know is ignored, so a record with additional fields still loads.
    json extra = good;
    extra["unknown"] = 1;
    EXPECT_TRUE(StreamInfo::decode(extra, debugCoding));
}

TEST(PlaybackErrorInfo, StreamIdOnlyWhenPresentAndDatesFollowTheCoding)
{
    // The fraction .25 has an exact binary form, so the date can be compared for equality after
    // the round trip.
    PlaybackErrorInfo error{"transient", "timed out", std::nullopt, "resolve", date(1700000000.25)};
    const json seconds = error.encode(debugCoding);
    EXPECT_FALSE(seconds.contains("streamId"));
    EXPECT_EQ(seconds["at"], 1700000000.25);
    EXPECT_EQ(PlaybackErrorInfo::decode(seconds, debugCoding), error);

    // Moved to a whole second, since the ISO text expected below has no fraction.
    error.at = date(1700000000);
    error.streamId = catalog::StreamID::fromRawValue("yt:jfKfPfyJRdk");
    const json iso = error.encode(JsonCoding::stateFile());
    EXPECT_EQ(iso["at"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(iso["streamId"], "yt:jfKfPfyJRdk");
    EXPECT_EQ(PlaybackErrorInfo::decode(iso, JsonCoding::stateFile()), error);
    // A date in the other form fails.
    EXPECT_FALSE(PlaybackErrorInfo::decode(iso, debugCoding));
}

TEST(TTFAInfo, RadioHasNoTierKey)
{
    TTFAInfo ttfa{
        812.5, 300.1,         SourceKind::radio, *catalog::StreamID::fromRawValue("radio:jazz-fm"), std::nullopt, false,
        false, "selectGenre", date(1700000000)};
    const json encoded = ttfa.encode(debugCoding);
    EXPECT_FALSE(encoded.contains("tier"));
    // The record has nine fields, and the absent tier leaves eight keys.
    EXPECT_EQ(encoded.size(), 8u);
    EXPECT_EQ(TTFAInfo::decode(encoded, debugCoding), ttfa);
    ttfa.tier = 2;
    EXPECT_EQ(ttfa.encode(debugCoding)["tier"], 2);
    json missing = encoded;
    // A flag is required even when it is false: a missing key is refused, not read as false.
    missing.erase("prefetched");
    EXPECT_FALSE(TTFAInfo::decode(missing, debugCoding));
}

TEST(AudioFormatInfo, FromPosition)
{
    struct Case {
        std::optional<double> bitrate;
        std::optional<std::int64_t> rate;
        std::optional<std::int64_t> channels;
        std::optional<AudioFormatInfo> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Bits per second become whole kbps, with halves rounded up: 499 gives 0.499 and so 0, 500
    // gives 0.5 and so 1, 1500 gives 1.5 and so 2. A rate that is zero, negative, NaN or infinite
    // counts as absent. When no field is left, there is no record at all, but one usable field
    // such as a sample rate is enough to keep it.
    const Case cases[] = {
        {128000, 48000, 2, AudioFormatInfo{128, 48000, 2}},
        {499, std::nullopt, std::nullopt, AudioFormatInfo{0, std::nullopt, std::nullopt}},
        {500, std::nullopt, std::nullopt, AudioFormatInfo{1, std::nullopt, std::nullopt}},
        {1500, std::nullopt, std::nullopt, AudioFormatInfo{2, std::nullopt, std::nullopt}},
        {0, 44100, std::nullopt, AudioFormatInfo{std::nullopt, 44100, std::nullopt}},
        {-5, std::nullopt, std::nullopt, std::nullopt},
        {nan, std::nullopt, std::nullopt, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt, 1, AudioFormatInfo{std::nullopt, std::nullopt, 1}},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        PlayerPosition position;
        position.audioBitrate = c.bitrate;
        position.sampleRate = c.rate;
        position.channelCount = c.channels;
        EXPECT_EQ(AudioFormatInfo::from(position), c.expected) << c.bitrate.value_or(-1);
    }
}

TEST(AudioFormatInfo, JsonLeavesOutAbsentFields)
{
    const AudioFormatInfo info{std::nullopt, 44100, std::nullopt};
    EXPECT_EQ(compact(info.encode()), R"({"sampleRate":44100})");
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(AudioFormatInfo::decode(json::parse(R"({"sampleRate":44100,"kbps":null})"), debugCoding), info);
    // A fractional kbps is refused instead of being rounded, unlike the conversion from a
    // position.
    EXPECT_FALSE(AudioFormatInfo::decode(json::parse(R"({"kbps":1.5})"), debugCoding));
}

TEST(EngineStatus, Notices)
{
    using State = EngineStatus::State;
    struct Case {
        State state;
        std::optional<double> progress;
        std::optional<std::string> purpose;
        std::optional<std::string> download;
        std::optional<std::string> notice;
    };
    // The percentage is rounded to the nearest whole number: 0.125 is 12.5 and shows 13, 0.994
    // shows 99, and 0.995 already shows 100. Missing or NaN progress shows 0. The purpose must
    // match "repair" exactly, so "Repair" gets the ordinary wording. After a failure, "noSpace"
    // has its own text, and the other download values tried here, including none, share the
    // general one.
    const Case cases[] = {
        {State::installing, std::nullopt, std::nullopt, std::nullopt, "PREPARING STREAM ENGINE 0%"},
        {State::installing, 0, std::nullopt, std::nullopt, "PREPARING STREAM ENGINE 0%"},
        {State::installing, 0.125, std::nullopt, std::nullopt, "PREPARING STREAM ENGINE 13%"},
        {State::installing, 0.994, std::nullopt, std::nullopt, "PREPARING STREAM ENGINE 99%"},
        {State::installing, 0.995, std::nullopt, std::nullopt, "PREPARING STREAM ENGINE 100%"},
        {State::installing, 1, "repair", std::nullopt, "UPDATING STREAM ENGINE 100%"},
        {State::installing, 1, "Repair", std::nullopt, "PREPARING STREAM ENGINE 100%"},
        {State::installing, std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt,
         "PREPARING STREAM ENGINE 0%"},
        {State::missing, std::nullopt, std::nullopt, std::nullopt, "STREAM ENGINE MISSING - RADIO ONLY"},
        {State::corrupt, std::nullopt, std::nullopt, std::nullopt, "STREAM ENGINE MISSING - RADIO ONLY"},
        {State::failed, std::nullopt, std::nullopt, "noSpace", "STREAM ENGINE NEEDS 180 MB FREE - RADIO ONLY"},
        {State::failed, std::nullopt, std::nullopt, "unreachable", "ENGINE DOWNLOAD FAILED - RADIO ONLY"},
        {State::failed, std::nullopt, std::nullopt, "failed", "ENGINE DOWNLOAD FAILED - RADIO ONLY"},
        {State::failed, std::nullopt, std::nullopt, std::nullopt, "ENGINE DOWNLOAD FAILED - RADIO ONLY"},
        {State::ready, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {State::disabled, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {State::checking, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {State::unknown, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EngineStatus status;
        status.state = c.state;
        status.progress = c.progress;
        status.purpose = c.purpose;
        status.download = c.download;
        EXPECT_EQ(status.notice(), c.notice) << toString(c.state) << " " << c.progress.value_or(-1);
        EXPECT_EQ(status.isReady(), c.state == State::ready);
    }
}

TEST(EngineStatus, Json)
{
    EngineStatus ready;
    ready.state = EngineStatus::State::ready;
    // Fields without a value are left out, so a plain ready status is a single key.
    EXPECT_EQ(compact(ready.encode(debugCoding)), R"({"state":"ready"})");
    EXPECT_EQ(EngineStatus::decode(json::parse(R"({"state":"ready"})"), debugCoding), ready);

    // Sets the nine fields, so the count of nine keys below shows that none is lost in encoding.
    EngineStatus failed{EngineStatus::State::failed,
                        "2024.01.01",
                        0.5,
                        "noSpace",
                        "no room",
                        date(1700000100.5),
                        3,
                        "repair",
                        "failed"};
    const json encoded = failed.encode(debugCoding);
    EXPECT_EQ(encoded.size(), 9u);
    EXPECT_EQ(encoded["retryAt"], 1700000100.5);
    EXPECT_EQ(EngineStatus::decode(encoded, debugCoding), failed);

    // An optional field may be missing, but when present it must have the right type: attempts
    // given as text spoils the whole record. The last input is valid JSON but not an object.
    for (const char* text :
         {R"({"state":"bogus"})", R"({})", R"({"state":null})", R"({"state":"ready","attempts":"3"})", R"([])"}) {
        EXPECT_FALSE(EngineStatus::decode(json::parse(text), debugCoding)) << text;
    }
    // The null version counts as absent and the unknown key is skipped, so the result equals the
    // plain ready status.
    EXPECT_EQ(EngineStatus::decode(json::parse(R"({"state":"ready","version":null,"x":1})"), debugCoding), ready);
}
