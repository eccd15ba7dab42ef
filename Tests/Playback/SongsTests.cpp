/*
 * Checks how the song playing now is chosen and shown. SongNow::current weighs a recognised song
 * against the mix's tracklist by position, skipTarget finds where a skip between tracks lands, and
 * the last test covers the JSON of both song records. Tracklists are built from start times alone,
 * and one recognised song with a variable offset serves the tests that need one.
 */
#include "Playback/Songs.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "PlaybackTestSupport.hpp"

using namespace playback;
using nlohmann::json;
using resolver::MixTrack;

namespace {

// Names count from 1 while SongNow's index counts from 0, so "Track 2" has index 1.
std::vector<MixTrack> tracks(std::initializer_list<double> starts)
{
    std::vector<MixTrack> list;
    int n = 0;
    // Braces evaluate their values from left to right, so the title's ++n comes before the artist
    // reads n, and the two numbers match. Parentheses wouldn't promise that order.
    for (double s : starts)
        list.push_back(MixTrack{s, "Track " + std::to_string(++n), "Artist " + std::to_string(n)});
    return list;
}

// The offset is how far into the song it was when heard: 40 with a heardAt of 600 puts the song's
// start at 560.
IdentifiedSong recognised(std::optional<double> offset)
{
    return IdentifiedSong{
        "Found",        "Someone", "https://img.example.org/a.jpg", std::nullopt, "https://example.org/s",
        "USRC17607839", offset};
}

} // namespace

TEST(Songs, DisplayNameJoinsWithAnEnDash)
{
    EXPECT_EQ(IdentifiedSong("B", "A").displayName(), "A \u2013 B");
    EXPECT_EQ(IdentifiedSong("B").displayName(), "B");
    // An empty artist isn't a missing one: the dash stays, with nothing before it.
    EXPECT_EQ(IdentifiedSong("B", "").displayName(), " \u2013 B");
    SongNow now("B", "A", SongNow::Origin::tracklist);
    EXPECT_EQ(now.displayName(), "A \u2013 B");
}

TEST(SongNow, CurrentChoosesTheRecognisedSongWhileFresh)
{
    const auto list = tracks({0, 100, 200});
    struct Case {
        const char* name;
        std::optional<double> offset;
        std::optional<double> heardAt;
        std::optional<double> position;
        std::optional<SongNow::Origin> origin; // absent: no song
        std::optional<double> start;
    };
    // The start is heardAt less the offset, 600 - 40 = 560, and the song holds from there until
    // just before 560 + 330 = 890. Without an offset, heardAt itself is the start, and the window
    // opens 5 s sooner: 95 up to 430 for 100. A start below zero becomes 0, as with 100 - 500.
    // With no heardAt or no position there is no window to test, and the recognised song wins.
    // Outside the window the tracklist decides.
    const Case cases[] = {
        {"song window opens at its start", 40, 600, 560, SongNow::Origin::identified, 560},
        {"just before the window", 40, 600, 559.9, SongNow::Origin::tracklist, 200},
        {"last moment inside", 40, 600, 889.99, SongNow::Origin::identified, 560},
        {"window closes 330 s after the start", 40, 600, 890, SongNow::Origin::tracklist, 200},
        {"no offset: 5 s before hearing", std::nullopt, 100, 95, SongNow::Origin::identified, 100},
        {"no offset: before that", std::nullopt, 100, 94.9, SongNow::Origin::tracklist, 0},
        {"no offset: closes at 430", std::nullopt, 100, 430, SongNow::Origin::tracklist, 200},
        {"offset beyond heardAt starts at 0", 500, 100, 10, SongNow::Origin::identified, 0},
        {"no heardAt: any position, no start", 40, std::nullopt, 5000, SongNow::Origin::identified, std::nullopt},
        {"no position", 40, 600, std::nullopt, SongNow::Origin::identified, 560},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto song = SongNow::current(list, c.position, recognised(c.offset), c.heardAt);
        // Stops the test when only one side has a song, so that neither optional is dereferenced
        // empty further down.
        ASSERT_EQ(song.has_value(), c.origin.has_value());
        if (!song)
            continue;
        EXPECT_EQ(song->origin, *c.origin);
        EXPECT_EQ(song->start, c.start);
        if (song->origin == SongNow::Origin::identified) {
            EXPECT_EQ(song->title, "Found");
            EXPECT_EQ(song->artworkURL, "https://img.example.org/a.jpg");
            EXPECT_EQ(song->webURL, "https://example.org/s");
            // A recognised song has no place in the tracklist, so it carries neither an index nor
            // a count.
            EXPECT_FALSE(song->index);
            EXPECT_FALSE(song->count);
        } else {
            EXPECT_FALSE(song->artworkURL);
        }
    }
}

