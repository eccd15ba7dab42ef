// What a feed service is built with.
#pragma once

#include <optional>
#include <string>

#include "Feeds/FeedCache.hpp"
#include "Feeds/FeedSchedule.hpp"
#include "Feeds/FeedTrust.hpp"

namespace feeds {

struct FeedServiceConfiguration {
    std::string appVersion;         // compared with a feed's minAppVersion
    FeedTrust trust;                // no key: the service never fetches
    std::optional<FeedCache> cache; // none: nothing is read from or written to disk
    FeedSchedule schedule;
};

} // namespace feeds
