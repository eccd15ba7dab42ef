/*
 * Checks the "discover" object of a genre file into a DiscoverRule, and picks the phrase and
 * ordering a site searches with on a given day. DiscoverRule::rule finds the object and the genre
 * id and hands them to parse, which looks at the keys first and then at one member after another;
 * the first fault ends the parse and is the error returned. The day functions keep no state, so
 * the same rule, source and day give the same search again.
 */
#include "Catalog/Curation/DiscoverRule.hpp"

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Utf8.hpp"

#include <fmt/format.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace curation {

namespace {

FollowRuleError discoverError(std::string message)
{
    return FollowRuleError{std::move(message)};
}

bool isControlOrFormat(char32_t c)
{
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

// One line: no character of the general categories Cc and Cf (and valid UTF-8).
bool isOneLine(std::string_view text)
{
    // U8_NEXT works on byte values with int32_t offsets, hence the two conversions.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Moves i past the whole sequence, which is why the loop has no increment, and sets c
        // below zero on malformed UTF-8, so that test must come before the cast.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || isControlOrFormat(static_cast<char32_t>(c)))
            return false;
    }
    return true;
}

bool isWhiteSpaceOrLineBreak(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Narrower than isWhiteSpaceOrLineBreak: line feeds are not blanks here, so a phrase ending in one
// is not trimmed but fails isOneLine.
bool isBlank(char32_t c)
{
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// A phrase with blanks at either end is refused, not trimmed: " deep house" is one byte longer
// than its trimmed form.
bool isSearchPhrase(const std::string& phrase)
{
    if (core::Utf8::trim(phrase, &isBlank).size() != phrase.size() || !isOneLine(phrase))
        return false;
    const auto characters = core::Graphemes::count(phrase);
    return characters >= 2 && characters <= 80;
}

// A missing member gives the fallback without a range check. A present one must be an integer
// within both bounds, so "keep" accepts 1 and 200 but not 0 or 201.
std::expected<int, FollowRuleError> discoverInteger(const OrderedJSON& value, std::string_view key, int low, int high,
                                                    int fallback)
{
    const OrderedJSON* member = value[key];
    if (!member)
        return fallback;
    const auto literal = member->intLiteral();
    if (!literal || *literal < low || *literal > high)
        return std::unexpected(
            discoverError(fmt::format("discover.{} must be an integer from {} to {}", key, low, high)));
    return static_cast<int>(*literal);
}

// Trims before measuring, so surrounding white space does not count towards the limit. A missing,
// non-string, blank, multi-line or overlong text gives the same error.
std::expected<std::string, FollowRuleError> aboutMember(const OrderedJSON& value)
{
    const OrderedJSON* member = value["about"];
    const std::string* text = member ? member->stringValue() : nullptr;
    if (text) {
        const std::string_view trimmed = core::Utf8::trim(*text, &isWhiteSpaceOrLineBreak);
        if (!trimmed.empty() && isOneLine(trimmed)
            && core::Graphemes::count(trimmed) <= static_cast<std::size_t>(DiscoverRule::maxAboutLength))
            return std::string(trimmed);
    }
    return std::unexpected(discoverError(fmt::format(
        "discover.about must be a sentence or two (at most {} characters, one line)", DiscoverRule::maxAboutLength)));
}

std::expected<std::vector<std::string>, FollowRuleError> queriesMember(const OrderedJSON& value)
{
    const OrderedJSON* member = value["queries"];
    const auto* elements = member ? member->elements() : nullptr;
    if (!elements || elements->empty() || elements->size() > static_cast<std::size_t>(DiscoverRule::maxQueries))
        return std::unexpected(
            discoverError(fmt::format("discover.queries must list 1 to {} search phrases", DiscoverRule::maxQueries)));
    std::vector<std::string> queries;
    for (const auto& element : *elements) {
        const std::string* phrase = element.stringValue();
        if (!phrase || !isSearchPhrase(*phrase))
            return std::unexpected(discoverError("discover.queries: " + element.compact()
                                                 + " is not a search phrase (2 to 80 characters, one line)"));
        // A repeated phrase would take two turns in the rotation of query. Comparing each pair is
        // cheap with at most maxQueries phrases.
        for (const auto& earlier : queries) {
            if (TextOrder::equal(earlier, *phrase))
                return std::unexpected(discoverError("discover.queries lists \"" + *phrase + "\" twice"));
        }
        queries.push_back(*phrase);
    }
    return queries;
}

std::expected<std::vector<FollowRule::Source>, FollowRuleError> sourcesMember(const OrderedJSON& value)
{
    const OrderedJSON* member = value["sources"];
    // Leaving the member out means every source, while an empty list is an error and does not mean
    // "no sources".
    if (!member)
        return std::vector<FollowRule::Source>(FollowRule::allSources.begin(), FollowRule::allSources.end());
    const auto* elements = member->elements();
    if (!elements || elements->empty())
        return std::unexpected(discoverError("discover.sources must list youtube, soundcloud or mixcloud"));
    std::vector<FollowRule::Source> sources;
    for (const auto& element : *elements) {
        const std::string* text = element.stringValue();
        const auto source = text ? followSourceFromString(*text) : std::nullopt;
        if (!source || std::find(sources.begin(), sources.end(), *source) != sources.end())
            return std::unexpected(
                discoverError("discover.sources must list youtube, soundcloud or mixcloud, each once"));
        sources.push_back(*source);
    }
    return sources;
}

// Shifts the rotation so that sites search different phrases on one day: with three phrases, day 0
// gives Mixcloud phrase 0, SoundCloud phrase 1 and YouTube phrase 2. With two phrases, Mixcloud
// and YouTube coincide.
int siteOffset(FollowRule::Source source)
{
    switch (source) {
    case FollowRule::Source::mixcloud:
        return 0;
    case FollowRule::Source::soundcloud:
        return 1;
    case FollowRule::Source::youtube:
        break;
    }
    return 2;
}

} // namespace

std::expected<DiscoverRule, FollowRuleError> DiscoverRule::parse(const OrderedJSON& value,
                                                                 const catalog::GenreID& genre)
{
    const auto* members = value.members();
    if (!members)
        return std::unexpected(discoverError("discover must be an object"));
    // Runs before the members are read, so a misspelt optional key is reported instead of quietly
    // leaving its default in force.
    for (const auto& member : *members) {
        if (std::find(keys.begin(), keys.end(), member.key) == keys.end())
            return std::unexpected(discoverError("unknown discover key \"" + member.key + "\""));
    }
    auto about = aboutMember(value);
    if (!about)
        return std::unexpected(about.error());
    auto queries = queriesMember(value);
    if (!queries)
        return std::unexpected(queries.error());
    auto sources = sourcesMember(value);
    if (!sources)
        return std::unexpected(sources.error());
    auto keep = discoverInteger(value, "keep", 1, maxKeep, defaultKeep);
    if (!keep)
        return std::unexpected(keep.error());
    auto minMinutes = discoverInteger(value, "minMinutes", 10, 600, defaultMinMinutes);
    if (!minMinutes)
        return std::unexpected(minMinutes.error());
    // Values are matched to fields by position, so this list must follow the declaration order in
    // DiscoverRule.
    return DiscoverRule{genre, std::move(*about), std::move(*queries), *keep, *minMinutes, std::move(*sources)};
}

std::optional<std::expected<DiscoverRule, FollowRuleError>> DiscoverRule::rule(const CatalogSourceFile& genreFile)
{
    const OrderedJSON* discover = genreFile.json["discover"];
    if (!discover)
        return std::nullopt;
    // The id is looked at only once a "discover" member exists, so a genre without one gives
    // nothing here even when its id is invalid.
    const OrderedJSON* idValue = genreFile.json["id"];
    const std::string* idText = idValue ? idValue->stringValue() : nullptr;
    const auto genre = idText ? catalog::GenreID::fromRawValue(*idText) : std::nullopt;
    if (!genre)
        return std::unexpected(discoverError("the genre has no valid id"));
    return parse(*discover, *genre);
}

// The result refers into queries, or to a static empty string when there are none, so the rule
// must outlive its use.
const std::string& DiscoverRule::query(FollowRule::Source source, std::int64_t day) const
{
    static const std::string none;
    const auto n = static_cast<std::int64_t>(queries.size());
    if (n == 0)
        return none;
    // The second modulo keeps the index in range for days before 1970, since % takes the sign of
    // its left side: day -5 with three phrases and offset 0 gives -2, then 1.
    const std::int64_t index = ((day + siteOffset(source)) % n + n) % n;
    return queries[static_cast<std::size_t>(index)];
}

// day / n counts finished rounds through the phrases, and odd rounds go by views. With three
// phrases, days 0 to 2 give false and days 3 to 5 true, so each phrase meets both orderings in
// turn.
bool DiscoverRule::youtubeByViews(std::int64_t day) const
{
    const auto n = static_cast<std::int64_t>(queries.size());
    return day >= 0 && n > 0 && (day / n) % 2 == 1;
}

// True on days 3, 10, 17 and so on, which are Sundays, as day 0 was a Thursday.
bool DiscoverRule::mixcloudPopular(std::int64_t day)
{
    return day >= 0 && day % 7 == 3;
}

} // namespace curation
