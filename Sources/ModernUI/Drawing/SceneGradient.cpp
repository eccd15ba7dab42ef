/*
 * Builds a gradient's stops from colours and optional locations, clamped to 0...1 and sorted, or
 * gives none for unusable input.
 */
#include "ModernUI/Drawing/SceneGradient.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

std::optional<SceneGradient> SceneGradient::make(std::span<const QColor> colors, std::span<const double> locations)
{
    if (colors.empty() || (!locations.empty() && locations.size() != colors.size()))
        return std::nullopt;
    QGradientStops stops;
    stops.reserve(static_cast<qsizetype>(colors.size()));
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Without locations the colours are spread evenly: three land at 0, 0.5 and 1. A single
        // colour stays at 0, which avoids dividing by zero.
        double location = 0;
        if (!locations.empty())
            location = locations[i];
        else if (colors.size() > 1)
            location = static_cast<double>(i) / static_cast<double>(colors.size() - 1);
        // Checked before clamping, since NaN would pass through the clamp and break the sort's
        // ordering.
        if (!std::isfinite(location))
            return std::nullopt;
        stops.append({std::clamp(location, 0.0, 1.0), colors[i]});
    }
    // Stable, so two colours at the same location keep their given order and a hard edge keeps its
    // sides.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return SceneGradient(std::move(stops));
}

std::optional<SceneGradient> SceneGradient::withStops(std::initializer_list<std::pair<QColor, double>> stops)
{
    std::vector<QColor> colours;
    std::vector<double> locations;
    for (const auto& [colour, location] : stops) {
        colours.push_back(colour);
        locations.push_back(location);
    }
    return make(colours, locations);
}

} // namespace modernui
