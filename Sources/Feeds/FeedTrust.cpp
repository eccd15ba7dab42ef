/*
 * Holds an ordered, duplicate-free list of public keys and builds the production one from the
 * build setting. Texts pass through fromBase64Keys(), so an unreadable build key leaves an empty
 * trust and not an error.
 */
#include "Feeds/FeedTrust.hpp"

#include <algorithm>

#ifndef VARDLE_FEED_PUBLIC_KEY
#error "VARDLE_FEED_PUBLIC_KEY must be set by the build"
#endif

namespace feeds {

FeedTrust::FeedTrust(const std::vector<FeedPublicKey>& keys)
{
    for (const auto& key : keys)
        if (std::find(keys_.begin(), keys_.end(), key) == keys_.end())
            keys_.push_back(key);
}

FeedTrust FeedTrust::fromBase64Keys(const std::vector<std::string>& texts)
{
    std::vector<FeedPublicKey> keys;
    for (const auto& text : texts)
        if (auto key = FeedPublicKey::fromText(text))
            keys.push_back(*key);
    return FeedTrust(keys);
}

const std::vector<std::string>& FeedTrust::productionKeys()
{
    static const std::vector<std::string> keys{VARDLE_FEED_PUBLIC_KEY};
    return keys;
}

const FeedTrust& FeedTrust::production()
{
    // Built once on first use, even when several threads call together.
    static const FeedTrust trust = fromBase64Keys(productionKeys());
    return trust;
}

} // namespace feeds
