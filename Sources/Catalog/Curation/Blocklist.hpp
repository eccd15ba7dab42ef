// Streams and accounts the editors never want discovered: the file "blocked.json".
//
//   {"streams": {"yt:dQw4w9WgXcQ": "not a mix"}, "accounts": {"soundcloud:spammer": "reuploads"}}
//
// Stream ids must be canonical YouTube, SoundCloud or Mixcloud ids; account keys are
// "youtube:<UC… channel ID>", "soundcloud:<permalink>" or "mixcloud:<username>", the last two
// stored lower-cased. Reasons are cleaned like the feed's texts. Pure functions.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "Catalog/Curation/FollowRule.hpp"
#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/TextOrder.hpp"

namespace curation {

struct CatalogSourceFile;

struct Blocklist {
    static constexpr const char* fileName = "blocked.json";
    static constexpr std::array<std::string_view, 2> keys{"streams", "accounts"};

    // Stream id to reason, account key to reason; both in text order.
    std::map<std::string, std::string, TextOrder::Less> streams;
    std::map<std::string, std::string, TextOrder::Less> accounts;

    static std::expected<Blocklist, FollowRuleError> fromFile(const CatalogSourceFile& file);

    // "<source>:<account>", the account lower-cased except for youtube.
    static std::string accountKey(FollowRule::Source source, std::string_view account);

    bool blocksID(std::string_view id) const;
    bool blocksAccount(std::string_view accountKey) const;

    // {"streams": {...}, "accounts": {...}}, both sorted, both always present.
    OrderedJSON json() const;

    bool operator==(const Blocklist&) const = default;
};

} // namespace curation
