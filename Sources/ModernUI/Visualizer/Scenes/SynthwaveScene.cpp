/*
 * Turns audio input into slowly moving state and paints it as a sunset in a 92-unit square with
 * the horizon at y = 55. The constructor fixes the ridge, the stars and the starting phases from
 * the seed; update() then advances smoothed levels and wrapped phases, and draw() reads them
 * without moving time. Drawing runs from back to front: cached backdrop, stars, halo, sun,
 * mountains, grid, haze, horizon line, flash. Colours derived from the style, the backdrop bitmap
 * and the fan rasters are kept in the state and rebuilt when their style or pixel size no longer
 * fits.
 */
#include "ModernUI/Visualizer/Scenes/SynthwaveScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/SaturatingCast.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <utility>

namespace modernui {

namespace {

// The sky takes y = 0 to 55 and the floor the remaining 37 units down to 92. The literals 37,
// 54.5, 56, 57 and 64 further down are tied to this value and must move with it.
constexpr double synthwaveHorizon = 55;
constexpr RGB synthwaveWhite{1, 1, 1};

// The share of the remaining gap to close in dt seconds. Being exponential, it gives the same
// curve at any frame rate: dt equal to tau closes 63 percent, and dt = 0 closes nothing.
double synthwaveStep(double dt, double tau)
{
    return 1 - std::exp(-dt / tau);
}

// Wraps a phase into one turn. Floor rounds down, so negative values wrap upwards too: -0.25 gives
// 0.75.
double synthwaveFrac(double x)
{
    return x - std::floor(x);
}

QColor synthwaveColor(const RGB& c, double alpha)
{
    return sceneColor(c.r, c.g, c.b, alpha);
}

// The top colour holds for the first 15 percent, then blends into the foot colour until 90
// percent. The result is optional, so callers test it before drawing.
std::optional<SceneGradient> synthwaveSunGradient(const RGB& top, const RGB& foot)
{
    return SceneGradient::withStops(
        {{synthwaveColor(top, 1), 0}, {synthwaveColor(top, 1), 0.15}, {synthwaveColor(foot, 1), 0.9}});
}

// Falls to 35 percent of the opacity at 45 percent of the radius and to nothing at the edge. The
// last stop keeps the same colour at zero opacity, so the rim fades without changing hue.
void synthwaveGlow(DrawContext& context, const RGB& c, double alpha, QPointF centre, double radius)
{
    if (const auto g = SceneGradient::withStops(
            {{synthwaveColor(c, alpha), 0}, {synthwaveColor(c, 0.35 * alpha), 0.45}, {synthwaveColor(c, 0), 1}}))
        context.drawRadialGradient(*g, centre, 0, centre, radius);
}

// Rates how well two colours go together: both must be saturated and their hues apart, but not too
// far. Hue is a circle, so 0.95 and 0.05 are 0.1 apart, not 0.9; with saturations 0.8 and 0.6 the
// score is 0.6 * 0.1 = 0.06. Distance stops paying at 0.18, and beyond 0.3 the penalty pushes the
// score below zero. A colour paired with itself scores 0.
double synthwavePairing(const RGB& c, const RGB& w)
{
    const auto a = c.hsb();
    const auto b = w.hsb();
    const double d = std::abs(a.hue - b.hue);
    const double h = std::min(d, 1 - d);
    double score = std::min(a.saturation, b.saturation) * std::min(h, 0.18);
    if (h > 0.3)
        score -= 1;
    return score;
}

// Scales saturation and keeps hue and brightness. A grey stays grey, since its saturation of 0 is
// multiplied.
RGB synthwaveSaturated(const RGB& c, double factor)
{
    const auto hsb = c.hsb();
    return RGB::fromHSB(hsb.hue, hsb.saturation * factor, hsb.brightness);
}

const QRectF synthwaveFloor(0, synthwaveHorizon, 92, 37);

// A convex polygon cut to 0 <= x <= 92.
std::vector<QPointF> synthwaveClipSides(std::span<const QPointF> polygon)
{
    std::vector<QPointF> points(polygon.begin(), polygon.end());
    // One pass per side edge, the second working on the first one's output. A corner inside is
    // kept, and an edge that crosses the line adds the crossing point. If a pass leaves nothing,
    // the next loop does not run, so the modulo below never sees a size of 0.
    for (const auto& [edge, keepBelow] : {std::pair{0.0, false}, std::pair{92.0, true}}) {
        std::vector<QPointF> out;
        out.reserve(points.size() + 2);
        const auto inside = [&](const QPointF& p) { return keepBelow ? p.x() <= edge : p.x() >= edge; };
        for (std::size_t i = 0; i < points.size(); ++i) {
            const QPointF& a = points[i];
            const QPointF& b = points[(i + 1) % points.size()];
            if (inside(a))
                out.push_back(a);
            if (inside(a) != inside(b)) {
                // The two ends lie on opposite sides of the edge here, so their x differ and the
                // division is sound.
                const double t = (edge - a.x()) / (b.x() - a.x());
                out.emplace_back(edge, a.y() + (b.y() - a.y()) * t);
            }
        }
        points = std::move(out);
    }
    return points;
}

} // namespace

// Every random choice of the scene comes from this one generator in a fixed order. Adding,
// removing or moving a draw changes what follows it for the same seed.
SynthwaveScene::SynthwaveScene(std::uint64_t seed)
{
    SceneRandom random(seed);
    const auto u = [&random](double a, double b) { return random.range(a, b); };
    const int peaks = 3 + random.integer(2);
    // The peaks share 40 units from x = -3 to 37. Mirrored about x = 46 the range resumes at 55,
    // which leaves a low gap in the middle in front of the sun.
    const double step = 40.0 / peaks;
    double edge = -3;
    const int last = peaks - 1;
    for (int i = 0; i < peaks; ++i) {
        const double f = static_cast<double>(i) / last;
        const double x = edge + step * u(0.4, 0.6);
        // One draw decides the shoulder: below 0.3 on the left, above 0.7 on the right, otherwise
        // none. The first peak gets no left shoulder, so the ridge starts with a peak, and each
        // shoulder has a peak on one side and a valley on the other, which heights() relies on.
        const double o = random.unit();
        if (o < 0.3 && i > 0) {
            Ridge shoulder;
            shoulder.kind = Ridge::Kind::shoulder;
            shoulder.x = x - step * u(0.2, 0.3);
            shoulder.share = u(0.55, 0.75);
            state_.ridge.push_back(shoulder);
        }
        Ridge peak;
        peak.kind = Ridge::Kind::peak;
        peak.x = x;
        // f runs from 0 at the outermost peak to 1 at the innermost, so the spectrum position goes
        // from 0.03 to 0.78 while the base height shrinks from 18 to 8 towards the sun.
        peak.band = 0.03 + 0.75 * f;
        peak.tall = (18 - 10 * f) * u(0.8, 1.15);
        state_.ridge.push_back(peak);
        if (o > 0.7) {
            Ridge shoulder;
            shoulder.kind = Ridge::Kind::shoulder;
            shoulder.x = x + step * u(0.2, 0.3);
            shoulder.share = u(0.55, 0.75);
            state_.ridge.push_back(shoulder);
        }
        edge += step;
        Ridge valley;
        valley.kind = Ridge::Kind::valley;
        // Entries must stay in order of x, as the outline is drawn in list order. With a step of
        // 10, a right shoulder lies at most 0.6 * 10 + 0.3 * 10 = 9 past the old edge and the
        // valley at least 10 - 1 = 9 past it, so widening either range could fold the ridge back.
        valley.x = edge + u(-1, 1);
        valley.share = u(0.35, 0.6);
        state_.ridge.push_back(valley);
    }
    // Runs parallel to the ridge, one slot per entry. Slots of valleys and shoulders stay 0.
    state_.levels.assign(state_.ridge.size(), 0.0);
    // Stars are found by trial: a candidate in the top left corner or within 25 units of the sun's
    // centre is dropped. The cap of 200 tries guarantees an end, so there may be fewer than 11
    // stars.
    for (int candidate = 0; candidate < 200 && state_.stars.size() < 11; ++candidate) {
        Star star;
        star.x = u(5, 87);
        star.y = u(5, 40);
        if ((star.x < 30 && star.y < 17) || std::hypot(star.x - 46, star.y - 40) < 25)
            continue;
        star.bright = u(0.35, 0.8);
        star.phase = u(0, 2 * std::numbers::pi);
        state_.stars.push_back(star);
    }
    state_.gapSpacing = u(3.6, 4.6);
    state_.stripes = random.unit();
    state_.scroll = random.unit();
    // Enough for the largest batch, 11 stars or 7 grid bands, so drawing does not reallocate.
    state_.rects.reserve(16);
}

void SynthwaveScene::update(const VisualizerInput& input, double dt)
{
    // A zero, negative or non-finite dt becomes 0, which makes each smoothing step below a no-op.
    // The cap of 0.25 s keeps a long stall from throwing the phases far ahead.
    const double d = std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
    // A soft gate on loudness: 0 up to level 0.03, 1 from 0.1, with a smoothstep between. Level
    // 0.065 gives s = 0.5 and a target of 0.5. Further down, a target below 0.5 selects the quick
    // time constants that settle the picture when the music stops.
    const double s = std::clamp((static_cast<double>(input.level) - 0.03) / 0.07, 0.0, 1.0);
    const double target = s * s * (3 - 2 * s);
    State& st = state_;
    st.activity += (target - st.activity) * synthwaveStep(d, st.activity < target ? 0.1 : 0.05);
    // Uses the activity just updated, so a pulse that arrives in silence does not show.
    st.pulse = st.activity * input.pulse;
    st.soft += (input.breakdown - st.soft) * synthwaveStep(d, target < 0.5 ? 0.08 : 0.4);
    // Eases between full tempo and half tempo instead of switching, with the breakdown crossing
    // 0.5 as the trigger.
    st.halfTime += ((input.breakdown > 0.5f ? 1.0 : 0.0) - st.halfTime) * synthwaveStep(d, 0.35);
    st.treble += (input.treble - st.treble) * synthwaveStep(d, 0.1);
    // The flash decays before a drop can set it again below, so the frame of the drop shows it at
    // full strength.
    st.flash *= std::exp(-d * (target < 0.5 ? 12 : 4));
    for (std::size_t i = 0; i < st.ridge.size(); ++i) {
        if (st.ridge[i].kind != Ridge::Kind::peak)
            continue;
        const double goal = input.band(st.ridge[i].band) * st.activity * (1 - 0.35 * st.soft);
        double& level = st.levels[i];
        // Peaks rise fast and sink slowly, like a level meter; when the music has stopped they
        // fall almost as fast as they rise.
        const double tau = level < goal ? 0.05 : (target < 0.5 ? 0.06 : 0.35);
        level += (goal - level) * synthwaveStep(d, tau);
    }
    // Clamping would let a NaN through and it would stay in the phases for good, so non-finite
    // values are replaced first.
    const double beatInterval = std::isfinite(input.beatInterval) ? input.beatInterval : 0.5;
    const double period = std::clamp(beatInterval, 0.3, 1.0);
    // Grid cells per second: one cell per beat, or half a cell in half time. At a period of 0.5 s
    // that is 2, or 1 in half time.
    const double rate = (1 - 0.5 * st.halfTime) / period;
    const double groove = std::isfinite(input.groove) ? input.groove : 0.0;
    // How far a phase difference is from the nearest whole turn: 0.9 is 0.1 away.
    const auto distance = [](double e) { return std::abs(e - std::floor(e + 0.5)); };
    double aim = groove;
    // In half time one grid cell spans two beats, so the groove fits the cell at two places half a
    // turn apart. The one nearer to the present scroll is taken. With groove 0.4 and scroll 0.65
    // the candidates are 0.2, at distance 0.45, and 0.7, at distance 0.05, so the aim is 0.7.
    if (st.halfTime > 0.5) {
        aim = groove / 2;
        if (distance(groove / 2 + 0.5 - st.scroll) < distance(aim - st.scroll))
            aim = groove / 2 + 0.5;
    }
    // Time weighted by activity: in silence the stripes, the grid and the surge stand still.
    const double a = d * st.activity;
    st.stripes = synthwaveFrac(st.stripes + a * 0.3 / period);
    // The signed shortest way from the scroll to the aim, between -0.5 and 0.5. With aim 0.1 and
    // scroll 0.9 it is +0.2, forwards across the wrap. It only corrects the speed below, so the
    // grid drifts into step rather than jumping.
    const double w = (aim - st.scroll) - std::floor(aim - st.scroll + 0.5);
    st.scroll = synthwaveFrac(st.scroll + a * (rate + 2.5 * w));
    double base = st.surge;
    // A drop restarts the surge from 0; at full activity it is back at its resting value of 1
    // after 0.9 s. Drops in near silence are ignored.
    if (input.drop && st.activity > 0.5) {
        st.flash = 1;
        base = 0;
    }
    st.surge = std::min(base + a / 0.9, 1.0);
    // The twinkle runs at 1 radian per second at full activity, and faster with treble: 4 at a
    // treble of 0.5. The phase is only used in a sine, so it need not be wrapped.
    for (Star& star : st.stars)
        star.phase += d * st.activity * (1 + 6 * st.treble);
}

// Picks the warmest spark for the sun's top and the spark that pairs best with it for the foot.
// Without sparks the accent serves as both.
SynthwaveScene::Paints SynthwaveScene::paints(const SceneStyle& style)
{
    RGB warm = style.accent;
    RGB companion = style.accent;
    double companionScore = 0;
    if (!style.sparks.empty()) {
        std::size_t warmIndex = 0;
        double best = -1e300;
        for (std::size_t i = 0; i < style.sparks.size(); ++i) {
            const RGB& c = style.sparks[i];
            // Warmth: red over blue, plus a smaller share for green over blue. On a tie the
            // earlier spark stays.
            const double score = c.r - c.b + 0.3 * (c.g - c.b);
            if (score > best) {
                best = score;
                warmIndex = i;
            }
        }
        warm = style.sparks[warmIndex];
        best = -1e300;
        for (const RGB& c : style.sparks) {
            const double score = synthwavePairing(c, warm);
            if (score > best) {
                best = score;
                companion = c;
            }
        }
        companionScore = best;
    } else {
        companionScore = synthwavePairing(companion, warm);
    }
    Paints p{style, {}, {}, std::nullopt, {}, {}, std::nullopt, std::nullopt, std::nullopt, {}, {}};
    const RGB accent = style.accent;
    // A light style builds its colours from accent and ink alone and returns here; the two sparks
    // chosen above matter for a dark style only.
    if (style.isLight) {
        p.sunTop = accent.mixed(synthwaveWhite, 0.15);
        p.sunFoot = style.ink;
        p.sun = synthwaveSunGradient(p.sunTop, style.ink);
        p.halo = p.neon = p.star = style.ink;
        p.sky = SceneGradient::withStops({{synthwaveColor(accent, 0), 0.3}, {synthwaveColor(accent, 0.16), 1}});
        p.floor = SceneGradient::withStops({{synthwaveColor(accent, 0.22), 0}, {synthwaveColor(accent, 0.1), 1}});
        const RGB hazeColour = accent.mixed(synthwaveWhite, 0.75);
        p.haze = SceneGradient::withStops({{synthwaveColor(hazeColour, 0.9), 0}, {synthwaveColor(hazeColour, 0), 1}});
        p.mountain = style.ink.mixed(accent, 0.25);
        return p;
    }
    // The warm spark also competes as its own partner with a score of 0, so the best score is not
    // negative. One near 0 means no spark pairs with it, and the accent takes the foot.
    if (companionScore <= 0.005)
        companion = accent;
    p.sunTop = warm.mixed(synthwaveWhite, 0.25);
    p.sunFoot = synthwaveSaturated(companion, 1.5);
    p.sun = synthwaveSunGradient(p.sunTop, p.sunFoot);
    p.halo = p.sunFoot.mixed(p.sunTop, 0.3);
    p.neon = synthwaveSaturated(accent, 1.6);
    // Position 0 is the top of the picture and 1 the horizon, where the sky takes on a darkened
    // tone of the sun's foot.
    p.sky = SceneGradient::withStops({{synthwaveColor(style.deep.scaled(0.45), 0.75), 0},
                                      {synthwaveColor(style.deep, 0.45), 0.6},
                                      {synthwaveColor(p.sunFoot.scaled(0.55), 0.5), 1}});
    p.floor = SceneGradient::withStops(
        {{synthwaveColor(p.sunFoot.scaled(0.3), 0.95), 0}, {synthwaveColor(style.deep.scaled(0.25), 0.95), 0.6}});
    const RGB hazeColour = p.sunFoot.scaled(0.35);
    p.haze = SceneGradient::withStops({{synthwaveColor(hazeColour, 1), 0}, {synthwaveColor(hazeColour, 0), 1}});
    p.mountain = style.deep.scaled(0.3);
    p.star = style.ink;
    return p;
}

namespace {

// Device pixels across the 92-unit square.
int synthwavePixels(const DrawContext& context)
{
    // Reads the context's current transform, so it must run after draw() has scaled to design
    // units. At 2 device pixels per unit the result is 184.
    const double across = std::abs(context.userSpaceToDeviceSpaceTransform().m11()) * 92;
    // The limits lie just outside the accepted range of 1 to 4096, so an oversized picture is
    // refused by the bitmap builders rather than rendered at 4096.
    return static_cast<int>(std::clamp<std::int64_t>(saturatingInt64(std::round(across)), -1, 4097));
}

// The first pixel row of the fans' raster.
int synthwaveFanTop(int pixels)
{
    // One row above the row that holds the horizon, so the blended edge fits: for 184 pixels the
    // horizon is at row 110 and the raster starts at 109.
    return std::max(0, static_cast<int>(std::floor(synthwaveHorizon * pixels / 92.0)) - 1);
}

// The 13 fans of half width `w` as one path. They run to y = 129, below the picture. They are
// cut to the floor by hand (at its foot, halfway down their straight sides, and at its sides),
// which draws the same pixels as the floor clip would, without the clip's cost on every span.
void synthwaveAddFans(DrawContext& context, double w)
{
    context.beginPath();
    // The sides run from y = 55 to 129, 74 units, and the floor ends after 37 of them. Hence the
    // factor 0.5 for the x at y = 92.
    const auto at = [](double top, double bottom) { return top + (bottom - top) * 0.5; };
    // The centre lines are 0.4 apart at the horizon and 15 apart at the floor's foot: k = 3
    // arrives at (47.2 + 134.8) / 2 = 91. Fans further out leave through the sides and are cut
    // there.
    for (int k = -6; k <= 6; ++k) {
        const double xt = 46 + 0.4 * k;
        const double xb = 46 + 29.6 * k;
        const std::array<QPointF, 4> quad{
            QPointF(xt - 0.2 * w, synthwaveHorizon), QPointF(xt + 0.2 * w, synthwaveHorizon),
            QPointF(at(xt + 0.2 * w, xb + 2 * w), 92), QPointF(at(xt - 0.2 * w, xb - 2 * w), 92)};
        const auto clipped = synthwaveClipSides(quad);
        if (clipped.size() < 3)
            continue;
        context.moveTo(clipped[0]);
        for (std::size_t v = 1; v < clipped.size(); ++v)
            context.addLineTo(clipped[v]);
        context.closePath();
    }
}

// `coverage` in one colour: each pixel is the colour at the pixel's coverage.
void synthwaveTint(const QImage& coverage, QImage& tinted, const QColor& colour)
{
    // The target is reallocated only when its shape changes; otherwise the last frame's pixels are
    // overwritten in place.
    if (tinted.size() != coverage.size() || tinted.format() != coverage.format())
        tinted = QImage(coverage.size(), coverage.format());
    const QRgb premultiplied = qPremultiply(colour.rgba());
    const std::uint32_t channels[4] = {
        static_cast<std::uint32_t>(qRed(premultiplied)), static_cast<std::uint32_t>(qGreen(premultiplied)),
        static_cast<std::uint32_t>(qBlue(premultiplied)), static_cast<std::uint32_t>(qAlpha(premultiplied))};
    for (int y = 0; y < coverage.height(); ++y) {
        const std::uint8_t* in = coverage.constScanLine(y);
        std::uint8_t* out = tinted.scanLine(y);
        for (int x = 0; x < coverage.width(); ++x) {
            // Reads the fourth byte as coverage and writes red, green, blue, alpha in that order,
            // so the image must have four bytes per pixel in this layout. Scaling the
            // premultiplied colour, alpha included, keeps the result premultiplied. Adding 127
            // rounds to nearest: 200 at coverage 127 gives 100, not 99.
            const std::uint32_t a = in[4 * x + 3];
            for (int i = 0; i < 4; ++i)
                out[4 * x + i] = static_cast<std::uint8_t>((channels[i] * a + 127) / 255);
        }
    }
}

} // namespace

// Depends on its arguments alone, not on the animated state, which is what lets draw() keep the
// result between frames.
QImage SynthwaveScene::backdrop(const Paints& paints, int pixels)
{
    if (pixels < 1 || pixels > 4096)
        return {};
    auto bitmap = BitmapContext::make(pixels, pixels);
    if (!bitmap)
        return {};
    DrawContext& context = bitmap->context();
    context.scaleBy(pixels / 92.0, pixels / 92.0);
    if (paints.sky) {
        context.saveGState();
        context.clip(QRectF(0, 0, 92, synthwaveHorizon));
        context.drawLinearGradient(*paints.sky, QPointF(0, 0), QPointF(0, synthwaveHorizon));
        context.restoreGState();
    }
    // The halo reaches 35 units from y = 40, past the horizon. It is painted before the floor, so
    // the floor's gradient lies over its lower part.
    if (!paints.style.isLight)
        synthwaveGlow(context, paints.halo, 0.22, QPointF(46, 40), 35);
    if (paints.floor) {
        context.saveGState();
        context.clip(QRectF(0, synthwaveHorizon, 92, 37));
        context.drawLinearGradient(*paints.floor, QPointF(0, synthwaveHorizon), QPointF(0, 92));
        context.restoreGState();
    }
    return bitmap->makeImage();
}

void SynthwaveScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    // The paints follow an exact style comparison, the bitmap below a tolerant one. During a
    // gradual colour change the paints are renewed while the costlier bitmap stays until the style
    // is 0.02 away from the one it was made with.
    if (!state_.paints || !(state_.paints->style == style))
        state_.paints = paints(style);
    const double width = size.width();
    const double height = size.height();
    // Written as a negated test so that NaN sizes return as well.
    if (!(width > 0) || !(height > 0))
        return;
    const Paints& p = *state_.paints;
    const bool light = style.isLight;
    context.saveGState();
    // Width and height are scaled separately, so the square stretches to the picture. The calls
    // below work in design units.
    context.scaleBy(width / 92, height / 92);

