// Folding property changes, audio formats and the engine guards.
#include <gtest/gtest.h>

#include "MPV/EngineGuards.hpp"
#include "MPV/PlaybackSnapshot.hpp"

using mpv::AudioParams;
using mpv::EngineGuards;
using mpv::MPVNode;
using mpv::PlaybackSnapshot;

namespace {
// Wraps brace-listed pairs into a map node, so the tests can spell out a property's value in
// place. The key is const because that is the pair type a map is built from, which lets the list
// go to the Map constructor as it is.
MPVNode params(std::initializer_list<std::pair<const std::string, MPVNode>> entries)
{
    return MPVNode::fromMap(MPVNode::Map(entries));
}
} // namespace

// Feeds one change after another into the same snapshot, so each expectation also rests on what
// the earlier changes left there.
TEST(PlaybackSnapshot, Apply)
{
    PlaybackSnapshot s;
    EXPECT_EQ(s, PlaybackSnapshot{});
    EXPECT_FALSE(s.icyTitle());

    s.apply("time-pos", MPVNode::fromInt(12));
    EXPECT_EQ(s.timePos, 12.0);
    // A value of the wrong type clears the field: the text "12" is not parsed as a number, and the
    // 12.0 set before it does not stay.
    s.apply("time-pos", MPVNode::fromString("12"));
    EXPECT_FALSE(s.timePos);
    // The integer 1 is not taken for a flag, so pause still holds no value at all.
    s.apply("pause", MPVNode::fromInt(1));
    EXPECT_FALSE(s.pause);
    s.apply("pause", MPVNode::fromFlag(true));
    EXPECT_EQ(s.pause, true);
    // Property names match by exact case, and a flag sent for volume touches nothing here, so
    // pause stays true after both.
    s.apply("PAUSE", MPVNode::fromFlag(false));
    s.apply("volume", MPVNode::fromFlag(false));
    EXPECT_EQ(s.pause, true);

    // Keys are lowercased and entries that are not strings are dropped: ICY-Title is kept as
    // icy-title, while the integer year disappears.
    s.apply("metadata", params({{"ICY-Title", MPVNode::fromString("Song")}, {"year", MPVNode::fromInt(1999)}}));
    EXPECT_EQ(s.metadata, (std::map<std::string, std::string>{{"icy-title", "Song"}}));
    EXPECT_EQ(s.icyTitle(), "Song");
    // A node without a value empties the map, and the title read from it goes too.
    s.apply("metadata", MPVNode());
    EXPECT_TRUE(s.metadata.empty());
    EXPECT_FALSE(s.icyTitle());
}

TEST(AudioParams, FromNode)
{
    auto pull = AudioParams::fromNode(params({{"format", MPVNode::fromString("floatp")},
                                              {"samplerate", MPVNode::fromInt(48000)},
                                              {"channels", MPVNode::fromString("stereo")},
                                              {"channel-count", MPVNode::fromInt(2)}}));
    ASSERT_TRUE(pull);
    EXPECT_TRUE(pull->isPullAOFormat());

    // Without channels, the layout name is taken from hr-channels. A missing channel-count does
    // not stop the format from matching.
    auto hr = AudioParams::fromNode(params({{"format", MPVNode::fromString("floatp")},
                                            {"samplerate", MPVNode::fromInt(48000)},
                                            {"hr-channels", MPVNode::fromString("stereo")}}));
    ASSERT_TRUE(hr);
    EXPECT_EQ(hr->channels, "stereo");
    EXPECT_TRUE(hr->isPullAOFormat());

    // The rate may also come as a double. With no layout name channels stays empty, and a count of
    // 2 is then enough to match the pull format.
    auto countOnly = AudioParams::fromNode(params({{"format", MPVNode::fromString("floatp")},
                                                   {"samplerate", MPVNode::fromDouble(48000.0)},
                                                   {"channel-count", MPVNode::fromInt(2)}}));
    ASSERT_TRUE(countOnly);
    EXPECT_EQ(countOnly->channels, "");
    EXPECT_TRUE(countOnly->isPullAOFormat());

    // Format and sample rate are both required, and the rate has to be a number: the text "48000"
    // gives no params, just as an empty map does.
    EXPECT_FALSE(AudioParams::fromNode(params({{"samplerate", MPVNode::fromInt(48000)}})));
    EXPECT_FALSE(AudioParams::fromNode(
        params({{"format", MPVNode::fromString("floatp")}, {"samplerate", MPVNode::fromString("48000")}})));
    EXPECT_FALSE(AudioParams::fromNode(MPVNode::fromMap({})));
    EXPECT_FALSE(AudioParams("float", 48000, "stereo", 2).isPullAOFormat());
    EXPECT_FALSE(AudioParams("floatp", 44100, "stereo", 2).isPullAOFormat());

    // Format and rate alone are enough to set the params. A later node without the rate clears
    // them instead of keeping the old ones.
    PlaybackSnapshot s;
    s.apply("audio-out-params",
            params({{"format", MPVNode::fromString("floatp")}, {"samplerate", MPVNode::fromInt(48000)}}));
    EXPECT_TRUE(s.audioOutParams);
    s.apply("audio-out-params", params({{"format", MPVNode::fromString("floatp")}}));
    EXPECT_FALSE(s.audioOutParams);
}

