// The flow canvas's per-frame work. A flow scene runs up to 40 canvas steps a second and makes an
// image on every frame that changed. Targets:
// - one step of a 184 x 184 three-channel canvas with a field, zoom and turn: at most 1 ms;
// - the same on a 92 x 92 one-channel canvas: at most 0.15 ms;
// - image(ramp) at 184 x 184: at most 0.3 ms; image(tints, ink): at most 0.5 ms;
// - a path of 76 points, width 3, on 184 x 184: at most 0.2 ms.
#include "ModernUI/Visualizer/FlowCanvas.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

modernui::FlowVector flowBenchField(float x, float y)
{
    return {-y * 0.04f + x * 0.01f, x * 0.04f + y * 0.01f};
}

// A canvas with light all over, so that every sample reads real values.
void flowBenchLight(modernui::FlowCanvas& canvas)
{
    for (int i = 0; i < 40; ++i) {
        const float a = static_cast<float>(i) * 0.3f;
        canvas.spot(0.7f * std::cos(a), 0.7f * std::sin(a * 1.3f), 0.15f, modernui::FlowLight(0.8f, 0.5f, 0.3f),
                    modernui::FlowCanvas::Blend::add);
    }
}

std::vector<modernui::FlowPoint> flowBenchScope()
{
    std::vector<modernui::FlowPoint> points;
    for (int i = 0; i < 76; ++i)
        points.push_back({static_cast<float>(i) * 2.04f / 75 - 1.02f, 0.3f * std::sin(static_cast<float>(i) * 0.4f)});
    return points;
}

void flowCanvasStep(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    modernui::FlowCanvas canvas(channels, side, side);
    canvas.setField(flowBenchField);
    flowBenchLight(canvas);
    for (auto _ : state) {
        canvas.step(1, 0.985f, 0.001f, 0.01f, 0.01f, {0.001f, 0});
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}
BENCHMARK(flowCanvasStep)->Args({3, 184})->Args({1, 92})->Unit(benchmark::kMicrosecond);

void flowCanvasImageRamp(benchmark::State& state)
{
    modernui::FlowCanvas canvas(3, 184, 184);
    flowBenchLight(canvas);
    const modernui::SceneStyle& style = modernui::SceneStyle::standard();
    const modernui::FlowRamp ramp = modernui::FlowRamp::make(style.spark(0), style, 1, 0, 1);
    for (auto _ : state) {
        canvas.splat(3, 3, modernui::FlowLight(0.1f), modernui::FlowCanvas::Blend::max); // changed
        QImage image = canvas.image(ramp);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(flowCanvasImageRamp)->Unit(benchmark::kMicrosecond);

void flowCanvasImageTints(benchmark::State& state)
{
    modernui::FlowCanvas canvas(3, 184, 184);
    flowBenchLight(canvas);
    const modernui::SceneStyle& style = modernui::SceneStyle::standard();
    const modernui::RGB tints[] = {style.spark(0), style.spark(1), style.spark(2)};
    for (auto _ : state) {
        canvas.splat(3, 3, modernui::FlowLight(0.1f), modernui::FlowCanvas::Blend::max);
        QImage image = canvas.image(tints, state.range(0) != 0);
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(flowCanvasImageTints)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void flowCanvasPath(benchmark::State& state)
{
    modernui::FlowCanvas canvas(1, 184, 184);
    const std::vector<modernui::FlowPoint> points = flowBenchScope();
    const auto blend = state.range(0) != 0 ? modernui::FlowCanvas::Blend::add : modernui::FlowCanvas::Blend::max;
    for (auto _ : state) {
        canvas.path(points, modernui::FlowLight(0.9f), false, blend, 3);
        benchmark::DoNotOptimize(canvas.pixels().data());
    }
}
BENCHMARK(flowCanvasPath)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