    const int n = synthwavePixels(context);
    // An empty image is stored as well, so a size that cannot be rendered is not tried again each
    // frame.
    if (!state_.backdrop || !state_.backdrop->style.isClose(style, 0.02) || state_.backdrop->pixels != n)
        state_.backdrop = Backdrop{style, n, backdrop(p, n)};
    if (!state_.backdrop->image.isNull())
        context.draw(state_.backdrop->image, QRectF(0, 0, 92, 92));

    const double softDim = 1 - 0.6 * state_.soft;
    // Two batches, each with one colour and one fill. The twinkle multiplies a star's brightness
    // by 0.4 to 1, so a star of 0.8 swings between 0.32 and 0.8 and changes batch, while one below
    // 0.5 stays in the dim batch.
    for (const bool brightBatch : {false, true}) {
        state_.rects.clear();
        const double side = brightBatch ? 1.4 : 1.0;
        for (const Star& star : state_.stars) {
            const bool bright = star.bright * (0.7 + 0.3 * std::sin(star.phase)) > 0.5;
            if (bright == brightBatch)
                state_.rects.emplace_back(star.x - side / 2, star.y - side / 2, side, side);
        }
        if (state_.rects.empty())
            continue;
        context.setFillColor(synthwaveColor(p.star, (light ? 0.7 : 1.0) * (brightBatch ? 0.85 : 0.5) * softDim));
        context.fill(state_.rects);
    }

