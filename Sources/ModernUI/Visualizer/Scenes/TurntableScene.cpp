/*
 * Simulates and paints a record player that follows the music. update turns each frame's audio
 * input into motion and light kept in state_: ring levels, flash, platter and record speed, needle
 * progress and the arm's position. draw then layers a cached picture of platter and record, the
 * strobe dots, the lit grooves, the turning label and the arm, in that order from back to front.
 * Drawing uses a plane 92 units wide with the record's centre at (40, 48), scaled by the width
 * alone. Only the paints and the groove table are built while drawing, and both are kept until
 * their inputs change.
 */
#include "ModernUI/Visualizer/Scenes/TurntableScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/ScenePaintSize.hpp"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace modernui {

namespace {

constexpr double turntablePi = std::numbers::pi;
constexpr double turntableTau = 2 * std::numbers::pi;

// Zero, negative and non-finite steps become 0, which leaves every easing in update where it was.
// The cap of 0.25 s keeps a long pause from throwing the motion far ahead in one frame.
double turntableDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
}

RGB turntableLighten(const RGB& c, double f)
{
    return RGB(c.r + (1 - c.r) * f, c.g + (1 - c.g) * f, c.b + (1 - c.b) * f);
}

QColor turntableColor(const RGB& c, double alpha = 1)
{
    return sceneColor(c.r, c.g, c.b, alpha);
}

QRectF turntableDisc(double x, double y, double radius)
{
    return QRectF(x - radius, y - radius, 2 * radius, 2 * radius);
}

// bars at the fraction q of their length, read linearly between neighbours.
double turntableSample(const std::vector<float>& bars, double q)
{
    // bars must not be empty: n - 1 would wrap around to a huge index. update checks this before
    // it calls. With 5 bars and q = 0.3 the position is 1.2, so the result is 0.8 of bars[1] plus
    // 0.2 of bars[2].
    const std::size_t n = bars.size();
    const double position = std::clamp(q, 0.0, 1.0) * static_cast<double>(n - 1);
    const auto i = static_cast<std::size_t>(position);
    // At q = 1 the position is the last bar itself, so the upper neighbour has to stay on it.
    const std::size_t next = std::min(i + 1, n - 1);
    const double a = bars[i];
    const double b = bars[next];
    return a + (b - a) * (position - static_cast<double>(i));
}

std::uint32_t turntableByte(float value)
{
    // The negated test sends NaN to 0 as well as negative values; casting NaN to an integer would
    // be undefined.
    if (!(value > 0))
        return 0;
    // Adding 0.5 rounds to nearest: 0.5 gives 128 and 1 gives 255.
    return static_cast<std::uint32_t>(std::min(value, 1.0f) * 255 + 0.5f);
}

void turntableCircle(DrawContext& context, double radius, double width, const QColor& colour)
{
    context.setStrokeColor(colour);
    context.setLineWidth(width);
    context.strokeEllipse(turntableDisc(40, 48, radius));
}

} // namespace

// The seed fixes the look of the record and where it starts. The order of the draws matters: a
// draw added or moved changes what the later ones yield for the same seed. The colour draw happens
// only for coloured vinyl, so it also shifts those after it.
TurntableScene::TurntableScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    // unit() * 4 picks one of four; the min keeps the index at 3 should the product ever reach 4.
    s.label = static_cast<Label>(std::min(static_cast<int>(s.random.unit() * 4), 3));
    s.labelColour = std::min(static_cast<int>(s.random.unit() * 4), 3);
    if (s.random.unit() < 0.22)
        s.vinylColour = std::min(static_cast<int>(s.random.unit() * 4), 3);
    s.labelTurn = s.random.unit() * turntableTau;
    s.angle = s.random.unit() * turntableTau;
    // Starts the needle somewhere in the first 35 % of the side.
    s.progress = s.random.unit() * 0.35;
}

// The arm angle that puts the needle at a given progress, from radius 29.5 at the start to 15 at
// the end; progress 0.5 means radius 22.25. It solves the triangle of pivot, record centre and
// needle with the law of cosines.
double TurntableScene::playAngle(double progress)
{
    const double r = progress <= 0 ? 29.5 : 29.5 - 14.5 * std::min(progress, 1.0);
    // 2642 is the squared distance from the pivot (81, 17) to the centre (40, 48): 41² + 31². The
    // clamp keeps acos defined if rounding pushes the cosine past ±1.
    const double c = std::clamp((reach * reach + 2642 - r * r) / (2 * reach * std::sqrt(2642.0)), -1.0, 1.0);
    // 2.4942 is the direction from the pivot to the record's centre. A smaller radius means a
    // smaller acos, so the angle grows as the needle moves inwards.
    return 2.494200513849864 - std::acos(c);
}

