// Dotted application versions: "0.1.0-dev" reads as 0, 1, 0 and equals "0.1".
#pragma once

#include <compare>
#include <cstdint>
#include <string_view>
#include <vector>

namespace feeds::AppVersion {

// The leading run of digits and dots, split at the dots; empty pieces are dropped and a piece
// that does not fit a signed 64-bit integer counts as 0.
std::vector<std::int64_t> components(std::string_view version);

// Missing components count as 0; less means the first version is lower.
std::strong_ordering compare(std::string_view lhs, std::string_view rhs);

} // namespace feeds::AppVersion
