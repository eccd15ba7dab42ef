/*
 * Checks how track lists are read from free text and from chapter JSON. A time at either end of a
 * line gives the start, the cleaned rest gives the title and perhaps an artist, and the list is
 * then accepted or refused as a whole. Usable chapters come before the description. Refused input
 * comes back as an empty optional, and the lookup by playback position and the JSON form of a
 * track are covered too.
 */
#include "Resolver/Resolution/Tracklist.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>

using namespace resolver;

namespace {

std::optional<std::vector<MixTrack>> fromTimes(const std::vector<std::string>& times)
{
    std::string text;
    // Numbered titles let a test tell which of two lines with the same time was kept.
    for (std::size_t i = 0; i < times.size(); ++i)
        text += times[i] + " Song " + std::to_string(i) + "\n";
    return Tracklist::fromDescription(text, std::nullopt);
}

std::vector<MixTrack> tracksAt(std::initializer_list<double> starts)
{
    std::vector<MixTrack> out;
    for (double s : starts)
        out.push_back({s, "T", std::nullopt});
    return out;
}

nlohmann::json chapter(nlohmann::json start, std::string title)
{
    // Two pairs that each begin with a string make nlohmann::json build an object here, not an
    // array.
    return {{"start_time", std::move(start)}, {"title", std::move(title)}};
}

} // namespace

TEST(Tracklist, Lines)
{
    struct Case {
        std::string line;
        std::optional<MixTrack> expected;
    };
    // A time counts only at the start or end of a line, set apart from the words and in matching
    // brackets, so "0:00Intro" and "[10:00)" give nothing. A list number such as "01." or "#12)"
    // is dropped first, but the four digits of "1234." are not, which leaves 0:00 in the middle.
    // The first spaced dash splits off the artist, later ones stay in the title, and a rest of
    // digits alone is no title.
    const std::vector<Case> cases = {
        {"01. 0:00 Artist - Title", MixTrack{0, "Title", "Artist"}},
        {"[12:34] Title", MixTrack{754, "Title", std::nullopt}},
        {"Artist - Title (1:02:03)", MixTrack{3723, "Title", "Artist"}},
        {"Title 5:30", MixTrack{330, "Title", std::nullopt}},
        {"Title5:30", std::nullopt},
        {"0:00Intro", std::nullopt},
        {"0:00 - 123", std::nullopt},
        {"Artist - Title - Remix 1:00", MixTrack{60, "Title - Remix", "Artist"}},
        {" \t\u2022 \u25B6 3:00 \u201CQuoted\u201D ", MixTrack{180, "Quoted", std::nullopt}},
        {"#12) 75:00 Long One", MixTrack{4500, "Long One", std::nullopt}},
        {"1234. 0:00 Five digits keep their number", std::nullopt},
        {"(10:00) A \u2013 B", MixTrack{600, "B", "A"}},
        {"[10:00) Mismatched", std::nullopt},
        {"Name | 2:00", MixTrack{120, "Name", std::nullopt}},
        {"Tab\u200Bbed 2:00", MixTrack{120, "Tabbed", std::nullopt}},
        {"- Artist -  1:00", MixTrack{60, "Artist", std::nullopt}},
        {"Just words", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tracklist::parseLine(c.line), c.expected) << c.line;
}

TEST(Tracklist, ClockTexts)
{
    EXPECT_EQ(Tracklist::clock("1:02:03"), 3723);
    EXPECT_EQ(Tracklist::clock("75:00"), 4500);
    EXPECT_EQ(Tracklist::clock("123:45"), 7425);
    EXPECT_EQ(Tracklist::clock("0:00"), 0);
    for (const char* bad : {"1:2", "1:60", "1234:00", "1", "1:00:00:00", ":00", "1::00", "\u0661:00", "1:0a", ""})
        EXPECT_EQ(Tracklist::clock(bad), std::nullopt) << bad;
}

TEST(Tracklist, TimeMatchesCountBrackets)
{
    // The second value is the length of the match with its brackets, six characters for "[1:00]".
    EXPECT_EQ(Tracklist::leadingTime("[1:00] x"), (Tracklist::TimeMatch{60, 6}));
    EXPECT_EQ(Tracklist::trailingTime("x (1:00)"), (Tracklist::TimeMatch{60, 6}));
    EXPECT_EQ(Tracklist::trailingTime("1:00"), std::nullopt); // nothing before the time
}

TEST(Tracklist, TitleCutToGraphemes)
{
    // Each "e\u0301" is one character of three bytes.
    std::string longTitle;
    for (int i = 0; i < 200; ++i)
        longTitle += "e\u0301";
    const auto track = Tracklist::track(0, longTitle);
    ASSERT_TRUE(track);
    // Cutting at 160 bytes or 160 code points would leave 160 or 240 bytes here; counting whole
    // characters leaves 480 and keeps each accent with its letter.
    EXPECT_EQ(track->title.size(), 160u * 3);

    // The cut comes before the artist split: a separator beyond 160 characters is not seen.
    const auto late = Tracklist::track(0, std::string(170, 'a') + " - Title");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->title, std::string(160, 'a'));
    EXPECT_FALSE(late->artist);

    EXPECT_EQ(Tracklist::track(-1, "x"), std::nullopt);
    EXPECT_EQ(Tracklist::track(std::numeric_limits<double>::infinity(), "x"), std::nullopt);
}