// Order matters here: flash decays before a beat or drop raises it, the platter speed is settled
// before the record and strobe follow it, and progress moves before the arm looks for its target.
void TurntableScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    dt = turntableDt(dt);
    const bool silent = input.level < 0.02f;
    // Nothing in update clears this again, so after the first sound the arm stays over the record;
    // later silence only lifts it.
    if (!silent)
        s.played = true;

    for (std::size_t k = 0; k < s.levels.size(); ++k) {
        const double p = static_cast<double>(k) / 7;
        double band = 0;
        // Each level blends its own spot with two spots 1/16 of the range to either side, weighted
        // 1:2:1, so a single narrow bar does not make a ring jump. At the ends the sampler clamps
        // the outer spot to the edge.
        if (!input.bars.empty())
            band = 0.5 * turntableSample(input.bars, p) + 0.25 * turntableSample(input.bars, p - 0.0625)
                   + 0.25 * turntableSample(input.bars, p + 0.0625);
        // Maps 0.2 to 0.85 onto 0 to 1: a band of 0.525 gives 0.5, and anything below 0.2 leaves
        // the ring dark.
        const double target = silent ? 0.0 : std::clamp((band - 0.2) / 0.65, 0.0, 1.0);
        // Rises at rate 30 and falls at rate 7, so hits show at once and fade slowly. The
        // exponential makes the result independent of how the time is cut into frames.
        const double r = s.levels[k] < target ? std::exp(-30 * dt) : std::exp(-7 * dt);
        s.levels[k] += (target - s.levels[k]) * (1 - r);
    }

    s.flash *= std::exp(-6 * dt);
    s.nudge *= std::exp(-9 * dt);
    if (input.beat) {
        // max keeps a beat from dimming the brighter flash of a recent drop.
        s.flash = std::max(s.flash, 0.7);
        s.nudge = 1;
    }

    const double k = silent ? 12.0 : 4.0;
    // Follows the input with a time constant of 0.25 s, or about 0.08 s in silence.
    s.breakdown += (1 - std::exp(-k * dt)) * (static_cast<double>(input.breakdown) - s.breakdown);
    s.shimmer += 2.4 * dt;

    if (silent) {
        // The platter slows down and speeds up in straight lines, unlike the eased values, and
        // stays between 0 and fullSpeed.
        s.platter = std::max(s.platter - 10.908307824964561 * dt, 0.0);
    } else {
        s.platter = std::min(s.platter + 11.635528346628865 * dt, fullSpeed);
        if (input.drop) {
            // Starts the scratch clock, restarting it if one is running. The value is an elapsed
            // time and 0 is valid, so the tests below ask whether it is set, not whether it is
            // non-zero.
            s.scratch = 0.0;
            s.flash = 1.5;
            s.breakdown *= 0.2;
        }
    }

    if (!s.scratch) {
        // Without a scratch the record is pulled towards the platter's speed within a few
        // hundredths of a second. This also brings it back smoothly from whatever speed a scratch
        // ended on.
        s.spin += (1 - std::exp(-25 * dt)) * (s.platter - s.spin);
    } else {
        const double t = *s.scratch;
        // Two full back-and-forth swings in half a second, backwards first, shrinking to 70 % by
        // the end. At t = 0.0625 the speed is -22 * 0.9625, about -21.2 rad/s. The platter itself
        // keeps running underneath.
        s.spin = -22 * std::sin(8 * turntablePi * t) * (1 - 0.6 * t);
        if (silent || t + dt >= 0.5)
            s.scratch.reset();
        else
            s.scratch = t + dt;
    }

    s.angle = std::fmod(s.angle + dt * s.spin, turntableTau);
    // Imitates dots under a flashing lamp: only the difference from the nearest whole multiple of
    // fullSpeed shows. At full speed the dots stand still, at three quarters they creep backwards
    // at a quarter of fullSpeed, and below half they move with the platter.
    s.strobe = std::fmod(s.strobe + dt * (s.platter - std::round(s.platter / fullSpeed) * fullSpeed), turntableTau);

    // The side advances only while sound plays with the needle down and in its groove, so pauses
    // and arm swings cost no progress.
    if (!silent && s.lift < 0.05 && std::abs(s.arm - playAngle(s.progress)) < 0.01) {
        // A whole side takes 75 s. Wrapping to 0 moves the target back to the outer edge, and the
        // code below then lifts the arm and swings it there.
        s.progress += dt / 75;
        if (s.progress >= 1)
            s.progress = 0;
    }

    const double target = s.played ? playAngle(s.progress) : restAngle;
    // Within 0.004 rad the arm snaps to the target. That also carries it along with the slow
    // inward drift of progress without lifting it.
    if (!(std::abs(s.arm - target) > 0.004)) {
        s.arm = target;
        // In silence the needle rises in place over 0.2 s; otherwise it sinks over 0.3 s. An arm
        // that has never played also ends up lowered, at its rest.
        if (s.played && silent)
            s.lift = std::min(s.lift + dt / 0.2, 1.0);
        else
            s.lift = std::max(s.lift - dt / 0.3, 0.0);
    } else {
        s.lift = std::min(s.lift + dt / 0.2, 1.0);
        // The arm must be nearly fully raised before it may swing, so it is never dragged across
        // the record.
        if (s.lift > 0.85) {
            // Covers a share of the remaining distance, or all of it once a frame is longer than
            // 1/9 s. The extra 0.2 rad/s keeps the end of the swing from crawling, and the clamp
            // limits the speed to 1.3 rad/s.
            const double g = 9 * dt < 1 ? 9 * dt * (target - s.arm) : target - s.arm;
            const double step = s.arm < target ? g + 0.2 * dt : g - 0.2 * dt;
            s.arm += std::clamp(step, -1.3 * dt, 1.3 * dt);
        }
    }
}

