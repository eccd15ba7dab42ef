// The keys a feed may be signed with. The production anchor is a build setting
// (VARDLE_FEED_PUBLIC_KEY); see Sources/Feeds/README.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Feeds/FeedPublicKey.hpp"

namespace feeds {

class FeedTrust {
public:
    FeedTrust() = default;
    // Keeps the first occurrence of each key, in order.
    explicit FeedTrust(const std::vector<FeedPublicKey>& keys);
    // Texts as FeedPublicKey::fromText reads them; unreadable ones are skipped silently.
    static FeedTrust fromBase64Keys(const std::vector<std::string>& texts);

    const std::vector<FeedPublicKey>& keys() const { return keys_; }
    bool isEmpty() const { return keys_.empty(); }

    // The player's only trust anchor, as configured at build time.
    static const std::vector<std::string>& productionKeys();
    static const FeedTrust& production();
    static const FeedTrust& embedded() { return production(); }

    bool operator==(const FeedTrust&) const = default;

private:
    std::vector<FeedPublicKey> keys_;
};

} // namespace feeds
