/*
 * Simulates and draws a loudspeaker front whose woofer, tweeter and dust specks move with the
 * music. The constructor picks the materials and places the specks from the seed; update then
 * turns each input into a spring-driven cone excursion, speck flight and a few smoothed levels,
 * all kept in one state that the drawing reads. The cabinet and its fixed fittings are rendered
 * once into a picture held with the other paints, while the moving parts are painted over it every
 * frame. The layout is in units of 1/92 of the width, and the centres and radii are plain numbers
 * repeated in several methods, so a part has to be moved in all of them together.
 */
#include "ModernUI/Visualizer/Scenes/SpeakerScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/ScenePaintSize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace modernui {

namespace {

constexpr double speakerPi = std::numbers::pi;
// The grain's own generator state: every scene gets the same grain.
constexpr std::uint64_t speakerGrainState = 0x9A01823E69AD803Full;

// A negative, zero, infinite or NaN time step becomes 0, which leaves the motion where it is. A
// long pause counts as a quarter of a second at most, so that the specks and the cone do not leap.
double speakerDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
}

// Gives an index from 0 to n - 1: with n = 5 a draw of 0.5 gives floor(2.5) = 2. The upper limit
// keeps the index valid even if the product reaches n, which matters because the result is cast to
// an enum.
int speakerPick(SceneRandom& random, int n)
{
    return std::min(static_cast<int>(std::floor(n * random.unit())), n - 1);
}

// Moves each channel the fraction f of the way to white: 0.2 with f = 0.5 becomes 0.6.
RGB speakerLighten(const RGB& c, double f)
{
    return RGB(c.r + (1 - c.r) * f, c.g + (1 - c.g) * f, c.b + (1 - c.b) * f);
}

RGB speakerTimes(const RGB& c, double f)
{
    return RGB(c.r * f, c.g * f, c.b * f);
}

QColor speakerColor(const RGB& c, double alpha = 1)
{
    return sceneColor(c.r, c.g, c.b, alpha);
}

QRectF speakerCircle(QPointF centre, double radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

void speakerFillDisc(DrawContext& context, const QRectF& square, const RGB& colour, double alpha = 1)
{
    context.setFillColor(speakerColor(colour, alpha));
    context.fillEllipse(square);
}

// Colour and width are set on every call, but the line cap is taken from the context as the caller
// left it.
void speakerArc(DrawContext& context, QPointF centre, double radius, double from, double to, const QColor& colour,
                double width)
{
    context.beginPath();
    context.addArc(centre, radius, from, to, false);
    context.setStrokeColor(colour);
    context.setLineWidth(width);
    context.strokePath();
}

// Only adds the outline to the context's path. The caller has to fill, stroke or clip straight
// afterwards, or the outline would join the next shape.
void speakerRoundedRect(DrawContext& context, const QRectF& rect, double corner)
{
    ScenePath path;
    path.addRoundedRect(rect, corner, corner);
    context.addPath(path);
}

std::optional<SceneGradient> speakerGradient(std::span<const QColor> colours, std::span<const double> locations)
{
    return SceneGradient::make(colours, locations);
}

// The spark with the highest saturation, the earlier on a tie.
RGB speakerVivid(const SceneStyle& style, const RGB& otherwise)
{
    // The list must be tested first, since front() on an empty vector is undefined.
    if (style.sparks.empty())
        return otherwise;
    RGB best = style.sparks.front();
    double saturation = best.hsb().saturation;
    for (const RGB& spark : style.sparks) {
        const double s = spark.hsb().saturation;
        if (s > saturation) {
            saturation = s;
            best = spark;
        }
    }
    return best;
}

} // namespace

