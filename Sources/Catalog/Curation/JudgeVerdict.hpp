// What the judge said about one candidate, and the tokens a run's judge requests used. Pure values.
//
// JudgeUsage's JSON form is {"cacheRead": 0, "cacheWrite": 0, "input": 100, "output": 20,
// "requests": 1}; all five keys are required when it is read back.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Catalog/Curation/RecordJSON.hpp"
#include "Catalog/Identifiers.hpp"

namespace curation {

struct JudgeVerdict {
    // Absent when the candidate was rejected.
    std::optional<catalog::GenreID> genre;
    // 1 to 5; 1 for every rejection.
    std::int64_t fit = 1;
    std::string title;
    std::string creator;
    std::string reason;

    bool operator==(const JudgeVerdict&) const = default;
};

struct JudgeUsage {
    struct Prices {
        // Dollars per million tokens; cache writes cost 1.25 times the input price.
        double input = 0;
        double output = 0;
        double cacheRead = 0;
    };

    std::int64_t requests = 0;
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cacheRead = 0;
    std::int64_t cacheWrite = 0;

    static const std::map<std::string, Prices, std::less<>>& prices();

    // Dollars; nothing for a model without prices.
    std::optional<double> cost(std::string_view model) const;

    nlohmann::json encode() const;
    static std::expected<JudgeUsage, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const JudgeUsage&) const = default;
};

// Field by field. The counts come from an outside service, so the sums stop at the 64-bit bounds.
JudgeUsage operator+(const JudgeUsage& a, const JudgeUsage& b);

} // namespace curation
