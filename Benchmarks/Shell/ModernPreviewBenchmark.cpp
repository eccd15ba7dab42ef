// The modern preview's synthetic input, measured in a process with a GUI application object as
// the preview has. Targets: SyntheticMusic::next() under 200 ns a sample (the 32-second track on
// the first display tick under 300 ms), fakeFrame() under 200 µs a call (about 1 % of a 60 Hz
// frame), and the whole frame dump under 2 s.
#include "Shell/Harness/ModernPreviewController.hpp"
#include "Shell/Harness/SyntheticMusic.hpp"

#include "Core/Json.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

namespace {

// One second of samples from next() per iteration.
void SyntheticMusicNext(benchmark::State& state)
{
    shell::SyntheticMusic music;
    for (auto _ : state)
        benchmark::DoNotOptimize(music.render(48000).data());
    state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(SyntheticMusicNext)->Unit(benchmark::kMillisecond);

void ModernPreviewTrack(benchmark::State& state)
{
    for (auto _ : state) {
        shell::ModernPreviewController preview(shell::ModernPreview::Options{});
        benchmark::DoNotOptimize(preview.track().data());
    }
}
BENCHMARK(ModernPreviewTrack)->Unit(benchmark::kMillisecond);

void ModernPreviewFakeFrame(benchmark::State& state)
{
    modernui::ManualMediaClock clock(100);
    shell::ModernPreviewController::Dependencies dependencies;
    dependencies.clock = &clock;
    shell::ModernPreviewController preview(shell::ModernPreview::Options{}, std::move(dependencies));
    preview.track();
    for (auto _ : state) {
        clock.advance(1.0 / 60);
        benchmark::DoNotOptimize(preview.fakeFrame());
    }
}
BENCHMARK(ModernPreviewFakeFrame)->Unit(benchmark::kMicrosecond);

void ModernPreviewFrameDump(benchmark::State& state)
{
    for (auto _ : state) {
        const auto text = core::Json::write(shell::ModernPreviewController::frameDump());
        benchmark::DoNotOptimize(text->size());
    }
}
BENCHMARK(ModernPreviewFrameDump)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