// The draws are taken from the generator in a fixed order, so inserting or moving one changes the
// look that a seed gives from that point on.
SpeakerScene::SpeakerScene(std::uint64_t seed)
{
    State& s = state_;
    s.random = SceneRandom(seed);
    s.finish = static_cast<Finish>(speakerPick(s.random, 4));
    s.cone = static_cast<Cone>(speakerPick(s.random, 5));
    s.plainCap = s.random.unit() < 0.5;
    s.silkDome = s.random.unit() < 0.4;
    s.specks.reserve(12);
    for (int i = 0; i < 12; ++i) {
        Speck speck;
        // Each speck has its own twelfth of the circle and stays between 0.2 and 0.8 of it. Speck
        // 0 lies between 6 and 24 degrees, and neighbours are at least 12 degrees apart.
        const double angle = 2 * speakerPi * (i + 0.2 + 0.6 * s.random.unit()) / 12;
        const double u = s.random.unit();
        // Distances are fractions of the cone radius. Specks 0, 4 and 8 lie at 0.12 to 0.30, which
        // is on the centre cap at rest (6.8 / 19 is about 0.36); the others lie at 0.45 to 0.88,
        // inside the 0.9 limit that update enforces on landing.
        const double distance = i % 4 == 0 ? 0.12 + 0.18 * u : 0.45 + 0.43 * u;
        speck.x = std::cos(angle) * distance;
        speck.y = std::sin(angle) * distance;
        speck.homeX = speck.x;
        speck.size = 0.9 + 0.4 * s.random.unit();
        speck.colour = speakerPick(s.random, 3);
        s.specks.push_back(speck);
    }
}

// An excursion of 0 gives 19 and 1 gives 21.47. From about 1.34 on, the limit of 22.3 holds, so
// the cone never covers the edge of the dark opening of radius 22.8 painted in body.
double SpeakerScene::coneRadius(double excursion)
{
    return std::min(19 * (1 + 0.13 * excursion), 22.3);
}

