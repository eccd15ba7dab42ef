/*
 * Writes a polygon corner as a JSON object and reads it back, accepting whole and fractional
 * numbers alike; a value of another type gives nullopt.
 */
#include "SkinKit/Region/RegionPoint.hpp"

namespace skinkit {

nlohmann::json RegionPoint::toJson() const
{
    return nlohmann::json{{"x", x}, {"y", y}};
}

std::optional<RegionPoint> RegionPoint::fromJson(const nlohmann::json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto x = json.find("x");
    const auto y = json.find("y");
    if (x == json.end() || y == json.end() || !x->is_number() || !y->is_number())
        return std::nullopt;
    return RegionPoint(x->get<double>(), y->get<double>());
}

} // namespace skinkit