TEST(Tracklist, Descriptions)
{
    // Starts may not run backwards, and a description needs at least three tracks.
    EXPECT_EQ(fromTimes({"0:00", "5:00", "4:00"}), std::nullopt);
    EXPECT_EQ(fromTimes({"0:00", "3:00"}), std::nullopt);
    // Of two tracks with the same start the first stays, so these four lines still give the three
    // tracks needed.
    const auto dup = fromTimes({"0:00", "3:00", "3:00", "6:00"});
    ASSERT_TRUE(dup);
    ASSERT_EQ(dup->size(), 3u);
    EXPECT_EQ((*dup)[1].title, "Song 1");
    // Order and count are fine here; the list is refused because its first track starts as late as
    // 601 seconds.
    EXPECT_EQ(fromTimes({"10:01", "11:00", "12:00"}), std::nullopt);

    // Every kind of line break, a CR LF pair counting once and blank lines dropped.
    const auto breaks =
        Tracklist::fromDescription("intro text\r\n0:00 A\r\n\r\n1:00 B\u20282:00 C\u00853:00 D\f4:00 E", std::nullopt);
    ASSERT_TRUE(breaks);
    EXPECT_EQ(breaks->size(), 5u);

    // One line per second from 0:00 to 4:59. The seconds are padded because a single digit is not
    // a valid time, and the cap keeps the first 250 tracks, so the last start is 249.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back(fmt::format("{}:{:02}", i / 60, i % 60));
    const auto capped = fromTimes(many);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), Tracklist::maxTracks);
    EXPECT_EQ(capped->back().start, 249);
}

TEST(Tracklist, DurationBound)
{
    auto tracks = tracksAt({0, 100, 3600.5});
    // A start may lie slightly past the length, as 3600.5 does against 3600, but a full second is
    // too much.
    EXPECT_TRUE(Tracklist::validated(tracks, 3600, 3));
    tracks.back().start = 3601;
    EXPECT_FALSE(Tracklist::validated(tracks, 3600, 3));
    EXPECT_TRUE(Tracklist::validated(tracks, std::nullopt, 3));
    EXPECT_TRUE(Tracklist::validated(tracks, 0, 3)); // an unknown length is no bound
    // An empty list is refused even when the minimum is zero.
    EXPECT_FALSE(Tracklist::validated({}, std::nullopt, 0));
}

TEST(Tracklist, Chapters)
{
    // When every title is a placeholder, the chapters are passed over and the description is read
    // instead.
    const nlohmann::json generic = {chapter(0, "Chapter 1"), chapter(60, "Chapter 2"),
                                    chapter(120, "<Untitled Chapter 3>")};
    nlohmann::json root = {{"chapters", generic}, {"description", "0:00 A\n1:00 B\n2:00 C"}};
    auto fromDescription = Tracklist::parse(root, std::nullopt);
    ASSERT_TRUE(fromDescription);
    EXPECT_EQ((*fromDescription)[0].title, "A");

    // One real title is enough to keep the whole list, placeholders included.
    nlohmann::json mixed = generic;
    mixed.push_back(chapter(180, "Real Song"));
    const auto fromChapters = Tracklist::fromChapters(mixed, std::nullopt);
    ASSERT_TRUE(fromChapters);
    EXPECT_EQ(fromChapters->size(), 4u);
    EXPECT_EQ((*fromChapters)[0].title, "Chapter 1");

    // The array is spelled out because braces around a single json value may copy that value
    // instead of wrapping it.
    EXPECT_FALSE(Tracklist::fromChapters(nlohmann::json::array({chapter(0, "Only One")}), std::nullopt));

    // A start given as a string or a boolean is skipped.
    const nlohmann::json skipped = {chapter("0", "A"), chapter(true, "B"), chapter(10, "C"), chapter(20, "D")};
    // Two chapters remain after the skipping, which is enough here although a description needs
    // three tracks.
    const auto kept = Tracklist::fromChapters(skipped, std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].title, "C");

    EXPECT_FALSE(Tracklist::parse({{"title", "x"}}, std::nullopt));
    EXPECT_FALSE(Tracklist::parse({{"description", 5}}, std::nullopt));
}

TEST(Tracklist, IndexAtPosition)
{
    const auto tracks = tracksAt({0, 100});
    // A track counts as reached shortly before its start: 0.2 seconds ahead is enough, 0.3 is not.
    // The last track has no end, so even 1e9 falls in it.
    EXPECT_EQ(Tracklist::index(99.8, tracks), 1u);
    EXPECT_EQ(Tracklist::index(99.7, tracks), 0u);
    EXPECT_EQ(Tracklist::index(1e9, tracks), 1u);
    EXPECT_EQ(Tracklist::index(-1, tracks), std::nullopt);
    EXPECT_EQ(Tracklist::index(std::nan(""), tracks), std::nullopt);
    EXPECT_EQ(Tracklist::index(5, {}), std::nullopt);
}

TEST(MixTrack, DisplayNameAndJSON)
{
    const MixTrack withArtist{1.5, "B", "A"};
    EXPECT_EQ(withArtist.displayName(), "A \u2013 B");
    EXPECT_EQ((MixTrack{0, "B", std::nullopt}.displayName()), "B");
    EXPECT_EQ(MixTrack::decode(withArtist.encode()), withArtist);
    const MixTrack bare{2, "T", std::nullopt};
    // Without an artist the key is left out rather than written as null, and decode reads a
    // missing key as no artist.
    EXPECT_FALSE(bare.encode().contains("artist"));
    EXPECT_EQ(MixTrack::decode(bare.encode()), bare);
    // The start must be a JSON number, not a numeric string, and the title is required.
    EXPECT_EQ(MixTrack::decode({{"start", "1"}, {"title", "x"}}), std::nullopt);
    EXPECT_EQ(MixTrack::decode({{"start", 1}}), std::nullopt);
}
