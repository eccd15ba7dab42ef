// What the daily rotation remembers between runs, and its limits. Pure values.
//
// JSON: {"day": 20800, "lists": {"house": ["yt:…"]}, "shown": {"yt:…": "2026-12-15T04:00:34Z"}};
// "day" only when set, "lists" and "shown" always; absent members read as empty, other keys are
// ignored.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Curation/RecordJSON.hpp"

namespace curation {

struct RotationPolicy {
    std::int64_t perGenre = 16;
    std::int64_t radio = 2;
    std::int64_t perGroup = 2;
    std::int64_t checkAhead = 16;

    // No genre cap.
    static RotationPolicy everything()
    {
        RotationPolicy policy;
        policy.perGenre = std::numeric_limits<std::int64_t>::max();
        return policy;
    }

    bool operator==(const RotationPolicy&) const = default;
};

struct RotationState {
    // Day number of the run that wrote the state.
    std::optional<std::int64_t> day;
    // Genre id to the stream ids listed that day, in listing order.
    std::map<std::string, std::vector<std::string>> lists;
    // Stream id to when it was last listed.
    std::map<std::string, std::chrono::sys_seconds> shown;

    nlohmann::json encode() const;
    static std::expected<RotationState, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const RotationState&) const = default;
};

} // namespace curation
