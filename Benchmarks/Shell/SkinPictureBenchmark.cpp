// Both front ends' snapshots flatten the main view and magnify it on every snapshot. Targets:
// resizing 275 x 116 to 825 x 348 under 1 ms and within 4x a memcpy of the 1.15 MB it writes;
// compositing a drawn main view under 0.2 ms.
#include "Shell/Styles/SkinPicture.hpp"

#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinUI/SkinView.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

skinkit::Bitmap pictureBenchSource()
{
    skinkit::Bitmap bitmap(275, 116);
    for (std::int64_t y = 0; y < 116; ++y)
        for (std::int64_t x = 0; x < 275; ++x)
            bitmap.setPixel(x, y, skinkit::RGBA(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255));
    return bitmap;
}

void SkinPictureResizedTo825x348(benchmark::State& state)
{
    const skinkit::Bitmap source = pictureBenchSource();
    for (auto _ : state) {
        skinkit::Bitmap picture = shell::SkinPicture::resized(source, {825, 348});
        benchmark::DoNotOptimize(picture);
    }
    state.SetBytesProcessed(state.iterations() * 825 * 348 * 4);
}
BENCHMARK(SkinPictureResizedTo825x348)->Unit(benchmark::kMicrosecond);

// The floor for the resize: copying the output's bytes into a fresh buffer.
void SkinPictureMemcpyOf825x348(benchmark::State& state)
{
    const std::vector<std::uint8_t> source(825 * 348 * 4, 7);
    for (auto _ : state) {
        std::vector<std::uint8_t> copy(source.size());
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(copy);
    }
    state.SetBytesProcessed(state.iterations() * 825 * 348 * 4);
}
BENCHMARK(SkinPictureMemcpyOf825x348)->Unit(benchmark::kMicrosecond);

void SkinPictureCompositeOfADrawnMainView(benchmark::State& state)
{
    skinui::SkinView view(skinui::SkinWindowRole::main, skinkit::VardleDark::skin(), 1.0, false);
    view.clock = [] { return 100.0; };
    skinui::SkinPlayerState playing;
    playing.title = "Mixer 7 - Long mix 157";
    playing.playState = skinui::SkinPlayerState::PlayState::playing;
    view.setPlayerState(playing);
    view.visualizerProvider = [] {
        skinui::VisualizerSnapshot snapshot = skinui::VisualizerSnapshot::silent();
        snapshot.bars.assign(19, 0.6f);
        return std::optional(snapshot);
    };
    view.tick(100.0);
    if (!view.isVisualizerShown() || !view.marqueeBitmap())
        state.SkipWithError("the main view did not draw its marquee and visualiser");
    for (auto _ : state) {
        auto picture = shell::SkinPicture::composite(view);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(SkinPictureCompositeOfADrawnMainView)->Unit(benchmark::kMicrosecond);

} // namespace
