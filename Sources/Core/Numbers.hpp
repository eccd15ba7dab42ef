// Locale-independent number formatting and parsing (never printf, strtod or streams).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::Numbers {

// Integral doubles without a fraction ("120"), others in the shortest text that reads back the same.
// Non-finite values give "nan", "inf" or "-inf".
std::string format(double value);
std::string format(std::int64_t value);
std::string format(std::uint64_t value);
inline std::string format(int value)
{
    return format(static_cast<std::int64_t>(value));
}

// A 32-bit value as the shortest text that reads back as the same float ("0.123", not
// "0.12300000339746475"), written as format(double) writes widen(value).
std::string format(float value);
// The double of that shortest text, so a JSON writer given the float prints it short. Non-finite
// values stay as they are.
double widen(float value);

// The shortest text that reads back the same, whole numbers with one decimal place ("15.0",
// "0.5", "-2.0"); non-finite values as format() writes them.
std::string decimal(double value);

// Fixed number of digits after the point, rounded half to even as to_chars does.
std::string fixed(double value, int digits);

// Nearest value with `decimals` digits after the point, as the double closest to that decimal
// (754.3, never 754.3000000000001), so format() writes it back short.
double rounded(double value, int decimals);

// Whole text must be a number; no leading "+", no white space.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt(std::string_view text);
std::optional<std::uint64_t> parseUnsigned(std::string_view text);
// An optional "+" or "-", then decimal digits only.
std::optional<std::int64_t> parseSignedInteger(std::string_view text);

} // namespace core::Numbers