    const double radius = 20 + 1.2 * state_.pulse;
    // Only the extra halo of a breakdown or a flash is drawn here; the constant one is part of the
    // backdrop.
    const double haloAlpha = 0.3 * state_.soft + 0.2 * state_.flash;
    if (!light && haloAlpha > 0.03) {
        context.saveGState();
        context.clip(QRectF(0, 0, 92, synthwaveHorizon));
        synthwaveGlow(context, p.halo, haloAlpha, QPointF(46, 40), radius * (1.6 + 0.3 * state_.soft));
        context.restoreGState();
    }
    drawSun(context, p, 46, 40, radius, light);
    drawMountains(context, p, light);

    // The grid keeps to the floor by its own geometry.
    drawGrid(context, p, light);
    context.saveGState();
    if (p.haze) {
        // The haze covers the first 9 units of the floor and goes over the grid, hiding the
        // crowded lines at the horizon.
        context.clip(QRectF(0, synthwaveHorizon, 92, 9));
        context.drawLinearGradient(*p.haze, QPointF(0, synthwaveHorizon), QPointF(0, 64));
    }
    context.restoreGState();

    const double pulse = state_.pulse;
    if (light)
        context.setFillColor(synthwaveColor(style.ink, 0.55));
    else
        context.setFillColor(synthwaveColor(p.sunFoot.mixed(synthwaveWhite, 0.35 + 0.3 * pulse), 0.75 + 0.25 * pulse));
    // A line of one unit centred on y = 55 covers the seam between mountains and floor.
    context.fill(QRectF(0, 54.5, 92, 1));