// Advances everything by one time step. The order matters: the breakdown level scales the kicks,
// the old thump decays before a drop sets it anew, and the spring runs after the beat has changed
// its velocity. Silence takes away the driving forces but lets all motion run out.
void SpeakerScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    const double d = speakerDt(dt);
    const bool quiet = input.level < 0.02f;

    s.clock += d;
    // The exponential form makes the easing independent of the frame rate: two short steps come to
    // the same as one long one for a steady input.
    s.breakdown += (static_cast<double>(input.breakdown) - s.breakdown) * (1 - std::exp(-4 * d));
    if (input.drop)
        s.breakdown *= 0.2;
    // Scales the response to bass and beats: 1 in normal play, down to 0.2 in a full breakdown.
    const double c = 1 - 0.8 * s.breakdown;
    // The phase grows by pi per beat, so a full breath of the cone takes two beats. The floor of
    // 0.3 prevents a division by zero and a frantic pace.
    s.breath += d * speakerPi / std::max(input.beatInterval, 0.3);
    s.thump *= std::exp(-5 * d);

    double drive = 0;
    double breathing = 0;
    if (!quiet) {
        double low = 0;
        if (input.bars.size() >= 4)
            low = (static_cast<double>(input.bars[0]) + input.bars[1] + input.bars[2] + input.bars[3]) / 4;
        // Maps the mean of the four lowest bars from 0.58...0.94 to 0...1, so 0.76 gives 0.5. The
        // clamp lets NaN through, hence the test after it: once in the spring, a NaN would stay in
        // the excursion and velocity for good.
        drive = std::clamp((low - 0.58) / 0.36, 0.0, 1.0);
        if (std::isnan(drive))
            drive = 0;
        // Grows with the breakdown level, so the cone sways slowly while the drive and the beats
        // are turned down.
        breathing = 0.32 * s.breakdown * (0.5 - 0.5 * std::cos(s.breath));
        if (input.beat)
            s.velocity += 9 * c;
        if (input.drop) {
            s.velocity += 24;
            s.thump = 1;
            s.shake = 1;
        }
    }

    const double target = breathing + c * drive + 0.7 * s.thump;
    // The spring is integrated in steps of at most 1/240 second, as one long step could make it
    // overshoot and blow up. A frame of 0.02 s needs ceil(4.8) = 5 steps of 4 ms. A zero step
    // still runs the loop once, with h = 0 and no effect.
    const auto steps = std::max<std::int64_t>(saturatingInt64(std::ceil(240 * d)), 1);
    const double h = d / static_cast<double>(steps);
    for (std::int64_t i = 0; i < steps; ++i) {
        // The velocity is updated first and the new value then moves the cone. This order keeps
        // the oscillation stable; using the old velocity would feed energy into it.
        s.velocity += h * (-stiffness * (s.excursion - target) - damping * s.velocity);
        s.excursion += h * s.velocity;
    }
    // Only the position is limited; the velocity carries on. The lower limit of -0.7 is also the
    // value at which drawWoofer takes the cone as fully drawn in.
    s.excursion = std::clamp(s.excursion, -0.7, 1.9);

    s.shake *= std::exp(-6 * d);
    // Ends the decay at exactly zero, so that the cabinet comes to rest at its true place instead
    // of keeping tiny offsets.
    if (s.shake < 0.01)
        s.shake = 0;

    if (!quiet && (input.beat || input.drop)) {
        const double kick = input.drop ? 175 : 95 * c;
        for (Speck& speck : s.specks) {
            // Only specks lying still are thrown. One in flight or in a bounce keeps its path, and
            // takes no numbers from the generator.
            if (!(speck.height <= 0 && speck.rise == 0))
                continue;
            const double u1 = s.random.unit();
            // A drop throws at 131 to 192.5 units a second, a beat at about 52 to 104.5 when c is
            // 1. The spread keeps the specks from rising as one sheet.
            speck.rise = input.drop ? kick * (0.75 + 0.35 * u1) : kick * (0.55 + 0.55 * u1);
            const double u2 = s.random.unit();
            speck.verav = (input.drop ? 0.5 : 0.25) * (2 * u2 - 1);
        }
    }

    // In silence the pull is 2.4 times stronger, so that specks still in the air settle quickly.
    const double gravity = quiet ? 1008 : 420;
    for (Speck& speck : s.specks) {
        if (!(speck.height > 0 || speck.rise != 0))
            continue;
        // Speed first, then height, as with the spring. The sideways drift changes x only and is a
        // fraction of the cone radius per second, whereas the height is in layout units.
        speck.rise -= gravity * d;
        speck.height += speck.rise * d;
        speck.x += speck.verav * d;
        if (speck.height <= 0) {
            speck.height = 0;
            // A hard landing bounces with a quarter of its speed: -80 becomes 20. At 56 or slower
            // the speck stops with rise exactly 0, which is what the tests for a resting speck
            // rely on.
            speck.rise = speck.rise < -56 ? -0.25 * speck.rise : 0;
            // Each landing takes back 30 percent of the distance drifted from home, so repeated
            // beats do not carry the specks to one side.
            speck.x += (speck.homeX - speck.x) * 0.3;
            const double distance = std::hypot(speck.x, speck.y);
            // A speck beyond 0.9 of the radius is pulled straight back towards the centre, onto
            // that circle, to stay clear of the cone's edge.
            if (distance > 0.9) {
                speck.x *= 0.9 / distance;
                speck.y *= 0.9 / distance;
            }
        }
    }

    double glint = 0;
    if (!quiet && input.bars.size() >= 19) {
        double sum = 0;
        for (std::size_t i = 13; i <= 18; ++i)
            sum += input.bars[i];
        // The mean of bars 13 to 18 maps from 0.15...0.70 to 0...1, so 0.425 gives 0.5. With fewer
        // than 19 bars the glint stays 0.
        glint = std::clamp((sum / 6 - 0.15) / 0.55, 0.0, 1.0);
        if (std::isnan(glint))
            glint = 0;
    }
    // Rises four times as fast as it falls, so a short high sound flashes at once and then fades.
    const double rate = s.sparkle < glint ? 40.0 : 10.0;
    s.sparkle += (glint - s.sparkle) * (1 - std::exp(-rate * d));

    s.treble += ((quiet ? 0.0 : static_cast<double>(input.treble)) - s.treble) * (1 - std::exp(-8 * d));
    s.power += ((quiet ? 0.0 : 1.0) - s.power) * (1 - std::exp(-6 * d));
    // The phase runs at 1.4 to 4 cycles a second as treble goes from 0 to 1. Only its fractional
    // part is kept, so it stays in 0...1 and loses no precision over time.
    const double ripple = s.ripple + d * (1.4 + 2.6 * s.treble);
    s.ripple = ripple - std::floor(ripple);
    // With sound the pulse is taken over unsmoothed; in silence the last value fades out, so the
    // lamp does not jump.
    s.pulse = quiet ? s.pulse * std::exp(-10 * d) : static_cast<double>(input.pulse);
}

