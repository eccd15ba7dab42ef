/*
 * Checks how catalogue streams and genres are made, compared, sorted and looked up. Small helpers
 * build valid values, and fixed examples then pin the factory errors, URL form, equality, sort
 * order and season rule. The two randomised tests instead compare the catalogue's genre index with
 * a plain walk over its streams and genres, for catalogues that were constructed, copied, moved or
 * built step by step. Those comparisons are by address, so a lookup has to point into the very
 * catalogue that was asked. A seed drives each random case and is printed when a check fails.
 */
#include "Catalog/Catalog.hpp"
#include "Catalog/StreamRef.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace catalog;

namespace {

// The result is dereferenced without a check, so pass only text that GenreID::fromRawValue
// accepts.
GenreID gid(const char* raw)
{
    return *GenreID::fromRawValue(raw);
}

// The same ref makes both the ID and the ref field, so two calls with one ref give streams that
// share an ID. Tests tell such streams apart by title. A refused stream makes value() throw, which
// fails the test at once.
StreamRef videoStream(const char* ref, std::vector<GenreID> genres, double weight = 1.0, const char* title = "t")
{
    return StreamRef::make({*StreamID::make(SourceKind::youtube, ref), SourceKind::youtube, ref, StreamKind::mix, title,
                            "c", std::move(genres), std::nullopt, weight, std::nullopt})
        .value();
}

// The empty last field is the season, so these genres are in season all year unless a test sets
// one.
Genre genre(const char* id, const char* name, std::int64_t order)
{
    return Genre{gid(id), name, order, true, std::nullopt};
}

} // namespace

TEST(StreamRef, CheckedFactoryRefusesBrokenInvariants)
{
    // The ID is made for youtube while the source field says soundcloud, and that disagreement is
    // what has to be reported.
    auto mismatch = StreamRef::make({*StreamID::make(SourceKind::youtube, "jfKfPfyJRdk"),
                                     SourceKind::soundcloud,
                                     "a/b",
                                     StreamKind::mix,
                                     "t",
                                     "c",
                                     {},
                                     std::nullopt,
                                     1.0,
                                     std::nullopt});
    // ASSERT stops the test here, because error() may be read only when there is no value.
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, StreamRefError::Kind::sourceMismatch);

    // This ID carries the radio prefix and the source is radio, so the two agree and the refusal
    // comes from the ftp scheme of the ref.
    auto badRef = StreamRef::make({*StreamID::fromRawValue("radio:x"),
                                   SourceKind::radio,
                                   "ftp://x.example.org/",
                                   StreamKind::station,
                                   "t",
                                   "c",
                                   {},
                                   std::nullopt,
                                   1.0,
                                   std::nullopt});
    ASSERT_FALSE(badRef);
    EXPECT_EQ(badRef.error().kind, StreamRefError::Kind::invalidRef);
    EXPECT_EQ(badRef.error().description(), "stream ref has no URL: unsupported scheme 'ftp'");
}

TEST(StreamRef, UrlAndRadioFlag)
{
    // A station's ID is a name of its own, not derived from its address, so it comes from raw text
    // where the video IDs come from source and ref.
    auto radio = StreamRef::make({*StreamID::fromRawValue("radio:somafm-groove-salad"),
                                  SourceKind::radio,
                                  "https://ice1.somafm.com/groovesalad-128-mp3",
                                  StreamKind::station,
                                  "Groove Salad",
                                  "SomaFM",
                                  {gid("ambient")},
                                  std::nullopt,
                                  1.0,
                                  std::string("https://somafm.com/")});
    ASSERT_TRUE(radio);
    EXPECT_TRUE(radio->isRadio());
    EXPECT_EQ(radio->url(), "https://ice1.somafm.com/groovesalad-128-mp3");
    // A station's ref as written need not be canonical; its URL is the canonical one, in copies too.
    auto written = StreamRef::make({*StreamID::fromRawValue("radio:somafm-groove-salad"),
                                    SourceKind::radio,
                                    "HTTPS://Ice1.SomaFM.com:443/groovesalad-128-mp3#x",
                                    StreamKind::station,
                                    "Groove Salad",
                                    "SomaFM",
                                    {gid("ambient")},
                                    std::nullopt,
                                    1.0,
                                    std::string("https://somafm.com/")});
    ASSERT_TRUE(written);
    // ref() keeps the text exactly as given, while url() lower-cases scheme and host and drops the
    // default port 443 and the fragment.
    EXPECT_EQ(written->ref(), "HTTPS://Ice1.SomaFM.com:443/groovesalad-128-mp3#x");
    const StreamRef copied = *written;
    EXPECT_EQ(copied.url(), "https://ice1.somafm.com/groovesalad-128-mp3");
    // This ref is canonical already, so url() has to equal it, on a temporary copy as well.
    EXPECT_EQ(StreamRef(*radio).url(), radio->ref());
    const auto v = videoStream("jfKfPfyJRdk", {});
    EXPECT_FALSE(v.isRadio());
    EXPECT_EQ(v.url(), "https://www.youtube.com/watch?v=jfKfPfyJRdk");
}

