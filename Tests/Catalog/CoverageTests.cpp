/*
 * Checks how a catalogue's genres are measured against minimum numbers of streams, stations,
 * broadcasters and source types, and what the separate lint reports. Helpers build valid streams
 * for any source and put them in a catalogue, and the tests then compare the violations, mostly as
 * text. The engine settings decide which sources count, so several tests change the settings and
 * leave the catalogue alone. The last test recounts random catalogues by a plain walk and expects
 * the same violations in the same order.
 */
#include "Catalog/Coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "Core/UnicodeText.hpp"

using namespace catalog;
using Shortfall = CoverageViolation::Shortfall;

namespace {

// The default genre of both helpers below, which is why most of the expected messages begin with
// "g:".
const GenreID g = *GenreID::fromRawValue("g");

// A deterministic, valid ref per source and number.
StreamRef make(SourceKind source, int n, const std::string& creator = "c", std::vector<GenreID> genres = {g})
{
    std::string ref;
    std::optional<std::string> homepage;
    std::optional<StreamID> id;
    switch (source) {
    case SourceKind::youtube:
        // Padding to six digits gives the eleven characters of a YouTube video ID: 1 becomes
        // video000001. A number above 999999 would come out longer.
        ref = fmt::format("video{:06}", n);
        break;
    case SourceKind::youtubeLive:
        ref = fmt::format("@channel{}", n);
        break;
    case SourceKind::soundcloud:
        ref = fmt::format("artist/track{}", n);
        break;
    case SourceKind::mixcloud:
        ref = fmt::format("dj/mix{}", n);
        break;
    case SourceKind::radio:
        // A station's ID is not made from its address, so it is set here and the fallback after
        // the switch is skipped. Stations are also the one kind given a homepage.
        ref = fmt::format("https://stream{}.somafm.com/live", n);
        id = StreamID::fromRawValue(fmt::format("radio:station-{}", n));
        homepage = "https://somafm.com/";
        break;
    }
    if (!id)
        id = StreamID::make(source, ref);
    // value() throws if the factory refuses the stream, so a bad combination fails the test
    // instead of passing unnoticed.
    return StreamRef::make({*id, source, ref, defaultStreamKind(source), "t", creator, std::move(genres), std::nullopt,
                            1.0, homepage})
        .value();
}

FeedCatalog catalogOf(std::vector<StreamRef> streams, std::vector<GenreID> genres = {g})
{
    // All genres get order 0 and their ID as name, so the catalogue sorts them by ID whatever
    // order they are passed in.
    std::vector<Genre> list;
    for (const auto& id : genres)
        list.push_back(Genre{id, id.rawValue(), 0, true, std::nullopt});
    return FeedCatalog(std::move(list), std::move(streams));
}

// Comparing text rather than values makes a failed check readable, and it covers the wording too.
std::vector<std::string> texts(const std::vector<CoverageViolation>& violations)
{
    std::vector<std::string> out;
    for (const auto& v : violations)
        out.push_back(v.description());
    return out;
}

} // namespace

TEST(CoverageRule, FixedRules)
{
    // The first number is the minimum of active streams. The three 2s stand for stations,
    // broadcasters and source types, and the two rules differ only in 8 against 15.
    EXPECT_EQ(CoverageRule::m1(), (CoverageRule{8, 2, 2, 2}));
    EXPECT_EQ(CoverageRule::release(), (CoverageRule{15, 2, 2, 2}));
}

