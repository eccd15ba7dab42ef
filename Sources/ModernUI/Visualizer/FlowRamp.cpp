/*
 * Turns a style's colours into lookup tables of premultiplied words and paces their change. A ramp
 * is built entry by entry from a dark or a light formula, and the constructor then hashes its
 * contents, so equal contents give equal identities. The hues fade between two such ramps and keep
 * the last result, which is rebuilt only when a hue, the quantised fade or the style moves. The
 * clock stands apart from both and turns uneven frame times into bounded steps.
 */
#include "ModernUI/Visualizer/FlowRamp.hpp"

#include "ModernUI/Visualizer/FlowCanvas.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace modernui {

namespace {

constexpr int flowRampLength = 256;

// Per channel the exponent of the dark ramp's curve: 1.1 for the strongest channel of the vivid
// colour, 3.2 for an absent one, so that the colour deepens before it lights up.
struct FlowRampExponents {
    double r;
    double g;
    double b;
};

FlowRampExponents flowRampExponents(const RGB& base)
{
    const RGB::HSB hsb = base.hsb();
    const RGB vivid = RGB::fromHSB(hsb.hue, hsb.saturation * 1.3, hsb.brightness);
    // The floor of 0.01 keeps black from dividing by zero: its ratios are then 0 and its three
    // exponents 3.2.
    const double strongest = std::max({vivid.r, vivid.g, vivid.b, 0.01});
    return {vivid.r / strongest * -2.1 + 3.2, vivid.g / strongest * -2.1 + 3.2, vivid.b / strongest * -2.1 + 3.2};
}

std::uint32_t flowDarkEntry(double t, const FlowRampExponents& k, double white, double opacity)
{
    // For `white` 1, w is 0 up to t = 0.55 and 0.5 at t = 0.775. There an absent channel's curve
    // of about 0.44 is lifted towards t, to about 0.56, which narrows its gap to the strong
    // channels.
    const double w = white * (std::max(t - 0.55, 0.0) / 0.45); // towards white at the top
    const auto level = [&](double exponent) {
        const double curve = std::pow(t, exponent);
        return curve + w * (t - curve) * 0.7;
    };
    const double r = level(k.r);
    const double g = level(k.g);
    const double b = level(k.b);
    // Alpha reaches `opacity` once the strongest channel passes 1 / 2.2, about 0.45. It rises
    // faster than the channels, so it stays at or above them, as premultiplied words need.
    const double alpha = opacity * std::min(std::max({r, g, b}) * 2.2, 1.0);
    return FlowCanvas::pack(static_cast<float>(opacity * r), static_cast<float>(opacity * g),
                            static_cast<float>(opacity * b), static_cast<float>(alpha));
}

std::uint32_t flowLightEntry(double t, const RGB& base, const RGB& ink, double opacity)
{
    // Coverage stops growing at t of about 0.89, where 1.1 x t^0.8 reaches 1, and so peaks at 0.92
    // of the opacity.
    const double h = opacity * std::min(std::pow(t, 0.8) * 1.1, 1.0) * 0.92;
    const auto shade = [&](double b, double i) { return (b + (i - b) * 0.45) * 0.85 * h; };
    return FlowCanvas::pack(static_cast<float>(shade(base.r, ink.r)), static_cast<float>(shade(base.g, ink.g)),
                            static_cast<float>(shade(base.b, ink.b)), static_cast<float>(h));
}

// 0...1, NaN as 0.
double flowUnitFraction(double t)
{
    // The negated test sends NaN to 0 as well.
    if (!(t > 0))
        return 0;
    return t < 1 ? t : 1;
}

} // namespace

FlowRamp::FlowRamp(std::vector<std::uint32_t> colours, float reach)
    : colours_(std::move(colours))
    , reach_(reach > 0 ? reach : 1)
{
    // Must come before the hash, which has to describe the final list.
    if (colours_.empty())
        colours_.push_back(0);
    FlowHasher hasher;
    const std::uint64_t count = colours_.size();
    hasher.add(static_cast<std::uint32_t>(count));
    hasher.add(static_cast<std::uint32_t>(count >> 32));
    for (const std::uint32_t colour : colours_)
        hasher.add(colour);
    hasher.add(std::bit_cast<std::uint32_t>(reach_));
    identity_ = hasher.value;
}

