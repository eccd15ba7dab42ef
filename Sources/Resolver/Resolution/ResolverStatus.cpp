/*
 * Converts a status snapshot to JSON and back. Encoding walks ordered sets, so the arrays come out
 * sorted. Decoding is all or nothing: one bad element or missing required key discards the whole
 * snapshot. The two small readers fill the caller's field in place and report success through
 * their return value.
 */
#include "Resolver/Resolution/ResolverStatus.hpp"

#include "Resolver/Store/StoredDate.hpp"

#include <cmath>

namespace resolver {

namespace {

// Inserts as it goes, so after false the set may already hold the ids before the bad one; decode
// then drops the whole status. Duplicates collapse in the set, and an empty array is valid.
bool readIDs(const nlohmann::json& json, const char* key, std::set<catalog::StreamID>& into)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_array())
        return false;
    for (const auto& element : *it) {
        auto id = catalog::StreamID::decode(element);
        if (!id)
            return false;
        into.insert(std::move(*id));
    }
    return true;
}

bool readBool(const nlohmann::json& json, const char* key, bool& into)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_boolean())
        return false;
    into = it->get<bool>();
    return true;
}

} // namespace

nlohmann::json ResolverStatus::encode() const
{
    auto ids = [](const std::set<catalog::StreamID>& set) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& id : set)
            array.push_back(id.encode());
        return array;
    };
    nlohmann::json sources = nlohmann::json::array();
    for (const auto source : openSources)
        sources.push_back(catalog::toString(source));
    nlohmann::json json = {{"youtubeTokens", youtubeTokens}, {"readyIDs", ids(readyIDs)},
                           {"cachedIDs", ids(cachedIDs)},    {"openSources", sources},
                           {"engineReady", engineReady},     {"quickJS", quickJS}};
    // Left out rather than written as null, because decode takes a present key as a date that must
    // parse.
    if (preferTier2Until)
        json["preferTier2Until"] = core::secondsSince1970(*preferTier2Until);
    return json;
}

std::optional<ResolverStatus> ResolverStatus::decode(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    ResolverStatus status;
    const auto tokens = json.find("youtubeTokens");
    // A JSON integer may be held unsigned; one above INT64_MAX would not fit the signed field.
    if (tokens == json.end() || !tokens->is_number_integer()
        || (tokens->is_number_unsigned() && tokens->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
        return std::nullopt;
    status.youtubeTokens = tokens->get<std::int64_t>();
    if (!readIDs(json, "readyIDs", status.readyIDs) || !readIDs(json, "cachedIDs", status.cachedIDs))
        return std::nullopt;
    const auto sources = json.find("openSources");
    if (sources == json.end() || !sources->is_array())
        return std::nullopt;
    for (const auto& element : *sources) {
        // The type test comes first because get<std::string>() throws on a non-string. Wrong types
        // and unknown names both end as an empty source.
        const auto source =
            element.is_string() ? catalog::sourceKindFromString(element.get<std::string>()) : std::nullopt;
        if (!source)
            return std::nullopt;
        status.openSources.insert(*source);
    }
    if (const auto until = json.find("preferTier2Until"); until != json.end()) {
        status.preferTier2Until = storedDate(*until);
        if (!status.preferTier2Until)
            return std::nullopt;
    }
    if (!readBool(json, "engineReady", status.engineReady) || !readBool(json, "quickJS", status.quickJS))
        return std::nullopt;
    return status;
}

} // namespace resolver
