// The colour stops of a gradient: colours at locations 0...1, as CoreGraphics' gradients keep
// them. Colours are sRGB with alpha; between stops the components are interpolated straight (not
// premultiplied) and the result is premultiplied, as CoreGraphics does. The gradient itself has no
// geometry: DrawContext draws it linearly or radially.
//
// A plain value, usable on any thread.
#pragma once

#include <QColor>
#include <QGradientStops>

#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace modernui {

class SceneGradient {
public:
    // None for no colours, for a location list of another length than the colours, or for a
    // location that is not finite. Without locations the colours are spread evenly over 0...1.
    // Locations are clamped into 0...1 and sorted (stably, so equal ones keep their order).
    static std::optional<SceneGradient> make(std::span<const QColor> colors, std::span<const double> locations = {});
    // make() of (colour, location) pairs, as scenes write their gradients.
    static std::optional<SceneGradient> withStops(std::initializer_list<std::pair<QColor, double>> stops);

    const QGradientStops& stops() const { return stops_; }

private:
    explicit SceneGradient(QGradientStops stops)
        : stops_(std::move(stops))
    {
    }

    QGradientStops stops_;
};

} // namespace modernui