FlowRamp FlowRamp::make(const RGB& base, const SceneStyle& style, double white, double bands, double opacity)
{
    const FlowRampExponents exponents = flowRampExponents(base);
    std::vector<std::uint32_t> colours;
    colours.reserve(flowRampLength);
    for (int i = 0; i < flowRampLength; ++i) {
        double t = static_cast<double>(i) / 255;
        // The factor swings between 0.55 and 1. With `bands` 4, t = 0.125 stays 0.125 while t =
        // 0.25 drops to 0.1375.
        if (bands > 0)
            t = t * ((0.5 - 0.5 * std::cos(bands * t * 2 * std::numbers::pi)) * 0.45 + 0.55); // soft bands
        colours.push_back(style.isLight ? flowLightEntry(t, base, style.ink, opacity)
                                        : flowDarkEntry(t, exponents, white, opacity));
    }
    return FlowRamp(std::move(colours), 1);
}

FlowRamp FlowRamp::blend(const FlowRamp& a, const FlowRamp& b, double t)
{
    const double f = flowUnitFraction(t);
    if (f == 0)
        return a;
    // Lists of different lengths have no matching entries to mix, so the target is taken whole.
    if (f == 1 || a.colours_.size() != b.colours_.size())
        return b;
    std::vector<std::uint32_t> colours(a.colours_.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const auto from = static_cast<double>((a.colours_[i] >> shift) & 0xFF);
            const auto to = static_cast<double>((b.colours_[i] >> shift) & 0xFF);
            // A rounded mix lies between its two bytes and cannot spill into the next channel: 10
            // to 20 at f = 0.25 gives 12.5, stored as 13.
            word |= static_cast<std::uint32_t>(std::round(f * (to - from) + from)) << shift;
        }
        colours[i] = word;
    }
    return FlowRamp(std::move(colours), b.reach_);
}

FlowHues::FlowHues(SceneRandom& random)
    : index(random.integer(8))
    , from(index)
    , fade(1)
    , beats(0)
{
}

RGB FlowHues::colour(const SceneStyle& style, int index)
{
    if (style.isLight)
        return index % 2 != 0 ? style.accent : style.ink;
    return style.spark(index);
}

void FlowHues::rise(double dt, double activity)
{
    const double step = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.1) : 0;
    fade = std::min(fade + step * activity / 1.5, 1.0);
}

void FlowHues::countBeat()
{
    beats += 1;
    if (beats > 31)
        shift();
}

void FlowHues::shift()
{
    // Must precede the increment, or the old hue would be lost. A shift during a fade drops the
    // hue that was still leaving.
    from = index;
    index += 1;
    fade = 0;
    beats = 0;
}

FlowRamp FlowHues::ramp(const SceneStyle& style, double white, double bands)
{
    // Rounding limits a cross-fade to 21 distinct ramps: 0.97 becomes 0.95, and 0.98 already
    // counts as 1 and needs no blend.
    const double f = std::round(fade * 20) / 20;
    if (cache && cache->style.isClose(style, 0.02) && cache->index == index && cache->from == from && cache->fade == f)
        return cache->ramp;
    FlowRamp r = FlowRamp::make(colour(style, index), style, white, bands, 1);
    if (f < 1)
        r = FlowRamp::blend(FlowRamp::make(colour(style, from), style, white, bands, 1), r, f);
    cache = Cache{style, index, from, f, r};
    return r;
}

std::optional<double> FlowClock::tick(double dt)
{
    gathered += std::isfinite(dt) && dt > 0 ? dt : 0;
    // At 60 frames a second one frame gathers 0.0167 s and releases nothing; the second makes
    // 0.033 s and releases it.
    if (gathered < 0.025)
        return std::nullopt;
    const double released = std::min(gathered, 0.1);
    gathered = 0;
    return released;
}

} // namespace modernui