    if (state_.flash > 0.01) {
        if (light) {
            context.setFillColor(synthwaveColor(style.accent, 0.3 * state_.flash));
            context.fill(QRectF(0, 0, 92, 92));
        } else {
            context.saveGState();
            // Additive blending brightens what is already there. A light style gets a plain accent
            // wash instead, since adding light to a bright picture would hardly show.
            context.setBlendMode(BlendMode::plusLighter);
            context.setFillColor(synthwaveColor(p.sunTop, 0.25 * state_.flash));
            context.fill(QRectF(0, 0, 92, 92));
            synthwaveGlow(context, p.sunTop.mixed(synthwaveWhite, 0.4), 0.7 * state_.flash, QPointF(46, 40), 70);
            context.restoreGState();
        }
    }
    context.restoreGState();
}

// Builds a clip of the disc minus its stripes and pours the gradient through it. Under the
// even-odd rule a point in both disc and stripe is crossed twice and falls out, which makes the
// gaps transparent to the sky behind.
void SynthwaveScene::drawSun(DrawContext& context, const Paints& p, double cx, double cy, double radius, bool light)
{
    context.saveGState();
    context.clip(QRectF(0, 0, 92, synthwaveHorizon));
    context.beginPath();
    context.addEllipse(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius));
    const double m = cy - 2;
    const double span = synthwaveHorizon - m;
    const double h = state_.gapSpacing;
    const double phase = state_.stripes;
    // Gaps drift down as the phase grows. When it wraps from 1 to 0, gap k + 1 stands where gap k
    // was, so no jump shows. Starting at k = -1 lets the next gap enter from above, and the limit
    // on k bounds the loop.
    for (int k = -1;; ++k) {
        const double o = m + h * (k + phase);
        if (!(o <= 57) || k > 64)
            break;
        if (o < m - 1)
            continue;
        const double t = std::max(0.0, (o - m) / span);
        // Gaps widen downwards, from 0.3 units at y = 38 to 3.2 at the horizon.
        const double half = 0.5 * (0.3 + 2.9 * t * std::sqrt(t));
        const double yt = o - half;
        const double yb = std::min(cy + radius, o + half);
        // Half the disc's chord at the gap's upper edge, drawn in by 0.01. A gap that stuck out of
        // the disc would be crossed once there and so be painted instead of cut.
        const double cT = std::sqrt(std::max(0.0, radius * radius - (yt - cy) * (yt - cy))) - 0.01;
        const double cB = std::sqrt(std::max(0.0, radius * radius - (yb - cy) * (yb - cy))) - 0.01;
        if (cT > 0 && cB > 0) {
            context.moveTo(QPointF(cx - cT, yt));
            context.addLineTo(QPointF(cx + cT, yt));
            context.addLineTo(QPointF(cx + cB, yb));
            context.addLineTo(QPointF(cx - cB, yb));
            context.closePath();
        }
    }
    context.clip(FillRule::evenOdd);
    const double b = 0.3 * state_.pulse + 0.2 * state_.soft + 0.3 * state_.flash;
    // With no brightening to show, the cached gradient is used; otherwise one is built for this
    // frame, with the foot whitened less than the top.
    if (light || b < 0.01) {
        if (p.sun)
            context.drawLinearGradient(*p.sun, QPointF(0, cy - radius), QPointF(0, synthwaveHorizon));
    } else if (const auto sun = synthwaveSunGradient(p.sunTop.mixed(synthwaveWhite, std::clamp(b, 0.0, 1.0)),
                                                     p.sunFoot.mixed(synthwaveWhite, std::clamp(0.6 * b, 0.0, 1.0)))) {
        context.drawLinearGradient(*sun, QPointF(0, cy - radius), QPointF(0, synthwaveHorizon));
    }
    context.restoreGState();
}

