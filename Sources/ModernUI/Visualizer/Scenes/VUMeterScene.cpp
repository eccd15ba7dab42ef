/*
 * Drives two moving-needle meters from the spectrum and paints them. Each update compares the low
 * and the high bars with slowly adapting reference levels, turns the difference into decibels and
 * then into a target position, and lets a damped spring carry the needle there. Drawing reads the
 * resulting state: makePaint bakes bezels, faces, scales and lamp holes into one bitmap and keeps
 * it in state_ until the size, scale or style changes. Over that bitmap each frame lays a veil,
 * the lamps, the needles and finally the domes. All lengths derive from u, a 92nd of the width.
 */
#include "ModernUI/Visualizer/Scenes/VUMeterScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/SaturatingCast.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

namespace modernui {

namespace {

// 10^(3/20): the reading of the scale's right end.
const double vuFullScale = std::pow(10.0, 3.0 / 20);
// 2 x 0.79 x 15: a damping ratio of 0.79 at an angular frequency of 15 per second.
constexpr double vuDamping = 2 * 0.79 * 15;
// The square of the angular frequency 15 that also enters vuDamping; changing one without the
// other alters the damping ratio.
constexpr double vuStiffness = 225;

struct VUTint {
    RGB tint;
    double tinge;
};
// The constructor draws an index bounded by this table's size, so adding, removing or reordering
// rows changes the paper that a given seed produces.
constexpr std::array<VUTint, 4> vuTints{{
    {RGB(1.0, 0.9, 0.68), 0.1},
    {RGB(1.0, 0.78, 0.42), 0.06},
    {RGB(1.0, 0.85, 0.58), 0.08},
    {RGB(1.0, 0.9, 0.7), 0.28},
}};

const RGB vuInk(0.13, 0.1, 0.08);
const RGB vuRed(0.8, 0.14, 0.1);
// Used both for the hole baked into the backdrop and as the dark end of the lamp's colour in
// drawLamps, so a lamp fading to 0 ends in the colour underneath it without a jump.
const RGB vuLampHole(0.42, 0.12, 0.09);
const RGB vuLampLit(1, 0.28, 0.16);

// NaN, infinite, zero and negative steps become 0. The cap of 0.25 s keeps a long pause between
// frames from turning into one huge move.
double vuSafeDt(double dt)
{
    return std::isfinite(dt) && dt > 0 ? std::min(dt, 0.25) : 0.0;
}

QColor vuColor(const RGB& colour, double alpha = 1)
{
    return sceneColor(colour.r, colour.g, colour.b, alpha);
}

// Radians from straight up, positive to the right; the printed arc spans -0.8 ... 0.8.
double vuAngle(double position)
{
    // The middle of the scale, 0.5, is straight up and the ends 0 and 1 give -0.8 and 0.8.
    // Positions past the ends are allowed: the stops at -0.01 and 1.07 come out as -0.816 and
    // 0.912.
    return (position - 0.5) * 1.6;
}

QPointF vuPoint(QPointF pivot, double angle, double distance)
{
    // The cosine is subtracted because y grows downwards in the picture while angle 0 has to point
    // up.
    return QPointF(pivot.x() + distance * std::sin(angle), pivot.y() - distance * std::cos(angle));
}

// A path's arcs count their angle from the x axis; the meters count it from straight up.
double vuArcAngle(double angle)
{
    return angle - std::numbers::pi / 2;
}

// Text in the pixel font as square cells, 4 cells a character.
void vuAddText(std::string_view text, ScenePath& path, QPointF at, double pixel)
{
    // Each character's place follows from its index, so one without a glyph leaves a gap of four
    // cells instead of pulling the rest of the text left. Lower-case letters are looked up as
    // capitals; bit 4 of a glyph row is its left column.
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        const auto glyph = PixelFont::glyph(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        if (!glyph)
            continue;
        for (std::size_t i = 0; i < glyph->size(); ++i)
            for (int column = 0; column < 3; ++column)
                if ((*glyph)[i] & (4 >> column))
                    path.addRect(QRectF(at.x() + pixel * static_cast<double>(4 * k + static_cast<std::size_t>(column)),
                                        at.y() + pixel * static_cast<double>(i), pixel, pixel));
    }
}

double vuTextWidth(std::string_view text, double u)
{
    // The blank fourth cell after the last character does not count: "+3" is 2 x 4 - 1 = 7 cells
    // wide. Centring would be off by half a cell otherwise.
    return u * (4 * static_cast<double>(text.size()) - 1);
}

void vuAddStroke(ScenePath& target, const ScenePath& line, double width)
{
    // The stroke becomes a filled outline, so lines and pixel text can share one path and be
    // painted with a single fill.
    target.addPath(line.strokedCopy(width, LineCap::butt, LineJoin::miter, 4));
}

// One meter's printed scale: the arc, the red zone, the ticks, the numbers, the name and "VU".
void vuPrintScale(const VUMeterScene::Dial& dial, int index, double u, ScenePath& ink, ScenePath& red)
{
    const QPointF pivot = dial.pivot;
    const double r = dial.radius;
    const double zeroAngle = vuAngle(VUMeterScene::Needle::zero);

    ScenePath arc;
    // The ink arc stops at the 0 dB angle, where the red zone takes over. Its stroke reaches u / 2
    // inwards, which matches the zone's inner edge at r - 0.5u.
    arc.addArc(pivot, r, vuArcAngle(-0.8), vuArcAngle(zeroAngle), false);
    vuAddStroke(ink, arc, u);

    ScenePath zone;
    zone.addArc(pivot, r + 2.4 * u, vuArcAngle(zeroAngle), vuArcAngle(0.8), false);
    // The inner arc runs back in the opposite direction, so the two arcs and the closing line
    // bound a ring segment.
    zone.addArc(pivot, r - 0.5 * u, vuArcAngle(0.8), vuArcAngle(zeroAngle), true);
    zone.closeSubpath();
    red.addPath(zone);

    struct Mark {
        double decibels;
        double length;
    };
    constexpr std::array<Mark, 11> marks{
        {{-20, 4}, {-10, 4}, {-5, 4}, {-3, 4}, {0, 4}, {3, 4}, {-7, 2.6}, {-2, 2.6}, {-1, 2.6}, {1, 2.6}, {2, 2.6}}};
    ScenePath inkTicks;
    ScenePath redTicks;
    for (const Mark& mark : marks) {
        const double angle = vuAngle(VUMeterScene::position(mark.decibels));
        // The 0 dB tick counts as ink here, although its number below is red: the ticks test for >
        // 0, the numbers for >= 0.
        ScenePath& ticks = mark.decibels > 0 ? redTicks : inkTicks;
        ticks.moveTo(vuPoint(pivot, angle, r));
        ticks.addLineTo(vuPoint(pivot, angle, r + mark.length * u));
    }
    vuAddStroke(ink, inkTicks, 1.1 * u);
    vuAddStroke(red, redTicks, 1.1 * u);

    constexpr std::array<std::pair<std::string_view, double>, 6> numbers{
        {{"20", -20}, {"10", -10}, {"5", -5}, {"3", -3}, {"0", 0}, {"+3", 3}}};
    for (const auto& [text, decibels] : numbers) {
        const QPointF q = vuPoint(pivot, vuAngle(VUMeterScene::position(decibels)), r + 7.5 * u);
        // The text is centred on q by its width, then its corner is rounded to whole points.
        const QPointF at(std::round(q.x() - vuTextWidth(text, u) / 2), std::round(q.y() - 2.5 * u));
        vuAddText(text, decibels >= 0 ? red : ink, at, u);
    }

    const std::string_view name = index == 0 ? "LOW" : "HIGH";
    vuAddText(name, ink, QPointF(std::round(pivot.x() - vuTextWidth(name, u) / 2), std::round(pivot.y() - r + 7 * u)),
              u);
    // "VU" is 7u wide, so starting 9u left of the face's edge leaves a margin of about 2u.
    vuAddText("VU", ink, QPointF(std::round(dial.face.right() - 9 * u), std::round(dial.face.bottom() - 8 * u)), u);
}

QRectF vuCircle(QPointF centre, double radius)
{
    return QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

int vuPixels(double points, double scale)
{
    // Saturating and clamping come before the narrowing, so an oversized picture cannot overflow
    // the int. A result of 0 makes makePaint go without a bitmap.
    const std::int64_t pixels = saturatingInt64(std::round(points * scale));
    return static_cast<int>(std::clamp<std::int64_t>(pixels, 0, std::numeric_limits<int>::max()));
}

} // namespace

void VUMeterScene::Needle::step(double target, double dt)
{
    dt = vuSafeDt(dt);
    // The capped 0.25 s gives 60 substeps. A dt of 0 still runs one, with h = 0, which avoids a
    // division by zero and leaves a needle within its stops where it is.
    const auto substeps = std::max<std::int64_t>(1, saturatingInt64(std::ceil(dt * 240)));
    const double h = dt / static_cast<double>(substeps);
    for (std::int64_t i = 0; i < substeps; ++i) {
        // The velocity is updated first and the position then uses the new value. This order keeps
        // the spring stable at these step sizes; moving x first would feed energy into the swing.
        velocity += h * ((target - x) * vuStiffness - velocity * vuDamping);
        x += h * velocity;
        // The stops: a needle arriving bounces back at a fraction of its speed.
        if (x < -0.01) {
            x = -0.01;
            if (velocity < 0)
                velocity *= -0.25;
        } else if (x > 1.07) {
            // Clamping inside the loop lets a needle hit a stop and rebound within one frame.
            // Arriving here at a velocity of 2 it leaves at -0.6.
            x = 1.07;
            if (velocity > 0)
                velocity *= -0.3;
        }
    }
    // The lamp is judged once per call, after the last substep. Past 0 dB it is full and the hold
    // is renewed; back below, 0.12 s have to run out before it fades with a time constant of 0.05
    // s. Cutting it to 0 under 0.01 lets drawLamps skip it, about 0.23 s into the fade.
    if (x > zero) {
        lamp = 1;
        hold = 0.12;
    } else if (hold > 0) {
        hold -= dt;
    } else {
        lamp *= std::exp(-dt / 0.05);
        if (lamp < 0.01)
            lamp = 0;
    }
}

VUMeterScene::VUMeterScene(std::uint64_t seed)
{
    // The tint is drawn before the metal flag. Swapping the two draws, or putting another one
    // between them, changes what existing seeds look like.
    SceneRandom random(seed);
    const VUTint& row = vuTints[static_cast<std::size_t>(random.integer(static_cast<int>(vuTints.size())))];
    state_.tint = row.tint;
    state_.tinge = row.tinge;
    state_.metal = random.unit() < 0.4;
}

double VUMeterScene::position(double decibels)
{
    return std::pow(10.0, decibels / 20) / vuFullScale;
}

// For a width of 92, u is 1: the upper bezel is 76 x 36 at (8, 8), its face 72 x 32 at (10, 10),
// the pivot (46, 54) and the radius 54 - 10 - 13 = 31. The 13u left above the arc hold the ticks
// and the numbers.
std::array<VUMeterScene::Dial, 2> VUMeterScene::dials(double width)
{
    const double u = width / 92;
    std::array<Dial, 2> result;
    for (std::size_t k = 0; k < result.size(); ++k) {
        Dial& dial = result[k];
        dial.bezel =
            QRectF(std::round(8 * u), std::round((k == 0 ? 8 : 48) * u), std::round(76 * u), std::round(36 * u));
        const double inset = std::round(2 * u);
        dial.face = dial.bezel.adjusted(inset, inset, -inset, -inset);
        dial.pivot = QPointF(dial.face.center().x(), dial.face.bottom() + 12 * u);
        dial.radius = dial.pivot.y() - dial.face.top() - 13 * u;
    }
    return result;
}

QPointF VUMeterScene::lampCentre(const Dial& dial, double u)
{
    // makePaint places the holes and drawLamps the lights through this one function, which keeps
    // them on top of each other.
    return QPointF(std::round(dial.face.right() - 5.5 * u), std::round(dial.face.top() + 5.5 * u));
}

// The order matters: the references adapt first, then drops and beats push the needles'
// velocities, and the spring steps come last, so a kick already shows in the same tick.
void VUMeterScene::update(const VisualizerInput& input, double dt)
{
    State& s = state_;
    dt = vuSafeDt(dt);
    const float low = AudioFeatures::mean(input.bars, 0, 4);
    // Bar 4 feeds neither meter.
    const auto barCount = static_cast<int>(std::min<std::size_t>(input.bars.size(), std::numeric_limits<int>::max()));
    const float high = AudioFeatures::mean(input.bars, 5, barCount);
    const bool playing = input.level >= 0.02f;

    // The references follow the music with a time constant of 3 s, so steady loudness drifts back
    // to the normal reading. They freeze in silence and in breakdowns, and a nearly empty band is
    // left out, because adapting to quiet would make the next loud bar slam the needle. The clamps
    // limit how far a meter can adapt.
    if (playing && input.breakdown < 0.2f) {
        const double k = 1 - std::exp(-dt / 3);
        if (low > 0.05f)
            s.reference[0] += k * (low - s.reference[0]);
        if (high > 0.05f)
            s.reference[1] += k * (high - s.reference[1]);
        s.reference[0] = std::clamp(s.reference[0], 0.3, 0.95);
        s.reference[1] = std::clamp(s.reference[1], 0.15, 0.9);
    }
    // A drop adds 10 dB through slam, which stays full for 0.3 s before fading, and pushes both
    // needles at once. The flash has no hold and starts to fade in this same tick.
    if (input.drop) {
        s.slam = 1;
        s.slamHold = 0.3;
        s.flash = 1;
        s.needles[0].velocity += 3;
        s.needles[1].velocity += 3;
    }
    const double decay = std::exp(-dt / 0.35);
    if (s.slamHold > 0)
        s.slamHold -= dt;
    else
        s.slam *= decay;
    s.flash *= decay;
    // Beats kick the LOW needle alone: by 1.8 with a bass of 0.4 or less, by 3.6 with a bass of 1.
    // From a breakdown of 0.5 on they are ignored.
    if (input.beat && input.breakdown < 0.5f)
        s.needles[0].velocity += 1.8 + 3 * std::max(0.0, static_cast<double>(input.bass) - 0.4);

    // Below the lower stop, so a silent needle rests pressed against it.
    constexpr double silentTarget = -0.06;
    // A band at its reference reads -3.6 dB, position 0.47. A level 0.1 higher adds 4.5 dB and
    // reads +0.9 dB, position 0.79, which is in the red. A full slam at the reference gives 6.4
    // dB, position 1.48, so the needle is driven into its upper stop. A breakdown lowers the
    // reading by up to 6 dB.
    const double lowTarget =
        playing && low > 0.02f
            ? position(10 * s.slam + 45 * (low - s.reference[0]) - 3.6 - 6 * static_cast<double>(input.breakdown))
            : silentTarget;
    s.needles[0].step(lowTarget, dt);
    // The same reading without the breakdown term; at its reference this meter rests a little
    // lower, at -4.4 dB or position 0.43.
    const double highTarget =
        playing && high > 0.02f ? position(10 * s.slam + 45 * (high - s.reference[1]) - 4.4) : silentTarget;
    s.needles[1].step(highTarget, dt);

    const double goal = playing ? 1 : 0;
    const double tau = playing ? 0.15 : 0.1;
    // The exponential form makes the dimming independent of the frame rate. The dials go dark
    // slightly faster than they light up.
    s.light += (1 - std::exp(-dt / tau)) * (goal - s.light);
}

// Only the faces and domes are kept as paths, since draw fills them again every frame. Bezels,
// ink, red and holes live on in the bitmap alone.
VUMeterScene::Paint VUMeterScene::makePaint(QSizeF size, double scale, const SceneStyle& style) const
{
    const double u = size.width() / 92;
    Paint paint{size, scale, style, dials(size.width()), {}, {}, style.deep.mixed(RGB::black, 0.72), {}};
    ScenePath bezels;
    ScenePath ink;
    ScenePath red;
    ScenePath holes;
    for (std::size_t k = 0; k < paint.dials.size(); ++k) {
        const Dial& dial = paint.dials[k];
        bezels.addRoundedRect(dial.bezel, 4.5 * u, 4.5 * u);
        paint.faces.addRoundedRect(dial.face, 2.5 * u, 2.5 * u);
        vuPrintScale(dial, static_cast<int>(k), u, ink, red);
        holes.addEllipse(vuCircle(lampCentre(dial, u), 2.3 * u));
        // The dome's flat side lies on the face's lower edge, its round side bulges up.
        const QPointF base(dial.pivot.x(), dial.face.bottom());
        paint.housings.moveTo(QPointF(base.x() - 6.5 * u, base.y()));
        paint.housings.addArc(base, 6.5 * u, std::numbers::pi, 2 * std::numbers::pi, false);
        paint.housings.closeSubpath();
    }

    const int width = vuPixels(size.width(), scale);
    const int height = vuPixels(size.height(), scale);
    // When no bitmap can be made the backdrop stays null and draw omits it. The paint is cached
    // all the same, so the next attempt comes with the next change of size, scale or style.
    if (width >= 1 && height >= 1) {
        if (auto bitmap = BitmapContext::make(width, height)) {
            DrawContext& context = bitmap->context();
            context.scaleBy(scale, scale);
            drawBackdrop(context, paint, bezels, ink, red, holes);
            paint.backdrop = bitmap->makeImage();
        }
    }
    // Domes match the bezels: dark grey beside metal, otherwise the mix of the style's deep colour
    // set above. drawBackdrop computes that same mix for plain bezels, so change both together.
    if (state_.metal)
        paint.housingColour = RGB(0.16, 0.16, 0.17);
    return paint;
}

// Painted back to front: bezels, faces, ink, red, holes. The caller has already scaled the
// context, so coordinates are in points.
void VUMeterScene::drawBackdrop(DrawContext& context, const Paint& paint, const ScenePath& bezels, const ScenePath& ink,
                                const ScenePath& red, const ScenePath& holes) const
{
    const double u = paint.size.width() / 92;
    const auto& dials = paint.dials;
    std::optional<SceneGradient> metal;
    if (state_.metal) {
        const std::array<QColor, 4> colours{vuColor(RGB(0.86, 0.86, 0.88)), vuColor(RGB(0.62, 0.62, 0.65)),
                                            vuColor(RGB(0.8, 0.8, 0.82)), vuColor(RGB(0.55, 0.55, 0.58))};
        // One gradient spans both bezels, from 8u to 84u. Its sharp change between 0.48 and 0.52
        // lies at about 44.5u to 47.5u, inside the gap between the plates, so each plate shows its
        // own run from light to dark.
        const std::array<double, 4> locations{0, 0.48, 0.52, 1};
        metal = SceneGradient::make(colours, locations);
    }
    // If the gradient could not be made, metal bezels fall back to the flat colour.
    if (metal) {
        context.saveGState();
        context.addPath(bezels);
        context.clip(FillRule::winding);
        context.drawLinearGradient(*metal, QPointF(0, dials[0].bezel.top()), QPointF(0, dials[1].bezel.bottom()));
        context.restoreGState();
    } else {
        context.addPath(bezels);
        context.setFillColor(vuColor(paint.style.deep.mixed(RGB::black, 0.72)));
        context.fillPath(FillRule::winding);
    }

    const RGB paper = state_.tint.mixed(paint.style.accent, state_.tinge);
    const std::array<QColor, 3> faceColours{vuColor(paper.mixed(RGB::white, 0.35)), vuColor(paper),
                                            vuColor(RGB(paper.r * 0.8, paper.g * 0.8, paper.b * 0.8))};
    const std::array<double, 3> faceLocations{0, 0.45, 1};
    const auto face = SceneGradient::make(faceColours, faceLocations);
    const std::array<QColor, 2> shadowColours{sceneColor(0, 0, 0, 0.28), sceneColor(0, 0, 0, 0)};
    const auto shadow = SceneGradient::make(shadowColours);
    for (const Dial& dial : dials) {
        context.saveGState();
        ScenePath outline;
        outline.addRoundedRect(dial.face, 2.5 * u, 2.5 * u);
        context.addPath(outline);
        context.clip(FillRule::winding);
        const QPointF centre(dial.face.center().x(), dial.face.bottom());
        GradientOptions beyond;
        // The gradient ends at 0.62 of the face's width, about 44.6u, but the upper corners are
        // about 48u from its centre. Without this option they would stay unpainted.
        beyond.drawsAfterEnd = true;
        if (face)
            context.drawRadialGradient(*face, centre, 0, centre, 0.62 * dial.face.width(), beyond);
        // A shadow under the bezel's upper edge.
        const double x = dial.face.center().x();
        if (shadow)
            context.drawLinearGradient(*shadow, QPointF(x, dial.face.top()), QPointF(x, dial.face.top() + 6 * u));
        context.restoreGState();
    }

    context.addPath(ink);
    context.setFillColor(vuColor(vuInk));
    context.fillPath(FillRule::winding);
    context.addPath(red);
    context.setFillColor(vuColor(vuRed));
    context.fillPath(FillRule::winding);
    context.addPath(holes);
    context.setFillColor(vuColor(vuLampHole));
    context.fillPath(FillRule::winding);
}

void VUMeterScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    const QTransform device = context.userSpaceToDeviceSpaceTransform();
    // The length of the transformed x unit, so a rotation does not disturb it; it is held to at
    // least one pixel a point.
    const double scale = std::max(std::hypot(device.m11(), device.m12()), 1.0);
    State& s = state_;
    // The style is compared with the one the paint was built from, not with the last frame's. A
    // slow colour change therefore adds up until it passes the tolerance, and rebuilds now and
    // then rather than every frame.
    if (!s.paint || s.paint->size != size || s.paint->scale != scale || !style.isClose(s.paint->style, 0.02))
        s.paint = makePaint(size, scale, style);
    const Paint& paint = *s.paint;
    const double u = size.width() / 92;

