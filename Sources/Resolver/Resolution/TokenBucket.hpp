// Why a resolve is asked (which sets its engine priority and the tokens it needs), and the
// YouTube rate limit: a burst of 3 engine runs, then one per 30 s. Pure value: `now` comes from
// the owner's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Core/TimeSource.hpp"
#include "Resolver/Resolution/ResolveRequest.hpp"

namespace resolver {

enum class ResolvePurpose { userPick, prefetch, hover, canary, retry };

inline constexpr ResolvePurpose allResolvePurposes[] = {ResolvePurpose::userPick, ResolvePurpose::prefetch,
                                                        ResolvePurpose::hover, ResolvePurpose::canary,
                                                        ResolvePurpose::retry};

std::string_view toString(ResolvePurpose purpose);
std::optional<ResolvePurpose> resolvePurposeFromString(std::string_view rawValue);
ResolvePriority priority(ResolvePurpose purpose);

struct TokenBucket {
    static constexpr std::int64_t burst = 3;
    static constexpr double refillInterval = 30;
    static constexpr std::int64_t hoverMinimum = 2;

    std::int64_t tokens = burst;
    core::Date anchor;

    TokenBucket() = default;
    // Tokens clamped to 0…3, anchored at `now`.
    TokenBucket(core::Date now, std::int64_t tokens);
    // Decoded values are kept as stored.
    static TokenBucket stored(std::int64_t tokens, core::Date anchor);

    void refill(core::Date now);
    std::int64_t available(core::Date now) const;
    static std::int64_t minimum(ResolvePurpose purpose) { return purpose == ResolvePurpose::hover ? hoverMinimum : 1; }
    bool canSpend(ResolvePurpose purpose, core::Date now) const { return available(now) >= minimum(purpose); }
    bool spend(ResolvePurpose purpose, core::Date now);
    std::optional<core::Date> nextRefill(core::Date now) const;

    // {"anchor": <seconds since 1970>, "tokens": n}
    nlohmann::json encode() const;
    static std::optional<TokenBucket> decode(const nlohmann::json& json);

    bool operator==(const TokenBucket&) const = default;
};

} // namespace resolver
