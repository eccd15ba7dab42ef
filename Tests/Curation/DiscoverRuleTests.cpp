// The discover object of a genre file and the phrases and flags of a day.
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/DiscoverRule.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

using namespace curation;
using curationtest::json;
using Source = FollowRule::Source;

namespace {

// Checks how the discover object of a genre file is parsed and how a rule then picks its phrase
// and flags for a day. discoverError reduces a parse to "valid" or its message, which lets one
// table hold good and bad input. The genre id is fixed here, so only the object itself can fail;
// reading the id from a genre file is tested apart.
std::string discoverError(std::string_view text)
{
    auto rule = DiscoverRule::parse(json(text), *catalog::GenreID::fromRawValue("g"));
    return rule ? std::string("valid") : rule.error().message;
}

// Mixes a one-code-point é of two bytes with an e plus combining accent of three. about(400) is
// 1000 bytes and 600 code points, so it passes the limit of 400 only if characters are counted as
// a reader sees them.
std::string about(int characters)
{
    std::string text;
    for (int i = 0; i < characters; ++i)
        text += i % 2 ? "\xC3\xA9" : "e\xCC\x81"; // one character each, two or three bytes
    return text;
}

} // namespace

TEST(DiscoverRule, Defaults)
{
    auto rule = DiscoverRule::parse(json(R"({"about": "  Deep house.\n", "queries": ["deep house"]})"),
                                    *catalog::GenreID::fromRawValue("g"));
    ASSERT_TRUE(rule) << rule.error().message;
    // Space around the description is trimmed, whereas a search phrase with a leading space is
    // refused, as the table below shows.
    EXPECT_EQ(rule->about, "Deep house.");
    EXPECT_EQ(rule->keep, 10);
    EXPECT_EQ(rule->minMinutes, 45);
    EXPECT_EQ(rule->sources, (std::vector<Source>{Source::mixcloud, Source::soundcloud, Source::youtube}));
}

TEST(DiscoverRule, Messages)
{
    const std::string aboutMessage = "discover.about must be a sentence or two (at most 400 characters, one line)";
    const std::string eachOnce = "discover.sources must list youtube, soundcloud or mixcloud, each once";
    const std::string q = R"("queries": ["deep house"])";
    const struct {
        std::string value;
        std::string message;
    } cases[] = {
        {"[]", "discover must be an object"},
        {R"({"colour": 1})", "unknown discover key \"colour\""},
        {"{\"about\": \"" + about(400) + "\", " + q + "}", "valid"},
        {"{\"about\": \"" + about(401) + "\", " + q + "}", aboutMessage},
        {R"({"about": "a\nb", "queries": ["deep house"]})", aboutMessage},
        {R"({"about": "a", "queries": []})", "discover.queries must list 1 to 20 search phrases"},
        {R"({"about": "a", "queries": [" house"]})",
         "discover.queries: \" house\" is not a search phrase (2 to 80 characters, one line)"},
        {R"({"about": "a", "queries": [5]})",
         "discover.queries: 5 is not a search phrase (2 to 80 characters, one line)"},
        {R"({"about": "a", "queries": ["x"]})",
         "discover.queries: \"x\" is not a search phrase (2 to 80 characters, one line)"},
        {R"({"about": "a", "queries": ["deep house", "Deep House", "deep house"]})",
         "discover.queries lists \"deep house\" twice"},
        {R"({"about": "a", "queries": ["ab"], "keep": 201})", "discover.keep must be an integer from 1 to 200"},
        {R"({"about": "a", "queries": ["ab"], "keep": 10.0})", "discover.keep must be an integer from 1 to 200"},
        {R"({"about": "a", "queries": ["ab"], "minMinutes": 5})",
         "discover.minMinutes must be an integer from 10 to 600"},
        {R"({"about": "a", "queries": ["ab"], "sources": []})",
         "discover.sources must list youtube, soundcloud or mixcloud"},
        {R"({"about": "a", "queries": ["ab"], "sources": ["youtube", "youtube"]})", eachOnce},
        {R"({"about": "a", "queries": ["ab"], "sources": ["youtube-live"]})", eachOnce},
    };
    // The unknown key is reported although about and queries are missing too, so keys are checked
    // before contents. A keep of 10.0 fails because the number must be written as an integer.
    for (const auto& c : cases)
        EXPECT_EQ(discoverError(c.value), c.message) << c.value;
}

TEST(DiscoverRule, RuleOfAGenreFile)
{
    // The result has two layers: empty when the file has no discover object, otherwise a parsed
    // rule or an error. That is why the invalid id matters only in the second call.
    const auto ruleOf = [](std::string_view text) { return DiscoverRule::rule({"genres/x.json", json(text)}); };
    EXPECT_FALSE(ruleOf(R"({"id": "Deep House"})"));
    auto bad = ruleOf(R"({"id": "Deep House", "discover": {"about": "a", "queries": ["ab"]}})");
    ASSERT_TRUE(bad);
    ASSERT_FALSE(*bad);
    EXPECT_EQ(bad->error().message, "the genre has no valid id");
    auto good = ruleOf(
        R"({"id": "deep-house", "discover": {"about": "a", "queries": ["ab"], "sources": ["youtube", "mixcloud"]}})");
    ASSERT_TRUE(good && *good);
    EXPECT_EQ((*good)->genre.rawValue(), "deep-house");
    // The sources stay in the order of the file; they are not sorted into the order of the default
    // list.
    EXPECT_EQ((*good)->sources, (std::vector<Source>{Source::youtube, Source::mixcloud}));
}

TEST(DiscoverRule, PhrasesAndFlagsOfADay)
{
    // The phrase index is the day plus an offset per source, modulo the number of phrases. Day 100
    // leaves 1 of 3, so mixcloud gets B, soundcloud one further C, and youtube wraps round to A.
    DiscoverRule rule{*catalog::GenreID::fromRawValue("g"), "a", {"A", "B", "C"}, 10, 45, {}};
    EXPECT_EQ(rule.query(Source::mixcloud, 100), "B");
    EXPECT_EQ(rule.query(Source::soundcloud, 100), "C");
    EXPECT_EQ(rule.query(Source::youtube, 100), "A");
    EXPECT_EQ(rule.query(Source::mixcloud, 101), "C");
    // Day -1 must wrap to the last phrase, index 2; a plain C++ remainder would be -1.
    EXPECT_EQ(rule.query(Source::mixcloud, -1), "C");
    // The flag changes after each full round of the three phrases: days 0 to 2 are off, 3 to 5 on,
    // 6 to 8 off. Each phrase thus gets both settings in turn.
    for (int day = 0; day <= 8; ++day)
        EXPECT_EQ(rule.youtubeByViews(day), day >= 3 && day <= 5) << day;
    EXPECT_FALSE(rule.youtubeByViews(-3));
    // Days 3, 10 and 17 all leave 3 when divided by 7, so this holds once a week. Day -4 falls in
    // the same weekly step but must give false.
    for (int day : {3, 10, 17})
        EXPECT_TRUE(DiscoverRule::mixcloudPopular(day));
    EXPECT_FALSE(DiscoverRule::mixcloudPopular(-4));
    EXPECT_FALSE(DiscoverRule::mixcloudPopular(4));
}
