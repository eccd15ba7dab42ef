/*
 * Holds the shared steps of scenes that paint light onto a canvas: limiting the tick, smoothing
 * values, placing points and showing the result. The functions keep no state of their own; the
 * caller passes in its values and canvas, and has to size the canvas before drawing the frame.
 */
#include "ModernUI/Visualizer/Scenes/FlowScene.hpp"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace modernui::FlowScene {

double tickStep(double dt)
{
    if (!std::isfinite(dt) || !(dt > 0))
        return 0;
    return std::min(dt, longestTick);
}

double followActivity(double activity, float level, double step)
{
    // Compared as a Float, as the input holds it.
    const bool silent = level < 0.02f;
    const double target = silent ? 0 : 1;
    // The cap prevents overshoot: in silence a step of 0.1 gives 1.4, held to 1, so the activity
    // lands exactly on 0 instead of going below it.
    const double rate = std::min((silent ? 14 : 3) * step, 1.0);
    activity += rate * (target - activity);
    if (silent && activity < 0.03)
        activity = 0;
    return activity;
}

double ease(double value, double target, double rate, double step)
{
    return value + std::min(rate * step, 1.0) * (target - value);
}

FlowHues fixedHues(int index)
{
    // The constructor wants a random source; a throwaway one leaves the scene's own sequence
    // untouched.
    SceneRandom scratch(0);
    FlowHues hues(scratch);
    hues.index = index;
    hues.from = index;
    return hues;
}

void deposit(FlowCanvas& canvas, FlowPoint point, const FlowLight& light, FlowCanvas::Blend blend)
{
    // Field coordinates start at the canvas centre, and whole numbers are pixel centres. On a
    // canvas 100 wide, x = 0 becomes 49.5, midway between pixels 49 and 50.
    const float x = point.x * canvas.unit() + static_cast<float>(canvas.width()) / 2 - 0.5f;
    const float y = point.y * canvas.unit() + static_cast<float>(canvas.height()) / 2 - 0.5f;
    canvas.splat(x, y, light, blend);
}

void sizeCanvas(FlowCanvas& canvas, const DrawContext& context, QSizeF size)
{
    const FlowCanvas::PixelSize pixels = FlowCanvas::pixelSize(size, context, maxCanvasScale);
    canvas.resize(pixels.width, pixels.height);
}

void drawGround(DrawContext& context, QSizeF size, const SceneStyle& style)
{
    if (style.isLight)
        return;
    const RGB ground(style.deep.r * 0.2, style.deep.g * 0.2, style.deep.b * 0.2);
    context.saveGState();
    context.setBlendMode(BlendMode::copy);
    context.setFillColor(sceneColor(ground.r, ground.g, ground.b, 0.9));
    context.fill(QRectF(QPointF(0, 0), size));
    context.restoreGState();
}

void drawPicture(DrawContext& context, QSizeF size, const QImage& picture)
{
    if (picture.isNull())
        return;
    // Compared in device pixels: 100 points at scale 2 match a picture 200 wide.
    const bool exact = std::abs(size.width() * context.deviceScale() - picture.width()) < 0.5;
    context.saveGState();
    context.setInterpolationQuality(exact ? InterpolationQuality::none : InterpolationQuality::high);
    context.draw(picture, QRectF(QPointF(0, 0), size));
    context.restoreGState();
}

void drawFrame(DrawContext& context, QSizeF size, const SceneStyle& style, FlowCanvas& canvas, const FlowRamp& ramp)
{
    // The ground must come first, as its copy blend would wipe out the picture.
    drawGround(context, size, style);
    drawPicture(context, size, canvas.image(ramp));
}

} // namespace modernui::FlowScene
