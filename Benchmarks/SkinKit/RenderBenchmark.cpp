// One visualiser frame and one hit test, against the 33 ms a frame may take at 30 frames per second.
#include <benchmark/benchmark.h>

#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/VisualizerRenderer.hpp"

using namespace skinkit;

namespace {

void BM_VisualizerDraw76x16(benchmark::State& state)
{
    std::vector<RGBA> colors;
    for (int i = 0; i < 24; ++i)
        colors.emplace_back(static_cast<std::uint8_t>(i * 10), 0, 0, 255);
    VisualizerFrame frame;
    for (int i = 0; i < 19; ++i) {
        frame.bars.push_back(i % 17);
        frame.peaks.push_back(std::min(16, i % 17 + 2));
    }
    Bitmap window(275, 116, RGBA::black);
    for (auto _ : state) {
        VisualizerRenderer::draw(frame, colors, window, {24, 43, 76, 16});
        benchmark::ClobberMemory();
    }
}

void BM_MainWindowHitTest(benchmark::State& state)
{
    std::int64_t x = 0;
    for (auto _ : state) {
        // The point walks the window so no single branch is learned.
        x = (x + 37) % 275;
        benchmark::DoNotOptimize(Layout::hitTest(WindowKind::main, {x, 100}));
    }
}

} // namespace

BENCHMARK(BM_VisualizerDraw76x16);
BENCHMARK(BM_MainWindowHitTest);
