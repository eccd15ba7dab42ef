// The VU meters scene: the needles' ballistics and stops, the readings, the lamps, the drop and
// silence reactions, the layout and the printed backdrop, and its cache.
#include "ModernUI/Visualizer/Scenes/VUMeterScene.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/PixelFont.hpp"
#include "ModernUI/Visualizer/SceneRenderer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace modernui;
namespace SH = testsupport::SceneHarness;

namespace {

constexpr double vuTick = 1.0 / 30;

// Low bands at `low`, bar 4 at 0, the high bands at `high`.
VisualizerInput vuInput(float low, float high, float level)
{
    VisualizerInput input = VisualizerInput::silence();
    // Bars 0 to 3 feed the LOW meter and those from 5 up the HIGH one. Bar 4 stays at 0 so that a
    // meter which took it in would read too low: four bars at 0.75 and one at 0 average 0.6.
    for (std::size_t i = 0; i < input.bars.size(); ++i)
        input.bars[i] = i < 4 ? low : i == 4 ? 0.0f : high;
    input.level = level;
    return input;
}

std::array<int, 4> vuPixel(const QImage& image, double x, double y)
{
    // Four bytes a pixel, red first, as the comparisons with QColor expect. The coordinates are
    // pixels cut down to whole numbers, so callers working in points must multiply by the scale
    // and stay inside the image.
    const uchar* p = image.constScanLine(static_cast<int>(y)) + 4 * static_cast<int>(x);
    return {p[0], p[1], p[2], p[3]};
}

// Rendering also builds the scene's paint, so a test that needs only state().paint calls this and
// drops the picture.
QImage vuFrame(VUMeterScene& scene, SH::Look look = SH::Look::dark, double scale = 2)
{
    auto image = SceneRenderer::renderScene(scene, SH::style(look), QSizeF(92, 92), scale);
    EXPECT_TRUE(image);
    return image ? *image : QImage();
}

// The frame's pixel is the backdrop's with the colour laid over at alpha.
void vuExpectVeil(const QImage& frame, const QImage& backdrop, QPointF at, double r, double g, double b, double alpha)
{
    const QColor veil = sceneColor(r, g, b, alpha);
    const auto under = vuPixel(backdrop, at.x() * 2, at.y() * 2);
    const auto over = vuPixel(frame, at.x() * 2, at.y() * 2);
    // The alpha is read back in whole steps of 1/255, so 0.24 counts as 61/255. As an example of
    // the blend, white at a = 0.2 over a channel of 100 gives 51 + 80 = 131.
    const double a = veil.alpha() / 255.0;
    const std::array<int, 3> top{veil.red(), veil.green(), veil.blue()};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(over[i], top[i] * a + under[i] * (1 - a), 1.5) << "channel " << i;
}

QPointF vuMark(const VUMeterScene::Dial& dial, double decibels, double distance)
{
    // Position 0.5 points straight up and the scale spans 0.8 radians to either side. 0 dB, at
    // 0.708, lies about 0.33 radians to the right and +3 dB, at 1, lies at 0.8. The cosine is
    // subtracted because y grows downwards.
    const double angle = (VUMeterScene::position(decibels) - 0.5) * 1.6;
    return QPointF(dial.pivot.x() + distance * std::sin(angle), dial.pivot.y() - distance * std::cos(angle));
}

// Every lit cell of the text, one point square at width 92, is the colour in the backdrop.
void vuExpectText(const QImage& backdrop, std::string_view text, QPointF origin, const QColor& colour)
{
    SCOPED_TRACE(std::string(text));
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto glyph = PixelFont::glyph(text[k]);
        ASSERT_TRUE(glyph);
        for (std::size_t row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column) {
                // Each row holds three bits with the leftmost column in the highest, so columns 0,
                // 1 and 2 test 4, 2 and 1.
                const bool lit = ((*glyph)[row] & (4 >> column)) != 0;
                // Glyphs are three points wide with one point between them, hence the step of 4.
                // The half point samples inside the cell rather than on its edge.
                const double x = origin.x() + static_cast<double>(4 * k) + column + 0.5;
                const double y = origin.y() + static_cast<double>(row) + 0.5;
                const auto pixel = vuPixel(backdrop, x * 2, y * 2);
                const bool matches = std::abs(pixel[0] - colour.red()) <= 1 && std::abs(pixel[1] - colour.green()) <= 1
                                     && std::abs(pixel[2] - colour.blue()) <= 1;
                if (lit) {
                    EXPECT_TRUE(matches) << "cell " << k << "," << row << "," << column;
                }
            }
    }
}

} // namespace

