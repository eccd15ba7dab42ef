/*
 * Reads the list of blocked streams and accounts from JSON, answers lookups against it and writes
 * it back. Loading runs in a fixed order: check the top-level keys, clean both reason maps,
 * rewrite the account keys to one spelling, then validate every id and key. blocksAccount rewrites
 * its argument through the same helper that loading uses, which is what lets a differently cased
 * account still match. The first problem found ends the load with an error, so no partial list is
 * returned.
 */
#include "Catalog/Curation/Blocklist.hpp"

#include "Catalog/Curation/CatalogSource.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/Patterns.hpp"
#include "Core/UnicodeText.hpp"

#include <algorithm>

namespace curation {

namespace {

using ReasonMap = std::map<std::string, std::string, TextOrder::Less>;

FollowRuleError blockError(std::string message)
{
    return FollowRuleError{std::move(message)};
}

// An absent key counts as an empty map, while a value that is present but not an object is an
// error. Each reason has to be a string that cleanText accepts, and the first one that is not ends
// the read.
std::expected<ReasonMap, FollowRuleError> reasons(const OrderedJSON& file, std::string_view key)
{
    ReasonMap map;
    const OrderedJSON* value = file[key];
    if (!value)
        return map;
    const auto* members = value->members();
    if (!members)
        return std::unexpected(blockError(std::string(key) + " must be an object of id \u2192 reason"));
    for (const auto& member : *members) {
        const std::string* text = member.value.stringValue();
        auto reason = text ? catalog::FeedDecoder::cleanText(*text) : std::nullopt;
        if (!reason)
            return std::unexpected(blockError(std::string(key) + "." + member.key + ": give a reason"));
        map.insert_or_assign(member.key, std::move(*reason));
    }
    return map;
}

// "site:rest" with a known site becomes accountKey(site, rest); anything else stays as written.
std::string normalisedAccountKey(std::string_view key)
{
    // The split is at the first colon, so later colons stay in the account part. A key with no
    // colon or an unknown site passes through unchanged; during loading, isAcceptedAccountKey then
    // refuses it with the text as written.
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos)
        return std::string(key);
    const auto source = followSourceFromString(key.substr(0, colon));
    if (!source)
        return std::string(key);
    return Blocklist::accountKey(*source, key.substr(colon + 1));
}

bool isBlockableStreamID(std::string_view id)
{
    const auto parsed = catalog::StreamID::fromRawValue(id);
    if (!parsed)
        return false;
    const auto source = parsed->source();
    return source == catalog::SourceKind::youtube || source == catalog::SourceKind::soundcloud
           || source == catalog::SourceKind::mixcloud;
}

// Expects a key that has been through normalisedAccountKey. A YouTube account must be a channel
// ID; the other sources use the follow rules' own account check.
bool isAcceptedAccountKey(std::string_view key)
{
    const std::size_t colon = key.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto source = followSourceFromString(key.substr(0, colon));
    const std::string_view rest = key.substr(colon + 1);
    if (!source)
        return false;
    if (*source == FollowRule::Source::youtube)
        return catalog::Patterns::isChannelID(rest);
    return FollowRule::isValidAccount(rest, *source);
}

} // namespace

std::string Blocklist::accountKey(FollowRule::Source source, std::string_view account)
{
    // YouTube channel IDs are case-sensitive, so lower-casing one would name another channel. For
    // SoundCloud, "Spammer" gives "soundcloud:spammer".
    const std::string rest =
        source == FollowRule::Source::youtube ? std::string(account) : core::UnicodeText::lower(account);
    return std::string(toString(source)) + ":" + rest;
}

std::expected<Blocklist, FollowRuleError> Blocklist::fromFile(const CatalogSourceFile& file)
{
    const auto* members = file.json.members();
    if (!members)
        return std::unexpected(blockError("not an object"));
    for (const auto& member : *members) {
        if (std::find(keys.begin(), keys.end(), member.key) == keys.end())
            return std::unexpected(blockError("unknown key \"" + member.key + "\""));
    }
    auto streams = reasons(file.json, "streams");
    if (!streams)
        return std::unexpected(streams.error());
    auto accounts = reasons(file.json, "accounts");
    if (!accounts)
        return std::unexpected(accounts.error());
    Blocklist list;
    list.streams = std::move(*streams);
    // Two spellings can fall together here, such as "soundcloud:DJ" and "soundcloud:dj"; one entry
    // remains, with the reason of the key that comes later in the map's order.
    for (auto& [key, reason] : *accounts)
        list.accounts.insert_or_assign(normalisedAccountKey(key), std::move(reason));
    for (const auto& [id, reason] : list.streams) {
        if (!isBlockableStreamID(id))
            return std::unexpected(
                blockError("streams: " + id + " is not a YouTube, SoundCloud or Mixcloud stream ID"));
    }
    for (const auto& [key, reason] : list.accounts) {
        if (!isAcceptedAccountKey(key))
            return std::unexpected(
                blockError("accounts: " + key
                           + " is not youtube:<UC\u2026 channel ID>, soundcloud:<permalink> or mixcloud:<username>"));
    }
    return list;
}

bool Blocklist::blocksID(std::string_view id) const
{
    const auto it = streams.find(id);
    // find goes by the map's TextOrder::Less; the extra comparison demands the very same bytes, so
    // an id that is merely equivalent in that order is not blocked.
    return it != streams.end() && it->first == id;
}

bool Blocklist::blocksAccount(std::string_view accountKey) const
{
    if (accountKey.empty())
        return false;
    return accounts.contains(normalisedAccountKey(accountKey));
}

OrderedJSON Blocklist::json() const
{
    const auto object = [](const ReasonMap& map) {
        std::vector<OrderedJSON::Member> members;
        for (const auto& [key, reason] : map)
            members.emplace_back(key, OrderedJSON::string(reason));
        return OrderedJSON::object(std::move(members));
    };
    return OrderedJSON::object(
        {OrderedJSON::Member("streams", object(streams)), OrderedJSON::Member("accounts", object(accounts))});
}

} // namespace curation
