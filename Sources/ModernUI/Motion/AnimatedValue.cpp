/*
 * Blends animated values component by component. weightedSum looks at the kind held by the first
 * term and hands the whole span to the summing code for that kind, which skips terms holding
 * another kind, so mixed input gives a partial sum instead of an error. interpolate is the
 * two-term case. The terms only point at their values, which must stay alive during the call.
 */
#include "ModernUI/Motion/AnimatedValue.hpp"

#include <algorithm>
#include <array>

namespace modernui {

namespace {

template <typename T, typename Combine>
T sumOfKind(std::span<const std::pair<const AnimatedValue*, double>> terms, T zero, Combine combine)
{
    T result = zero;
    for (const auto& [value, weight] : terms) {
        if (const T* held = std::get_if<T>(value))
            result = combine(result, *held, weight);
    }
    return result;
}

QTransform sumOfTransforms(std::span<const std::pair<const AnimatedValue*, double>> terms)
{
    // Starts from nine zeros, since a default QTransform is the identity and would add 1 to each
    // diagonal entry.
    std::array<double, 9> m{};
    for (const auto& [value, weight] : terms) {
        const QTransform* held = std::get_if<QTransform>(value);
        if (!held)
            continue;
        const std::array<double, 9> entries{held->m11(), held->m12(), held->m13(), held->m21(), held->m22(),
                                            held->m23(), held->m31(), held->m32(), held->m33()};
        for (std::size_t i = 0; i < m.size(); ++i)
            m[i] += entries[i] * weight;
    }
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

std::vector<double> sumOfLists(std::span<const std::pair<const AnimatedValue*, double>> terms)
{
    std::size_t length = 0;
    // Marks that no list has been seen yet; without it the starting length of 0 would win every
    // std::min. Lists of 3 and 2 numbers give a length of 2, so the second pass never reads past
    // the shorter one.
    bool first = true;
    for (const auto& [value, weight] : terms) {
        if (const auto* held = std::get_if<std::vector<double>>(value)) {
            length = first ? held->size() : std::min(length, held->size());
            first = false;
        }
    }
    std::vector<double> result(length, 0.0);
    for (const auto& [value, weight] : terms) {
        if (const auto* held = std::get_if<std::vector<double>>(value)) {
            for (std::size_t i = 0; i < length; ++i)
                result[i] += (*held)[i] * weight;
        }
    }
    return result;
}

} // namespace

AnimatedValue numberArray(std::span<const double> values)
{
    return std::vector<double>(values.begin(), values.end());
}

AnimatedValue weightedSum(std::span<const std::pair<const AnimatedValue*, double>> terms)
{
    if (terms.empty())
        return 0.0;
    // The case numbers are positions in the AnimatedValue variant, so reordering its types means
    // renumbering them here. A number, at index 0, takes the default branch.
    switch (terms.front().first->index()) {
    case 1:
        return sumOfKind<QPointF>(terms, QPointF(0, 0),
                                  [](QPointF sum, QPointF value, double weight) { return sum + value * weight; });
    case 2:
        return sumOfKind<QRectF>(terms, QRectF(0, 0, 0, 0), [](QRectF sum, const QRectF& value, double weight) {
            return QRectF(sum.x() + value.x() * weight, sum.y() + value.y() * weight,
                          sum.width() + value.width() * weight, sum.height() + value.height() * weight);
        });
    case 3:
        return sumOfTransforms(terms);
    case 4:
        return sumOfLists(terms);
    default:
        return sumOfKind<double>(terms, 0.0,
                                 [](double sum, double value, double weight) { return sum + value * weight; });
    }
}

AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double t)
{
    // The weights add up to 1 and t is not clamped: from 10 to 20, t = 0.25 gives 12.5 and t = 1.2
    // gives 22.
    const std::array<std::pair<const AnimatedValue*, double>, 2> terms{{{&from, 1 - t}, {&to, t}}};
    return weightedSum(terms);
}

} // namespace modernui