TEST(VUMeterScene, ConstantsAndScale)
{
    VUMeterScene scene(1);
    EXPECT_EQ(scene.glow(), 0.35);
    EXPECT_EQ(scene.framesPerSecond(), 30);
    EXPECT_EQ(VUMeterScene::Needle::zero, 0.7079457843841379);
    // These readings follow 10^((dB - 3) / 20), the amplitude ratio to the +3 dB end of the scale:
    // 0 dB gives 10^-0.15 = 0.708 and -20 dB gives 10^-1.15 = 0.071.
    EXPECT_NEAR(VUMeterScene::position(3), 1, 1e-15);
    EXPECT_NEAR(VUMeterScene::position(0), VUMeterScene::Needle::zero, 1e-15);
    EXPECT_NEAR(VUMeterScene::position(-20), 0.0708, 1e-4);
    EXPECT_EQ(scene.state().reference, (std::array<double, 2>{0.75, 0.42}));
    EXPECT_EQ(scene.state().light, 0);
}

TEST(VUMeterScene, BandsAtTheirReferenceRead)
{
    EXPECT_NEAR(VUMeterScene::position(-3.6), 0.46774, 5e-6);
    EXPECT_NEAR(VUMeterScene::position(-4.4), 0.42658, 5e-6);
    VUMeterScene scene(1);
    // The bars equal the starting references, so these don't move, and 10 s are enough for the
    // needles to settle.
    for (int i = 0; i < 300; ++i)
        scene.update(vuInput(0.75f, 0.42f, 0.5f), vuTick);
    EXPECT_NEAR(scene.state().needles[0].x, 0.46774, 5e-6);
    EXPECT_NEAR(scene.state().needles[1].x, 0.42658, 5e-6);
    EXPECT_NEAR(scene.state().needles[0].velocity, 0, 1e-6);
    // Each 0.1 above the reference adds 4.5 dB. (A breakdown of 0.2 holds the reference still and
    // takes 1.2 dB off the LOW meter.)
    VisualizerInput louder = vuInput(0.85f, 0.52f, 0.5f);
    louder.breakdown = 0.2f;
    for (int i = 0; i < 300; ++i)
        scene.update(louder, vuTick);
    // LOW comes to -0.3 dB, position 0.684, and HIGH to 0.1 dB, position 0.716. Without the
    // breakdown the references would follow the louder bars and both readings would sink.
    EXPECT_NEAR(scene.state().needles[0].x, VUMeterScene::position(4.5 - 3.6 - 1.2), 1e-5);
    EXPECT_NEAR(scene.state().needles[1].x, VUMeterScene::position(4.5 - 4.4), 1e-5);
}

TEST(VUMeterScene, NeedlesBounceOffTheirStops)
{
    struct Case {
        double x, velocity, target, stop, keep;
    };
    // The first case runs into the lower stop and keeps a quarter of its speed, the second into
    // the upper one and keeps 0.3; the minus sign turns the needle round.
    for (const Case c : {Case{-0.0099, -1, -0.06, -0.01, -0.25}, Case{1.0699, 1, 1.2, 1.07, -0.3}}) {
        VUMeterScene::Needle needle;
        needle.x = c.x;
        needle.velocity = c.velocity;
        constexpr double h = 1.0 / 240;
        // The needle is a damped spring with a natural frequency of 15 rad/s (225 is its square)
        // and a damping ratio of 0.79. The velocity is updated before the position, and the bounce
        // uses the new one: in the first case -1 becomes about -0.948, which rebounds as 0.237.
        const double arriving = c.velocity + h * ((c.target - c.x) * 225 - c.velocity * (2 * 0.79 * 15));
        needle.step(c.target, h);
        EXPECT_EQ(needle.x, c.stop);
        EXPECT_DOUBLE_EQ(needle.velocity, c.keep * arriving);
    }
}