// Mixes a little of the style's tone into the three woods, to tie them to the palette. Lacquer has
// no wood colour of its own: it leaves the switch and is derived wholly from the style, without
// grain.
SpeakerScene::Wood SpeakerScene::wood(Finish finish, const SceneStyle& style)
{
    const RGB tone = style.isLight ? style.ink : style.deep;
    switch (finish) {
    case Finish::walnut:
        return {RGB(0.34, 0.21, 0.13).mixed(tone, 0.12), true, RGB(0.09, 0.09, 0.1)};
    case Finish::teak:
        return {RGB(0.62, 0.37, 0.17).mixed(tone, 0.08), true, RGB(0.1, 0.09, 0.09)};
    case Finish::blackAsh:
        return {RGB(0.12, 0.12, 0.13).mixed(tone, 0.25), true, RGB(0.07, 0.07, 0.08)};
    case Finish::lacquer:
        break;
    }
    const RGB colour =
        style.isLight ? speakerTimes(style.ink, 0.75) : speakerTimes(style.deep.mixed(style.mid, 0.3), 0.9);
    return {colour, false, speakerTimes(colour, 0.45)};
}

// Gathers what depends on style and size but not on the sound, so that draw can keep it between
// frames. The choices made in the constructor are read here, and a change to them would show only
// after a rebuild.
SpeakerScene::Paints SpeakerScene::makePaints(const SceneStyle& style, QSizeF size, double scale, int width,
                                              int height) const
{
    const State& s = state_;
    Paints paints;
    paints.style = style;
    paints.width = width;
    paints.height = height;
    switch (s.cone) {
    case Cone::paper:
        paints.cone = RGB(0.13, 0.13, 0.14);
        break;
    case Cone::polypropylene:
        paints.cone = RGB(0.38, 0.39, 0.42);
        break;
    case Cone::kevlar:
        paints.cone = RGB(0.8, 0.63, 0.2);
        break;
    case Cone::aluminium:
        paints.cone = RGB(0.66, 0.68, 0.71);
        break;
    case Cone::tinted: {
        const RGB::HSB base = (style.isLight ? style.ink : style.spark(1)).hsb();
        paints.cone = RGB::fromHSB(base.hue, base.saturation * 1.1, base.brightness * 0.5);
        break;
    }
    }
    const double luminance = paints.cone.luminance();
    RGB cap;
    if (s.plainCap)
        cap = speakerTimes(paints.cone, 0.92);
    else
        cap = luminance > 0.2 ? RGB(0.12, 0.12, 0.13) : RGB(0.7, 0.71, 0.74);

    // A translucent shade laid over any cone colour, dark at the start and light at the end. Drawn
    // from upper left to lower right it makes the cone look hollow, while the cap and dome are
    // light at the upper left and look raised.
    const std::array<QColor, 4> coneColours{sceneColor(0, 0, 0, 0.5), sceneColor(0, 0, 0, 0.12), sceneColor(1, 1, 1, 0),
                                            sceneColor(1, 1, 1, 0.2)};
    const std::array<double, 4> coneStops{0, 0.35, 0.55, 1};
    paints.coneShade = speakerGradient(coneColours, coneStops);
    const std::array<double, 3> threeStops{0, 0.45, 1};
    const std::array<QColor, 3> capColours{speakerColor(speakerLighten(cap, 0.55)), speakerColor(cap),
                                           speakerColor(speakerTimes(cap, 0.55))};
    paints.capShade = speakerGradient(capColours, threeStops);
    const RGB dome = s.silkDome ? RGB(0.16, 0.16, 0.17) : RGB(0.72, 0.74, 0.78);
    const std::array<QColor, 3> domeColours{speakerColor(speakerLighten(dome, 0.5)), speakerColor(dome),
                                            speakerColor(speakerTimes(dome, 0.5))};
    const std::array<double, 3> domeStops{0, 0.5, 1};
    paints.dome = speakerGradient(domeColours, domeStops);

    // The specks must stand out from the cone: dark tones on a bright one, light tones on a dark
    // one. The three entries match the colour numbers 0 to 2 drawn in the constructor.
    if (luminance > 0.25)
        paints.specks = {RGB(0.2, 0.19, 0.18), speakerTimes(style.isLight ? style.ink : style.deep, 0.7),
                         RGB(0.36, 0.34, 0.32)};
    else
        paints.specks = {speakerLighten(style.spark(0), 0.35), speakerLighten(style.spark(2), 0.35),
                         RGB(0.8, 0.78, 0.74)};
    paints.shimmer = speakerLighten(style.accent, style.isLight ? 0.6 : 0.5);
    const RGB::HSB lamp = speakerVivid(style, style.accent).hsb();
    paints.lamp = RGB::fromHSB(lamp.hue, lamp.saturation * 1.3, lamp.brightness);
    paints.body = body(style, s.finish, size, scale, width, height);
    return paints;
}