// Gathers what depends on the style and the pixel size, so that draw can reuse it. The label and
// vinyl choices it also reads are set only in the constructor and need no check for change.
TurntableScene::Paints TurntableScene::makePaints(const SceneStyle& style, QSizeF size, double scale, int width,
                                                  int height) const
{
    const State& s = state_;
    Paints paints;
    paints.style = style;
    paints.width = width;
    paints.height = height;
    const RGB start = style.isLight ? turntableLighten(style.accent, 0.45) : turntableLighten(style.spark(1), 0.15);
    const RGB end = style.isLight ? turntableLighten(style.spark(2), 0.5) : turntableLighten(style.spark(0), 0.15);
    for (std::size_t k = 0; k < paints.glints.size(); ++k) {
        // Spreads the glint colours from start at the outermost ring to end at the innermost.
        const double t = static_cast<double>(k) / 7;
        paints.glints[k] =
            RGB(start.r + (end.r - start.r) * t, start.g + (end.g - start.g) * t, start.b + (end.b - start.b) * t);
    }
    if (style.isLight) {
        // On a light style choice 1 falls back to spark 0.
        paints.labelBase = style.spark(s.labelColour == 1 ? 0 : s.labelColour);
        paints.labelSecond = turntableLighten(style.accent, 0.55);
        paints.labelPrint = style.ink;
        paints.cartridge = style.ink;
    } else {
        paints.labelBase = style.spark(s.labelColour);
        paints.labelSecond = style.spark(s.labelColour + 1).mixed(style.deep, 0.35);
        paints.labelPrint = RGB(style.deep.r * 0.7, style.deep.g * 0.7, style.deep.b * 0.7);
        RGB vivid = style.spark(0);
        // Starting below zero lets even a grey first spark win, and the strict comparison keeps
        // the first of equals.
        double best = -1;
        for (const RGB& spark : style.sparks) {
            const double saturation = spark.hsb().saturation;
            if (saturation > best) {
                best = saturation;
                vivid = spark;
            }
        }
        const RGB::HSB hsb = vivid.hsb();
        paints.cartridge = RGB::fromHSB(hsb.hue, 1.5 * hsb.saturation, 0.9 * hsb.brightness);
    }
    RGB vinyl(0.07, 0.07, 0.08);
    // Tests whether a colour was drawn at all; index 0 is a valid colour.
    if (s.vinylColour) {
        const RGB::HSB hsb = style.spark(*s.vinylColour).hsb();
        vinyl = RGB::fromHSB(hsb.hue, 1.3 * hsb.saturation, 0.42 * hsb.brightness);
    }
    paints.body = body(style, vinyl, size, scale, width, height);
    return paints;
}