TEST(VUMeterScene, SilenceRestsTheNeedlesAndDimsTheDials)
{
    VUMeterScene scene(1);
    for (int i = 0; i < 60; ++i)
        scene.update(vuInput(0.9f, 0.6f, 0.5f), vuTick);
    EXPECT_GT(scene.state().light, 0.99);
    // The needles fall onto the lower stop, bounce and come to rest on it.
    bool bounced = false;
    double light = scene.state().light;
    for (int i = 0; i < 120; ++i) {
        scene.update(VisualizerInput::silence(), vuTick);
        const auto& needle = scene.state().needles[0];
        // Silence pulls the needle down, so an upward speed, on the stop or above it, counts as
        // the rebound.
        bounced = bounced || (needle.x == -0.01 && needle.velocity > 0) || (needle.x > -0.01 && needle.velocity > 0);
        // Each silent tick leaves exp(-1/3), about 0.717, of the light.
        EXPECT_NEAR(scene.state().light, light * std::exp(-vuTick / 0.1), 1e-12);
        light = scene.state().light;
    }
    EXPECT_TRUE(bounced);
    for (const auto& needle : scene.state().needles) {
        // Pressed against the stop, it only trembles there.
        EXPECT_EQ(needle.x, -0.01);
        // Each step against the stop ends in a small rebound. With a target of -0.06, as in the
        // bounce test, one 1/240 s step from rest arrives at -0.047 and rebounds at 0.012.
        EXPECT_LT(std::abs(needle.velocity), 0.02);
        EXPECT_EQ(needle.lamp, 0);
    }
}

TEST(VUMeterScene, SilentFacesTakeTheBrownVeil)
{
    VUMeterScene scene(1);
    // A new scene starts with its light at 0 and a silent tick leaves it there, so the veil lies
    // at its full strength of 0.24.
    scene.update(VisualizerInput::silence(), vuTick);
    const QImage frame = vuFrame(scene);
    ASSERT_TRUE(scene.state().paint);
    const QImage& backdrop = scene.state().paint->backdrop;
    ASSERT_FALSE(backdrop.isNull());
    for (const QPointF at : {QPointF(14, 38), QPointF(14, 78), QPointF(60, 40)}) {
        SCOPED_TRACE(at.y());
        vuExpectVeil(frame, backdrop, at, 0.3, 0.12, 0, 0.24);
    }
}

TEST(VUMeterScene, DropKicksBothNeedlesAndWhitensTheFaces)
{
    VUMeterScene scene(1);
    for (int i = 0; i < 120; ++i)
        scene.update(vuInput(0.75f, 0.42f, 0.5f), vuTick);
    const auto before = scene.state().needles;
    VisualizerInput drop = vuInput(0.75f, 0.42f, 0.5f);
    drop.drop = true;
    // With dt 0 the drop still acts but no time passes, so the kick is exactly 3 and neither slam
    // nor flash has begun to fade.
    scene.update(drop, 0);
    EXPECT_EQ(scene.state().needles[0].velocity, before[0].velocity + 3);
    EXPECT_EQ(scene.state().needles[1].velocity, before[1].velocity + 3);
    EXPECT_EQ(scene.state().slam, 1);
    EXPECT_EQ(scene.state().flash, 1);

    const QImage frame = vuFrame(scene);
    // Four seconds of playing have lit the dials, so the brown veil is gone and the white one lies
    // straight on the backdrop.
    vuExpectVeil(frame, scene.state().paint->backdrop, QPointF(14, 38), 1, 1, 1, 0.12);

    // +10 dB held for 0.3 s, then a 0.35 s time constant; the flash fades from the start.
    const double e = std::exp(-0.1 / 0.35);
    for (int i = 1; i <= 3; ++i) {
        scene.update(vuInput(0.75f, 0.42f, 0.5f), 0.1);
        EXPECT_EQ(scene.state().slam, 1) << i;
        EXPECT_NEAR(scene.state().flash, std::pow(e, i), 1e-12);
    }
    scene.update(vuInput(0.75f, 0.42f, 0.5f), 0.1);
    EXPECT_NEAR(scene.state().slam, e, 1e-12);
    // Playing, the drop drove both needles past 0 dB.
    for (const auto& needle : scene.state().needles)
        EXPECT_EQ(needle.lamp, 1);
}

