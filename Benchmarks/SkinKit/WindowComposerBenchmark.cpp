// Composing each window kind with the built-in skin, and one title-line layer: what a skinned
// view pays per state change, against a frame budget of 33 ms at 30 frames per second.
#include <benchmark/benchmark.h>

#include <string>

#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Render/WindowComposer.hpp"

using namespace skinkit;

namespace {

WindowState busyState()
{
    WindowState s;
    s.playback = WindowState::Playback::playing;
    s.elapsed = 754;
    s.duration = 1800;
    s.title = "Radio Paradise - Main Mix (FLAC) - something long enough to scroll";
    s.marqueeStep = 3;
    s.kbps = 320;
    s.khz = 44;
    s.position = 0.4;
    s.eq.bands = {20, 35, 50, 65, 80, 90, 70, 50, 30, 10};
    s.visualizer = VisualizerFrame{};
    for (int i = 0; i < 40; ++i)
        s.playlist.rows.push_back({"Track number " + std::to_string(i + 1), "4:05", std::nullopt});
    s.playlist.selected = {2, 3};
    s.playlist.current = 1;
    return s;
}

void BM_RenderWindow(benchmark::State& state)
{
    // The argument is the enum's numeric value, so the range 0 to 4 registered below relies on
    // WindowKind having those five values.
    const auto kind = static_cast<WindowKind>(state.range(0));
    // Fetched before the loop, so building the built-in skin on first use is not part of the time.
    const Skin& skin = VardleDark::skin();
    const WindowState s = busyState();
    for (auto _ : state) {
        auto result = WindowComposer::render(kind, s, skin, false);
        benchmark::DoNotOptimize(result.bitmap.pixels().data());
    }
    state.SetLabel(std::string(toString(kind)));
}

void BM_MarqueeLayer(benchmark::State& state)
{
    const Skin& skin = VardleDark::skin();
    WindowState s = busyState();
    // Set before the base is rendered, so that picture leaves the dynamic layers out; the same
    // state, flag included, then goes into each marqueeLayer call.
    s.options.drawDynamicLayers = false;
    const Bitmap base = WindowComposer::render(WindowKind::main, s, skin, false).bitmap;
    for (auto _ : state) {
        // Goes from 3 to 4, 5 and so on, so no two rounds of a run ask for the same scroll step.
        ++s.marqueeStep;
        auto layer = WindowComposer::marqueeLayer(s, skin, base);
        benchmark::DoNotOptimize(layer.first.pixels().data());
    }
}

} // namespace

// DenseRange includes both ends, which makes five runs.
BENCHMARK(BM_RenderWindow)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarqueeLayer)->Unit(benchmark::kMicrosecond);
