// The steps every flow scene repeats (the scenes that paint a FlowCanvas and show it through a
// ramp or tints): the tick step, the activity follower, single-point deposits in field
// coordinates, and the frame (size the canvas, lay the dark ground, draw the
// picture). A flow scene's update and draw read as:
//
//   void MyScene::update(const VisualizerInput& input, double dt)
//   {
//       const double step = FlowScene::followInput(s, input, dt); // activity, level, pulse, flags
//       ... the scene's own smoothed values, s.hues.rise(step, s.activity) ...
//       const auto elapsed = s.clock.tick(step);
//       if (!elapsed) return;
//       ... one canvas step of *elapsed seconds, then paint ...
//   }
//
//   void MyScene::draw(DrawContext& context, QSizeF size, const SceneStyle& style)
//   {
//       FlowScene::sizeCanvas(s.canvas, context, size);
//       ... anything that must follow the resize (an opening picture) ...
//       FlowScene::drawFrame(context, size, style, s.canvas, s.hues.ramp(style));
//   }
//
// Main thread only, like the scenes.
#pragma once

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <QImage>
#include <QSizeF>

namespace modernui::FlowScene {

// Most a flow scene lets one tick count: a long pause is never caught up.
inline constexpr double longestTick = 0.1;
// Canvas pixels per point at most.
inline constexpr double maxCanvasScale = 2;

// A tick's seconds as the scenes use them: 0 when not finite or not above 0, at most 0.1.
double tickStep(double dt);

// The loudness follower: towards 0 at rate 14 in silence (level < 0.02), towards 1 at rate 3
// otherwise, each by min(rate x step, 1); in silence a value below 0.03 becomes 0, so that the
// picture stops at once. `step` is a tickStep.
double followActivity(double activity, float level, double step);

// value + min(rate x step, 1) x (target - value): the scenes' smoothing at a rate per second.
double ease(double value, double target, double rate, double step);

// The opening every flow scene's update shares, on a State with `activity`, `level`, `pulse`,
// `kicked` and `dropped`: activity follows the sound, level eases at rate 6, pulse is activity x
// the input's pulse, and a beat or a drop is kept until the next canvas step. Returns the
// tickStep, for the scene's own smoothing that follows.
template <typename State>
double followInput(State& s, const VisualizerInput& input, double dt)
{
    const double step = tickStep(dt);
    s.activity = followActivity(s.activity, input.level, step);
    s.level = ease(s.level, input.level, 6, step);
    s.pulse = s.activity * input.pulse;
    s.kicked = s.kicked || input.beat;
    s.dropped = s.dropped || input.drop;
    return step;
}

// Hues at `index` with no draw (for scenes whose first colour is fixed): from = index, fade 1,
// no beats, no cache.
FlowHues fixedHues(int index);

// One point of light at a point in field coordinates, spread over the four pixels around it
// (FlowCanvas::splat after converting to pixel-index coordinates as path does).
void deposit(FlowCanvas& canvas, FlowPoint point, const FlowLight& light, FlowCanvas::Blend blend);

// --- The frame, in this order.

// Resizes the canvas to FlowCanvas::pixelSize(size, context, 2) (nothing when unchanged).
void sizeCanvas(FlowCanvas& canvas, const DrawContext& context, QSizeF size);
// A dark style only: the whole picture replaced by deep x 0.2 at alpha 0.9 (the copy blend).
void drawGround(DrawContext& context, QSizeF size, const SceneStyle& style);
// The canvas picture over (0, 0, size), row 0 at the top: interpolation off when the picture is
// within half a pixel as wide as the device, smooth otherwise. Nothing for a null image.
void drawPicture(DrawContext& context, QSizeF size, const QImage& picture);
// drawGround, then drawPicture of canvas.image(ramp).
void drawFrame(DrawContext& context, QSizeF size, const SceneStyle& style, FlowCanvas& canvas, const FlowRamp& ramp);

} // namespace modernui::FlowScene
