/*
 * Picks and orders JSON members by fixed key lists and lays a genre file out as text. ordered does
 * the picking, and both the feed entry from genre and the file text from genreFileText rest on it.
 * Entries in the stream and follow lists, and the discover and season objects, are cut down to
 * their known keys, whereas unknown top-level members of a genre file are kept in its text.
 */
#include "Catalog/Curation/CatalogLayout.hpp"

#include "Catalog/Curation/DiscoverRule.hpp"
#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/GenreSeason.hpp"

namespace curation::CatalogLayout {

OrderedJSON ordered(const OrderedJSON& value, std::span<const std::string_view> keys)
{
    std::vector<OrderedJSON::Member> members;
    // The loop runs over the keys, not the members, which gives the fixed order and drops what the
    // list does not name.
    for (std::string_view key : keys) {
        if (const OrderedJSON* member = value[key])
            members.emplace_back(std::string(key), *member);
    }
    return OrderedJSON::object(std::move(members));
}

OrderedJSON genre(const OrderedJSON& genreFile)
{
    const OrderedJSON entry = ordered(genreFile, genreKeys);
    const OrderedJSON* season = entry["season"];
    // A season that is not an object is passed on untouched, where ordered would turn it into an
    // empty object.
    if (!season || !season->members())
        return entry;
    return entry.setting("season", ordered(*season, catalog::GenreSeason::keys));
}

namespace {

std::string listEntry(const std::string& quotedKey, const std::vector<OrderedJSON>& elements,
                      std::span<const std::string_view> keys)
{
    if (elements.empty())
        return "  " + quotedKey + ": []";
    std::string text = "  " + quotedKey + ": [\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i)
            text += ",\n";
        text += "    ";
        ordered(elements[i], keys).writeCompact(text);
    }
    text += "\n  ]";
    return text;
}

std::string memberEntry(const OrderedJSON::Member& member)
{
    const std::string quotedKey = OrderedJSON::quote(member.key);
    const auto* elements = member.value.elements();
    const bool isObject = member.value.members() != nullptr;
    // The special layouts apply only when the value has the expected type; a "streams" that is not
    // a list falls through to the general form and so keeps its content.
    if (elements && member.key == "streams")
        return listEntry(quotedKey, *elements, streamKeys);
    if (elements && member.key == "follow")
        return listEntry(quotedKey, *elements, FollowRule::keys);
    if (isObject && member.key == "discover")
        return "  " + quotedKey + ": " + ordered(member.value, DiscoverRule::keys).compact();
    if (isObject && member.key == "season")
        return "  " + quotedKey + ": " + ordered(member.value, catalog::GenreSeason::keys).compact();
    return "  " + quotedKey + ": " + member.value.pretty(1);
}

} // namespace

std::string genreFileText(const OrderedJSON& genreFile)
{
    std::string text = "{\n";
    if (const auto* members = genreFile.members()) {
        for (std::size_t i = 0; i < members->size(); ++i) {
            if (i)
                text += ",\n";
            text += memberEntry((*members)[i]);
        }
    }
    text += "\n}\n";
    return text;
}

} // namespace curation::CatalogLayout
