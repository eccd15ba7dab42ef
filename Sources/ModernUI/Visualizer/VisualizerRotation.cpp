/*
 * Decides when the shown visualizer should change and which comes next. advance() gathers time and
 * tracks breakdowns, and each change it returns restarts the count; next() only picks, walking the
 * rotation order from the current entry's successor.
 */
#include "ModernUI/Visualizer/VisualizerRotation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace modernui {

namespace {

using RotationVisualizer = ModernPlayerState::Visualizer;

// Where the walk after `current` starts in the rotation order: the successor, or `spectrum`'s place
// when `current` is none or not in the order.
std::size_t rotationStart(std::span<const RotationVisualizer> order, std::optional<RotationVisualizer> current)
{
    if (current) {
        const auto found = std::find(order.begin(), order.end(), *current);
        if (found != order.end())
            return (static_cast<std::size_t>(found - order.begin()) + 1) % order.size();
    }
    const auto spectrum = std::find(order.begin(), order.end(), RotationVisualizer::spectrum);
    return spectrum == order.end() ? 0 : static_cast<std::size_t>(spectrum - order.begin());
}

} // namespace

std::optional<VisualizerRotation::Visualizer> VisualizerRotation::advance(double dt, const VisualizerInput& input,
                                                                          std::optional<Visualizer> showing)
{
    // The old value is kept to detect the moment of entry. Between 0.2 and 0.6 the state holds, so
    // a breakdown level wavering around 0.4 causes no switching.
    const bool wasInBreakdown = inBreakdown;
    if (input.breakdown > 0.6f)
        inBreakdown = true;
    else if (input.breakdown < 0.2f)
        inBreakdown = false;

    if (std::isfinite(dt) && dt >= 0)
        elapsed += dt;

    const double due = interval > 1 ? interval : 1;
    if (elapsed >= due) {
        elapsed = 0;
        return next(showing, inBreakdown ? std::optional<bool>(true) : std::nullopt);
    }
    // Early changes need 4 on the count. Entry into a breakdown lasts one call, so one that comes
    // sooner is not made up for later.
    if (!showing || elapsed < 4)
        return std::nullopt;
    if (inBreakdown && !wasInBreakdown && !isCalm(*showing)) {
        elapsed = 0;
        return next(showing, true);
    }
    if (input.drop && isCalm(*showing)) {
        elapsed = 0;
        return next(showing, false);
    }
    return std::nullopt;
}

VisualizerRotation::Visualizer VisualizerRotation::next(std::optional<Visualizer> current,
                                                        std::optional<bool> calm) const
{
    const std::span<const Visualizer> order = ModernPlayerState::rotation();
    if (order.empty())
        return Visualizer::spectrum;
    const std::size_t start = rotationStart(order, current);
    if (!calm)
        return order[start];

    // Preference goes to entries that suit the genre and match the wanted calmness, then to a
    // calmness match alone. Both walks skip the current entry.
    std::vector<Visualizer> wanted = ModernPlayerState::suited(genre);
    std::erase_if(wanted, [&](Visualizer v) { return isCalm(v) != *calm; });
    const auto walk = [&](auto accepts) -> std::optional<Visualizer> {
        for (std::size_t i = 0; i < order.size(); ++i) {
            const Visualizer candidate = order[(start + i) % order.size()];
            if (candidate != current && accepts(candidate))
                return candidate;
        }
        return std::nullopt;
    };
    if (auto suited = walk([&](Visualizer v) { return std::find(wanted.begin(), wanted.end(), v) != wanted.end(); }))
        return *suited;
    if (auto matching = walk([&](Visualizer v) { return isCalm(v) == *calm; }))
        return *matching;
    // With nothing matching, the plain successor is used, which is the current entry itself when
    // the order holds only that one.
    return order[start];
}

} // namespace modernui
