// The shoal's picture: the palette, the cached water, the shaft profile, the soft blots of motes
// and fish on the light canvas, and the compose into pixel words.
#include "ModernUI/Visualizer/Scenes/ShoalScene.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

using ShoalDrawPoint = ShoalScene::Point3;

// One soft ellipse for shoalLay. cx and cy are its centre in canvas pixels, (ax, ay) is a unit
// vector along radius r1, and r2 is the radius across it. The rim ramps over twice edge. The
// colour is scaled by strength, and cover is the share of that strength which goes to the canvas's
// fourth channel. The default axis suits round blots, where r1 equals r2.
struct ShoalBlot {
    float cx = 0;
    float cy = 0;
    float ax = 1;
    float ay = 0;
    float r1 = 0;
    float r2 = 0;
    float edge = 1;
    float strength = 0;
    float red = 0;
    float green = 0;
    float blue = 0;
    float cover = 0;
};

// Borrowed view of the light buffer: row-major, four floats a pixel, holding red, green, blue and
// summed cover. The vector behind it must not be resized while the view is in use.
struct ShoalCanvas {
    float* light;
    int cols;
    int rows;
};

// A NaN passes straight through, because both comparisons are false for it, so callers still have
// to test for it.
double shoalDrawClamp(double x, double low, double high)
{
    return std::min(std::max(x, low), high);
}

// Smoothstep for q from 0 to 1, flat at both ends: 0.25 gives 0.0625 * 2.5 = 0.156. Callers clamp
// q first, as the cubic turns back outside that range.
double shoalDrawSmooth(double q)
{
    return q * q * (3 - 2 * q);
}

// e^-q as the reciprocal cubic, cut at 6.25.
float shoalBump(float q)
{
    // The argument is a squared distance in widths, so the cut lies 2.5 widths out, where the
    // value has dropped to about 0.015. A NaN fails the comparison and gives 0.
    return q < 6.25f ? 1.0f / (1.0f + q * (1.0f + q * (0.5f + q * 0.1667f))) : 0.0f;
}

double shoalDot(const ShoalDrawPoint& a, const ShoalDrawPoint& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A vector too short to have a usable direction comes back unchanged instead of being divided by
// almost nothing, so the result is not guaranteed to have length 1.
ShoalDrawPoint shoalDrawNormalised(const ShoalDrawPoint& a)
{
    const double length = std::sqrt(shoalDot(a, a));
    return length > 1e-12 ? ShoalDrawPoint{a.x / length, a.y / length, a.z / length} : a;
}

ShoalDrawPoint shoalCross(const ShoalDrawPoint& a, const ShoalDrawPoint& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// k is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
RGB shoalMix(const RGB& a, const RGB& b, double k)
{
    return RGB(a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k);
}

RGB shoalLighten(const RGB& c, double k)
{
    return shoalMix(c, RGB::white, k);
}

// Spread of the channels relative to the brightest one. Black has no brightest channel to divide
// by and counts as 0.
double shoalSaturation(const RGB& c)
{
    const double high = std::max({c.r, c.g, c.b});
    const double low = std::min({c.r, c.g, c.b});
    return high > 0 ? (high - low) / high : 0;
}

double shoalHueDistance(double a, double b)
{
    const double d = std::abs(a - b);
    const double wrapped = d - std::floor(d);
    return std::min(wrapped, 1 - wrapped);
}

// Keeps the hue but cuts brightness to 55 percent. Only the light style uses it, where fish and
// motes are darker than the water behind them.
RGB shoalDeepen(const RGB& c)
{
    const RGB::HSB hsb = c.hsb();
    return RGB::fromHSB(hsb.hue, hsb.saturation * 1.15, hsb.brightness * 0.55);
}

// The vivid spark nearest the target in hue, mixed towards it when close; see paints().
RGB shoalPick(const std::vector<RGB>& vivid, const RGB& target, int fallback, const RGB* except)
{
    const double hue = target.hsb().hue;
    const RGB* best = nullptr;
    double bestDistance = 0;
    for (const RGB& spark : vivid) {
        // The exclusion compares colour values, not addresses, so a second spark of the same
        // colour is skipped as well.
        if (except && spark.r == except->r && spark.g == except->g && spark.b == except->b)
            continue;
        const double d = shoalHueDistance(spark.hsb().hue, hue);
        if (!best || d < bestDistance) {
            best = &spark;
            bestDistance = d;
        }
    }
    // The closer the hue, the more of the target is mixed in: distance 0 gives an even mix, 0.1
    // gives 0.25 of the target. Beyond 0.13 the spark counts as a different colour and is not
    // blended.
    if (best && bestDistance < 0.13)
        return shoalMix(*best, target, std::min(std::max(0.5 - 2.5 * bestDistance, 0.15), 1.0));
    // No spark is close in hue, so one is taken by position. The double remainder keeps the index
    // in range for a negative fallback and for short lists: fallback 1 with a single spark gives
    // 0.
    if (!vivid.empty()) {
        const int count = static_cast<int>(vivid.size());
        return vivid[static_cast<std::size_t>(((fallback % count) + count) % count)];
    }
    return shoalLighten(target, 0.45);
}

std::array<float, 3> shoalFloats(const RGB& c)
{
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)};
}