TEST(StreamRef, EqualityCoversWeight)
{
    EXPECT_EQ(videoStream("jfKfPfyJRdk", {}, 1), videoStream("jfKfPfyJRdk", {}, 1));
    // Same ID but another weight: equality compares content, not just identity, so a changed
    // weight shows up as a changed stream.
    EXPECT_NE(videoStream("jfKfPfyJRdk", {}, 1), videoStream("jfKfPfyJRdk", {}, 2));
    // Equal streams must hash alike for unordered containers to work. Nothing is asked of the
    // hashes of unequal streams.
    EXPECT_EQ(std::hash<StreamRef>()(videoStream("jfKfPfyJRdk", {})),
              std::hash<StreamRef>()(videoStream("jfKfPfyJRdk", {})));
}

TEST(FeedCatalog, SortsGenresStablyByOrderThenName)
{
    // These two tie on both order and name, so their place in the input is what a stable sort has
    // to keep.
    Genre first = genre("x-one", "same", 1);
    Genre second = genre("x-two", "same", 1);
    // Order 1 comes first, sorted by name: a, c, then the two called "same" as given. The genre b
    // was passed first but has order 2, so it ends up last.
    FeedCatalog catalog({genre("b", "b", 2), genre("c", "c", 1), genre("a", "a", 1), first, second}, {});
    std::vector<std::string> ids;
    for (const auto& g : catalog.genres())
        ids.push_back(g.id.rawValue());
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "x-one", "x-two", "b"}));
}

TEST(FeedCatalog, LookupsAndDuplicateIds)
{
    const auto jazz = gid("jazz");
    const auto lost = gid("lost");
    // Two streams share an ID and differ in title and genres, and the third lists no genre at all.
    FeedCatalog catalog({genre("jazz", "Jazz", 0)},
                        {videoStream("jfKfPfyJRdk", {jazz}, 1, "first"),
                         videoStream("jfKfPfyJRdk", {jazz, lost}, 1, "second"), videoStream("lTRiuFIWV54", {})});
    const auto id = *StreamID::make(SourceKind::youtube, "jfKfPfyJRdk");
    ASSERT_NE(catalog[id], nullptr);
    EXPECT_EQ(catalog[id]->title(), "first");
    // The constructor keeps both streams with the repeated ID. Lookup by ID answers with the
    // first, while the genre lists below still hold the second.
    EXPECT_EQ(catalog.streams().size(), 3u);
    EXPECT_EQ(catalog.streams(jazz).size(), 2u);
    ASSERT_EQ(catalog.streams(lost).size(), 1u); // listed by a stream though no such genre
    EXPECT_EQ(catalog.streams(lost)[0]->title(), "second");
    EXPECT_TRUE(catalog.streams(gid("none")).empty());
    // Being listed by a stream does not create a genre: streams(lost) finds one stream, yet
    // genre(lost) is null.
    EXPECT_EQ(catalog.genre(lost), nullptr);
    ASSERT_NE(catalog.genre(jazz), nullptr);
    EXPECT_EQ(catalog.genre(jazz)->name, "Jazz");
    EXPECT_EQ(catalog.stream(*StreamID::make(SourceKind::youtube, "aaaaaaaaaaa")), nullptr);

    FeedCatalog copy = catalog;
    EXPECT_EQ(copy, catalog);
    // The address must lie in the copy's own streams. An index that still pointed into the
    // original would pass a comparison by value but fail here.
    EXPECT_EQ(copy[id], &copy.streams()[0]);
}