// Paints everything that never moves within the cabinet. Without pixels or a bitmap it returns a
// null image, for which draw skips the cabinet and still paints the moving parts.
QImage SpeakerScene::body(const SceneStyle& style, Finish finish, QSizeF size, double scale, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    auto bitmap = BitmapContext::make(width, height);
    if (!bitmap)
        return {};
    DrawContext& context = bitmap->context();
    // The first scale goes from pixels to the caller's units, the second from those to the 92-unit
    // layout. Both axes use the width, so circles stay round whatever the height.
    context.scaleBy(scale, scale);
    context.scaleBy(size.width() / 92, size.width() / 92);

    const QRectF cabinet(11, 4.5, 70, 83);
    const double shadowAlpha = style.isLight ? 0.05 : 0.09;
    // Four faint layers of shrinking size overlap, so the shadow is darkest in the middle and
    // softens over its edge. In a light style the full overlap reaches 1 - 0.95^4, about 0.19.
    for (const double grow : {2.0, 1.3, 0.6, -0.1}) {
        speakerRoundedRect(context, cabinet.translated(1, 2).adjusted(-grow, -grow, grow, grow), 9);
        context.setFillColor(sceneColor(0, 0, 0, shadowAlpha));
        context.fillPath(FillRule::winding);
    }

    const Wood w = wood(finish, style);
    speakerRoundedRect(context, cabinet, 7);
    context.setFillColor(speakerColor(w.colour));
    context.fillPath(FillRule::winding);

    // The clip keeps grain, gloss and sheen within the rounded corners. It can only be undone by
    // restoring the state, so the save and restore must stay paired around these steps.
    context.saveGState();
    speakerRoundedRect(context, cabinet, 7);
    context.clip(FillRule::winding);
    if (w.grain) {
        SceneRandom grain(1);
        // Replaces the state that the seed gave, so the grain comes out the same after each resize
        // or style change and takes nothing from the scene's own generator.
        grain.state = speakerGrainState;
        double x = 11.6;
        while (x < 81) {
            context.setLineWidth(0.3 + 0.6 * grain.unit());
            context.setStrokeColor(sceneColor(0, 0, 0, 0.08 + 0.12 * grain.unit()));
            // The line bows up to 1.5 units one way in its upper part and the other way below. The
            // end points 4.5 and 87.5 are the cabinet's top and bottom, written out here.
            const double bend = 3 * grain.unit() - 1.5;
            context.beginPath();
            context.moveTo(QPointF(x, 4.5));
            context.addCurveTo(QPointF(x + bend, 4.5 + 0.35 * 83), QPointF(x - bend, 4.5 + 0.7 * 83),
                               QPointF(x + 0.4 * bend, 87.5));
            context.strokePath();
            // A step of 1.2 to 2.6 units always moves x on, so the loop ends.
            x += 1.2 + 1.4 * grain.unit();
        }
    }
    if (finish == Finish::lacquer) {
        const std::array<QPointF, 4> gloss{QPointF(11, 26.5), QPointF(33, 4.5), QPointF(41, 4.5), QPointF(11, 34.5)};
        context.beginPath();
        context.addLines(gloss);
        context.closePath();
        context.setFillColor(sceneColor(1, 1, 1, 0.12));
        context.fillPath(FillRule::winding);
    }
    const std::array<QColor, 3> sheen{sceneColor(1, 1, 1, 0.16), sceneColor(1, 1, 1, 0), sceneColor(0, 0, 0, 0.2)};
    const std::array<double, 3> sheenStops{0, 0.5, 1};
    if (const auto gradient = speakerGradient(sheen, sheenStops))
        context.drawLinearGradient(*gradient, QPointF(11, 4.5), QPointF(81, 87.5));
    context.restoreGState();

    // Inset by half the line width, with the corner reduced from 7 to 6.6 to match, so that the
    // stroke ends exactly at the cabinet's edge.
    speakerRoundedRect(context, QRectF(11.4, 4.9, 69.2, 82.2), 6.6);
    context.setStrokeColor(sceneColor(1, 1, 1, 0.18));
    context.setLineWidth(0.8);
    context.strokePath();

    const QRectF baffle = cabinet.adjusted(3.6, 3.6, -3.6, -3.6);
    // A dark shape 0.6 units larger lies under the baffle and shows as a thin seam around it.
    speakerRoundedRect(context, baffle.adjusted(-0.6, -0.6, 0.6, 0.6), 5);
    context.setFillColor(sceneColor(0, 0, 0, 0.45));
    context.fillPath(FillRule::winding);
    speakerRoundedRect(context, baffle, 4.5);
    context.setFillColor(speakerColor(w.baffle));
    context.fillPath(FillRule::winding);
    context.saveGState();
    speakerRoundedRect(context, baffle, 4.5);
    context.clip(FillRule::winding);
    const std::array<QColor, 2> light{sceneColor(1, 1, 1, 0.1), sceneColor(1, 1, 1, 0)};
    if (const auto gradient = SceneGradient::make(light))
        context.drawLinearGradient(*gradient, baffle.topLeft(), QPointF(46, 46));
    context.restoreGState();

    const QPointF woofer(46, 57.5);
    speakerFillDisc(context, QRectF(20.3, 32.2, 52.2, 52.2), RGB::black, 0.5);
    speakerFillDisc(context, QRectF(20.5, 32, 51, 51), RGB(0.2, 0.2, 0.22));
    speakerArc(context, woofer, 25, 0.9 * speakerPi, 1.7 * speakerPi, sceneColor(1, 1, 1, 0.22), 0.8);
    // Odd multiples of pi / 4 put the four screws on the diagonals. At a distance of 24.15 they
    // sit on the ring between the opening and the outer edge at 25.5.
    for (const double k : {1.0, 3.0, 5.0, 7.0}) {
        const double theta = k * speakerPi / 4;
        const QPointF at(46 + 24.15 * std::cos(theta), 57.5 + 24.15 * std::sin(theta));
        const QRectF dark(at.x() - 1.05, at.y() - 1.05, 2.1, 2.1);
        speakerFillDisc(context, dark, RGB(0.05, 0.05, 0.06));
        speakerFillDisc(context, QRectF(dark.x() + 0.2, dark.y() + 0.2, 1.4, 1.4), RGB(0.75, 0.76, 0.8));
    }
    speakerFillDisc(context, QRectF(22.7, 34.2, 46.6, 46.6), RGB(0.04, 0.04, 0.05));
    speakerFillDisc(context, QRectF(23.2, 34.7, 45.6, 45.6), RGB(0.1, 0.1, 0.11));

    speakerFillDisc(context, QRectF(37.4, 11.2, 17.8, 17.8), RGB::black, 0.5);
    speakerFillDisc(context, QRectF(37.5, 11, 17, 17), RGB(0.2, 0.2, 0.22));
    speakerArc(context, QPointF(46, 19.5), 8.1, 0.9 * speakerPi, 1.7 * speakerPi, sceneColor(1, 1, 1, 0.22), 0.7);
    speakerFillDisc(context, QRectF(40.3, 13.8, 11.4, 11.4), RGB(0.06, 0.06, 0.07));

    speakerFillDisc(context, QRectF(62.9, 14.9, 9.2, 9.2), RGB(0.24, 0.24, 0.26));
    speakerArc(context, QPointF(67.5, 19.5), 4.2, 0.9 * speakerPi, 1.7 * speakerPi, sceneColor(1, 1, 1, 0.2), 0.7);
    speakerFillDisc(context, QRectF(64.2, 16.2, 6.6, 6.6), RGB(0.02, 0.02, 0.03));

    speakerFillDisc(context, QRectF(22.4, 17.4, 4.2, 4.2), RGB(0.03, 0.03, 0.04));
    return bitmap->makeImage();
}

