// The three small values behind the colours and the pace of the flow scenes:
// - FlowRamp, the colour ramp through which a FlowCanvas's light becomes pixels;
// - FlowHues, a scene's slowly changing colour choice: the next palette colour every 32 beats or
//   on a drop, cross-faded between ramps;
// - FlowClock, which gathers frame time and releases it as canvas steps.
//
// Plain values, copied on assignment; owned by one scene on the main thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui {

// FNV-1a over 32-bit words, byte by byte from the low one: the cache keys of ramps and tints.
struct FlowHasher {
    std::uint64_t value = 0xCBF29CE484222325ull;

    constexpr void add(std::uint32_t word)
    {
        for (int shift = 0; shift < 32; shift += 8) {
            value ^= (word >> shift) & 0xFF;
            value *= 0x100000001B3ull;
        }
    }
};

// Colours are premultiplied RGBA words, red in the low byte (FlowCanvas::pack). A canvas value of
// `reach` picks the last colour.
class FlowRamp {
public:
    // An empty list becomes one transparent word (0); a reach that is not above 0 becomes 1.
    FlowRamp(std::vector<std::uint32_t> colours, float reach);

    // 256 colours for `base` in `style`, reach 1. A dark style lights up from transparent through
    // the vivid base to white at the top (`white` 0 keeps the colour); a light style draws the base
    // pulled towards the ink, as dark ink. `bands` > 0 adds that many soft bands; `opacity` scales
    // the whole ramp.
    static FlowRamp make(const RGB& base, const SceneStyle& style, double white, double bands, double opacity);
    // `a` at t <= 0 (a NaN t counts as 0), `b` at t >= 1 or when the lengths differ; otherwise
    // every byte round(t x (b - a) + a), with b's reach.
    static FlowRamp blend(const FlowRamp& a, const FlowRamp& b, double t);

    const std::vector<std::uint32_t>& colours() const { return colours_; } // never empty
    float reach() const { return reach_; }                                 // above 0
    // A hash of the count, every colour and the reach's bits: a cache key within one run only.
    std::uint64_t identity() const { return identity_; }

    bool operator==(const FlowRamp&) const = default;

private:
    std::vector<std::uint32_t> colours_;
    float reach_;
    std::uint64_t identity_;
};

// The hue numbers grow without bound; colours are picked modulo the palette.
struct FlowHues {
    struct Cache {
        SceneStyle style;
        int index;
        int from;
        double fade; // quantised to steps of 0.05
        FlowRamp ramp;
    };

    int index;   // the current hue
    int from;    // the hue being faded out
    double fade; // 0...1, from `from` to `index`
    int beats;   // counted since the last change
    std::optional<Cache> cache;

    // One random hue at full fade: index = from = random.integer(8) (one draw).
    explicit FlowHues(SceneRandom& random);

    // Light style: the accent for an odd index, the ink for an even one. Dark style: the spark at
    // index modulo the spark count (negative indices from the end).
    static RGB colour(const SceneStyle& style, int index);

    // fade += dt x activity / 1.5, at most 1: a full-strength cross-fade takes 1.5 s. A dt that is
    // not finite or not above 0 counts as 0; it is capped at 0.1.
    void rise(double dt, double activity);
    // One beat on a canvas step; the 32nd since the last change shifts.
    void countBeat();
    // To the next hue, fading in from the current one. Scenes also call it at once on a drop.
    void shift();
    // The ramp of the current cross-fade, fade quantised to 0.05. The cached one while the style
    // stays within 0.02 and the hues and quantised fade are the same.
    // `white` and `bands` are FlowRamp::make's (1 and 0 for most flow scenes); the cache does not
    // hold them, so a scene keeps one white and one bands for its whole life.
    FlowRamp ramp(const SceneStyle& style, double white = 1, double bands = 0);
};

struct FlowClock {
    double gathered = 0; // seconds of frame time not yet spent on canvas steps

    // Adds dt (0 when it is not finite or not above 0). Below 0.025 s in all, none; otherwise the
    // gathered time, at most 0.1 s, and nothing is kept: a long pause is never caught up.
    std::optional<double> tick(double dt);
};

} // namespace modernui