// Paints the parts that do not turn or change between frames. An unusable size or a failed bitmap
// gives a null image, which draw skips.
QImage TurntableScene::body(const SceneStyle& style, RGB vinyl, QSizeF size, double scale, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    auto bitmap = BitmapContext::make(width, height);
    if (!bitmap)
        return {};
    DrawContext& context = bitmap->context();
    // Both axes use the width's scale so that circles stay round.
    context.scaleBy(scale * size.width() / 92, scale * size.width() / 92);

    const double shadowAlpha = style.isLight ? 0.05 : 0.09;
    // Four faint discs of shrinking size build a soft edge: one layer of 0.05 at the rim, all four
    // together about 0.19 further in on a light style, or about 0.31 with 0.09 on a dark one.
    for (const double diameter : {75.8, 74.2, 72.6, 71.0}) {
        context.setFillColor(sceneColor(0, 0, 0, shadowAlpha));
        context.fillEllipse(turntableDisc(41.2, 50.4, diameter / 2));
    }

    const std::array<QColor, 3> metal{sceneColor(0.78, 0.79, 0.82), sceneColor(0.5, 0.51, 0.55),
                                      sceneColor(0.34, 0.35, 0.38)};
    const std::array<double, 3> stops{0, 0.55, 1};
    if (const auto gradient = SceneGradient::make(metal, stops)) {
        context.saveGState();
        context.addEllipse(turntableDisc(40, 48, 35.5));
        context.clip(FillRule::winding);
        context.drawLinearGradient(*gradient, QPointF(4.5, 12.5), QPointF(75.5, 83.5));
        context.restoreGState();
    }
    turntableCircle(context, 35.1, 0.8, sceneColor(0, 0, 0, 0.45));
    context.setFillColor(sceneColor(0, 0, 0, 0.5));
    context.fillEllipse(turntableDisc(40, 48, 32.6));
    context.setFillColor(turntableColor(vinyl));
    context.fillEllipse(turntableDisc(40, 48, 32));
    for (int j = 0; j < 16; ++j)
        turntableCircle(context, 13.6 + 1.1 * j, 0.5, sceneColor(1, 1, 1, 0.045));
    turntableCircle(context, 31.3, 0.8, sceneColor(1, 1, 1, 0.14));

    const RGB sheen = style.isLight ? RGB::white : turntableLighten(style.glow, 0.5);
    struct Sector {
        double from;
        double to;
        double alpha;
    };
    // The nested sectors share the middle angle -0.7, so their alphas add up to about 0.16 there
    // and fade in steps to the sides. grooveTable measures its angles from the same axis, which
    // keeps the lit grooves on this sheen.
    static constexpr std::array<Sector, 4> sectors{Sector{-1.2, -0.2, 0.035}, Sector{-1.04, -0.36, 0.04},
                                                   Sector{-0.9, -0.5, 0.045}, Sector{-0.79, -0.61, 0.05}};
    for (const double turn : {0.0, turntablePi}) {
        for (const Sector& sector : sectors) {
            const QPointF centre(40, 48);
            context.beginPath();
            context.addArc(centre, 30.8, sector.from + turn, sector.to + turn, false);
            // Runs back along the inner radius so that the two arcs enclose a band and not a full
            // wedge.
            context.addArc(centre, 12.5, sector.to + turn, sector.from + turn, true);
            context.closePath();
            context.setFillColor(turntableColor(sheen, sector.alpha));
            context.fillPath(FillRule::winding);
        }
    }
    return bitmap->makeImage();
}