// Paints the cone from its outer edge inwards, each layer covering part of the one before. Depth
// is suggested by size and shading alone, both taken from the excursion.
void SpeakerScene::drawWoofer(DrawContext& context, const Paints& paints) const
{
    const State& s = state_;
    const QPointF centre(46, 57.5);
    const double e = s.excursion;
    const double radius = coneRadius(e);
    // Splits the excursion into two strengths from 0 to 1, at most one of them above zero: -0.35
    // gives in = 0.5, and 0.8 gives out = 0.5.
    const double in = e >= 0 ? 0.0 : std::min(-e, 0.7) / 0.7;
    const double out = std::clamp(e, 0.0, 1.6) / 1.6;
    // The round cap stays set for the later strokes of the tweeter too, until draw restores the
    // state.
    context.setLineCap(LineCap::round);

    // Halfway between the cone's edge and the opening's edge at 22.8, so the highlight follows the
    // cone: 20.9 at rest.
    const double surround = (radius + 22.8) / 2;
    speakerArc(context, centre, surround, 0.95 * speakerPi, 1.65 * speakerPi,
               sceneColor(1, 1, 1, 0.24 - 0.14 * out + 0.08 * in), 1.5 - 0.6 * out);
    speakerArc(context, centre, surround, -0.05 * speakerPi, 0.65 * speakerPi, sceneColor(0, 0, 0, 0.35), 1.2);

    speakerFillDisc(context, speakerCircle(centre, radius), paints.cone);
    if (paints.coneShade) {
        context.saveGState();
        context.addEllipse(speakerCircle(centre, radius));
        context.clip(FillRule::winding);
        context.setAlpha(0.75 + 0.25 * out - 0.2 * in);
        const QPointF corner(0.75 * radius, 0.75 * radius);
        context.drawLinearGradient(*paints.coneShade, centre - corner, centre + corner);
        context.restoreGState();
    }

    context.setStrokeColor(sceneColor(0, 0, 0, 0.16));
    context.setLineWidth(0.7);
    context.strokeEllipse(speakerCircle(centre, 0.72 * radius));
    context.strokeEllipse(speakerCircle(centre, 0.5 * radius));

    speakerArc(context, centre, radius - 1, 0.9 * speakerPi, 1.75 * speakerPi,
               sceneColor(0, 0, 0, 0.42 - 0.25 * out + 0.15 * in), 1.6 - 0.7 * out + 1.2 * in);
    speakerArc(context, centre, radius - 0.8, 0.05 * speakerPi, 0.6 * speakerPi, sceneColor(1, 1, 1, 0.1 + 0.18 * out),
               1);

    // The cap grows by 22 percent per unit of excursion and the cone by only 13, which makes the
    // centre seem to come closer than the rim.
    const double cap = 6.8 * (1 + 0.22 * e);
    speakerFillDisc(context, speakerCircle(centre, cap + 0.9), RGB::black, 0.35);
    if (paints.capShade) {
        context.saveGState();
        context.addEllipse(speakerCircle(centre, cap));
        context.clip(FillRule::winding);
        GradientOptions beyond;
        beyond.drawsAfterEnd = true;
        // The gradient starts up and left of the centre, which places the highlight there. The end
        // circle is slightly larger than the clip, so its last colour is not quite reached at the
        // edge.
        context.drawRadialGradient(*paints.capShade, QPointF(46 - 0.38 * cap, 57.5 - 0.42 * cap), 0, centre, 1.05 * cap,
                                   beyond);
        context.restoreGState();
    }
}

