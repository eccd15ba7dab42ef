// The values a layer property can animate through: a number (opacity, a radius, an angle), a
// point (position), a rectangle (bounds), a transform, or a list of numbers (gradient locations,
// what numberArray gives).
//
// Plain values, usable on any thread.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace modernui {

using AnimatedValue = std::variant<double, QPointF, QRectF, QTransform, std::vector<double>>;

// A list of numbers as one animated value, in order.
AnimatedValue numberArray(std::span<const double> values);

// The weighted sum of values of one kind, component by component: a linear blend is
// {{a, 1 - t}, {b, t}}, a spline segment four weights. Transforms blend their nine matrix entries
// (exact for the translations and scales the controls use). Lists blend up to the shortest one's
// length. Values of another kind than the first are ignored; an empty list gives 0.
AnimatedValue weightedSum(std::span<const std::pair<const AnimatedValue*, double>> terms);

// weightedSum of {from, 1 - t} and {to, t}.
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double t);

// The value as T, or `fallback` when it holds another kind.
template <typename T>
T animatedAs(const AnimatedValue& value, const T& fallback)
{
    if (const T* held = std::get_if<T>(&value))
        return *held;
    return fallback;
}

} // namespace modernui