// Works out the geometry of each groove pixel once per pixel size, so that drawGrooves needs no
// square roots or arctangents per frame.
TurntableScene::Grooves TurntableScene::grooveTable(QSizeF size, int width, int height)
{
    (void)size;
    Grooves grooves;
    grooves.width = width;
    grooves.height = height;
    if (width < 1 || height < 1)
        return grooves;
    grooves.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    const double c = static_cast<double>(width) / 92;
    // The bounds are the centre plus and minus 31.8 units, turned into pixels and cut to the
    // image. The one pixel added at the far ends makes up for the truncation.
    const int columnFrom = std::max(static_cast<int>(saturatingInt64(c * 8.2)), 0);
    const int columnTo = static_cast<int>(std::min<std::int64_t>(saturatingInt64(c * 71.8) + 1, width - 1));
    const int rowFrom = std::max(static_cast<int>(saturatingInt64(c * 16.2)), 0);
    const int rowTo = static_cast<int>(std::min<std::int64_t>(saturatingInt64(c * 79.8) + 1, height - 1));
    for (int i = rowFrom; i <= rowTo; ++i) {
        for (int j = columnFrom; j <= columnTo; ++j) {
            // Measures from the pixel's centre.
            const double x = (j + 0.5) / c - 40;
            const double y = (i + 0.5) / c - 48;
            const double d = std::sqrt(x * x + y * y);
            if (!(d > 13.2 && d < 31.8))
                continue;
            Grooves::Entry entry;
            // Rings are 2.2 units apart, counted from 0 at the outside. The clamp is needed at
            // both edges: d = 13.3 rounds to 8 and becomes 7, d = 31.7 rounds to -1 and becomes 0.
            const auto ring = std::clamp<std::int64_t>(saturatingInt64(std::round((30.2 - d) / 2.2)), 0, 7);
            entry.ring = static_cast<std::uint8_t>(ring);
            entry.radial = static_cast<float>(d - ringRadii[static_cast<std::size_t>(ring)]);
            entry.index = static_cast<std::int32_t>(static_cast<std::int64_t>(width) * i + j);
            // Folds the direction into the distance from the sheen's axis, 0 to π/2, with both
            // ends of the axis counting as 0. A pixel 3.0 rad away from -0.7 gets 0.14, as it lies
            // close to the opposite end.
            const double t = std::fmod(std::abs(std::atan2(y, x) + 0.7), turntablePi);
            entry.angle = static_cast<float>(std::min(t, turntablePi - t));
            grooves.entries.push_back(entry);
        }
    }
    return grooves;
}

void TurntableScene::drawGrooves(DrawContext& context, QSizeF size, int width, int height, const Paints& paints)
{
    State& s = state_;
    // The table depends on the pixel size alone, so a change of style does not rebuild it.
    if (s.grooves.width != width || s.grooves.height != height)
        s.grooves = grooveTable(size, width, height);

    struct Ring {
        float light = 0;
        float halfWidth = 0;
        float base = 0;
        float flash = 0;
        float red = 0;
        float green = 0;
        float blue = 0;
    };
    std::array<Ring, 8> rings;
    bool any = false;
    const double dim = 1 - 0.6 * s.breakdown;
    for (std::size_t k = 0; k < rings.size(); ++k) {
        // A flash is strongest at the outer ring and loses a fifth per ring, so rings 5 and beyond
        // get none.
        const double hit = s.flash * std::max(1 - 0.2 * static_cast<double>(k), 0.0);
        const double wave = 0.5 * std::sin(s.shimmer - 0.9 * static_cast<double>(k)) + 0.5;
        // A breakdown dims the music to as little as 40 % and puts a slow wave across the rings in
        // its place, each ring lagging the one outside it by 0.9 rad.
        double v = dim * s.levels[k] + 0.4 * hit + 0.25 * s.breakdown * wave;
        double light = 0;
        if (v > 0.02) {
            v = std::min(v, 1.0);
            // light is the half-width in radians of the lit arc, from just above 0.1 to 1.0 on
            // either side of the axis.
            light = 0.1 + 0.9 * v;
        }
        if (light > 0 || hit > 0.02)
            any = true;
        Ring& ring = rings[k];
        ring.light = static_cast<float>(light);
        ring.halfWidth = static_cast<float>(0.4 + 0.4 * v + 0.25 * std::min(hit, 1.0));
        ring.base = static_cast<float>(0.12 * v);
        ring.flash = static_cast<float>(std::min(0.75 * hit, 0.8));
        ring.red = static_cast<float>(paints.glints[k].r);
        ring.green = static_cast<float>(paints.glints[k].g);
        ring.blue = static_cast<float>(paints.glints[k].b);
    }
    if (!any || s.grooves.pixels.empty())
        return;

    // The loop below skips dark pixels, so without this they would keep the last frame's light.
    std::fill(s.grooves.pixels.begin(), s.grooves.pixels.end(), 0u);
    std::uint32_t* words = s.grooves.pixels.data();
    for (const Grooves::Entry& entry : s.grooves.entries) {
        const Ring& ring = rings[entry.ring];
        // Fades the ring's edge over 0.6 units: with a half-width of 0.8, a pixel 0.5 off the
        // middle is half covered.
        const float cover = std::min((ring.halfWidth - std::abs(entry.radial)) / 0.6f, 1.0f);
        if (!(cover > 0))
            continue;
        // The test avoids a division by zero for an unlit ring, which may still show its flash.
        const float along = ring.light > 0 ? std::max(1 - entry.angle / ring.light, 0.0f) : 0.0f;
        // Smoothstep: 0.25 becomes about 0.16 and 0.5 stays 0.5, so the arc has no visible corner
        // at its tip or ends.
        const float smooth = along * along * (3 - 2 * along);
        const float alpha =
            std::min(cover * ((0.8f + 0.2f * (ring.light - 0.1f) / 0.9f) * smooth + ring.base + ring.flash), 1.0f);
        if (!(alpha > 0.004f))
            continue;
        // The cube of smooth confines the white to the arc's core; at half brightness only an
        // eighth of it is left.
        const float white =
            std::min((1.2f * (ring.light - 0.1f) + 0.3f) * smooth * smooth * smooth + 0.5f * ring.flash, 1.0f);
        // The colours are multiplied by alpha before packing, with red in the lowest byte and
        // alpha in the highest.
        const std::uint32_t red = turntableByte(alpha * (ring.red + white * (1 - ring.red)));
        const std::uint32_t green = turntableByte(alpha * (ring.green + white * (1 - ring.green)));
        const std::uint32_t blue = turntableByte(alpha * (ring.blue + white * (1 - ring.blue)));
        words[entry.index] = red | green << 8 | blue << 16 | turntableByte(alpha) << 24;
    }
    const QImage image = PixelWords::image(s.grooves.pixels, width, height);
    if (image.isNull())
        return;
    context.saveGState();
    // The image has one pixel per device pixel, so smoothing could only blur it.
    context.setInterpolationQuality(InterpolationQuality::none);
    context.draw(image, QRectF(0, 0, size.width(), size.height()));
    context.restoreGState();
}