void SpeakerScene::drawTweeter(DrawContext& context, const Paints& paints) const
{
    const State& s = state_;
    const QPointF centre(46, 19.5);
    if (paints.dome) {
        context.saveGState();
        context.addEllipse(QRectF(41.7, 15.2, 8.6, 8.6));
        context.clip(FillRule::winding);
        GradientOptions beyond;
        beyond.drawsAfterEnd = true;
        context.drawRadialGradient(*paints.dome, QPointF(44.5, 17.8), 0, centre, 4.73, beyond);
        context.restoreGState();
    }
    if (s.treble > 0.03) {
        const double strength = std::min(1.3 * s.treble, 0.7);
        // Two rings run half a cycle apart: with a ripple of 0.7 the second is at 1.2 - 1 = 0.2.
        // Each grows from radius 5 to 8.6 and fades to nothing on the way, so the jump back to the
        // start is not seen.
        const double second = s.ripple + 0.5;
        context.setLineWidth(1);
        for (const double p : {s.ripple, second - std::floor(second)}) {
            context.setStrokeColor(speakerColor(paints.shimmer, strength * (1 - p) * (1 - p)));
            context.strokeEllipse(speakerCircle(centre, 5 + 3.6 * p));
        }
    }
    const QPointF glint(44.4, 17.7);
    speakerFillDisc(context, speakerCircle(glint, (0.9 + 0.7 * s.sparkle) / 2), paints.shimmer,
                    0.35 + 0.65 * s.sparkle);
    if (s.sparkle > 0.45) {
        // Length and opacity both count from the threshold. The cross therefore fades in from zero
        // opacity instead of popping up, and reaches arms of 2.875 and an opacity of 0.88 at full
        // sparkle.
        const double l = 1.5 + 2.5 * (s.sparkle - 0.45);
        const std::array<QPointF, 4> cross{glint - QPointF(l, 0), glint + QPointF(l, 0), glint - QPointF(0, l),
                                           glint + QPointF(0, l)};
        context.setStrokeColor(speakerColor(paints.shimmer, 1.6 * (s.sparkle - 0.45)));
        context.setLineWidth(0.7);
        context.strokeLineSegments(cross);
    }
    // The lamp glows at half strength in silence, at 0.8 once sound has been on for a while, and
    // at full strength with a pulse of 1.
    const double a = 0.5 + 0.3 * s.power + 0.2 * s.pulse;
    speakerFillDisc(context, QRectF(23.2, 18.2, 2.6, 2.6), paints.lamp, a);
    speakerFillDisc(context, QRectF(23.7, 18.6, 0.9, 0.9), RGB::white, 0.5 * a);
}