TEST(SongNow, CurrentFromTheTracklist)
{
    const auto list = tracks({0, 100, 200});
    const auto second = SongNow::current(list, 150, std::nullopt, std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, SongNow("Track 2", "Artist 2", SongNow::Origin::tracklist, 1, 3, 100.0));
    EXPECT_EQ(SongNow::current(list, 99.8, std::nullopt, std::nullopt)->index, 1); // a quarter second early
    // Position 5 lies before the first track at 10, so there is no song yet; the first track isn't
    // assumed. An empty list, a missing list and a missing position give none either.
    EXPECT_FALSE(SongNow::current(tracks({10, 100}), 5, std::nullopt, std::nullopt));
    EXPECT_FALSE(SongNow::current(std::vector<MixTrack>{}, 5, std::nullopt, std::nullopt));
    EXPECT_FALSE(SongNow::current(std::nullopt, 5, std::nullopt, std::nullopt));
    EXPECT_FALSE(SongNow::current(list, std::nullopt, std::nullopt, std::nullopt));
}

TEST(SongNow, SkipTarget)
{
    struct Case {
        std::vector<MixTrack> list;
        double position;
        bool forward;
        std::optional<double> target;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Backward goes to the start of the current track once it has played a little: 203.5 lands on
    // 200, but 201 and 102 are so near the start that they go to the track before. Before the
    // first track ends, 12 in a list starting at 10 goes to 0, the stream's beginning. There is no
    // target past the last track, before the first one going backward, in an empty list or for
    // NaN.
    const Case cases[] = {
        {tracks({0, 100, 200}), 150, true, 200},
        {tracks({0, 100, 200}), 150, false, 100},
        {tracks({0, 100, 200}), 102, false, 0},
        {tracks({0, 100, 200}), 250, true, std::nullopt},
        {tracks({0, 100, 200}), 203.5, false, 200},
        {tracks({0, 100, 200}), 201, false, 100},
        {tracks({10, 100}), 5, true, 10},
        {tracks({10, 100}), 5, false, std::nullopt},
        {tracks({10, 100}), 12, false, 0},
        {tracks({}), 5, true, std::nullopt},
        {tracks({0, 100}), nan, true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SongNow::skipTarget(c.list, c.position, c.forward), c.target)
            << c.position << (c.forward ? " forward" : " backward");
    }
}

TEST(Songs, Json)
{
    const JsonCoding coding = JsonCoding::debugState();
    SongIDStatus idle;
    EXPECT_EQ(playbacktest::compact(idle.encode()), R"({"automatic":false,"phase":"idle","serial":0})");
    EXPECT_EQ(SongIDStatus::decode(json::parse(R"({"phase":"idle","automatic":false,"serial":0})"), coding), idle);
    // An unknown phase is refused, not read as idle, and the next line shows that automatic is
    // required too.
    EXPECT_FALSE(SongIDStatus::decode(json::parse(R"({"phase":"matched","automatic":false,"serial":0})"), coding));
    EXPECT_FALSE(SongIDStatus::decode(json::parse(R"({"phase":"idle","serial":0})"), coding));

    SongIDStatus found{SongIDStatus::Phase::found, true, 4, recognised(12.5), "ok"};
    EXPECT_EQ(SongIDStatus::decode(found.encode(), coding), found);
    // A null song counts as absent, so a result without a match decodes.
    EXPECT_EQ(
        SongIDStatus::decode(json::parse(R"({"phase":"noMatch","automatic":true,"serial":2,"song":null})"), coding)
            ->phase,
        SongIDStatus::Phase::noMatch);

    SongNow now("T", std::nullopt, SongNow::Origin::tracklist, 2, 7, 300.5);
    // The missing artist leaves no key, and the fraction of the start is kept.
    EXPECT_EQ(playbacktest::compact(now.encode()),
              R"({"count":7,"index":2,"origin":"tracklist","start":300.5,"title":"T"})");
    EXPECT_EQ(SongNow::decode(now.encode(), coding), now);
    EXPECT_FALSE(SongNow::decode(json::parse(R"({"title":"T","origin":"guess"})"), coding));

    EXPECT_EQ(SongIDStatus::listeningText, "LISTENING FOR THE SONG\u2026");
}