TEST(Genre, InSeason)
{
    const auto utc = GregorianCalendar::utcOffset(0);
    const auto date = std::chrono::sys_days{std::chrono::year{2025} / 7 / 1};
    Genre allYear = genre("a", "a", 0);
    EXPECT_TRUE(allYear.isInSeason(date, utc));
    Genre winter = allYear;
    // The season starts in December and ends in January, so it runs over the turn of the year. 1
    // July falls outside it, even though the end date is earlier in the calendar than the start.
    winter.season = GenreSeason::make(std::string("12-01"), std::string("01-06"));
    EXPECT_FALSE(winter.isInSeason(date, utc));
    // The season is the one field that differs from the copied genre, so it has to take part in
    // equality.
    EXPECT_NE(winter, allYear);
}

namespace {

// What the genre lookups answer, found the slow way: a walk over every genre and stream.
std::vector<const StreamRef*> streamsListing(const FeedCatalog& catalog, const GenreID& genre)
{
    // std::find stops at the first match, so a stream that lists the genre twice is added once.
    // The pointers refer into the catalogue, which must outlive the result.
    std::vector<const StreamRef*> found;
    for (const auto& s : catalog.streams())
        if (std::find(s.genres().begin(), s.genres().end(), genre) != s.genres().end())
            found.push_back(&s);
    return found;
}

// genres() is already sorted, so the first match is the one that a repeated ID has to resolve to.
// Null means no genre has that ID.
const Genre* firstGenre(const FeedCatalog& catalog, const GenreID& id)
{
    for (const auto& g : catalog.genres())
        if (g.id == id)
            return &g;
    return nullptr;
}

// The index answers as the walk does, on the catalogue and on its copy and its moved-to self.
// Up to five genres whose ids are any name but the last (which only streams list), with random
// titles and orders.
template <typename Pick>
std::vector<Genre> randomGenres(Pick& pick, const std::vector<std::string>& names)
{
    std::vector<Genre> genres;
    // pick(6) gives 0 to 5, so a catalogue without genres is among the cases.
    const std::size_t genreCount = pick(6);
    for (std::size_t g = 0; g < genreCount; ++g)
        genres.push_back(genre(names[pick(names.size() - 1)].c_str(), names[pick(names.size())].c_str(),
                               static_cast<std::int64_t>(pick(3))));
    return genres;
}

// Must return void, since ASSERT_EQ leaves the function with a bare return. The caller then
// carries on with its next check.
void expectLookupsMatchTheWalk(const FeedCatalog& catalog, const std::vector<GenreID>& ids, std::uint32_t seed)
{
    for (const auto& id : ids) {
        const auto expected = streamsListing(catalog, id);
        // Both sides are lists of pointers, so this checks identity and catalogue order together.
        EXPECT_EQ(catalog.streams(id), expected) << "seed " << seed << ", genre " << id.rawValue();
        const auto indices = catalog.streamIndices(id);
        // The loop below reads expected[k] for each index, so a difference in size has to stop
        // here.
        ASSERT_EQ(indices.size(), expected.size()) << "seed " << seed;
        for (std::size_t k = 0; k < indices.size(); ++k)
            EXPECT_EQ(&catalog.streams()[indices[k]], expected[k]) << "seed " << seed;
        // Compares addresses: with a repeated ID, an equal-looking later genre would not do. Both
        // sides are null for an ID no genre has.
        EXPECT_EQ(catalog.genre(id), firstGenre(catalog, id)) << "seed " << seed << ", genre " << id.rawValue();
    }
}

} // namespace

TEST(FeedCatalog, GenreLookupsMatchAWalkOverEveryStream)
{
    // Small random catalogues with what the index must get right: genres no stream lists, genres
    // only streams list, repeated genre ids (the first in sorted order answers), streams that list
    // a genre twice (listed once), streams sharing an id (both listed), streams with no genre.
    const std::vector<std::string> names{"jazz", "lofi", "ambient", "dub", "noise", "folk", "lost"};
    std::vector<GenreID> ids;
    for (const auto& name : names)
        ids.push_back(gid(name.c_str()));
    // Five refs for up to 11 streams: from six streams on, at least one ID must repeat.
    const std::vector<const char*> refs{"jfKfPfyJRdk", "lTRiuFIWV54", "4xDzrJKXOOY", "aaaaaaaaaaa", "bbbbbbbbbbb"};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        // Gives 0 to n - 1, so n must be at least 1; with 0 the upper bound would wrap round to
        // the largest size_t.
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const std::vector<Genre> genres = randomGenres(pick, names);
        std::vector<StreamRef> streams;
        const std::size_t streamCount = pick(12);
        for (std::size_t s = 0; s < streamCount; ++s) {
            std::vector<GenreID> listed;
            const std::size_t listedCount = pick(4);
            for (std::size_t k = 0; k < listedCount; ++k)
                listed.push_back(ids[pick(ids.size())]);
            streams.push_back(videoStream(refs[pick(refs.size())], listed, 1.0, std::to_string(s).c_str()));
        }
        const FeedCatalog catalog(genres, streams);
        expectLookupsMatchTheWalk(catalog, ids, seed);
        const FeedCatalog copy = catalog;
        expectLookupsMatchTheWalk(copy, ids, seed);
        // Moving from a second copy leaves the catalogue itself whole, and the source is not read
        // again.
        FeedCatalog source = catalog;
        const FeedCatalog moved = std::move(source);
        expectLookupsMatchTheWalk(moved, ids, seed);
    }
}

