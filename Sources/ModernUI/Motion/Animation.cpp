/*
 * Works out what an animation shows at a given elapsed time. Basic and key-frame animations fold
 * the time into the current cycle, run it through the timing curve and blend their values by the
 * result. Springs skip that timing and use the spring's own value as the blend weight. The fade
 * and push transitions hand the model value back and report only their progress. No method here
 * that computes a value or progress changes the animation; startingFrom fills a missing start
 * value in a copy.
 */
#include "ModernUI/Motion/Animation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace modernui {

namespace {

// Turns negative, NaN and infinite lengths into 0, which the callers treat as an animation that is
// already over.
double finiteNonNegative(double value)
{
    return std::isfinite(value) && value > 0 ? value : 0;
}

// Catmull-Rom weights of the four points around a segment at t.
std::array<double, 4> catmullRomWeights(double t)
{
    // The weights add up to 1. At t = 0 they are 0, 1, 0, 0 and at t = 1 they are 0, 0, 1, 0, so
    // the curve meets both inner points; at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
    const double t2 = t * t;
    const double t3 = t2 * t;
    return {(-t3 + 2 * t2 - t) / 2, (3 * t3 - 5 * t2 + 2) / 2, (-3 * t3 + 4 * t2 + t) / 2, (t3 - t2) / 2};
}

// std::fmod(t, period) for t >= 0, period > 0, without fmod's cost that grows with t / period.
// The remainder is always representable, so one fused multiply-add with the right quotient gives
// it exactly; a quotient the division rounded one off shows as a remainder out of range.
double cyclePosition(double t, double period)
{
    if (t < period)
        return t;
    const double quotient = std::floor(t / period);
    // The negated test also sends a NaN quotient to fmod.
    if (!(quotient < 0x1p52))
        return std::fmod(t, period);
    double within = std::fma(-quotient, period, t);
    if (within < 0)
        within = std::fma(-(quotient - 1), period, t);
    else if (within >= period)
        within = std::fma(-(quotient + 1), period, t);
    return within;
}

} // namespace

std::shared_ptr<const Animation> Animation::startingFrom(const AnimatedValue&) const
{
    return nullptr;
}

double AnimationTiming::activeDuration() const
{
    // A cycle of 0 stays 0 even when repeated for ever, because 0 times infinity would be NaN. A
    // negative or NaN repeat count runs once. For example, 0.5 s repeated 3 times with reversing
    // lasts 3 s.
    const double cycle = finiteNonNegative(duration);
    if (std::isinf(repeatCount) && repeatCount > 0)
        return cycle > 0 ? std::numeric_limits<double>::infinity() : 0;
    const double repeats = std::isfinite(repeatCount) && repeatCount > 0 ? repeatCount : 1;
    return cycle * repeats * (autoreverses ? 2 : 1);
}

double AnimationTiming::progress(double elapsed) const
{
    const double cycle = finiteNonNegative(duration);
    if (cycle <= 0)
        return 1;
    // Time before the start counts as 0. An elapsed time equal to a whole period wraps round to
    // the beginning, so callers must stop before activeDuration() to avoid showing the first value
    // again.
    const double t = std::max(0.0, elapsed);
    const double period = autoreverses ? 2 * cycle : cycle;
    const double within = cyclePosition(t, period);
    // The second half of a reversing period runs back down: with a cycle of 2 s, 3 s into the
    // period gives 2 - 1.5 = 0.5. Without reversing, the position stays below the cycle and the
    // first branch applies.
    const double fraction = within < cycle ? within / cycle : 2 - within / cycle;
    return curve.value(fraction);
}

BasicAnimation::BasicAnimation(std::optional<AnimatedValue> fromValue, std::optional<AnimatedValue> toValue,
                               double seconds, const TimingCurve& timing)
    : from(std::move(fromValue))
    , to(std::move(toValue))
{
    duration = seconds;
    curve = timing;
}

AnimatedValue BasicAnimation::value(double elapsed, const AnimatedValue& model) const
{
    return interpolate(from.value_or(model), to.value_or(model), progress(elapsed));
}

std::shared_ptr<const Animation> BasicAnimation::startingFrom(const AnimatedValue& presented) const
{
    if (from)
        return nullptr;
    // The copy keeps the end value and timing; this object may be shared as const and must not
    // change.
    auto copy = std::make_shared<BasicAnimation>(*this);
    copy->from = presented;
    return copy;
}

