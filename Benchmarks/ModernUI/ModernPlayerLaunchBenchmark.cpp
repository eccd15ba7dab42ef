// What a launch of the modern window does on the main thread before the window maps: the player
// built, a playing state pushed and the window shown. Later iterations find Qt's font engines and
// the symbol font made, so this is the share a launch pays per window, not its first-use costs.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

modernui::ModernPlayerState playingState()
{
    modernui::ModernPlayerState state;
    state.playback = modernui::ModernPlayerState::Playback::playing;
    state.title = "Sunset Sessions Vol. 7 (Extended Harbour Mix)";
    state.subtitle = "Solar Crew";
    state.genre = "Deep House";
    state.source = modernui::ModernPlayerState::SourceTag::soundcloud;
    state.format = "128 kbps \u00b7 48 kHz";
    return state;
}

void BM_ModernPlayerBuildAndShow(benchmark::State& state)
{
    modernui::MotionPreference::setOverride(false);
    const modernui::ModernPlayerState playing = playingState();
    for (auto _ : state) {
        auto player = std::make_unique<modernui::ModernPlayer>(modernui::ModernPlayer::Configuration{},
                                                               modernui::WindowList::null());
        player->setState(playing);
        player->show(false);
        benchmark::DoNotOptimize(player->window().isVisible());
        state.PauseTiming();
        player.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    modernui::MotionPreference::setOverride(std::nullopt);
}
BENCHMARK(BM_ModernPlayerBuildAndShow)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
