/*
 * Turns points, sizes and rectangles into short text and JSON objects, and reads them back from
 * JSON. Reading goes through one helper that yields a field only if it is an integer that fits a
 * signed 64-bit value. One unsuitable field makes the whole read return nullopt, so a partly
 * filled value never gets out. Negative numbers, extents included, pass through unchanged in both
 * directions.
 */
#include "SkinKit/Image/IntGeometry.hpp"

#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace skinkit {

namespace {

// Gives nullopt for a missing key, and also for strings, booleans and floating-point numbers: 3 is
// accepted, 3.0 is not.
std::optional<std::int64_t> integerField(const nlohmann::json& json, const char* key)
{
    auto found = json.find(key);
    if (found == json.end())
        return std::nullopt;
    // Must come before the test below, because nlohmann counts unsigned numbers as integers too:
    // 9223372036854775808 would pass there and come out negative.
    if (found->is_number_unsigned()) {
        auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

} // namespace

std::string IntPoint::description() const
{
    return fmt::format("({},{})", x, y);
}

nlohmann::json IntPoint::toJson() const
{
    return {{"x", x}, {"y", y}};
}

std::optional<IntPoint> IntPoint::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto x = integerField(json, "x");
    auto y = integerField(json, "y");
    if (!x || !y)
        return std::nullopt;
    return IntPoint(*x, *y);
}

std::string IntSize::description() const
{
    return fmt::format("{}x{}", width, height);
}

nlohmann::json IntSize::toJson() const
{
    return {{"width", width}, {"height", height}};
}

std::optional<IntSize> IntSize::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto width = integerField(json, "width");
    auto height = integerField(json, "height");
    if (!width || !height)
        return std::nullopt;
    return IntSize(*width, *height);
}

std::string IntRect::description() const
{
    return fmt::format("{},{} {}x{}", x, y, width, height);
}

nlohmann::json IntRect::toJson() const
{
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

std::optional<IntRect> IntRect::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    auto x = integerField(json, "x");
    auto y = integerField(json, "y");
    auto width = integerField(json, "width");
    auto height = integerField(json, "height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return IntRect(*x, *y, *width, *height);
}

} // namespace skinkit