TEST(FeedCatalog, BuilderKeepsTheFirstOfEachIdAndIndexesGenresByTheirPositions)
{
    // As the feed decoder builds it: each stream's genres are kept genres, given by their
    // position among the genres the builder was made with (the first of a repeated id), and a
    // stream whose id is kept already comes back. The catalogue is the one the constructor makes
    // of the streams kept, and its lookups answer as the walk does.
    const std::vector<std::string> names{"jazz", "lofi", "ambient", "dub", "noise", "lost"};
    std::vector<GenreID> ids;
    for (const auto& name : names)
        ids.push_back(gid(name.c_str()));
    const std::vector<const char*> refs{"jfKfPfyJRdk", "lTRiuFIWV54", "4xDzrJKXOOY", "aaaaaaaaaaa", "bbbbbbbbbbb"};
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const std::vector<Genre> genres = randomGenres(pick, names);
        FeedCatalog::Builder builder(genres);
        // About half the runs reserve, with a number drawn separately from the stream count, so
        // the result must not depend on the call or on its number being right.
        if (pick(2) == 0)
            builder.reserve(pick(12));
        // The test's own model of the outcome: kept holds the streams the builder should accept,
        // in order, and seen holds their refs.
        std::vector<StreamRef> kept;
        std::vector<std::string> seen;
        const std::size_t streamCount = pick(12);
        for (std::size_t s = 0; s < streamCount; ++s) {
            std::vector<GenreID> listed;
            std::vector<std::uint32_t> positions;
            const std::size_t listedCount = pick(4);
            for (std::size_t k = 0; k < listedCount; ++k) {
                const GenreID& id = ids[pick(ids.size())];
                // Takes the first genre with this ID in the order given to the builder, not in
                // sorted order. If dub with order 2 is given before jazz with order 0, jazz has
                // position 1 here although it sorts to the front.
                const auto given =
                    std::find_if(genres.begin(), genres.end(), [&](const Genre& g) { return g.id == id; });
                // An unknown or already listed genre is skipped, so the listed IDs and their
                // positions stay in step and neither holds a repeat. The name "lost" always ends
                // up here, as randomGenres never picks the last name for an ID.
                if (given == genres.end() || std::find(listed.begin(), listed.end(), id) != listed.end())
                    continue;
                listed.push_back(id);
                positions.push_back(static_cast<std::uint32_t>(given - genres.begin()));
            }
            const char* ref = refs[pick(refs.size())];
            auto stream = videoStream(ref, listed, 1.0, std::to_string(s).c_str());
            const bool repeated = std::find(seen.begin(), seen.end(), ref) != seen.end();
            if (!repeated) {
                seen.push_back(ref);
                kept.push_back(stream);
            }
            // Announces every second stream only, repeated ones included: what is kept must be the
            // same with or without the call.
            if (s % 2 == 0)
                builder.expect(stream.id().rawValue());
            // Hands over a copy, because the stream is still needed for the comparison below.
            const auto back = builder.addIfNew(StreamRef(stream), positions);
            ASSERT_EQ(back.has_value(), repeated) << "seed " << seed;
            if (back) {
                // What comes back is the stream just offered, not the earlier one that was kept
                // under its ID.
                EXPECT_EQ(*back, stream) << "seed " << seed;
            }
        }
        // build() is called on an rvalue and uses the builder up, so nothing may be added after
        // this.
        const FeedCatalog built = std::move(builder).build();
        EXPECT_EQ(built, FeedCatalog(genres, kept)) << "seed " << seed;
        expectLookupsMatchTheWalk(built, ids, seed);
        // IDs are unique after the builder, so each stream must be found under its own ID. A
        // constructed catalogue with repeated IDs would not pass this.
        for (const auto& stream : built.streams())
            EXPECT_EQ(built.stream(stream.id()), &stream) << "seed " << seed;
    }
}