TEST(VUMeterScene, LampHoldsThenFades)
{
    VUMeterScene::Needle needle;
    // 0.8 lies above Needle::zero, about 0.708, so the lamp lights. Giving x and the target the
    // same value keeps the needle still, so that only the lamp's timing is at work.
    needle.x = 0.8;
    needle.step(0.8, 0.05);
    EXPECT_EQ(needle.lamp, 1);
    EXPECT_EQ(needle.hold, 0.12);
    needle.x = 0.5;
    // Held while the 0.12 s run out, then fading with a 0.05 s time constant.
    for (int i = 0; i < 3; ++i) {
        // The hold goes from 0.12 to 0.07 and 0.02 and runs out within the third tick. The 0.03 s
        // left over in that tick don't start the fade.
        needle.step(0.5, 0.05);
        EXPECT_EQ(needle.lamp, 1) << i;
    }
    for (int i = 1; i <= 4; ++i) {
        needle.step(0.5, 0.05);
        EXPECT_NEAR(needle.lamp, std::exp(-i), 1e-12) << i;
    }
    // This step would leave exp(-5), about 0.0067. So small a remainder is cut to 0, while
    // exp(-4), about 0.018, was still kept.
    needle.step(0.5, 0.05);
    EXPECT_EQ(needle.lamp, 0);
}

TEST(VUMeterScene, BreakdownsStopKicksAndFreezeReferences)
{
    struct Case {
        float breakdown;
        bool kicks;
        bool tracks;
    };
    // The cases sit on both sides of the limits: references follow below a breakdown of 0.2 and
    // beats kick below 0.5, and the limit itself already counts as stopped.
    for (const Case c : {Case{0, true, true}, Case{0.19f, true, true}, Case{0.2f, true, false},
                         Case{0.49f, true, false}, Case{0.5f, false, false}}) {
        SCOPED_TRACE(c.breakdown);
        VUMeterScene kicked(1);
        VisualizerInput beat = VisualizerInput::silence();
        beat.beat = true;
        beat.bass = 0.6f;
        beat.breakdown = c.breakdown;
        kicked.update(beat, 0);
        // A bass of 0.6 gives 1.8 + 3 * 0.2 = 2.4. The cast keeps the float's own rounding,
        // without which exact equality could fail. The beat moves LOW alone.
        EXPECT_EQ(kicked.state().needles[0].velocity, c.kicks ? 1.8 + 3 * (static_cast<double>(0.6f) - 0.4) : 0.0);
        EXPECT_EQ(kicked.state().needles[1].velocity, 0);

        VUMeterScene tracking(1);
        VisualizerInput loud = vuInput(0.5f, 0.6f, 0.5f);
        loud.breakdown = c.breakdown;
        tracking.update(loud, vuTick);
        // The 3 s time constant makes k about 0.011, so when tracking LOW goes from 0.75 to about
        // 0.7472 and HIGH from 0.42 to about 0.4220.
        const double k = 1 - std::exp(-vuTick / 3);
        EXPECT_NEAR(tracking.state().reference[0], c.tracks ? 0.75 + k * (0.5 - 0.75) : 0.75, 1e-9);
        EXPECT_NEAR(tracking.state().reference[1], c.tracks ? 0.42 + k * (0.6 - 0.42) : 0.42, 1e-9);
    }
}

