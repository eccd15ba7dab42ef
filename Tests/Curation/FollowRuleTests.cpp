// Follow entries of a genre file: the exact messages, keys, wordings and the list reader.
#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/FollowRule.hpp"

#include "CurationTestJSON.hpp"

#include <gtest/gtest.h>

using namespace curation;
using curationtest::json;

namespace {

// The id is parsed once and kept in a function-local static, so the returned reference stays valid
// between calls. The result is dereferenced unchecked, which relies on "g" being an accepted id.
const catalog::GenreID& genreG()
{
    static const auto id = *catalog::GenreID::fromRawValue("g");
    return id;
}

// Folds both outcomes into one string, with "valid" for success, so a single table can hold
// accepted and refused entries.
std::string entryError(std::string_view text)
{
    auto rule = FollowRule::parseEntry(json(text), genreG());
    return rule ? std::string("valid") : rule.error().message;
}

} // namespace

TEST(FollowRule, Messages)
{
    const std::string yt = "account must be a YouTube @handle or UC\u2026 channel ID";
    // Limits are tested from both sides: "@ab" fails and "@abc" passes, and a channel ID one
    // character short fails. The first object also has a bad source, yet the unknown key is what
    // gets reported, so keys are checked before values. A keep of 3.0 is refused although it
    // equals 3. The group in "[(?<x>a)]" stands inside a character class, so it names nothing. The
    // raw strings need the j delimiter because a pattern ending in a bracket and a quote would
    // close a plain one.
    const struct {
        std::string entry;
        std::string message;
    } cases[] = {
        {R"j("x")j", "not an object"},
        {"[]", "not an object"},
        {R"j({"colour": "red", "source": "YouTube"})j", "unknown key \"colour\""},
        {R"j({"source": "YouTube", "account": "a"})j", "source must be one of mixcloud, soundcloud, youtube"},
        {R"j({"account": "a"})j", "source must be one of mixcloud, soundcloud, youtube"},
        {R"j({"source": 1})j", "source must be one of mixcloud, soundcloud, youtube"},
        {R"j({"source": "soundcloud", "account": "Acc"})j", "account must be a lower-case SoundCloud permalink"},
        {R"j({"source": "mixcloud", "account": "Acc"})j", "valid"},
        {R"j({"source": "mixcloud", "account": "a b"})j",
         "account must be a Mixcloud username (letters, digits, _ and -)"},
        {R"j({"source": "youtube", "account": "@ab"})j", yt},
        {R"j({"source": "youtube", "account": "@abc"})j", "valid"},
        {R"j({"source": "youtube", "account": "UCaaaaaaaaaaaaaaaaaaaaa"})j", yt},
        {R"j({"source": "youtube", "account": "UCaaaaaaaaaaaaaaaaaaaaaa"})j", "valid"},
        {R"j({"source": "soundcloud", "account": "a", "match": ""})j", "match must be a non-empty string"},
        {R"j({"source": "soundcloud", "account": "a", "match": "("})j", "match is not a valid regex"},
        {R"j({"source": "soundcloud", "account": "a", "exclude": 3})j", "exclude must be a non-empty string"},
        {R"j({"source": "soundcloud", "account": "a", "parse": "(.*) - (.*)"})j",
         "parse needs at least one named group, e.g. (?<creator>\u2026)"},
        {R"j({"source": "soundcloud", "account": "a", "parse": "[(?<x>a)]"})j",
         "parse needs at least one named group, e.g. (?<creator>\u2026)"},
        {R"j({"source": "soundcloud", "account": "a", "parse": "(?<artist>.+) - (?<show>.+)", "title": "{show} by {artist}"})j",
         "valid"},
        {R"j({"source": "soundcloud", "account": "a", "parse": "(?<artist>.+)", "title": "{creator}"})j",
         "title uses {creator}, which is not {name}, {account} or a group of parse"},
        {R"j({"source": "soundcloud", "account": "a", "title": "{name} / {account}", "creator": "{ name }"})j",
         "valid"},
        {R"j({"source": "soundcloud", "account": "a", "title": "  "})j", "title must be a non-empty string"},
        {R"j({"source": "soundcloud", "account": "a", "keep": 11})j", "keep must be an integer from 1 to 10"},
        {R"j({"source": "soundcloud", "account": "a", "keep": 0})j", "keep must be an integer from 1 to 10"},
        {R"j({"source": "soundcloud", "account": "a", "keep": 3.0})j", "keep must be an integer from 1 to 10"},
        {R"j({"source": "soundcloud", "account": "a", "keep": "3"})j", "keep must be an integer from 1 to 10"},
        {R"j({"source": "soundcloud", "account": "a", "keep": 10})j", "valid"},
        {R"j({"source": "soundcloud", "account": "a", "minMinutes": 9})j",
         "minMinutes must be an integer from 10 to 600"},
        {R"j({"source": "soundcloud", "account": "a", "maxAgeDays": 3651})j",
         "maxAgeDays must be an integer from 1 to 3650"},
        {R"j({"source": "soundcloud", "account": "a", "weight": 0})j", "weight must be a number in (0, 100]"},
        {R"j({"source": "soundcloud", "account": "a", "weight": 100.5})j", "weight must be a number in (0, 100]"},
        {R"j({"source": "soundcloud", "account": "a", "weight": "1"})j", "weight must be a number in (0, 100]"},
        {R"j({"source": "soundcloud", "account": "a", "weight": 100})j", "valid"},
    };
    // The entry is streamed into the failure text to tell which row broke, and EXPECT lets the
    // remaining rows run.
    for (const auto& c : cases)
        EXPECT_EQ(entryError(c.entry), c.message) << c.entry;
}

TEST(FollowRule, DefaultsKeysAndWording)
{
    auto rule = FollowRule::parseEntry(
        json(R"j({"source": "soundcloud", "account": "acc", "match": "a", "exclude": "b"})j"), genreG());
    ASSERT_TRUE(rule);
    // The match pattern follows " ~" and the exclude pattern " !~". An absent exclude leaves no
    // trace, as the second key below shows.
    EXPECT_EQ(rule->key(), "g/soundcloud:acc ~a !~b");
    // The entry sets none of these fields, so the values here are the defaults. Without maxAgeDays
    // there is no age limit at all.
    EXPECT_EQ(rule->keep, 3);
    EXPECT_EQ(rule->minMinutes, 50);
    EXPECT_FALSE(rule->maxAgeDays);
    EXPECT_EQ(rule->weight, 1.0);
    // Wording parts are joined by the 0x1F separator and an unset part stays empty, so a rule
    // without any gives two bare separators. The title takes the middle place, as the next rule
    // shows.
    EXPECT_EQ(rule->wording(), "\x1f\x1f");

    const auto techno = *catalog::GenreID::fromRawValue("techno");
    auto live = FollowRule::parseEntry(
        json(R"j({"source": "mixcloud", "account": "somelabel", "match": "(?i)live", "title": "T"})j"), techno);
    ASSERT_TRUE(live);
    // The title "T" is missing from the key: changing how a stream is worded leaves the rule's key
    // as it was.
    EXPECT_EQ(live->key(), "techno/mixcloud:somelabel ~(?i)live");
    EXPECT_EQ(live->wording(), "\x1fT\x1f");
    // The first of a repeated key counts.
    using Member = OrderedJSON::Member;
    // Built by hand because the parser refuses duplicate keys. The second keep, 99, lies outside 1
    // to 10, so a valid result also shows that it is not checked.
    auto repeated = FollowRule::parseEntry(
        OrderedJSON::object({Member("source", OrderedJSON::string("mixcloud")),
                             Member("account", OrderedJSON::string("a")), Member("keep", OrderedJSON::number("2")),
                             Member("keep", OrderedJSON::number("99"))}),
        techno);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->keep, 2);
}