// Adds one blot to the canvas and never replaces what is there, so overlapping blots sum and
// compose has to limit the total. r1, r2 and edge must be above zero because they are divisors.
void shoalLay(const ShoalBlot& blot, const ShoalCanvas& canvas)
{
    // Written as a negated comparison so that a NaN strength is dropped together with the
    // invisible blots.
    if (!(blot.strength > 0.002f))
        return;
    // Half width and half height of the tilted ellipse's bounding box. With r1 = 5, r2 = 2 and a
    // vertical axis (0, 1) this gives ex = 2 and ey = 5.
    const float ex = std::sqrt((blot.r1 * blot.ax) * (blot.r1 * blot.ax) + (blot.r2 * blot.ay) * (blot.r2 * blot.ay));
    const float ey = std::sqrt((blot.r1 * blot.ay) * (blot.r1 * blot.ay) + (blot.r2 * blot.ax) * (blot.r2 * blot.ax));
    // The bounds are saturated before they are clipped to the canvas, so a centre far outside
    // cannot overflow the integer conversion. It ends up as an empty range and returns below.
    const std::int64_t left = std::max<std::int64_t>(saturatingInt64(std::floor(blot.cx - ex)), 0);
    const std::int64_t right = std::min<std::int64_t>(saturatingInt64(std::floor(blot.cx + ex)), canvas.cols - 1);
    const std::int64_t top = std::max<std::int64_t>(saturatingInt64(std::floor(blot.cy - ey)), 0);
    const std::int64_t bottom = std::min<std::int64_t>(saturatingInt64(std::floor(blot.cy + ey)), canvas.rows - 1);
    if (left > right || top > bottom)
        return;
    for (std::int64_t row = top; row <= bottom; ++row) {
        const float dy = static_cast<float>(row) + 0.5f - blot.cy;
        float* line = canvas.light + row * canvas.cols * 4;
        for (std::int64_t column = left; column <= right; ++column) {
            const float dx = static_cast<float>(column) + 0.5f - blot.cx;
            // The pixel centre is turned into the ellipse's own axes and divided by the radii, so
            // G is 1 exactly on the rim and the corners of the box can be skipped.
            const float along = (dx * blot.ax + dy * blot.ay) / blot.r1;
            const float across = (dy * blot.ax - dx * blot.ay) / blot.r2;
            const float G = along * along + across * across;
            if (!(G < 1))
                continue;
            // r2 * (1 - sqrt(G)) is roughly the distance to the rim in pixels. With r2 = 4 and
            // edge = 1 the weight is full up to sqrt(G) = 0.5 and is 0.5 at 0.75. A blot with r2
            // below 2 * edge never reaches full weight, which layMotes and layFish both take into
            // account.
            const float w = std::min(blot.r2 * (1 - std::sqrt(G)) / (2 * blot.edge), 1.0f);
            const float k = blot.strength * w;
            float* p = line + column * 4;
            p[0] += k * blot.red;
            p[1] += k * blot.green;
            p[2] += k * blot.blue;
            p[3] += k * blot.cover;
        }
    }
}

double shoalEnvelope(double sinceDrop)
{
    return sinceDrop < 0.2 ? sinceDrop / 0.2 : std::exp(-(sinceDrop - 0.2) / 1.5);
}

} // namespace

