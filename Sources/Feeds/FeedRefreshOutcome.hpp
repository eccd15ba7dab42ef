// What one feed refresh came to, and the result handed to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "Feeds/FeedRejection.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "Feeds/RemoteFeedError.hpp"

namespace feeds {

class FeedRefreshOutcome {
public:
    struct Updated {
        std::int64_t revision;
        bool operator==(const Updated&) const = default;
    };
    struct Rejected {
        FeedRejection rejection;
        bool operator==(const Rejected&) const = default;
    };
    struct Failed {
        RemoteFeedError error;
        bool operator==(const Failed&) const = default;
    };
    struct Disabled {
        std::string reason;
        bool operator==(const Disabled&) const = default;
    };
    struct NotModified {
        bool operator==(const NotModified&) const = default;
    };
    struct TimedOut {
        bool operator==(const TimedOut&) const = default;
    };
    using Payload = std::variant<Updated, Rejected, Failed, Disabled, NotModified, TimedOut>;

    static FeedRefreshOutcome updated(std::int64_t revision) { return FeedRefreshOutcome(Updated{revision}); }
    static FeedRefreshOutcome rejected(FeedRejection rejection)
    {
        return FeedRefreshOutcome(Rejected{std::move(rejection)});
    }
    static FeedRefreshOutcome failed(RemoteFeedError error) { return FeedRefreshOutcome(Failed{std::move(error)}); }
    static FeedRefreshOutcome disabled(std::string reason) { return FeedRefreshOutcome(Disabled{std::move(reason)}); }
    static FeedRefreshOutcome notModified() { return FeedRefreshOutcome(NotModified{}); }
    static FeedRefreshOutcome timedOut() { return FeedRefreshOutcome(TimedOut{}); }

    const Payload& payload() const { return payload_; }

    // The case name, the "outcome" field of "feed.status".
    std::string_view name() const;
    std::string description() const;

    // "outcome", "status" and the case's extra field ("reason" or "error") of a "feed.status" record.
    nlohmann::json metricFields() const;

    bool operator==(const FeedRefreshOutcome&) const = default;

private:
    explicit FeedRefreshOutcome(Payload payload)
        : payload_(std::move(payload))
    {
    }
    Payload payload_;
};

struct FeedRefreshResult {
    LoadedFeed active;
    FeedRefreshOutcome outcome;
    bool changed = false; // the active document differs from the one before (never for timedOut)
    double ms = 0;        // whole milliseconds since the refresh (or its budget) started

    // Rounds half away from zero, as the result reports it.
    static double roundedMilliseconds(double milliseconds);
};

} // namespace feeds