TEST(VUMeterScene, ReferencesStayInTheirRanges)
{
    VUMeterScene scene(1);
    // 100 s are over thirty time constants and the bars lie beyond the limits, so the references
    // end exactly on them.
    for (int i = 0; i < 3000; ++i)
        scene.update(vuInput(1, 1, 1), vuTick);
    EXPECT_EQ(scene.state().reference, (std::array<double, 2>{0.95, 0.9}));
    // 0.06 is below both lower limits yet not silent. A band at 0 would leave its reference where
    // it was, as the short bars below show.
    for (int i = 0; i < 3000; ++i)
        scene.update(vuInput(0.06f, 0.06f, 1), vuTick);
    EXPECT_EQ(scene.state().reference, (std::array<double, 2>{0.3, 0.15}));
}

TEST(VUMeterScene, BadTicksAndShortBars)
{
    VUMeterScene scene(1);
    for (int i = 0; i < 20; ++i)
        scene.update(vuInput(0.9f, 0.6f, 0.5f), vuTick);
    const auto before = scene.state().needles;
    for (const double dt : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        scene.update(vuInput(0.9f, 0.6f, 0.5f), dt);
        EXPECT_EQ(scene.state().needles[0].x, before[0].x) << dt;
    }
    // A long pause moves as far as a quarter of a second does.
    VUMeterScene a(1);
    VUMeterScene b(1);
    a.update(vuInput(0.9f, 0.6f, 0.5f), 1e9);
    b.update(vuInput(0.9f, 0.6f, 0.5f), 0.25);
    EXPECT_EQ(a.state().needles, b.state().needles);
    // Fewer than six bars: the HIGH meter reads the mean of nothing, 0, and falls silent.
    for (const std::size_t count : {0u, 3u, 5u}) {
        VUMeterScene shortBars(1);
        VisualizerInput input = vuInput(0.9f, 0.6f, 0.5f);
        input.bars.resize(count);
        for (int i = 0; i < 30; ++i)
            shortBars.update(input, vuTick);
        // The needle falls to its stop although the level is 0.5. A silent band doesn't pull its
        // reference down, or the next sound would read far too high.
        EXPECT_EQ(shortBars.state().needles[1].x, -0.01) << count;
        EXPECT_EQ(shortBars.state().reference[1], 0.42) << count;
    }
}

TEST(VUMeterScene, LayoutAtWidth92)
{
    const auto dials = VUMeterScene::dials(92);
    EXPECT_EQ(dials[0].bezel, QRectF(8, 8, 76, 36));
    EXPECT_EQ(dials[1].bezel, QRectF(8, 48, 76, 36));
    EXPECT_EQ(dials[0].face, QRectF(10, 10, 72, 32));
    EXPECT_EQ(dials[1].face, QRectF(10, 50, 72, 32));
    // The pivot lies 12 points below the face, so the needle enters from beneath, and the arc of
    // radius 31 peaks at y = 23, inside the face.
    EXPECT_EQ(dials[0].pivot, QPointF(46, 54));
    EXPECT_EQ(dials[1].pivot, QPointF(46, 94));
    EXPECT_EQ(dials[0].radius, 31);
    EXPECT_EQ(dials[1].radius, 31);
    EXPECT_EQ(VUMeterScene::lampCentre(dials[0], 1), QPointF(77, 16));
    EXPECT_EQ(VUMeterScene::lampCentre(dials[1], 1), QPointF(77, 56));
    // Twice as wide, everything doubles.
    EXPECT_EQ(VUMeterScene::dials(184)[1].bezel, QRectF(16, 96, 152, 72));
}