// Derives the palette from the style. Fixed reference colours are turned towards the style's
// average hue, and two of the three fish tones come from its sparks. The light and dark branches
// fill the same fields for two different ways of blending in compose, so a new field needs a value
// in both.
ShoalScene::Paints ShoalScene::paints(const SceneStyle& style)
{
    // Positional initialisation: the order must follow the declaration of Paints. The colours stay
    // at their defaults until one of the branches below sets them.
    Paints p{style, style.isLight, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    const RGB average = shoalMix(style.deep, style.mid, 0.5);
    const RGB::HSB averageHSB = average.hsb();
    // The fixed colours are centred on hue 0.53, so a style averaging 0.53 leaves them as written.
    // An average of 0.10 shifts them by -0.43, which can hand fromHSB a hue below 0.
    const double E = averageHSB.hue - 0.53;
    // A nearly grey style has no reliable hue, so the fixed colours are muted to 35 percent of
    // their saturation.
    const double S = averageHSB.saturation < 0.2 ? 0.35 : 1;
    const auto rehue = [&](double r, double g, double b) {
        const RGB::HSB own = RGB(r, g, b).hsb();
        return RGB::fromHSB(own.hue + E, own.saturation * S, own.brightness);
    };
    const auto rehueHSB = [&](double hue, double saturation, double brightness) {
        return RGB::fromHSB(hue + E, S * saturation, brightness);
    };

    // Black and greyish sparks are left out because their hue says nothing useful, and the
    // matching below goes by hue alone.
    std::vector<RGB> vivid;
    for (const RGB& spark : style.sparks)
        if (std::max({spark.r, spark.g, spark.b}) > 0 && shoalSaturation(spark) > 0.15)
            vivid.push_back(spark);

    const RGB reference(0.55, 0.98, 0.66);
    RGB A = shoalLighten(reference, 0.45);
    // Points into vivid at the spark that A was taken from, so vivid must not be changed before
    // shoalPick has used it.
    const RGB* from = nullptr;
    if (!vivid.empty()) {
        const double hue = reference.hsb().hue;
        std::size_t nearest = 0;
        double distance = shoalHueDistance(vivid[0].hsb().hue, hue);
        for (std::size_t i = 1; i < vivid.size(); ++i) {
            const double d = shoalHueDistance(vivid[i].hsb().hue, hue);
            if (d < distance) {
                nearest = i;
                distance = d;
            }
        }
        // The same closeness rule as in shoalPick, but the fallback is the first vivid spark,
        // unmixed. The search is written out here because the chosen spark itself is needed for
        // the exclusion below.
        if (distance < 0.13) {
            A = shoalMix(vivid[nearest], reference, std::min(std::max(0.5 - 2.5 * distance, 0.15), 1.0));
            from = &vivid[nearest];
        } else {
            A = vivid[0];
            from = &vivid[0];
        }
    }
    // With two or more vivid sparks the one used for A is barred from the hue match, so that the
    // two tones can differ. With a single spark it has to serve both.
    const RGB B = shoalPick(vivid, RGB(0.68, 0.66, 1.0), 1, vivid.size() >= 2 ? from : nullptr);

    // Order matters: fish.tone indexes this list, with a muted tone first, then A, then B.
    std::array<RGB, 3> tones;
    if (style.isLight) {
        p.top = shoalMix(rehue(0.92, 0.97, 0.97), style.mid, 0.15);
        p.sea = shoalLighten(shoalMix(style.mid, rehue(0.66, 0.86, 0.87), 0.55), 0.3);
        const RGB L = rehueHSB(0.5399999999999999, 0.3571428571428571, 0.7);
        p.low = shoalMix(shoalMix(style.deep, L, 0.6), style.ink, 0.08);
        p.deep = shoalMix(p.low, style.ink, 0.25);
        // Cone, ray and rock light are added on top of water that is already bright here, so they
        // are small, almost neutral amounts.
        p.cone = RGB(0.07, 0.07, 0.06);
        p.ray = RGB(0.16, 0.16, 0.14);
        p.rockLight = RGB(0.1, 0.1, 0.1);
        tones = {shoalMix(style.ink, rehue(0.22, 0.3, 0.36), 0.5), shoalDeepen(A), shoalDeepen(B)};
        p.glint = {0.95f, 0.98f, 1.0f};
        p.plankton = shoalFloats(shoalMix(rehue(0.3, 0.55, 0.3), shoalDeepen(A), 0.3));
    } else {
        const RGB::HSB mid = style.mid.hsb();
        // A paler, brighter version of the style's middle colour, with brightness capped at 1. It
        // is scaled down again before it tints the cone and the rays, which are added light.
        const RGB M = RGB::fromHSB(mid.hue, mid.saturation * 0.75, std::min(mid.brightness * 1.8, 1.0));
        p.top = rehue(0.08, 0.32, 0.34);
        p.sea = rehueHSB(0.5512820512820512, 0.8387096774193549, 0.31);
        p.low = rehue(0.03, 0.14, 0.26);
        p.deep = rehue(0, 0.03, 0.09);
        p.cone = shoalMix(rehue(0.16, 0.32, 0.17), RGB(0.36 * M.r, 0.36 * M.g, 0.36 * M.b), 0.25);
        p.ray = shoalMix(rehue(0.12, 0.3, 0.22), RGB(0.3 * M.r, 0.3 * M.g, 0.3 * M.b), 0.25);
        p.rockLight = rehue(0.04, 0.12, 0.17);
        const RGB T = rehueHSB(0.4791666666666667, 0.1777777777777778, 0.9);
        tones = {shoalMix(T, style.ink, 0.15), A, B};
        p.glint = shoalFloats(shoalMix(RGB::white, style.accent, 0.12));
        p.plankton = shoalFloats(shoalMix(rehue(0.42, 0.85, 0.34), A, 0.25));
    }
    // Tone i occupies entries 3i to 3i + 2 of the flat array, the layout layFish reads.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto f = shoalFloats(tones[i]);
        std::copy(f.begin(), f.end(), p.tones.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    return p;
}

// Bakes the parts of the background that do not move: the depth gradient, vignette, light cone and
// rock light. It depends only on the paints, the rocks and the size, and draw calls it when the
// paints or the size change. Paints must be set before the call.
void ShoalScene::buildWater(int cols, int rows)
{
    State& s = state_;
    const Paints& p = *s.paints;
    const auto count = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    // Rock light is summed over the rocks first, so that the limiter further down acts on the
    // total and not on each rock alone.
    std::vector<float> rockLight(count, 0.0f);
    for (const Rock& rock : s.rocks) {
        // The box reaches 2.6 radii, just past the 2.5 radii where shoalBump becomes 0, so the box
        // does not clip the glow.
        const auto left = std::max<std::int64_t>(saturatingInt64((rock.x - 2.6 * rock.rx) * cols), 0);
        const auto right = std::min<std::int64_t>(saturatingInt64((rock.x + 2.6 * rock.rx) * cols), cols - 1);
        const auto top = std::max<std::int64_t>(saturatingInt64((rock.y - 2.6 * rock.ry) * rows), 0);
        const auto bottom = std::min<std::int64_t>(saturatingInt64((rock.y + 2.6 * rock.ry) * rows), rows - 1);
        if (left > right || top > bottom)
            continue;
        const auto cx = static_cast<float>(rock.x * cols);
        const auto cy = static_cast<float>(rock.y * rows);
        const auto rx = static_cast<float>(rock.rx * cols);
        const auto ry = static_cast<float>(rock.ry * rows);
        const auto light = static_cast<float>(rock.light);
        for (std::int64_t j = top; j <= bottom; ++j) {
            const float dy = (static_cast<float>(j) + 0.5f - cy) / ry;
            // Rocks are lit from above: the factor is 1.7 from one radius above the centre
            // upwards, 1 at the centre, and 0.3 from one radius below. Both pieces meet at 1.7
            // where dy is -1, so there is no visible step.
            const float J = dy < -1 ? 1.7f : 1 - 0.7f * std::min(dy, 1.0f);
            for (std::int64_t c = left; c <= right; ++c) {
                const float dx = (static_cast<float>(c) + 0.5f - cx) / rx;
                rockLight[static_cast<std::size_t>(j * cols + c)] += J * shoalBump(dx * dx + dy * dy) * light;
            }
        }
    }

    s.water.assign(count * 3, 0.0f);
    // Turns a position within a band into a mixing weight. A non-finite result becomes 0, which
    // leaves the previous colour as it was.
    const auto weight = [](double q) {
        const double v = shoalDrawSmooth(shoalDrawClamp(q, 0, 1));
        return std::isfinite(v) && v > 0 ? std::min(v, 1.0) : 0.0;
    };
    const auto towards = [](const RGB& a, const RGB& b, double k) { return shoalMix(a, b, k); };
    for (int i = 0; i < rows; ++i) {
        const double y = (i + 0.5) / rows;
        RGB colour = p.top;
        // The bands are mixed in sequence and overlap between 0.45 and 0.55. At y = 0.5 the colour
        // is about 98 percent sea, then moved 5.5 percent towards low. Swapping the steps would
        // let an upper band cover a deeper one.
        colour = towards(colour, p.sea, weight(y / 0.55));
        colour = towards(colour, p.low, weight((y - 0.45) / (0.8 - 0.45)));
        colour = towards(colour, p.deep, weight((y - 0.8) / (1 - 0.8)));
        // Stored as a reciprocal so that the pixel loop multiplies. The cone's width grows from
        // 0.24 of the canvas width at the surface to 0.69 at the bottom.
        const auto coneWidth = static_cast<float>(1 / ((0.45 * y + 0.24) * cols));
        // The cone has faded out by y = 0.87. The floor at 0 is needed because a negative base
        // with exponent 1.5 would give NaN.
        const auto coneDepth = static_cast<float>(std::pow(std::max(1 - 1.15 * y, 0.0), 1.5));
        // Scaled so that at the left and right edges, where dx is half the width, the darkening is
        // 0.22 * (0.5y + 0.5): about 11 percent at the top and 22 percent at the bottom.
        const auto vignette = static_cast<float>((0.5 * y + 0.5) * 0.22 * 4 / (static_cast<double>(cols) * cols));
        const auto rowColour = shoalFloats(colour);
        const auto cone = shoalFloats(p.cone);
        const auto rockColour = shoalFloats(p.rockLight);
        for (int c = 0; c < cols; ++c) {
            const float dx = static_cast<float>(c) + 0.5f - static_cast<float>(cols) / 2;
            const float q = (dx * coneWidth) * (dx * coneWidth);
            const float coneLight = coneDepth * shoalBump(q);
            const float shade = 1 - dx * dx * vignette;
            const std::size_t index =
                static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
            const float r = rockLight[index];
            // Soft limit that stays below 2 however many rocks overlap: 0.2 becomes 0.18 and 2
            // becomes 1.
            const float rock = r / (0.5f * r + 1);
            // Only the gradient is darkened by the vignette. Cone and rock light are added
            // afterwards at full strength.
            for (std::size_t k = 0; k < 3; ++k)
                s.water[3 * index + k] = rowColour[k] * shade + coneLight * cone[k] + rock * rockColour[k];
        }
    }
}

// Reduces the moving shafts to one row of 512 brightness values indexed by slope. A shaft is a
// straight line from a point above the surface, so a single lookup by slope serves a pixel at any
// depth. Both layFish and compose read the result, so it has to run before them.
void ShoalScene::fillRays()
{
    State& s = state_;
    std::fill(s.rays.begin(), s.rays.end(), 0.0f);
    const double e = shoalEnvelope(s.sinceDrop);
    // The constant 0.75 keeps the shafts visible when activity is 0. The level and the drop
    // envelope add to it only in proportion to activity.
    const double A = s.activity * (0.3 * s.level + 0.7 * e) + 0.75;
    // The bins span slopes from -1.5 to 1.5, so slope 0 falls on the boundary at bin 256.
    constexpr double binWidth = 3.0 / 512;
    for (const Shaft& shaft : s.shafts) {
        const double p = s.sway * shaft.rate;
        const double c = shaft.slope + shaft.sway * std::sin(shaft.phase + p);
        const double flicker = std::sin(3 * shaft.phase + 2.3 * p);
        // Only bins within 2.5 widths are visited, as shoalBump is 0 beyond that. The range is
        // clipped to 0 to 511, and a shaft wholly outside gives an empty loop.
        const std::int64_t from = std::max<std::int64_t>(saturatingInt64((c - 2.5 * shaft.width + 1.5) / binWidth), 0);
        const std::int64_t to =
            std::min<std::int64_t>(saturatingInt64((c + 2.5 * shaft.width + 1.5) / binWidth) + 1, 511);
        // The flicker moves each shaft's gain between 0.56 and 1 times its strength, so it never
        // goes fully dark.
        const double gain = A * shaft.strength * (0.22 * flicker + 0.78);
        for (std::int64_t b = from; b <= to; ++b) {
            const double x = (static_cast<double>(b) + 0.5) * binWidth - 1.5 - c;
            const auto q = static_cast<float>((x / shaft.width) * (x / shaft.width));
            s.rays[static_cast<std::size_t>(b)] += static_cast<float>(shoalBump(q) * gain);
        }
    }
}

namespace {

// Light reaching a canvas point, used to brighten fish. It follows the same fall-off as the
// picture: the shaft term matches compose and the cone term matches buildWater, with a true
// exponential in place of shoalBump. A change to either curve there belongs here too, or fish will
// light up outside the visible beams.
double shoalLightAt(const std::vector<float>& rays, double x, double y, int cols, int rows)
{
    const double e = y / rows;
    // Both terms have already reached 0 at this depth, the shafts at 0.9 and the cone at about
    // 0.87.
    if (e >= 0.95)
        return 0;
    const double slope = (x - 0.5 * cols) / (y + 0.38 * cols);
    // Inverse of the bin centres in fillRays. The shafts meet 0.38 canvas widths above the
    // surface, the same origin compose uses. Slopes outside the table contribute no shaft light.
    const std::int64_t index = saturatingInt64((slope + 1.5) / 3 * 512);
    const double h = index >= 0 && index <= 511 && rays.size() == 512 ? rays[static_cast<std::size_t>(index)] : 0.0;
    const double c = (x / cols - 0.5) / (0.45 * e + 0.24);
    const double cone = std::exp(-c * c) * std::pow(std::max(1 - 1.15 * e, 0.0), 1.5);
    const double w = std::max(1 - e / 0.9, 0.0);
    return w * w * (0.4 * w + 0.6) * 0.6 * h + cone;
}

} // namespace

// Lays the drifting particles as round blots. Mote positions are fractions of the canvas, while
// their size and softness scale with unit.
void ShoalScene::layMotes(int cols, int rows, double unit)
{
    State& s = state_;
    const Paints& p = *s.paints;
    const ShoalCanvas canvas{s.light.data(), cols, rows};
    for (const Mote& mote : s.motes) {
        // Fades a mote near the borders: the value is 0 at -0.06 and 1.06, and reaches 1 at 0.04
        // and 0.96. Motes can therefore leave or enter the frame without popping.
        const auto edge = [](double v) { return std::min(v + 0.06, 1.06 - v) / 0.1; };
        const double o = std::min(edge(mote.x), edge(mote.y));
        if (!(o > 0))
            continue;
        double v = mote.bright * std::min(o, 1.0);
        const double w = unit * mote.soft;
        const double R = w + unit * mote.size;
        // The peak weight shoalLay gives a blot of this size. Below 1 the strength is reduced by B
        // once more, so the centre ends up scaled by B squared: R = 1.5 and w = 1 give B = 0.75
        // and a peak of 0.56.
        const double B = R / (2 * w);
        // In the dark style motes are mainly added light and hide little water. In the light style
        // cover works as opacity, so it has to match the strength.
        double cover = 0.15;
        if (p.isLight) {
            v *= 0.55;
            cover = 1;
        }
        if (B < 1)
            v *= B;
        ShoalBlot blot;
        blot.cx = static_cast<float>(cols * mote.x);
        blot.cy = static_cast<float>(rows * mote.y);
        blot.r1 = static_cast<float>(R);
        blot.r2 = static_cast<float>(R);
        blot.edge = static_cast<float>(w);
        blot.strength = static_cast<float>(v);
        blot.red = p.plankton[0];
        blot.green = p.plankton[1];
        blot.blue = p.plankton[2];
        blot.cover = static_cast<float>(cover);
        shoalLay(blot, canvas);
    }
}

// Projects each fish as an ellipsoid through the camera, turns the result into a blurred ellipse
// and lays it with a brightness that depends on depth, shafts, flank angle and glint. Needs the
// rays from fillRays. Fish are summed into the canvas, so they need no depth sorting.
void ShoalScene::layFish(int cols, int rows, double unit)
{
    State& s = state_;
    const Paints& p = *s.paints;
    const ShoalCanvas canvas{s.light.data(), cols, rows};
    // Minimum fish sizes grow more slowly than the canvas: at twice the reference width, unit = 2,
    // the factor is only 1.52.
    const double up06 = std::pow(unit, 0.6);
    const double focal = 1.12 * cols;
    for (const Fish& fish : s.fish) {
        const Point3 d{fish.position.x - eye.x, fish.position.y - eye.y, fish.position.z - eye.z};
        // Depth along the viewing direction. Fish behind or almost at the eye are dropped before
        // anything is divided by z, and so is a NaN position.
        const double z = shoalDot(forward, d);
        if (!(z > 0.15))
            continue;
        // The body points along the swim direction and turns towards the heading as blend rises.
        // The mix of two unit vectors is shorter than 1, so it is normalised again.
        Point3 dir = fish.swim;
        if (fish.blend > 0)
            dir = shoalDrawNormalised({fish.blend * fish.heading.x + (1 - fish.blend) * fish.swim.x,
                                       fish.blend * fish.heading.y + (1 - fish.blend) * fish.swim.y,
                                       fish.blend * fish.heading.z + (1 - fish.blend) * fish.swim.z});
        // Horizontal vector at right angles to the body. It vanishes when the fish points straight
        // up or down, so a fixed axis stands in there.
        Point3 side{-dir.z, 0, dir.x};
        if (std::sqrt(shoalDot(side, side)) < 0.0001)
            side = {1, 0, 0};
        side = shoalDrawNormalised(side);
        const Point3 n = shoalCross(side, dir);
        const double cr = std::cos(fish.roll);
        const double sr = std::sin(fish.roll);
        // Roll turns the side and upper axes about the body axis. With roll 0, flank is side and
        // back is n.
        const Point3 flank{cr * side.x + sr * n.x, cr * side.y + sr * n.y, cr * side.z + sr * n.z};
        const Point3 back{cr * n.x - sr * side.x, cr * n.y - sr * side.y, cr * n.z - sr * side.z};
        const double half = 0.5 * fish.length;
        const double depth = (0.08 + 0.04 * fish.blend) * fish.length;
        const double width = 0.03 * fish.length;
        // Half-axes of the ellipsoid: length, depth and thickness. The fourth vector is a small
        // share of the velocity, which stretches the blot along the motion.
        const std::array<Point3, 4> body{
            Point3{half * dir.x, half * dir.y, half * dir.z}, Point3{depth * back.x, depth * back.y, depth * back.z},
            Point3{width * flank.x, width * flank.y, width * flank.z},
            Point3{0.01 * fish.velocity.x, 0.01 * fish.velocity.y, 0.01 * fish.velocity.z}};
        // World x is used directly as the camera's right axis, so this holds only while the camera
        // is not turned sideways or rolled.
        const double xc = d.x;
        const double yc = shoalDot(up, d);
        const double X = cols * (0.5 + 1.12 * xc / z);
        const double Y = 0.46 * rows - focal * yc / z;
        // Together with the loop below this is the derivative of the perspective division: a small
        // offset v moves the image by focal * (v.x * z - xc * fv) / z². Offsets along the view
        // thus also shift fish that are off centre.
        const double project = focal / (z * z);
        double sxx = 0;
        double syy = 0;
        double sxy = 0;
        for (const Point3& v : body) {
            const double fv = shoalDot(forward, v);
            const double sx = project * (v.x * z - xc * fv);
            const double sy = -project * (shoalDot(up, v) * z - yc * fv);
            // Summing the products of the projected half-axes gives the matrix of the ellipse that
            // outlines the ellipsoid on screen. Its eigenvalues, mean plus and minus root, are the
            // squared radii.
            sxx += sx * sx;
            syy += sy * sy;
            sxy += sx * sy;
        }
        const double mean = (sxx + syy) / 2;
        const double halfDiff = (sxx - syy) / 2;
        const double root = std::sqrt(sxy * sxy + halfDiff * halfDiff);
        // Both radii have a lower limit, so distant fish stay visible. The inner maximum catches a
        // difference that rounding has pushed slightly below 0 before the square root.
        const double M = std::max(std::sqrt(mean + root), 0.7 * up06);
        const double m = std::max(std::sqrt(std::max(mean - root, 0.0)), 0.3 * up06);
        float ax = 1;
        float ay = 0;
        // The long axis is the eigenvector of the larger eigenvalue. For a nearly round blot any
        // axis will do and the default stays. When the ellipse is exactly upright the formula
        // gives a zero vector, and the vertical axis is set by hand.
        if (root > 1e-9) {
            const double vx = mean + root - syy;
            const double vy = sxy;
            const double length = std::sqrt(vx * vx + vy * vy);
            if (length > 1e-12) {
                ax = static_cast<float>(vx / length);
                ay = static_cast<float>(vy / length);
            } else {
                ax = 0;
                ay = 1;
            }
        }
        // k is 1 at depth 3.4, where the fish is sharpest, and blur grows on both sides. At cols =
        // 92 and z = 1.7, k = 2 and e = 0.36 + 0.07 + 0.55 = 0.98. The focus part is capped at 0.9
        // * unit.
        const double k = 3.4 / z;
        const double e = 0.36 + 0.07 * unit + std::min(0.9 * unit, std::abs(1 - k) * 0.006 * cols);
        const double R1 = e + M;
        // The long radius is used in both directions, which is generous but cannot cut off a
        // visible fish. NaN positions fail the test too.
        if (!(X + R1 > 0 && X - R1 < cols && Y + R1 > 0 && Y - R1 < rows))
            continue;
        // Fades a fish in between depth 0.15 and 0.4, so the cut-off near the eye does not make it
        // pop.
        const double f = shoalDrawSmooth(shoalDrawClamp((z - 0.15) * 4, 0, 1)) * fish.presence;
        if (!(f > 0.002))
            continue;
        const double F = shoalDrawClamp(std::sqrt(k), 0.6, 1.7);
        const Point3 view =
            shoalDrawNormalised({eye.x - fish.position.x, eye.y - fish.position.y, eye.z - fish.position.z});
        // 1 when the flank is turned to the viewer and 0 when it is seen edge-on. The sign is
        // dropped because both flanks look alike.
        const double facing = std::abs(shoalDot(flank, view));
        const double lum =
            f * (0.7 + 0.45 * shoalLightAt(s.rays, X, Y, cols, rows)) * fish.shade * F * (0.55 + 0.45 * facing);
        const double g = std::min(fish.glint, 2.0);
        const double base = p.isLight ? std::min(0.5 + 0.35 * lum, 0.95) : 0.46 * lum;
        const double boost = p.isLight ? 0.45 : 1.3;
        const double Bg = 1 + boost * g;
        const double R2 = e + m;
        // pr is the peak weight shoalLay would reach, and kappa is the mean of its weight over the
        // whole ellipse. For a peak below 1 the profile is a cone with mean pr / 3. Otherwise q is
        // the radius of the full-strength core: pr = 2 gives q = 0.5 and kappa = 0.583. Both forms
        // give 1/3 at pr = 1. Changing the ramp in shoalLay means changing this.
        const double pr = R2 / (2 * e);
        double kappa = pr / 3;
        if (!(pr < 1)) {
            const double q = 1 - 1 / pr;
            kappa = q * q + 2 * pr * (1.0 / 6 - q * q / 2 + q * q * q / 3);
        }
        // Area of the sharp ellipse over the effective area of the blurred one. Multiplying by it
        // keeps a fish's total light about the same as blur spreads it, and the cap at 1 stops it
        // from ever gaining.
        const double ratio = M * m / (R1 * R2 * kappa);
        const double strength = base * Bg * std::min(ratio, 1.0);
        const std::size_t tone = static_cast<std::size_t>(std::clamp(fish.tone, 0, 2)) * 3;
        const auto toGlint = static_cast<float>(std::min(0.7 * g, 1.0));
        ShoalBlot blot;
        blot.cx = static_cast<float>(X);
        blot.cy = static_cast<float>(Y);
        blot.ax = ax;
        blot.ay = ay;
        blot.r1 = static_cast<float>(R1);
        blot.r2 = static_cast<float>(R2);
        blot.edge = static_cast<float>(e);
        blot.strength = static_cast<float>(strength);
        blot.red = p.tones[tone] + (p.glint[0] - p.tones[tone]) * toGlint;
        blot.green = p.tones[tone + 1] + (p.glint[1] - p.tones[tone + 1]) * toGlint;
        blot.blue = p.tones[tone + 2] + (p.glint[2] - p.tones[tone + 2]) * toGlint;
        // In the light style cover is opacity. Dividing by Bg cancels the glint boost there, so a
        // glint raises the colour without making the fish more opaque.
        blot.cover = p.isLight ? static_cast<float>(1 / Bg) : 1.0f;
        shoalLay(blot, canvas);

        // Small glinting fish in the dark style get an extra round halo. With edge at half the
        // radius its weight falls straight from 1 at the centre to 0 at the rim. The strength
        // starts near 0.008 at the threshold, so it appears without a jump.
        if (!p.isLight && g > 0.35 && M < 4 * unit) {
            const double r = std::sqrt(F) * unit * (1.1 + 1.1 * std::min(g, 1.5));
            ShoalBlot flare;
            flare.cx = static_cast<float>(X);
            flare.cy = static_cast<float>(Y);
            flare.r1 = static_cast<float>(r);
            flare.r2 = static_cast<float>(r);
            flare.edge = static_cast<float>(0.5 * r);
            flare.strength = static_cast<float>(f * 0.16 * (g - 0.3));
            flare.red = p.glint[0];
            flare.green = p.glint[1];
            flare.blue = p.glint[2];
            flare.cover = 0.05f;
            shoalLay(flare, canvas);
        }
    }
}

// Merges the cached water, the shaft table and the light canvas into opaque pixel words, and
// clears the canvas for the next frame on the way. Must run after layMotes and layFish.
void ShoalScene::compose(int cols, int rows)
{
    State& s = state_;
    const Paints& p = *s.paints;
    const auto ray = shoalFloats(p.ray);
    for (int i = 0; i < rows; ++i) {
        const double y = (i + 0.5) / rows;
        const double w = 1 - y / 0.9;
        // Shaft strength by depth, ending at 0.9 of the height. shoalLightAt repeats this curve.
        const auto d = static_cast<float>(w > 0 ? 0.6 * w * w * (0.4 * w + 0.6) : 0.0);
        const float rowDistance = static_cast<float>(i) + 0.5f + 0.38f * static_cast<float>(cols);
        for (int j = 0; j < cols; ++j) {
            const std::size_t index =
                static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j);
            const float* water = s.water.data() + 3 * index;
            float colour[3] = {water[0], water[1], water[2]};
            if (d > 0) {
                const float t = ((static_cast<float>(j) + 0.5f - static_cast<float>(cols) / 2) / rowDistance + 1.5f)
                                * 512.0f / 3.0f;
                // Slopes outside the table use the edge bins, and NaN falls into bin 0. Below 511
                // the rounded value is at most 511, so the index stays in range.
                std::size_t bin = 0;
                if (t >= 511)
                    bin = 511;
                else if (t >= 0)
                    bin = static_cast<std::size_t>(std::lround(t));
                const float light = d * s.rays[bin];
                for (int k = 0; k < 3; ++k)
                    colour[k] += light * ray[static_cast<std::size_t>(k)];
            }
            float* canvas = s.light.data() + 4 * index;
            const float a = canvas[3];
            if (a > 0) {
                float c = 0;
                float gain = 1;
                // Light style: cover is opacity, limited to 0.92 so some water shows through. The
                // summed colour is scaled to match: a = 1.84 gives c = 0.92 and gain = 0.5, which
                // averages overlapping blots.
                if (p.isLight) {
                    c = std::min(a, 0.92f);
                    gain = c / a;
                } else {
                    // Dark style: blots add light and hide at most 30 percent of the water.
                    // Crowded spots are compressed above a = 1, so a = 3 gives a gain of 0.53 and
                    // does not burn out at once.
                    c = 0.3f * std::min(a, 1.0f);
                    gain = a <= 1 ? 1.0f : 1.0f / (0.45f * (a - 1) + 1);
                }
                for (int k = 0; k < 3; ++k)
                    colour[k] = colour[k] * (1 - c) + canvas[k] * gain;
            }
            // Every pixel is reset, covered or not: a blot of no cover may still carry colour.
            canvas[0] = canvas[1] = canvas[2] = canvas[3] = 0;
            // Opaque alpha in the top byte, then blue, green, and red in the lowest byte.
            // PixelWords::image has to read the same order.
            std::uint32_t word = 0xFF000000u;
            for (int k = 0; k < 3; ++k) {
                const float v = colour[k] > 0 ? std::min(colour[k], 1.0f) * 255 : 0.0f; // NaN counts as 0
                word |= static_cast<std::uint32_t>(std::lround(v)) << (8 * k);
            }
            s.pixels[index] = word;
        }
    }
}

// Renders one frame, or shows the last one again when nothing has changed. The order is fixed:
// paints, water, buffers, rays, motes, fish, compose.
void ShoalScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const double W = size.width();
    const double H = size.height();
    if (!(W >= 1) || !(H >= 1))
        return;
    const double scale = shoalDrawClamp(std::abs(context.deviceScale()), 1, 3);
    const std::int64_t wide = saturatingInt64(std::round(W * scale));
    const std::int64_t tall = saturatingInt64(std::round(H * scale));
    // Above 1024 pixels a side nothing is drawn, as the cost of the picture grows with the pixel
    // count.
    if (wide < 1 || wide > 1024 || tall < 1 || tall > 1024)
        return;
    const int cols = static_cast<int>(wide);
    const int rows = static_cast<int>(tall);
    const auto show = [&](const QImage& image) {
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(image, QRectF(0, 0, W, H));
        context.restoreGState();
    };
    // The stored picture is valid only for the exact style and pixel size, and only while moved is
    // false.
    if (!s.moved && s.still && s.still->style == style && s.still->cols == cols && s.still->rows == rows) {
        show(s.still->image);
        return;
    }
    // Compared with the style the paints were made from, so a slow colour change still triggers a
    // rebuild once it has drifted past 0.02. Resetting waterSize forces new water, because the old
    // colours are baked into it.
    if (!s.paints || !s.paints->style.isClose(style, 0.02)) {
        s.paints = paints(style);
        s.waterSize = {0, 0};
    }
    if (s.waterSize.cols != cols || s.waterSize.rows != rows) {
        buildWater(cols, rows);
        s.waterSize = {cols, rows};
    }
    // The canvas is zeroed only when its size changes. Otherwise it relies on compose having
    // cleared it.
    const std::size_t count = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    if (s.light.size() != 4 * count)
        s.light.assign(4 * count, 0.0f);
    if (s.pixels.size() != count)
        s.pixels.assign(count, 0);
    if (s.rays.size() != 512)
        s.rays.assign(512, 0.0f);
    fillRays();
    const double unit = cols / 92.0;
    layMotes(cols, rows, unit);
    layFish(cols, rows, unit);
    compose(cols, rows);
    // On failure moved and still are left alone, so the next call tries again.
    QImage image = PixelWords::image(s.pixels, cols, rows);
    if (image.isNull())
        return;
    show(image);
    s.still = Still{std::move(image), style, cols, rows};
    s.moved = false;
}

} // namespace modernui
