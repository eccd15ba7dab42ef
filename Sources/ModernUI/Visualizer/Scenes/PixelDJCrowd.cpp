// The crowd: seven or eight silhouettes at three depths that dip on the beat, jump after a drop
// and raise an arm when the music is loud enough.
#include "ModernUI/Visualizer/Scenes/PixelDJScene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modernui {

namespace pixeldj {

// Spans give the first and last filled column, both inclusive, within the nine columns of a
// dancer. The table is built on the first call and shared afterwards.
const std::array<HeadShape, 5>& headShapes()
{
    static const std::array<HeadShape, 5> shapes{
        HeadShape{5, {Span{3, 5}, Span{2, 6}, Span{2, 6}, Span{2, 6}, Span{3, 5}}},
        HeadShape{5, {Span{2, 6}, Span{1, 7}, Span{1, 7}, Span{1, 7}, Span{2, 6}}},
        HeadShape{6, {Span{4, 4}, Span{3, 5}, Span{2, 6}, Span{2, 6}, Span{2, 6}, Span{3, 5}}},
        HeadShape{5, {Span{3, 5}, Span{2, 6}, Span{2, 6}, Span{2, 7}, Span{3, 7}}},
        HeadShape{4, {Span{3, 5}, Span{2, 6}, Span{2, 6}, Span{3, 5}}},
    };
    return shapes;
}

// Places dancers from just left of the canvas rightwards, 6 or 7 cells apart. Each one uses the
// same number of draws in a fixed order, so moving or adding a draw changes the crowd a seed
// gives.
std::vector<Dancer> Dancer::crowd(SceneRandom& random)
{
    std::vector<Dancer> dancers;
    dancers.reserve(8);
    int x = -4 - random.integer(2);
    while (x < 42) {
        Dancer d;
        d.shape = random.integer(5);
        const int depth = random.integer(3);
        d.phase = -0.12 + 0.24 * random.unit();
        d.threshold = 0.45 + (1.05 - 0.45) * random.unit();
        d.side = random.unit() < 0.5 ? 1 : -1;
        const int step = 6 + random.integer(2);
        const int rows = headShapes()[static_cast<std::size_t>(d.shape)].rows;
        d.x = x;
        // Corrects for the head height so that top + rows is 44 + depth for any shape: 39 + 5, 38
        // + 6 and 40 + 4 all make 44.
        d.top = 39 + depth + (rows < 5 ? 1 : 0) - (rows > 5 ? 1 : 0);
        d.hand = 0;
        dancers.push_back(d);
        x += step;
    }
    return dancers;
}

// Calm cuts the energy to as little as a quarter: 0.8 becomes 0.2 at calm 1, below the lowest
// threshold of 0.45, so only hype then lifts an arm.
void updateCrowd(DJState& s, double dt)
{
    const double k = 1 - std::exp(-6 * dt);
    for (Dancer& d : s.dancers) {
        double target = 0;
        if (s.activity > 0.5)
            target = s.hype > 0.3 || d.threshold < s.energy * (1 - 0.75 * s.calm) ? 1 : 0;
        d.hand += k * (target - d.hand);
    }
}

// Even dancers are painted first, odd ones over them. Bodies are 9 cells wide but stand 6 or 7
// apart, so neighbours overlap and the two colours keep them apart.
void paintCrowd(DJState& s, const SceneStyle& style)
{
    const RGB& rim = spark(style, s.look.lightShift);
    const double rimAlpha = style.isLight ? 0 : 0.2 + 0.25 * s.activity * (1 - 0.5 * s.calm);
    for (std::size_t i = 0; i < s.dancers.size(); i += 2)
        paintDancer(s, s.dancers[i], s.colors[Ink::crowdBack], rim, rimAlpha);
    for (std::size_t i = 1; i < s.dancers.size(); i += 2)
        paintDancer(s, s.dancers[i], s.colors[Ink::crowdFront], rim, rimAlpha);
}

void paintDancer(DJState& s, const Dancer& dancer, const RGB& body, const RGB& rim, double rimAlpha)
{
    PixelCanvas& canvas = s.canvas;
    const HeadShape& shape = headShapes()[static_cast<std::size_t>(std::clamp(dancer.shape, 0, 4))];
    const double p = s.groove + dancer.phase;
    // Adding 1 first keeps the result in 0 to 1 for a negative phase: groove 0 with phase -0.1
    // gives 0.9.
    const double b = std::fmod(p + 1, 1.0);
    int dy = 0;
    if (s.hype > 0.3 && s.activity > 0.5)
        dy = b < 0.45 ? 0 : -2;
    else if (s.activity > 0.5 && s.energy > 0.25 && b < 0.4)
        dy = 1;
    const int h = dancer.top + dy;
    const int r = shape.rows;

    // The arm comes before head and body, which then cover its lower end.
    if (dancer.hand > 0.05) {
        const int length = roundCell(8 * dancer.hand);
        // Beyond the fifth cell the arm leans outward for half of the beat and stands straight for
        // the other half.
        const int w = std::sin(2 * std::numbers::pi * p) > 0 ? dancer.side : 0;
        const int c = dancer.side > 0 ? dancer.x + 7 : dancer.x + 1;
        for (int i = 0; i < length; ++i)
            canvas.set(c + (i > 4 ? w : 0), h + r + 1 - i, body, 1);
        const int handX = c + (length > 4 ? w : 0) - (dancer.side <= 0 ? 1 : 0);
        box(canvas, handX, h + r - length, 2, 2, body, 1);
    }
    for (int i = 0; i < r; ++i) {
        const Span span = shape.spans[static_cast<std::size_t>(i)];
        box(canvas, dancer.x + span.first, h + i, span.last - span.first + 1, 1, body, 1);
    }
    if (rimAlpha > 0) {
        const Span span = shape.spans[0];
        box(canvas, dancer.x + span.first, h, span.last - span.first + 1, 1, rim, rimAlpha);
    }
    box(canvas, dancer.x + 1, h + r, 7, 1, body, 1);
    // The body runs far down, so a jump of two cells opens no gap beneath it.
    box(canvas, dancer.x, h + r + 1, 9, 46, body, 1);
}

} // namespace pixeldj

} // namespace modernui