TEST(CoverageViolation, Descriptions)
{
    struct Row {
        Shortfall shortfall;
        int have;
        int need;
        const char* text;
    };
    // The wording stays in the plural for a count of 1, and these texts are matched in full.
    const Row rows[] = {
        {Shortfall::tooFewStreams, 3, 8, "g: 3 active streams, needs 8"},
        {Shortfall::tooFewRadioStations, 1, 2, "g: 1 radio stations, needs 2"},
        {Shortfall::tooFewRadioBroadcasters, 1, 2, "g: 1 radio broadcasters, needs 2"},
        {Shortfall::tooFewSourceTypes, 1, 2, "g: 1 source types, needs 2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ((CoverageViolation{g, {row.shortfall, row.have, row.need}}).description(), row.text);
}

TEST(CoverageValidator, BroadcastersCompareWithoutCase)
{
    std::vector<StreamRef> streams;
    // Six videos and two stations make exactly 8 active streams from two source types, so the
    // broadcasters alone can fall short.
    for (int i = 0; i < 6; ++i)
        streams.push_back(make(SourceKind::youtube, i));
    streams.push_back(make(SourceKind::radio, 1, "SomaFM"));
    streams.push_back(make(SourceKind::radio, 2, "somafm"));
    auto violations = CoverageValidator::check(catalogOf(streams), EngineConfig::defaults(), CoverageRule::m1());
    // Both stations count, but their creators differ only in case and make one broadcaster.
    EXPECT_EQ(violations, (std::vector<CoverageViolation>{{g, {Shortfall::tooFewRadioBroadcasters, 1, 2}}}));

    // Unicode case folding too.
    streams.back() = make(SourceKind::radio, 2, "\u00c9COUTE");
    // Index 6 is the first of the two stations and the last element is the second, so both now
    // have an accented name that differs only in case.
    streams[6] = make(SourceKind::radio, 1, "\u00e9coute");
    EXPECT_EQ(texts(CoverageValidator::check(catalogOf(streams), EngineConfig::defaults(), CoverageRule::m1())),
              (std::vector<std::string>{"g: 1 radio broadcasters, needs 2"}));
}

TEST(CoverageValidator, LiveChannelsCountAsTheVideoPlatform)
{
    std::vector<StreamRef> streams;
    // Six videos and four live channels make 10 active streams, enough for the minimum of 8. Being
    // two kinds of one platform, they still count as a single source type.
    for (int i = 0; i < 6; ++i)
        streams.push_back(make(SourceKind::youtube, i));
    for (int i = 0; i < 4; ++i)
        streams.push_back(make(SourceKind::youtubeLive, i));
    EXPECT_EQ(texts(CoverageValidator::check(catalogOf(streams), EngineConfig::defaults(), CoverageRule::m1())),
              (std::vector<std::string>{"g: 0 radio stations, needs 2", "g: 0 radio broadcasters, needs 2",
                                        "g: 1 source types, needs 2"}));
}

TEST(CoverageValidator, DisabledSourcesAreNotCounted)
{
    std::vector<StreamRef> streams;
    // Four videos, four live channels and two stations by different broadcasters: 10 streams that
    // meet every minimum until a source is switched off.
    for (int i = 0; i < 4; ++i)
        streams.push_back(make(SourceKind::youtube, i));
    for (int i = 0; i < 4; ++i)
        streams.push_back(make(SourceKind::youtubeLive, i));
    streams.push_back(make(SourceKind::radio, 1, "A"));
    streams.push_back(make(SourceKind::radio, 2, "B"));
    EngineConfig engine = EngineConfig::defaults();
    EXPECT_TRUE(CoverageValidator::check(catalogOf(streams), engine, CoverageRule::m1()).empty());
    engine.sources[SourceKind::youtube] = false; // live follows the video site
    // The four videos and the four live channels both drop out, leaving the two stations. These
    // still satisfy the station and broadcaster minimums, so just two messages remain.
    EXPECT_EQ(texts(CoverageValidator::check(catalogOf(streams), engine, CoverageRule::m1())),
              (std::vector<std::string>{"g: 2 active streams, needs 8", "g: 1 source types, needs 2"}));
    engine.sources[SourceKind::radio] = false;
    EXPECT_EQ(texts(CoverageValidator::check(catalogOf(streams), engine, CoverageRule::m1())),
              (std::vector<std::string>{"g: 0 active streams, needs 8", "g: 0 radio stations, needs 2",
                                        "g: 0 radio broadcasters, needs 2", "g: 0 source types, needs 2"}));
    // Lint does not apply the coverage minimums. It also goes by the streams a genre lists,
    // switched on or not: check() has just counted 0 active ones for g, yet g is not reported as
    // having none.
    FeedDocument document;
    document.catalog = catalogOf(streams);
    document.engine = engine;
    EXPECT_EQ(CoverageValidator::lint(document),
              (std::vector<std::string>{"canary has no YouTube VOD item", "canary has no SoundCloud item"}));
}

TEST(CoverageValidator, GenresInOrderAndEmptyCatalog)
{
    const auto a = *GenreID::fromRawValue("a");
    const auto b = *GenreID::fromRawValue("b");
    // The one stream lists b, which meets the minimum of 1, so only a is reported. A minimum of 0
    // can never be missed, which rules out the other three messages.
    auto violations = CoverageValidator::check(catalogOf({make(SourceKind::radio, 1, "x", {b})}, {b, a}),
                                               EngineConfig::defaults(), CoverageRule{1, 0, 0, 0});
    EXPECT_EQ(texts(violations), (std::vector<std::string>{"a: 0 active streams, needs 1"}));
    // The minimums apply per genre, so a catalogue without genres has nothing to report, not even
    // a lack of streams.
    EXPECT_TRUE(CoverageValidator::check(FeedCatalog(), EngineConfig::defaults(), CoverageRule::m1()).empty());
}

TEST(CoverageValidator, Lint)
{
    const auto empty = *GenreID::fromRawValue("empty");
    FeedDocument document;
    document.catalog = catalogOf({make(SourceKind::youtube, 1), make(SourceKind::soundcloud, 1)}, {g, empty});
    // A live channel does not count as a YouTube VOD item, and this one is not in the catalogue
    // either, so one entry causes two messages. The SoundCloud entry matches the stream made
    // above.
    document.engine.canary = {*StreamID::make(SourceKind::youtubeLive, "@channel1"),
                              *StreamID::make(SourceKind::soundcloud, "artist/track1")};
    // The order is fixed: kinds missing from the canary, then IDs the catalogue lacks, then genres
    // without streams.
    EXPECT_EQ(CoverageValidator::lint(document),
              (std::vector<std::string>{"canary has no YouTube VOD item", "canary ytl:@channel1 is not in the catalog",
                                        "genre empty has no streams"}));

    // These are the IDs that make() gives number 1 of each source, so both kinds are covered and
    // both are found.
    document.engine.canary = {*StreamID::make(SourceKind::youtube, "video000001"),
                              *StreamID::make(SourceKind::soundcloud, "artist/track1")};
    EXPECT_EQ(CoverageValidator::lint(document), (std::vector<std::string>{"genre empty has no streams"}));

    document.engine.canary = {};
    EXPECT_EQ(CoverageValidator::lint(document),
              (std::vector<std::string>{"canary has no YouTube VOD item", "canary has no SoundCloud item",
                                        "genre empty has no streams"}));
}

TEST(CoverageValidator, CountsMatchAWalkOverEveryStream)
{
    // Random catalogues whose stations share genres and broadcasters (in other cases), streams that
    // list a genre twice, and sources switched off: the same counts as a walk over every stream.
    const std::vector<GenreID> ids{*GenreID::fromRawValue("jazz"), *GenreID::fromRawValue("lofi"),
                                   *GenreID::fromRawValue("dub"), *GenreID::fromRawValue("folk")};
    const std::vector<std::string> creators{"SomaFM",      "somafm",        "FIP",     "\u00c9coute",
                                            "\u00e9COUTE", "Radio X",       "RADIO x", "KISS-fm 9",
                                            "kiss-FM 9",   "\u0130STANBUL", "istanbul"};
    const std::vector<SourceKind> sources(allSourceKinds.begin(), allSourceKinds.end());
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<StreamRef> streams;
        const std::size_t count = pick(30);
        for (std::size_t s = 0; s < count; ++s) {
            std::vector<GenreID> listed;
            // pick(4) is called once, when the loop starts, giving 0 to 3 genres, and the same one
            // may be drawn twice.
            for (std::size_t k = pick(4); k > 0; --k)
                listed.push_back(ids[pick(ids.size())]);
            // The running number keeps refs and IDs distinct within a catalogue, so repeated IDs
            // play no part in these counts.
            streams.push_back(
                make(sources[pick(sources.size())], static_cast<int>(s), creators[pick(creators.size())], listed));
        }
        EngineConfig engine = EngineConfig::defaults();
        // Each source is switched off one time in four, independently, so a live channel may be on
        // while the video site it follows is off.
        for (SourceKind source : sources)
            engine.sources[source] = pick(4) != 0;
        const FeedCatalog catalog = catalogOf(streams, ids);
        // Values in braces are evaluated from left to right, so the draws reach the fields in a
        // fixed order. A minimum may be 0, which no count can fall below.
        const CoverageRule rule{static_cast<int>(pick(12)), static_cast<int>(pick(4)), static_cast<int>(pick(4)),
                                static_cast<int>(pick(4))};

        std::vector<CoverageViolation> walked;
        // The lambda is called on the spot and returns its list by value. The range-for keeps that
        // temporary alive until the loop ends.
        for (const GenreID& genre : [&] {
                 std::vector<GenreID> inOrder; // the catalogue's order
                 for (const auto& entry : catalog.genres())
                     inOrder.push_back(entry.id);
                 return inOrder;
             }()) {
            int active = 0;
            int stations = 0;
            std::set<std::string> broadcasters;
            std::set<SourceKind> platforms;
            for (const StreamRef& stream : streams) {
                const auto& listed = stream.genres();
                // std::find makes a genre listed twice count once. Asking isSourceEnabled instead
                // of reading the flag also covers live channels that follow the video site.
                if (std::find(listed.begin(), listed.end(), genre) == listed.end()
                    || !engine.isSourceEnabled(stream.source()))
                    continue;
                ++active;
                // Platforms are collected instead of sources, so videos and live channels add one
                // entry between them.
                platforms.insert(platform(stream.source()));
                if (stream.isRadio()) {
                    ++stations;
                    broadcasters.insert(core::UnicodeText::lower(stream.creator()));
                }
            }
            // The rows stand in the order in which check() reports, because the two lists are
            // compared element by element.
            const std::pair<Shortfall, std::pair<int, int>> counts[] = {
                {Shortfall::tooFewStreams, {active, rule.minStreams}},
                {Shortfall::tooFewRadioStations, {stations, rule.minRadioStations}},
                {Shortfall::tooFewRadioBroadcasters,
                 {static_cast<int>(broadcasters.size()), rule.minRadioBroadcasters}},
                {Shortfall::tooFewSourceTypes, {static_cast<int>(platforms.size()), rule.minSourceTypes}},
            };
            // Reaching the minimum exactly is enough: 2 of 2 adds nothing, 1 of 2 does.
            for (const auto& [shortfall, haveNeed] : counts)
                if (haveNeed.first < haveNeed.second)
                    walked.push_back({genre, {shortfall, haveNeed.first, haveNeed.second}});
        }
        EXPECT_EQ(texts(CoverageValidator::check(catalog, engine, rule)), texts(walked)) << "seed " << seed;
    }
}