TEST(VUMeterScene, BackdropCarriesThePrintedScale)
{
    VUMeterScene scene(1);
    (void)vuFrame(scene);
    const QImage& backdrop = scene.state().paint->backdrop;
    ASSERT_EQ(backdrop.size(), QSize(184, 184));
    const QColor ink = sceneColor(0.13, 0.1, 0.08);
    const QColor red = sceneColor(0.8, 0.14, 0.1);
    const auto dials = VUMeterScene::dials(92);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const auto& dial = dials[static_cast<std::size_t>(k)];
        const std::string_view name = k == 0 ? "LOW" : "HIGH";
        // The width leaves out the gap after the last glyph: LOW takes 11 points and HIGH 15. LOW
        // then starts at 46 - 5.5 = 40.5, which rounds to 41; whole points keep the cells on whole
        // pixels.
        const double nameWidth = 4.0 * static_cast<double>(name.size()) - 1;
        vuExpectText(backdrop, name,
                     QPointF(std::round(dial.pivot.x() - nameWidth / 2), std::round(dial.pivot.y() - dial.radius + 7)),
                     ink);
        // For a QRectF, right() and bottom() are the true edges, 82 and 42 on the upper dial, so
        // its VU starts at (73, 34).
        vuExpectText(backdrop, "VU", QPointF(std::round(dial.face.right() - 9), std::round(dial.face.bottom() - 8)),
                     ink);
        for (const auto& [text, decibels] : std::array<std::pair<std::string_view, double>, 6>{
                 {{"20", -20}, {"10", -10}, {"5", -5}, {"3", -3}, {"0", 0}, {"+3", 3}}}) {
            // The numbers are centred on a point 7.5 outside the arc; the 2.5 below is half their
            // height of five rows.
            const QPointF q = vuMark(dial, decibels, dial.radius + 7.5);
            const double width = 4.0 * static_cast<double>(text.size()) - 1;
            vuExpectText(backdrop, text, QPointF(std::round(q.x() - width / 2), std::round(q.y() - 2.5)),
                         decibels >= 0 ? red : ink);
        }
        // Where a tick meets the arc or the red zone, both are filled: no winding holes.
        for (const double decibels : {-20.0, -10.0, -7.0, -3.0}) {
            const QPointF at = vuMark(dial, decibels, dial.radius + 0.2) * 2;
            const auto pixel = vuPixel(backdrop, at.x(), at.y());
            EXPECT_NEAR(pixel[0], ink.red(), 2) << decibels;
        }
        for (const double decibels : {1.0, 2.0, 3.0}) {
            const QPointF at = vuMark(dial, decibels, dial.radius + 1) * 2;
            const auto pixel = vuPixel(backdrop, at.x(), at.y());
            EXPECT_NEAR(pixel[0], red.red(), 2) << decibels;
            EXPECT_NEAR(pixel[1], red.green(), 2) << decibels;
        }
    }
}

TEST(VUMeterScene, BackdropIsRebuiltOnlyWhenNeeded)
{
    VUMeterScene scene(1);
    const SceneStyle style = SH::style(SH::Look::dark);
    const auto keyAfter = [&](const SceneStyle& s, QSizeF size, double scale) {
        (void)SceneRenderer::renderScene(scene, s, size, scale);
        return scene.state().paint->backdrop.cacheKey();
    };
    const auto first = keyAfter(style, QSizeF(92, 92), 2);
    // Moving needles must not cost a new backdrop, as they are drawn over it.
    scene.update(vuInput(0.9f, 0.6f, 0.5f), vuTick);
    EXPECT_EQ(keyAfter(style, QSizeF(92, 92), 2), first);
    SceneStyle close = style;
    close.ink = RGB(style.ink.r - 0.015, style.ink.g, style.ink.b);
    EXPECT_EQ(keyAfter(close, QSizeF(92, 92), 2), first);
    SceneStyle far = style;
    far.accent = RGB(style.accent.r - 0.05, style.accent.g, style.accent.b);
    const auto styled = keyAfter(far, QSizeF(92, 92), 2);
    EXPECT_NE(styled, first);
    // The style now stays at far, so each key differs from the one before through a single change:
    // first the height, then the scale.
    const auto resized = keyAfter(far, QSizeF(92, 100), 2);
    EXPECT_NE(resized, styled);
    EXPECT_EQ(scene.state().paint->backdrop.size(), QSize(184, 200));
    const auto rescaled = keyAfter(far, QSizeF(92, 100), 3);
    EXPECT_NE(rescaled, resized);
    EXPECT_EQ(scene.state().paint->scale, 3);
    EXPECT_EQ(keyAfter(far, QSizeF(92, 100), 3), rescaled);
}