void TurntableScene::drawLabel(DrawContext& context, const Paints& paints) const
{
    const State& s = state_;
    context.saveGState();
    context.translateBy(40, 48);
    // labelTurn is a fixed offset, so records differ in how the print sits even at the same angle.
    context.rotateBy(s.angle + s.labelTurn);
    const QRectF disc = turntableDisc(0, 0, 11.5);
    context.setFillColor(turntableColor(paints.labelBase));
    context.fillEllipse(disc);
    // This inner state holds only the clip to the disc. It lets the patterns below overshoot, and
    // it is dropped before the rim is stroked.
    context.saveGState();
    context.addEllipse(disc);
    context.clip(FillRule::winding);
    // Sets the colour for the first fill of every pattern in the switch.
    context.setFillColor(turntableColor(paints.labelSecond));
    switch (s.label) {
    case Label::split:
        context.fill(QRectF(-11.5, -11.5, 23, 11.5));
        context.setFillColor(turntableColor(paints.labelBase));
        context.fillEllipse(turntableDisc(0, -6.08, 2.2));
        context.setFillColor(turntableColor(paints.labelPrint));
        context.fill(QRectF(-6.325, 3.22, 12.65, 1.6));
        context.fill(QRectF(-4.025, 6.44, 8.05, 1.6));
        break;
    case Label::rays:
        context.beginPath();
        for (int q = 0; q < 4; ++q) {
            const double from = q * turntablePi / 2;
            context.moveTo(QPointF(0, 0));
            // The radius of 12.5 reaches past the disc's 11.5, so the clip forms the outer edge of
            // the rays.
            context.addArc(QPointF(0, 0), 12.5, from, from + turntablePi / 4, false);
            context.closePath();
        }
        context.fillPath(FillRule::winding);
        context.setFillColor(turntableColor(paints.labelPrint));
        context.fillEllipse(turntableDisc(-6.095, -5.595, 5.75 / 2));
        break;
    case Label::band:
        context.beginPath();
        context.addEllipse(turntableDisc(0, 0, 10.12));
        context.addEllipse(turntableDisc(0, 0, 8.05));
        // The even-odd rule leaves the inner circle open, giving a ring between 8.05 and 10.12.
        context.fillPath(FillRule::evenOdd);
        context.beginPath();
        context.addArc(QPointF(0, 0), 5.405, -0.8 * turntablePi, -0.2 * turntablePi, false);
        context.setStrokeColor(turntableColor(paints.labelPrint));
        context.setLineWidth(1.8);
        context.setLineCap(LineCap::round);
        context.strokePath();
        context.setFillColor(turntableColor(paints.labelPrint));
        context.fillEllipse(turntableDisc(0, 4.95, 1.5));
        break;
    case Label::eclipse:
        context.fillEllipse(turntableDisc(7.475, 0, 19.55 / 2));
        context.setFillColor(turntableColor(paints.labelPrint));
        context.fill(QRectF(-10.12, -0.9, 6.325, 1.8));
        break;
    }
    context.restoreGState();
    context.setStrokeColor(sceneColor(0, 0, 0, 0.35));
    context.setLineWidth(0.8);
    context.strokeEllipse(turntableDisc(0, 0, 11.1));
    context.restoreGState();

    // The spindle is drawn after the rotation is undone, so its highlight stays put while the
    // label turns.
    context.setFillColor(sceneColor(0.12, 0.12, 0.13, 0.8));
    context.fillEllipse(turntableDisc(40, 48, 2.3));
    context.setFillColor(sceneColor(0.86, 0.87, 0.9));
    context.fillEllipse(turntableDisc(40, 48, 1.5));
    context.setFillColor(sceneColor(1, 1, 1, 0.9));
    context.fillEllipse(QRectF(39, 47, 1.1, 1.1));
}