    if (!paint.backdrop.isNull()) {
        context.saveGState();
        context.setInterpolationQuality(InterpolationQuality::none);
        context.draw(paint.backdrop, QRectF(0, 0, size.width(), size.height()));
        context.restoreGState();
    }

    // Silence browns the faces; a drop while playing whitens them.
    const double veil = (1 - s.light) * 0.24 - s.flash * 0.12;
    // In full silence the veil is 0.24 of brown; while playing with a fresh flash it is -0.12,
    // drawn as white. Values near 0 are invisible and skip the fill.
    if (std::abs(veil) > 0.003) {
        context.addPath(paint.faces);
        context.setFillColor(veil > 0 ? sceneColor(0.3, 0.12, 0, veil) : sceneColor(1, 1, 1, -veil));
        context.fillPath(FillRule::winding);
    }

    drawLamps(context, paint, u);
    drawNeedles(context, paint, u);

    // The domes come last because they have to cover the needles' roots.
    context.addPath(paint.housings);
    context.setFillColor(vuColor(paint.housingColour));
    context.fillPath(FillRule::winding);
}

void VUMeterScene::drawLamps(DrawContext& context, const Paint& paint, double u) const
{
    for (std::size_t k = 0; k < paint.dials.size(); ++k) {
        const double lamp = state_.needles[k].lamp;
        // An unlit lamp needs no drawing, as its dark hole is part of the backdrop. The negated
        // test also skips NaN.
        if (!(lamp > 0))
            continue;
        const QPointF centre = lampCentre(paint.dials[k], u);
        const double glow = 0.55 * lamp;
        if (8 * u > 0 && glow > 0) {
            const std::array<QColor, 3> colours{vuColor(vuLampLit, glow), vuColor(vuLampLit, 0.35 * glow),
                                                vuColor(vuLampLit, 0)};
            const std::array<double, 3> locations{0, 0.45, 1};
            if (const auto gradient = SceneGradient::make(colours, locations))
                context.drawRadialGradient(*gradient, centre, 0, centre, 8 * u);
        }
        context.setFillColor(vuColor(vuLampHole.mixed(vuLampLit, std::isfinite(lamp) ? std::min(lamp, 1.0) : 0.0)));
        context.fillEllipse(vuCircle(centre, 2.3 * u));
        // A small highlight, shifted up and left, appears while the lamp is above 0.3.
        if (lamp > 0.3) {
            context.setFillColor(sceneColor(1, 0.75, 0.6, lamp));
            context.fillEllipse(vuCircle(QPointF(centre.x() - 0.5 * u, centre.y() - 0.5 * u), 0.9 * u));
        }
    }
}

void VUMeterScene::drawNeedles(DrawContext& context, const Paint& paint, double u) const
{
    context.saveGState();
    context.setLineCap(LineCap::round);
    for (std::size_t k = 0; k < paint.dials.size(); ++k) {
        const Dial& dial = paint.dials[k];
        const double angle = vuAngle(state_.needles[k].x);
        // From where the needle crosses the face's lower edge to just past the arc.
        const double inner = (dial.pivot.y() - dial.face.bottom()) / std::max(std::cos(angle), 0.3);
        // Dividing the pivot's depth of 12u by the cosine starts the needle on the face's lower
        // edge at any tilt: 12u upright, about 19.6u at the upper stop. Within the stops the
        // cosine stays above 0.6, so the floor of 0.3 is a mere guard.
        const QPointF from = vuPoint(dial.pivot, angle, inner);
        const QPointF to = vuPoint(dial.pivot, angle, dial.radius + 2.5 * u);
        const QPointF offset(1.2 * u, 1.4 * u);
        // The shadow is the same line shifted right and down, stroked first so that the needle
        // covers it.
        const std::array<QPointF, 2> shadow{from + offset, to + offset};
        context.setStrokeColor(sceneColor(0, 0, 0, 0.16));
        context.setLineWidth(1.4 * u);
        context.strokeLineSegments(shadow);
        const std::array<QPointF, 2> needle{from, to};
        context.setStrokeColor(vuColor(RGB(0.07, 0.06, 0.05)));
        context.setLineWidth(1.3 * u);
        context.strokeLineSegments(needle);
    }
    context.restoreGState();
}

double VUMeterScene::glow() const
{
    return 0.35;
}

} // namespace modernui
