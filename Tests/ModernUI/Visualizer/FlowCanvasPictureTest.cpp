// A picture of the flow canvas for the eye, written to <build>/Tests/ModernUI/flow-canvas.png:
// four 92-point tiles at 2x, each a canvas run for a few seconds of steps. Top: a one-channel
// swirl with a wavy ring, through a hue ramp on a dark and on a light style. Bottom: three
// chasers on a three-channel canvas that zooms out and turns, through tints (dark) and ink
// (light).
#include "ModernUI/Visualizer/FlowCanvas.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

using namespace modernui;

namespace {

SceneStyle flowPictureLightStyle()
{
    return SceneStyle(RGB(0.16, 0.12, 0.32), RGB(0.9, 0.6, 0.3), RGB(0.75, 0.2, 0.35), {RGB(0.3, 0.5, 0.9)},
                      RGB(0.96, 0.94, 0.9), RGB(0.9, 0.88, 0.84), true);
}

// A swirl turning about the centre and drifting outwards, with petal-shaped lobes.
FlowVector flowPictureSwirl(float x, float y)
{
    // The turn is (-y, x) * 0.05 and the drift is (x, y) * 0.02 * lobes. The lobes factor runs
    // from 0.5 to 1.5 with five peaks round the circle. At the centre atan2(0, 0) is 0 and both
    // terms vanish, so the field stays finite there.
    const float r = std::sqrt(x * x + y * y);
    const float lobes = 1 + 0.5f * std::cos(5 * std::atan2(y, x));
    // Only the vertical part weakens with distance: at r = 1 it is down to 0.7 of its strength.
    return {-y * 0.05f + x * 0.02f * lobes, (x * 0.05f + y * 0.02f * lobes) * (1 - 0.3f * r)};
}

void flowPictureRing(FlowCanvas& canvas, int frame)
{
    std::vector<FlowPoint> ring;
    // The points stop one step short of the full turn, because the closed path below draws the
    // segment back to the first.
    for (int i = 0; i < 76; ++i) {
        const double a = i * 2 * std::numbers::pi / 76;
        // The radius swings between 0.17 and 0.27 in six waves, whose phase moves on by 0.2 a
        // frame.
        const double r = 0.22 + 0.05 * std::sin(a * 6 + frame * 0.2);
        ring.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    // Drawn anew each frame over its own remains, the ring uses max so that its light does not
    // pile up.
    canvas.path(ring, FlowLight(0.9f), true, FlowCanvas::Blend::max, 1.6f);
}

void flowPictureChasers(FlowCanvas& canvas, int frame)
{
    for (int c = 0; c < 3; ++c) {
        std::vector<FlowPoint> trail;
        for (int k = 0; k < 4; ++k) {
            // Four points half a frame apart reach 1.5 frames back, so trails of neighbouring
            // frames overlap and leave no gaps.
            const double t = (frame - k * 0.5) * 0.09 + c * 2.1;
            trail.push_back({static_cast<float>(0.55 * std::cos(t * (1 + 0.2 * c))),
                             static_cast<float>(0.45 * std::sin(t * 1.3 + c))});
        }
        // Each chaser lights one channel alone, which lets the image give it a tint of its own.
        const FlowLight light(c == 0 ? 1.4f : 0, c == 1 ? 1.4f : 0, c == 2 ? 1.4f : 0);
        canvas.path(trail, light, false, FlowCanvas::Blend::max, 2.2f);
        canvas.spot(trail[0].x, trail[0].y, 0.05f, light, FlowCanvas::Blend::add);
    }
}

// The assertion leaves only this helper: after a null image the test is marked failed but still
// draws the other tiles.
void flowPictureTile(DrawContext& context, const QRectF& tile, const SceneStyle& style, const QImage& image)
{
    context.setFillColor(style.deep.cgColor());
    context.fill(tile);
    ASSERT_FALSE(image.isNull());
    context.draw(image, tile);
}

} // namespace

TEST(FlowCanvasPicture, WritesTheFlowCanvasSheet)
{
    auto bitmap = BitmapContext::make(368, 368);
    ASSERT_TRUE(bitmap);
    DrawContext& context = bitmap->context();
    // Scaling comes before pixelSize, which reads the context's device scale: 92 points at 2x give
    // 184 pixels.
    context.scaleBy(2, 2);
    const SceneStyle& dark = SceneStyle::standard();
    const SceneStyle light = flowPictureLightStyle();
    const QSizeF tileSize(92, 92);
    const auto size = FlowCanvas::pixelSize(tileSize, context, 2);
    ASSERT_EQ(size.width, 184);

    // Starts at half the size and is resized, so the sheet also passes through that route.
    FlowCanvas swirl(1, 92, 92);
    swirl.resize(size.width, size.height);
    swirl.setField(flowPictureSwirl);
    FlowCanvas chasers(3, size.width, size.height);
    SceneRandom random(5);
    FlowHues hues(random);
    FlowClock clock;
    for (int frame = 0; frame < 150; ++frame) {
        // A tick may release no time. Such a frame is skipped whole, drawing and hues included.
        const std::optional<double> released = clock.tick(1.0 / 30);
        if (!released)
            continue;
        // Released seconds become steps of 1/30 s, so 1/30 s gives an amount of 1.
        const auto amount = static_cast<float>(*released * 30);
        swirl.step(amount, 0.985f, 0.002f, 0, 0, {});
        // Light is laid after the step, so this frame's ring is not yet carried or faded.
        flowPictureRing(swirl, frame);
        chasers.step(amount, 0.985f, 0.003f, 0.015f, 0.012f, {});
        flowPictureChasers(chasers, frame);
        if (frame == 90)
            hues.shift();
        hues.rise(1.0 / 30, 1);
    }
    const RGB tints[] = {dark.spark(0), dark.spark(1), dark.spark(2)};
    const RGB inks[] = {light.ink, light.accent, light.spark(0)};
    flowPictureTile(context, QRectF(0, 0, 92, 92), dark, swirl.image(hues.ramp(dark)));
    flowPictureTile(context, QRectF(92, 0, 92, 92), light, swirl.image(hues.ramp(light)));
    flowPictureTile(context, QRectF(0, 92, 92, 92), dark, chasers.image(tints, false));
    flowPictureTile(context, QRectF(92, 92, 92, 92), light, chasers.image(inks, true));

    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(bitmap->makeImage(), folder / "flow-canvas.png"));
}