void KeyframeAnimation::setKeyframes(std::span<const double> numbers)
{
    values.assign(numbers.begin(), numbers.end());
}

void KeyframeAnimation::setKeyframes(std::vector<AnimatedValue> objects)
{
    values = std::move(objects);
}

AnimatedValue KeyframeAnimation::value(double elapsed, const AnimatedValue& model) const
{
    if (values.empty())
        return model;
    const std::size_t count = values.size();
    // One value has no segment to blend, and the even spacing below would divide by count - 1 = 0.
    if (count == 1)
        return values.front();
    const double p = progress(elapsed);
    const auto keyTime = [&](std::size_t i) {
        return keyTimes.size() == count ? keyTimes[i] : static_cast<double>(i) / static_cast<double>(count - 1);
    };
    // Finds the segment holding p, stopping at the last one so that segment + 1 stays a valid
    // index. With four evenly spread values, p = 0.5 lies between 1/3 and 2/3: segment 1, t = 0.5.
    std::size_t segment = 0;
    while (segment + 2 < count && p >= keyTime(segment + 1))
        ++segment;
    const double start = keyTime(segment);
    const double end = keyTime(segment + 1);
    // Clamping holds the end values when p falls outside the key times. A segment of no length
    // counts as finished, which avoids dividing by zero.
    const double t = end > start ? std::clamp((p - start) / (end - start), 0.0, 1.0) : 1.0;
    // The last value has no segment of its own, so it appears only once t reaches 1.
    if (calculation == Calculation::discrete)
        return values[t >= 1 ? segment + 1 : segment];
    if (calculation == Calculation::linear)
        return interpolate(values[segment], values[segment + 1], t);
    // The first and last segments lack an outer neighbour and use their own end value twice; with
    // two values the four terms are values 0, 0, 1, 1.
    const auto weights = catmullRomWeights(t);
    const std::array<std::pair<const AnimatedValue*, double>, 4> terms{{
        {&values[segment == 0 ? 0 : segment - 1], weights[0]},
        {&values[segment], weights[1]},
        {&values[segment + 1], weights[2]},
        {&values[std::min(segment + 2, count - 1)], weights[3]},
    }};
    return weightedSum(terms);
}

SpringAnimation::SpringAnimation(std::optional<AnimatedValue> fromValue, std::optional<AnimatedValue> toValue,
                                 const Spring& model)
    : from(std::move(fromValue))
    , to(std::move(toValue))
    , spring(model)
    , duration(model.settlingDuration())
{
}

double SpringAnimation::activeDuration() const
{
    return finiteNonNegative(duration);
}

AnimatedValue SpringAnimation::value(double elapsed, const AnimatedValue& model) const
{
    const double x = spring.value(elapsed);
    // References avoid copying the values, and the terms below point straight at them. An x above
    // 1 overshoots: from 0 to 10, x = 1.1 gives 11.
    const AnimatedValue& start = from ? *from : model;
    const AnimatedValue& end = to ? *to : model;
    const std::array<std::pair<const AnimatedValue*, double>, 2> terms{{{&start, 1 - x}, {&end, x}}};
    return weightedSum(terms);
}

std::shared_ptr<const Animation> SpringAnimation::startingFrom(const AnimatedValue& presented) const
{
    if (from)
        return nullptr;
    auto copy = std::make_shared<SpringAnimation>(*this);
    copy->from = presented;
    return copy;
}

double FadeTransition::activeDuration() const
{
    return finiteNonNegative(duration);
}

AnimatedValue FadeTransition::value(double, const AnimatedValue& model) const
{
    return model;
}

double FadeTransition::progress(double elapsed) const
{
    const double length = activeDuration();
    // A transition without length is complete at once. Otherwise the curve gets the plain
    // fraction, unclamped: 0.1 s of 0.25 s is 0.4.
    return length > 0 ? curve.value(elapsed / length) : 1;
}

double PushTransition::activeDuration() const
{
    return finiteNonNegative(duration);
}

AnimatedValue PushTransition::value(double, const AnimatedValue& model) const
{
    return model;
}

double PushTransition::progress(double elapsed) const
{
    const double length = activeDuration();
    // Unlike AnimationTiming::progress, this neither wraps nor repeats: the push runs once over
    // its length.
    return length > 0 ? curve.value(elapsed / length) : 1;
}

} // namespace modernui
