// What one skin load found: sizes and counts, where every sheet and colour file came from, the
// region sections and cursors, every problem met, the digit sheet, the limits and the duration.
// JSON keys are the field names; every key is required when reading except a sheet line's
// optional ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SkinKit/Archive/SkinOrigin.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"

namespace skinkit {

struct SkinLoadReport {
    struct Sheet {
        std::string name;
        SkinOrigin origin = SkinOrigin::missing;
        // The archive entry that held the sheet, also when it failed to decode.
        std::optional<std::string> path;
        // Of the bitmap used; both absent for a missing sheet.
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        // Why the skin's own sheet is not used; never with origin skin.
        std::optional<std::string> error;

        nlohmann::json toJson() const;
        static std::optional<Sheet> fromJson(const nlohmann::json& json);
        bool operator==(const Sheet&) const = default;
    };

    struct Problem {
        std::string path;
        // A ZIP error's kind, or "undecodable".
        std::string kind;
        std::string message;

        nlohmann::json toJson() const;
        static std::optional<Problem> fromJson(const nlohmann::json& json);
        bool operator==(const Problem&) const = default;
    };

    struct Limits {
        std::int64_t maxEntryBytes = 0;
        std::int64_t maxTotalBytes = 0;
        std::int64_t maxEntries = 0;
        std::int64_t maxArchiveBytes = 0;

        static Limits of(const ZipLimits& limits)
        {
            return {limits.maxEntryBytes, limits.maxTotalBytes, limits.maxEntries, limits.maxArchiveBytes};
        }
        nlohmann::json toJson() const;
        static std::optional<Limits> fromJson(const nlohmann::json& json);
        bool operator==(const Limits&) const = default;
    };

    std::string name;
    std::int64_t archiveBytes = 0;
    std::int64_t entryCount = 0;
    std::int64_t ignoredEntries = 0;
    // The 16 classic sheets in fixed order, then "genex" when the archive has it.
    std::vector<Sheet> sheets;
    SkinOrigin viscolor = SkinOrigin::missing;
    SkinOrigin pledit = SkinOrigin::missing;
    std::vector<std::string> regionSections;
    std::vector<std::string> cursors;
    std::vector<Problem> problems;
    DigitSet digitSet = DigitSet::numbers;
    Limits limits;
    // Rounded to one decimal place.
    double loadMillis = 0;

    // The names of the sheet lines whose origin is fallback, in order.
    std::vector<std::string> fallbackSheets() const;

    nlohmann::json toJson() const;
    // Nothing on a missing required key, a value of the wrong type or an unknown origin or digit set.
    static std::optional<SkinLoadReport> fromJson(const nlohmann::json& json);

    bool operator==(const SkinLoadReport&) const = default;
};

} // namespace skinkit