TEST(FollowRule, ListKeepsGoodEntriesAndIndexesBadOnes)
{
    const CatalogSource::File file{
        "genres/g.json",
        json(
            R"j({"id": "g", "follow": [{"source": "mixcloud", "account": "a"}, {"source": "x"}, {"source": "youtube", "account": "@abc"}]})j")};
    const auto list = FollowRule::rules(file);
    // ASSERT rather than EXPECT, since the next line indexes into the list.
    ASSERT_EQ(list.rules.size(), 2u);
    EXPECT_EQ(list.rules[1].account, "@abc");
    ASSERT_EQ(list.errors.size(), 1u);
    // The index is the zero-based position in the follow array, so it points at the second entry
    // and not at the first error.
    EXPECT_EQ(list.errors[0].index, 1u);
    EXPECT_EQ(list.errors[0].error.message, "source must be one of mixcloud, soundcloud, youtube");

    // A file whose own id is invalid reports no entry errors, although the entry 1 is not an
    // object. A follow value that is not an array gives no rules.
    EXPECT_TRUE(FollowRule::rules({"genres/x.json", json(R"j({"id": "Bad Id", "follow": [1]})j")}).errors.empty());
    EXPECT_TRUE(FollowRule::rules({"genres/x.json", json(R"j({"id": "g", "follow": {}})j")}).rules.empty());
}

TEST(FollowRule, TextualScans)
{
    // The escaped bracket, the group inside a character class and the two lookbehinds all resemble
    // named groups and must be passed over; a1 and c remain, in pattern order.
    EXPECT_EQ(FollowRule::namedGroups(R"j(\(?<no>x) (?<a1>.) [(?<b>)] (?<=x)(?<!y) (?<c>z))j"),
              (std::vector<std::string>{"a1", "c"}));
    // Repeats are kept. Spaces inside the braces or a leading digit mean the text is no
    // placeholder.
    EXPECT_EQ(FollowRule::placeholders("{a} {a} { b } {2} {c3}"), (std::vector<std::string>{"a", "a", "c3"}));
}
