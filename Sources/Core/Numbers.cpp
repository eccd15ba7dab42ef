/*
 * Turns numbers into text and back through std::to_chars and std::from_chars, which ignore the
 * locale. The formatters write to a stack buffer and copy out only the written part; floats are
 * first widened, then share the double formatter. The parsers go through one template that accepts
 * a text only when all of it was consumed.
 */
#include "Core/Numbers.hpp"

#include <charconv>
#include <cmath>

namespace core::Numbers {

std::string format(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // Zero is settled before the integer branch, whose cast would drop the sign of -0.0.
    if (value == 0)
        return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    // Integral values within the exact range of a double print as integers.
    if (std::trunc(value) == value && std::fabs(value) < 1e17) {
        // Below 1e17 the value fits std::int64_t, so the cast is defined. It also makes 100000.0
        // print as "100000", where the shortest form would be "1e+05".
        auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        return std::string(buffer, r.ptr);
    }
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string format(std::int64_t value)
{
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

std::string format(std::uint64_t value)
{
    char buffer[32];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

double widen(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double wide = static_cast<double>(value);
    // Goes through the float's shortest text: 0.1f cast directly gives 0.10000000149011612, but
    // its text "0.1" reads back as the double 0.1.
    std::from_chars(buffer, written.ptr, wide);
    return wide;
}

std::string format(float value)
{
    return format(widen(value));
}

std::string decimal(double value)
{
    std::string text = format(value);
    // "15" becomes "15.0", while "0.5", "1e+17" and "nan" contain other characters and stay as
    // they are.
    if (text.find_first_not_of("-0123456789") == std::string::npos)
        text += ".0";
    return text;
}

std::string fixed(double value, int digits)
{
    char buffer[512];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    // Too many digits for the buffer end in an error, and the shortest form is returned instead.
    if (r.ec != std::errc())
        return format(value);
    return std::string(buffer, r.ptr);
}

double rounded(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // Dividing the whole count by an exact power of ten rounds once, to the closest double.
    const double scale = std::pow(10.0, decimals);
    // For 754.3 and one decimal, 7543 is divided by 10. Halves round away from zero, unlike in
    // fixed().
    return std::round(value * scale) / scale;
}

template <typename T>
static std::optional<T> parseWhole(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    T value{};
    auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" is caught by the pointer
    // check and an out-of-range number by the error code.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text)
{
    auto v = parseWhole<double>(text);
    // from_chars also reads "inf" and "nan", which are refused here.
    if (v && !std::isfinite(*v))
        return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInt(std::string_view text)
{
    return parseWhole<std::int64_t>(text);
}
std::optional<std::uint64_t> parseUnsigned(std::string_view text)
{
    return parseWhole<std::uint64_t>(text);
}

std::optional<std::int64_t> parseSignedInteger(std::string_view text)
{
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars takes a "-" itself, so without this check "+-5" would be read as -5.
        if (text.starts_with('-'))
            return std::nullopt;
    }
    return parseWhole<std::int64_t>(text);
}

} // namespace core::Numbers