TEST(VUMeterScene, SeedsPickTintsAndBezels)
{
    std::set<double> tinges;
    std::set<bool> metals;
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        VUMeterScene scene(seed);
        tinges.insert(scene.state().tinge);
        metals.insert(scene.state().metal);
    }
    EXPECT_EQ(tinges, (std::set<double>{0.06, 0.08, 0.1, 0.28}));
    EXPECT_EQ(metals.size(), 2u);

    // Metal bezels are grey; the others take the style's deep colour, darkened.
    std::uint64_t metalSeed = 0;
    std::uint64_t plainSeed = 0;
    // Keeps the last seed of each kind. The check of metals above requires both kinds to occur; a
    // missing one would leave its seed at 0.
    for (std::uint64_t seed = 0; seed < 64; ++seed)
        (VUMeterScene(seed).state().metal ? metalSeed : plainSeed) = seed;
    const RGB housing = SH::style(SH::Look::dark).deep.mixed(RGB::black, 0.72);
    VUMeterScene plain(plainSeed);
    (void)vuFrame(plain);
    // (9, 26) lies in the strip two points wide between the bezel's edge at x = 8 and the face at
    // x = 10, halfway down the upper dial.
    const auto plainPixel = vuPixel(plain.state().paint->backdrop, 9 * 2, 26 * 2);
    const QColor expected = sceneColor(housing.r, housing.g, housing.b);
    EXPECT_NEAR(plainPixel[0], expected.red(), 1);
    EXPECT_NEAR(plainPixel[2], expected.blue(), 1);
    EXPECT_EQ(plain.state().paint->housingColour, housing);
    VUMeterScene metal(metalSeed);
    (void)vuFrame(metal);
    const auto metalPixel = vuPixel(metal.state().paint->backdrop, 9 * 2, 26 * 2);
    EXPECT_GT(metalPixel[0], 130);
    EXPECT_NEAR(metalPixel[0], metalPixel[1], 2);
    EXPECT_NEAR(metalPixel[2], metalPixel[0] + 5, 4);
    EXPECT_EQ(metal.state().paint->housingColour, RGB(0.16, 0.16, 0.17));
}

TEST(VUMeterScene, SameSeedSameFrames)
{
    const auto a = SH::run(SH::Visualizer::vuMeters, 7, SH::Script::breakdownDrop, SH::Look::dark);
    const auto b = SH::run(SH::Visualizer::vuMeters, 7, SH::Script::breakdownDrop, SH::Look::dark);
    // Unequal counts end the test here, since the loop reads b at a's indices.
    ASSERT_EQ(a.shots.size(), b.shots.size());
    for (std::size_t i = 0; i < a.shots.size(); ++i)
        EXPECT_EQ(SH::difference(a.shots[i].image, b.shots[i].image), 0);
}

TEST(VUMeterScene, TinyPictureDrawsWithoutBackdrop)
{
    VUMeterScene scene(1);
    auto bitmap = BitmapContext::make(4, 4);
    ASSERT_TRUE(bitmap);
    // The scene is drawn directly, without the renderer, so that the context can have a scale far
    // below 1.
    bitmap->context().scaleBy(0.001, 0.001);
    scene.draw(bitmap->context(), QSizeF(92, 92), SH::style(SH::Look::dark));
    ASSERT_TRUE(scene.state().paint);
    // The scale counts as at least 1.
    EXPECT_EQ(scene.state().paint->scale, 1);
    // At scale 1 this is less than a pixel each way, so there is no backdrop to paint, and the
    // draw must still get through.
    scene.draw(bitmap->context(), QSizeF(0.2, 0.2), SH::style(SH::Look::dark));
    EXPECT_TRUE(scene.state().paint->backdrop.isNull());
}

TEST(VUMeterScene, Sheets)
{
    EXPECT_EQ(SH::writeSheets(SH::Visualizer::vuMeters).size(), 2u);
}
