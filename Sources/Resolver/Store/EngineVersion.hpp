// An engine release tag: a date of three dot-separated numbers (4, 2 and 2 digits) with an
// optional fourth number. Equality uses the text and the numbers; ordering only the numbers, so
// 2025.01.02 and 2025.01.02.0 are unequal and neither orders before the other.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resolver {

struct EngineVersion {
    std::string string;
    std::vector<std::int64_t> parts;

    // None unless the text is a date tag as above (no calendar check).
    static std::optional<EngineVersion> parse(std::string_view text);
    static bool isValid(std::string_view text) { return parse(text).has_value(); }

    const std::string& description() const { return string; }

    bool operator==(const EngineVersion&) const = default;
    // Position by position, a missing position counting as 0; equal numbers are `equivalent`.
    friend std::partial_ordering operator<=>(const EngineVersion& a, const EngineVersion& b);
};

struct EngineVersionHash {
    std::size_t operator()(const EngineVersion& version) const;
};

} // namespace resolver
