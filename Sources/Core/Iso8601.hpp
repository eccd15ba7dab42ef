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

enum class ParseMode {
    // Optional ".fff", then "Z" or "+hh:mm"/"-hh:mm".
    lenient,
    // Whole seconds with "Z" or "+hh:mm"/"-hh:mm": the state files' reading. A fraction fails.
    wholeSeconds,
    // Whole seconds and "Z" only: exactly what format() writes.
    strict,
};

// "YYYY-MM-DDTHH:MM:SS", then what the mode allows. Nothing else.
std::optional<Date> parse(std::string_view text, ParseMode mode = ParseMode::lenient);

// Dates of whole seconds for the years 0001 to 9999, beyond the nanosecond clock's range (the
// catalogue tools' fallback is 0001-01-01T00:00:00Z). Outside those years format() clamps.
using Seconds = std::chrono::sys_seconds;
std::string format(Seconds date);
// Strict mode only: "YYYY-MM-DDTHH:MM:SSZ", years 0001 to 9999.
std::optional<Seconds> parseSeconds(std::string_view text);

} // namespace core::Iso8601
