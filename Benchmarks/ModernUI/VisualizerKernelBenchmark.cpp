// The visualiser kernel's per-tick work, run once per display tick for every shown picture.
// Targets: AudioFeatures::next with a full frame under 2 us; a 46 x 46 PixelCanvas filled with
// rect, made into an image and drawn over 184 x 184 pixels under 0.1 ms; SceneRandom::next under
// 3 ns.
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "ModernUI/Visualizer/AudioFeatures.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// Frames of a steady beat: a bass hit every eighth frame over a moving spectrum and waveform.
std::vector<std::optional<modernui::ModernVisualizerFrame>> kernelBenchFrames()
{
    std::vector<std::optional<modernui::ModernVisualizerFrame>> frames;
    for (int f = 0; f < 64; ++f) {
        std::vector<float> bars(19), scope(76);
        for (int i = 0; i < 19; ++i)
            bars[static_cast<std::size_t>(i)] = (i < 4 && f % 8 == 0 ? 0.8f : 0.3f) + 0.1f * std::sin(f * 0.3f + i);
        for (int i = 0; i < 76; ++i)
            scope[static_cast<std::size_t>(i)] = std::sin(f * 0.2f + i * 0.4f);
        frames.emplace_back(modernui::ModernVisualizerFrame(bars, std::nullopt, scope));
    }
    return frames;
}

void audioFeaturesNext(benchmark::State& state)
{
    const auto frames = kernelBenchFrames();
    modernui::AudioFeatures features;
    features.caption = "Artist - Title";
    std::size_t f = 0;
    for (auto _ : state) {
        const modernui::VisualizerInput& input = features.next(frames[f], 1.0 / 60);
        benchmark::DoNotOptimize(input.pulse);
        f = (f + 1) % frames.size();
    }
}
BENCHMARK(audioFeaturesNext)->Unit(benchmark::kMicrosecond);

void pixelCanvasFrame(benchmark::State& state)
{
    auto bitmap = modernui::BitmapContext::make(184, 184);
    if (!bitmap) {
        state.SkipWithError("no bitmap");
        return;
    }
    bitmap->context().scaleBy(2, 2);
    modernui::PixelCanvas canvas(46, 46);
    int frame = 0;
    for (auto _ : state) {
        canvas.rect(0, 0, 46, 46, modernui::RGB(0.2, 0.6, (frame % 10) / 10.0), 0.8);
        canvas.draw(bitmap->context(), QRectF(0, 0, 92, 92));
        benchmark::DoNotOptimize(bitmap->bytes());
        ++frame;
    }
}
BENCHMARK(pixelCanvasFrame)->Unit(benchmark::kMicrosecond);

void sceneRandomNext(benchmark::State& state)
{
    modernui::SceneRandom random(42);
    for (auto _ : state)
        benchmark::DoNotOptimize(random.next());
}
BENCHMARK(sceneRandomNext);

} // namespace
