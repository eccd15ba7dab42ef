// One corner of a window-shape polygon, in window pixels (x right, y down; pixel (px, py) has
// its centre at (px + 0.5, py + 0.5)).
#pragma once

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace skinkit {

struct RegionPoint {
    double x = 0;
    double y = 0;

    constexpr RegionPoint() = default;
    constexpr RegionPoint(double x, double y)
        : x(x)
        , y(y)
    {
    }

    nlohmann::json toJson() const;
    // Both keys required, numbers.
    static std::optional<RegionPoint> fromJson(const nlohmann::json& json);

    constexpr bool operator==(const RegionPoint&) const = default;
};

} // namespace skinkit

template <>
struct std::hash<skinkit::RegionPoint> {
    std::size_t operator()(const skinkit::RegionPoint& p) const noexcept
    {
        // -0.0 == 0.0, so both hash alike.
        const std::size_t hx = std::hash<double>{}(p.x == 0 ? 0.0 : p.x);
        const std::size_t hy = std::hash<double>{}(p.y == 0 ? 0.0 : p.y);
        return hx ^ (hy + 0x9E3779B97F4A7C15ull + (hx << 6) + (hx >> 2));
    }
};
