#include "Catalog/Catalog.hpp"
#include "Catalog/StreamRef.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace catalog;

namespace {

GenreID gid(const char* raw)
{
    return *GenreID::fromRawValue(raw);
}

StreamRef videoStream(const char* ref, std::vector<GenreID> genres, double weight = 1.0, const char* title = "t")
{
    return StreamRef::make({*StreamID::make(SourceKind::youtube, ref), SourceKind::youtube, ref, StreamKind::mix, title,
                            "c", std::move(genres), std::nullopt, weight, std::nullopt})
        .value();
}

Genre genre(const char* id, const char* name, std::int64_t order)
{
    return Genre{gid(id), name, order, true, std::nullopt};
}

} // namespace

TEST(StreamRef, CheckedFactoryRefusesBrokenInvariants)
{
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
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().kind, StreamRefError::Kind::sourceMismatch);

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
    const auto v = videoStream("jfKfPfyJRdk", {});
    EXPECT_FALSE(v.isRadio());
    EXPECT_EQ(v.url(), "https://www.youtube.com/watch?v=jfKfPfyJRdk");
}

TEST(StreamRef, EqualityCoversWeight)
{
    EXPECT_EQ(videoStream("jfKfPfyJRdk", {}, 1), videoStream("jfKfPfyJRdk", {}, 1));
    EXPECT_NE(videoStream("jfKfPfyJRdk", {}, 1), videoStream("jfKfPfyJRdk", {}, 2));
    EXPECT_EQ(std::hash<StreamRef>()(videoStream("jfKfPfyJRdk", {})),
              std::hash<StreamRef>()(videoStream("jfKfPfyJRdk", {})));
}

TEST(FeedCatalog, SortsGenresStablyByOrderThenName)
{
    Genre first = genre("x-one", "same", 1);
    Genre second = genre("x-two", "same", 1);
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
    FeedCatalog catalog({genre("jazz", "Jazz", 0)},
                        {videoStream("jfKfPfyJRdk", {jazz}, 1, "first"),
                         videoStream("jfKfPfyJRdk", {jazz, lost}, 1, "second"), videoStream("lTRiuFIWV54", {})});
    const auto id = *StreamID::make(SourceKind::youtube, "jfKfPfyJRdk");
    ASSERT_NE(catalog[id], nullptr);
    EXPECT_EQ(catalog[id]->title(), "first");
    EXPECT_EQ(catalog.streams().size(), 3u);
    EXPECT_EQ(catalog.streams(jazz).size(), 2u);
    ASSERT_EQ(catalog.streams(lost).size(), 1u); // listed by a stream though no such genre
    EXPECT_EQ(catalog.streams(lost)[0]->title(), "second");
    EXPECT_TRUE(catalog.streams(gid("none")).empty());
    EXPECT_EQ(catalog.genre(lost), nullptr);
    ASSERT_NE(catalog.genre(jazz), nullptr);
    EXPECT_EQ(catalog.genre(jazz)->name, "Jazz");
    EXPECT_EQ(catalog.stream(*StreamID::make(SourceKind::youtube, "aaaaaaaaaaa")), nullptr);

    FeedCatalog copy = catalog;
    EXPECT_EQ(copy, catalog);
    EXPECT_EQ(copy[id], &copy.streams()[0]);
}

TEST(Genre, InSeason)
{
    const auto utc = GregorianCalendar::utcOffset(0);
    const auto date = std::chrono::sys_days{std::chrono::year{2025} / 7 / 1};
    Genre allYear = genre("a", "a", 0);
    EXPECT_TRUE(allYear.isInSeason(date, utc));
    Genre winter = allYear;
    winter.season = GenreSeason::make(std::string("12-01"), std::string("01-06"));
    EXPECT_FALSE(winter.isInSeason(date, utc));
    EXPECT_NE(winter, allYear);
}