void SpeakerScene::drawDust(DrawContext& context, const Paints& paints) const
{
    const State& s = state_;
    const double radius = coneRadius(s.excursion);
    ScenePath shadow;
    std::array<ScenePath, 3> colours;
    for (const Speck& speck : s.specks) {
        // Speck positions scale with the cone's current radius, so resting dust rides in and out
        // with it.
        const QPointF at(46 + radius * speck.x, 57.5 + radius * speck.y);
        if (speck.height > 0.6) {
            // The shadow stays where the speck would land and shrinks to half its size by a height
            // of 20. The speck itself is drawn higher up and larger.
            const double f = speck.size * std::max(1 - speck.height / 40, 0.5);
            shadow.addEllipse(QRectF(at.x() - f, at.y() - 0.7 * f, 2 * f, 1.4 * f));
        }
        const double r = speck.size * (1 + speck.height / 45);
        // One path per colour means one fill per colour. The clamp keeps the array index valid
        // whatever number the speck holds.
        colours[static_cast<std::size_t>(std::clamp(speck.colour, 0, 2))].addEllipse(
            speakerCircle(QPointF(at.x(), at.y() - speck.height), r));
    }
    // All shadows are filled as one path, so overlapping ones do not darken twice, and before the
    // specks, so none falls on top of a speck.
    if (!shadow.isEmpty()) {
        context.addPath(shadow);
        context.setFillColor(sceneColor(0, 0, 0, 0.3));
        context.fillPath(FillRule::winding);
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (colours[i].isEmpty())
            continue;
        context.addPath(colours[i]);
        context.setFillColor(speakerColor(paints.specks[i]));
        context.fillPath(FillRule::winding);
    }
}

void SpeakerScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    State& s = state_;
    const auto pixels = ScenePaintSize::of(context, size);
    if (pixels.outdates(s.paints, style))
        s.paints = makePaints(style, size, pixels.scale, pixels.width, pixels.height);
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!(size.width() > 0))
        return;
    const Paints& paints = *s.paints;
    const double u = size.width() / 92;
    // The two axes swing at different rates, so the shake wanders instead of running along one
    // line. It reaches at most 2.2 units sideways and 1.5 up or down.
    const double dx = 2.2 * s.shake * std::sin(83 * s.clock);
    const double dy = 1.5 * s.shake * std::sin(61 * s.clock + 1);

    if (!paints.body.isNull()) {
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        // The picture is placed before the layout scale applies, so the offset is multiplied by u
        // here. The moving parts get the same offset after scaling, and the two must agree or the
        // cone would slide in its opening.
        context.draw(paints.body, QRectF(u * dx, u * dy, size.width(), size.height()));
        context.restoreGState();
    }
    context.saveGState();
    context.scaleBy(u, u);
    context.translateBy(dx, dy);
    drawWoofer(context, paints);
    drawTweeter(context, paints);
    drawDust(context, paints);
    context.restoreGState();
}

double SpeakerScene::glow() const
{
    return 0;
}

} // namespace modernui