void TurntableScene::drawArm(DrawContext& context, const Paints& paints) const
{
    const State& s = state_;
    const QPointF pivot(81, 17);
    // The tube lies kinkTurn short of the arm's angle, while the head is bent 0.4 rad the other
    // way.
    const double a = s.arm - kinkTurn;
    const QPointF end = pivot + 44 * QPointF(std::cos(a), std::sin(a));
    // Each beat makes the arm hop slightly, through the shadow and the head's size; the cap stops
    // a raised arm from going higher.
    const double raise = std::min(s.lift + 0.12 * s.nudge, 1.0);
    const RGB dark(0.16, 0.16, 0.18);
    const RGB metal(0.86, 0.87, 0.9);

    // The post uses the same turn as the tube, so the tube lies exactly over it when the arm is at
    // restAngle.
    const double restTurn = restAngle - kinkTurn;
    const QPointF rest = pivot + 36 * QPointF(std::cos(restTurn), std::sin(restTurn));
    context.setFillColor(turntableColor(dark, 0.9));
    context.fillEllipse(turntableDisc(rest.x(), rest.y(), 2.4));
    context.setFillColor(sceneColor(0.45, 0.46, 0.5));
    context.fillEllipse(turntableDisc(rest.x(), rest.y(), 1.4));

    QTransform head;
    head.translate(end.x(), end.y());
    head.rotateRadians(a + 0.4);

    // The higher the arm, the further its shadow moves away (1.2 to 3.8 units down) and the paler
    // it gets.
    const double m = 1.2 + 2.6 * raise;
    ScenePath tube;
    tube.moveTo(pivot);
    tube.addLineTo(end);
    // Tube and head are joined into one path and filled once; separate translucent fills would
    // show darker where they overlap.
    ScenePath shadow = tube.strokedCopy(2.6, LineCap::round, LineJoin::round, 10);
    shadow.addRoundedRect(QRectF(-1, -2.5, 11.5, 5), 1, 1, head);
    shadow.addRoundedRect(QRectF(6.3, -5.6, 1.6, 3.6), 0.6, 0.6, head);
    context.addPath(shadow.transformed(QTransform::fromTranslate(0.7 * m, m)));
    context.setFillColor(sceneColor(0, 0, 0, 0.32 - 0.1 * raise));
    context.fillPath(FillRule::winding);

    QTransform weight;
    weight.translate(pivot.x(), pivot.y());
    weight.rotateRadians(a);
    ScenePath part;
    // Negative x lies behind the pivot, so the weight sits opposite the tube.
    part.addRoundedRect(QRectF(-13.2, -4.7, 10.4, 9.4), 2, 2, weight);
    context.addPath(part);
    context.setFillColor(turntableColor(dark));
    context.fillPath(FillRule::winding);
    part = ScenePath();
    part.addRoundedRect(QRectF(-12.5, -4, 9, 8), 1.4, 1.4, weight);
    context.addPath(part);
    context.setFillColor(sceneColor(0.38, 0.39, 0.42));
    context.fillPath(FillRule::winding);
    part = ScenePath();
    part.addRect(QRectF(-11, -4, 1.4, 8), weight);
    part.addRect(QRectF(-7.8, -4, 1.4, 8), weight);
    context.addPath(part);
    context.setFillColor(sceneColor(0.7, 0.71, 0.75));
    context.fillPath(FillRule::winding);

    context.setFillColor(turntableColor(dark));
    context.fillEllipse(turntableDisc(pivot.x(), pivot.y(), 6));
    context.setFillColor(sceneColor(0.62, 0.63, 0.67));
    context.fillEllipse(turntableDisc(pivot.x(), pivot.y(), 5));

    context.setLineCap(LineCap::round);
    // The wide dark stroke goes first, so that 0.6 units of it remain as an outline on each side
    // of the metal.
    for (const auto& [width, colour] :
         {std::pair{2.9, turntableColor(dark, 0.9)}, std::pair{1.7, turntableColor(metal)}}) {
        context.beginPath();
        context.moveTo(pivot);
        context.addLineTo(end);
        context.setLineWidth(width);
        context.setStrokeColor(colour);
        context.strokePath();
    }

    context.setFillColor(turntableColor(metal));
    context.fillEllipse(turntableDisc(pivot.x(), pivot.y(), 2.6));
    context.setFillColor(turntableColor(dark));
    context.fillEllipse(turntableDisc(pivot.x(), pivot.y(), 1.1));

    const double grow = 1 + 0.12 * raise;
    // Scales about the end of the tube, as the transform already has its origin there. It must
    // come after the shadow was built, which uses the head at its plain size.
    head.scale(grow, grow);
    part = ScenePath();
    part.addRoundedRect(QRectF(-1.7, -3.2, 12.9, 6.4), 1.6, 1.6, head);
    part.addRoundedRect(QRectF(5.7, -6.2, 2.8, 4.8), 1, 1, head);
    context.addPath(part);
    context.setFillColor(turntableColor(dark, 0.9));
    context.fillPath(FillRule::winding);
    part = ScenePath();
    part.addRoundedRect(QRectF(-1, -2.5, 11.5, 5), 1, 1, head);
    part.addRoundedRect(QRectF(6.3, -5.6, 1.6, 3.6), 0.6, 0.6, head);
    context.addPath(part);
    context.setFillColor(turntableColor(metal));
    context.fillPath(FillRule::winding);
    part = ScenePath();
    part.addRoundedRect(QRectF(2.8, -1.7, 6.9, 3.4), 0.8, 0.8, head);
    context.addPath(part);
    context.setFillColor(turntableColor(paints.cartridge));
    context.fillPath(FillRule::winding);
}

void TurntableScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const auto pixels = ScenePaintSize::of(context, size);
    // Runs before the width check, but a size without pixels only yields a null body.
    if (pixels.outdates(s.paints, style))
        s.paints = makePaints(style, size, pixels.scale, pixels.width, pixels.height);
    if (!(size.width() > 0))
        return;
    const Paints& paints = *s.paints;

    if (!paints.body.isNull()) {
        context.saveGState();
        // The body was painted at device resolution and is copied without smoothing.
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(paints.body, QRectF(0, 0, size.width(), size.height()));
        context.restoreGState();
    }

    const double unit = size.width() / 92;
    context.saveGState();
    context.scaleBy(unit, unit);
    context.beginPath();
    for (int i = 0; i < 36; ++i) {
        const double t = s.strobe + turntableTau * i / 36;
        // Places the 36 dots on the platter's bare rim, between the record's edge at 32 and the
        // platter's at 35.5.
        context.addEllipse(turntableDisc(40 + 33.8 * std::cos(t), 48 + 33.8 * std::sin(t), 0.75));
    }
    context.setFillColor(sceneColor(0.92, 0.93, 0.95, 0.85));
    context.fillPath(FillRule::winding);
    context.restoreGState();

    // Called outside the scaled state because the groove image is placed in the picture's own
    // size, not in the 92-unit plane.
    drawGrooves(context, size, pixels.width, pixels.height, paints);

    context.saveGState();
    context.scaleBy(unit, unit);
    drawLabel(context, paints);
    drawArm(context, paints);
    context.restoreGState();
}

// Constant, so flashes show only through the grooves and never through this value.
double TurntableScene::glow() const
{
    return 0;
}

} // namespace modernui
