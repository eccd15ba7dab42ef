// The live bar's light on one row of device pixels, as Qt's raster engine leaves it when it fills an
// antialiased rectangle with a horizontal QLinearGradient from the rectangle's left edge to its
// right over a transparent ARGB32 premultiplied image: the same coverage of the two edge pixels, the
// same fixed-point steps through the gradient's colour table (the table itself is read from a fill
// by Qt). Every row of such a fill is the same, so a frame computes one row instead of setting up a
// painter and filling the light's whole rectangle.
// Thread: main thread only (reading the table paints).
#pragma once

#include <QGradientStops>
#include <QRectF>
#include <QTransform>

#include <array>
#include <cstdint>
#include <span>

namespace modernui {

class LiveBarLight {
public:
    // The gradient's colours; no stops draw no light.
    void setStops(const QGradientStops& stops);

    // Whether fill() gives Qt's bytes for `rect` under `matrix` (the painter's, on an image without
    // a device pixel ratio): upright at a whole scale, the rectangle's top and bottom on whole device
    // rows, and its rows short enough for the engine to fetch each in one piece.
    static bool fills(const QTransform& matrix, const QRectF& rect);

    // Device columns `first` onwards (one for each pixel of `row`) of the fill of the rectangle from
    // user x `left`, `width` wide, the gradient along it from its left edge to its right, clipped to
    // an image whose first column is 0.
    void fill(std::span<std::uint32_t> row, int first, const QTransform& matrix, double left, double width) const;

private:
    static constexpr int tableSize = 1024;
    std::array<std::uint32_t, tableSize> table_{};
    bool lit_ = false;
};

} // namespace modernui