// Three passes in a fixed order: peaks from their levels, valleys from the peaks, shoulders from
// both. Merging or reordering them would read heights still at 0.
std::vector<double> SynthwaveScene::heights() const
{
    const auto& ridge = state_.ridge;
    const std::size_t n = ridge.size();
    std::vector<double> height(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        if (ridge[i].kind == Ridge::Kind::peak)
            height[i] = ridge[i].tall * (0.4 + 0.6 * std::min(1.15 * state_.levels[i], 1.0));
    const auto peakNear = [&](std::size_t i, int s) {
        for (auto j = static_cast<std::ptrdiff_t>(i) + s; j >= 0 && j < static_cast<std::ptrdiff_t>(n); j += s)
            if (ridge[static_cast<std::size_t>(j)].kind == Ridge::Kind::peak)
                return height[static_cast<std::size_t>(j)];
        // Stands in where no peak lies on that side. The last valley has none to its right, so it
        // stays at or below 2 * 0.6 = 1.2 and the range runs out low before the sun.
        return 2.0;
    };
    for (std::size_t i = 0; i < n; ++i)
        if (ridge[i].kind == Ridge::Kind::valley)
            height[i] = std::min(peakNear(i, -1), peakNear(i, 1)) * ridge[i].share;
    for (std::size_t i = 0; i < n; ++i)
        if (ridge[i].kind == Ridge::Kind::shoulder) {
            const double l = height[i > 0 ? i - 1 : 0];
            const double r = height[std::min(i + 1, n - 1)];
            // Places the shoulder between its neighbours by its share: with a peak of 10, a valley
            // of 4 and a share of 0.6 it is 4 + 0.6 * 6 = 7.6.
            height[i] = std::min(l, r) + ridge[i].share * std::abs(l - r);
        }
    return height;
}

void SynthwaveScene::drawMountains(DrawContext& context, const Paints& p, bool light)
{
    const auto height = heights();
    const auto& ridge = state_.ridge;
    const std::size_t n = ridge.size();
    if (n == 0)
        return;
    const auto addRidge = [&] {
        for (std::size_t i = 0; i < n; ++i)
            context.addLineTo(QPointF(ridge[i].x, synthwaveHorizon - height[i]));
        // The mirrored half is walked backwards, so x keeps growing from left to right across the
        // picture. The unsigned index is tested before it is lowered and cannot wrap.
        for (std::size_t i = n; i-- > 0;)
            context.addLineTo(QPointF(92 - ridge[i].x, synthwaveHorizon - height[i]));
    };
    context.beginPath();
    // The base lies one unit below the horizon and the ends two units outside the picture, so no
    // gap shows at either.
    context.moveTo(QPointF(-2, 56));
    addRidge();
    context.addLineTo(QPointF(94, 56));
    context.closePath();
    context.setFillColor(synthwaveColor(p.mountain, light ? 0.8 : 0.96));
    context.fillPath(FillRule::winding);

    const auto strokeRidge = [&](const QColor& colour, double width) {
        context.beginPath();
        context.moveTo(QPointF(-2, synthwaveHorizon - 0.8 * height[0]));
        addRidge();
        context.addLineTo(QPointF(94, synthwaveHorizon - 0.8 * height[0]));
        context.setStrokeColor(colour);
        context.setLineWidth(width);
        context.strokePath();
    };
    context.saveGState();
    context.setLineJoin(LineJoin::miter);
    if (light) {
        strokeRidge(synthwaveColor(p.neon, 0.9), 1.1);
    } else {
        // The wide faint stroke must come first: it is the glow under the thin bright line.
        strokeRidge(synthwaveColor(p.neon, 0.22 + 0.15 * state_.pulse), 2.6);
        strokeRidge(synthwaveColor(p.neon.mixed(synthwaveWhite, 0.25 + 0.3 * state_.pulse), 0.95), 1.1);
    }
    context.restoreGState();
}

QImage SynthwaveScene::fanCoverage(double w, int pixels)
{
    if (pixels < 1 || pixels > 4096)
        return {};
    const int top = synthwaveFanTop(pixels);
    auto bitmap = BitmapContext::make(pixels, pixels - top);
    if (!bitmap)
        return {};
    DrawContext& context = bitmap->context();
    // Shifts by whole pixels before the scaling, so bitmap row 0 is row `top` of the full picture
    // and the rows match those of drawGrid().
    context.translateBy(0, -top);
    context.scaleBy(pixels / 92.0, pixels / 92.0);
    context.setFillColor(QColor::fromRgbF(1, 1, 1, 1));
    synthwaveAddFans(context, w);
    // The fans are filled as one path. At half width 1.6 they are 0.64 wide but 0.4 apart at the
    // horizon, and separate fills would add up where they overlap.
    context.fillPath(FillRule::winding);
    return bitmap->makeImage();
}

void SynthwaveScene::drawGrid(DrawContext& context, const Paints& p, bool light)
{
    const RGB colour = light ? p.neon : p.neon.mixed(synthwaveWhite, 0.15 + 0.35 * state_.pulse + 0.3 * state_.flash);
    // A fast start that slows down: halfway through the surge 0.875 of the throw is done.
    const double eased = 1 - std::pow(1 - state_.surge, 3);
    // The throw is two whole cells, so at its end the fraction equals the plain scroll and the
    // grid goes on without a jump.
    const double q = state_.surge < 1 ? synthwaveFrac(state_.scroll + 2 * eased) : state_.scroll;
    const double alpha =
        std::min(0.35 * state_.pulse + (light ? 0.75 : 0.8) * (1 - 0.3 * state_.soft) + 0.4 * state_.flash, 1.0);
    const int pixels = synthwavePixels(context);
    const auto fans = [&](std::size_t pass, double w, const QColor& colour) {
        FanRaster& raster = state_.fans[pass];
        // Keyed by pixel size alone, so each pass must keep its own width; passing another `w` for
        // the same pass would show the old raster.
        if (raster.pixels != pixels)
            raster = FanRaster{pixels, fanCoverage(w, pixels), {}};
        // Without a raster the same path is filled directly, which gives the same picture at a
        // higher cost.
        if (raster.coverage.isNull()) {
            context.setFillColor(colour);
            synthwaveAddFans(context, w);
            context.fillPath(FillRule::winding);
            return;
        }
        synthwaveTint(raster.coverage, raster.tinted, colour);
        const double top = synthwaveFanTop(pixels) * 92.0 / pixels;
        context.draw(raster.tinted, QRectF(0, top, 92, 92 - top));
    };
    const auto bands = [&](double extra) {
        state_.rects.clear();
        for (int i = 0; i <= 6; ++i) {
            // Perspective spacing. At q = 1 line i stands where line i - 1 stands at q = 0: both i
            // = 1, q = 1 and i = 0, q = 0 give 55 + 66 / 2.5 = 81.4. That makes the wrap of q
            // seamless. The divisor never drops below 1.5.
            const double y = synthwaveHorizon + 66 / (i + 2.5 - q);
            // At y = 95 even the thickest band, about 3.56 units with the glow's extra, begins
            // below the picture's foot at 92.
            if (y >= 95)
                continue;
            // The farthest line grows with q, so in the line pass it emerges from nothing instead
            // of popping up.
            const double f = i == 6 ? q : 1.0;
            const double thickness = f * (0.55 + 1.3 * (y - synthwaveHorizon) / 37) + extra;
            const QRectF band = QRectF(0, y - thickness / 2, 92, thickness).intersected(synthwaveFloor);
            if (!band.isEmpty())
                state_.rects.push_back(band);
        }
        if (!state_.rects.empty())
            context.fill(state_.rects);
    };
    if (!light) {
        fans(0, 1.6, synthwaveColor(colour, 0.22 * alpha));
        // bands() fills with the current colour, and fans() sets one only on its fallback path, so
        // it has to be set here.
        context.setFillColor(synthwaveColor(colour, 0.22 * alpha));
        bands(1.6);
    }
    fans(1, 0.75, synthwaveColor(colour, alpha));
    context.setFillColor(synthwaveColor(colour, alpha));
    bands(0);
}

double SynthwaveScene::glow() const
{
    return 0;
}

} // namespace modernui