TEST(PlaybackSnapshot, JsonRoundTrip)
{
    PlaybackSnapshot s;
    s.timePos = 1.5;
    s.metadata = {{"icy-title", "x"}};
    s.audioOutParams = AudioParams("floatp", 48000, "stereo", 2);
    s.filesLoaded = 2;
    s.lastEndFile = mpv::MPVEndFile{mpv::MPVEndFile::Reason::eof, 0, 1};
    auto json = s.toJson();
    // A field without a value is left out of the JSON altogether.
    EXPECT_FALSE(json.contains("pause"));
    EXPECT_EQ(PlaybackSnapshot::fromJson(json), s);
    // Unlike pause, metadata may not be missing: without that key fromJson gives nothing, not a
    // snapshot with an empty map.
    json.erase("metadata");
    EXPECT_FALSE(PlaybackSnapshot::fromJson(json));
}

TEST(EngineGuards, Failures)
{
    const AudioParams pull("floatp", 48000, "stereo", 2);
    // The guards are filled in this order: version, count of pull AO starts, count of refused
    // reads, output params.
    struct Case {
        EngineGuards guards;
        std::vector<std::string> failures;
    };
    // The version prefix includes its last dot, so "mpv 0.351" fails although it begins with "mpv
    // 0.35". A start count of -1 fails like 0, and a refused count fails on either side of zero. A
    // stereo count with an empty layout name still passes.
    const std::vector<Case> cases = {
        {{"mpv 0.35.1", 1, 0, pull}, {}},
        {{"mpv 0.35.1", 1, 0, AudioParams("floatp", 48000, "", 2)}, {}},
        {{"mpv 0.36.0", 1, 0, pull}, {"mpv-version mpv 0.36.0 does not start with mpv 0.35."}},
        {{"mpv 0.351", 1, 0, pull}, {"mpv-version mpv 0.351 does not start with mpv 0.35."}},
        {{std::nullopt, 1, 0, pull}, {"mpv-version nil does not start with mpv 0.35."}},
        {{"mpv 0.35.1", 1, 0, AudioParams("s16", 44100, "mono", 1)},
         {"audio-out-params s16/44100/mono, expected floatp/48000/stereo"}},
        {{"mpv 0.35.1", 0, 0, std::nullopt},
         {"pull AO never initialised (vardle_ao_init_count == 0)",
          "audio-out-params nil, expected floatp/48000/stereo"}},
        {{"x", -1, 0, std::nullopt},
         {"mpv-version x does not start with mpv 0.35.", "pull AO never initialised (vardle_ao_init_count == 0)",
          "audio-out-params nil, expected floatp/48000/stereo"}},
        {{"mpv 0.35.1", 1, 3, pull}, {"pull AO refused 3 read(s)"}},
        {{"mpv 0.35.1", 1, -1, pull}, {"pull AO refused -1 read(s)"}},
    };
    for (const auto& c : cases) {
        // The lists are compared in order, with the version first, then the missing start, then
        // the params. ok() has to agree with the list being empty.
        EXPECT_EQ(c.guards.failures(), c.failures);
        EXPECT_EQ(c.guards.ok(), c.failures.empty());
    }
    EngineGuards g{"mpv 0.35.1", 2, 0, pull};
    EXPECT_EQ(EngineGuards::fromJson(g.toJson()), g);
    EXPECT_FALSE(EngineGuards{}.toJson().contains("mpvVersion"));
}
