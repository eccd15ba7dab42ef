// ISO 8601 dates in UTC: written as "2026-12-15T04:00:34Z", read with "Z" or a numeric offset.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace core::Iso8601 {

using Date = std::chrono::system_clock::time_point;

// Whole seconds (the fraction is dropped toward the past), always "Z".
std::string format(Date date);

// "YYYY-MM-DDTHH:MM:SS" with optional ".fff", then "Z" or "+hh:mm"/"-hh:mm". Nothing else.
std::optional<Date> parse(std::string_view text);

} // namespace core::Iso8601
