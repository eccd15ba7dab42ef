// The modern window's visualiser drive: one display-link tick with a provider, without the
// artwork steps (both pictures hidden; ArtworkViewBenchmark measures those); a tick of the shown
// window playing the spectrum with the repaint it causes, as the screen gets it, back to back and
// paced at the window's 30 frames a second; and the
// uncovered test of three card areas under forty windows, each sample point found in the last one.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"
#include "../Support/TickPause.hpp"

#include <QCoreApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace modernui;

void BM_DisplayLinkTick(benchmark::State& state)
{
    ManualMediaClock clock(100);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    MotionPreference::setOverride(true);
    {
        ModernPlayer player(ModernPlayer::Configuration{}, WindowList::null());
        player.show(false);
        ModernPlayerState playing;
        playing.playback = ModernPlayerState::Playback::playing;
        player.setState(playing);
        NowPlayingCard& card = player.root().nowPlaying();
        card.content().hide();
        card.mini().hide();
        const ModernVisualizerFrame frame(std::vector<float>(19, 0.4f), std::nullopt, std::vector<float>(76, 0.1f));
        player.visualizerProvider = [&frame] { return frame; };
        for (auto _ : state) {
            clock.advance(1.0 / 60);
            player.displayLink()->fire();
        }
        benchmark::DoNotOptimize(player.visualizerTicks());
        player.close();
    }
    MotionPreference::setOverride(std::nullopt);
    MediaClock::replaceShared(previous);
}
BENCHMARK(BM_DisplayLinkTick)->Unit(benchmark::kMicrosecond);

// `paced` sleeps a frame's time between ticks, as the window does: caches and the core go cold
// in between, which costs the real window about three times a back-to-back tick.
void displayLinkTickPainted(benchmark::State& state, bool paced)
{
    ManualMediaClock clock(100);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    MotionPreference::setOverride(false);
    {
        ModernPlayer player(ModernPlayer::Configuration{}, WindowList::null());
        player.show(false);
        QCoreApplication::processEvents();
        // On an X server the window is exposed a moment after it is shown, and the ticks below
        // handle no X events: wait for it, or every tick finds an unexposed window, which writes
        // and paints nothing (a hung server only ends the wait).
        const QWindow* handle = player.window().windowHandle();
        for (int i = 0; i < 400 && handle && !handle->isExposed(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            QCoreApplication::processEvents();
        }
        ModernPlayerState playing;
        playing.playback = ModernPlayerState::Playback::playing;
        playing.isLive = true;
        playing.visualizer = ModernPlayerState::Visualizer::spectrum;
        player.setState(playing);
        std::vector<float> bars(19);
        const auto tick = [&](int i) {
            for (std::size_t b = 0; b < bars.size(); ++b)
                bars[b] = 0.3f + 0.25f * static_cast<float>((i + 3 * static_cast<int>(b)) % 8) / 8;
            clock.advance(1.0 / 30);
            player.displayLink()->fire();
            QCoreApplication::sendPostedEvents();
        };
        // Filled in place, as the player's front end does.
        player.visualizerFill = [&bars](ModernVisualizerFrame& into) {
            into.bars.assign(bars.begin(), bars.end());
            into.peaks.assign(bars.begin(), bars.end());
            into.scope.assign(76, 0.1f);
            return true;
        };
        for (int i = 0; i < 30; ++i)
            tick(i);
        int i = 0;
        for (auto _ : state) {
            if (paced)
                benchsupport::pauseAsBetweenTicks(state);
            tick(++i);
        }
        benchmark::DoNotOptimize(player.visualizerTicks());
        player.close();
    }
    MotionPreference::setOverride(std::nullopt);
    MediaClock::replaceShared(previous);
}
void BM_DisplayLinkTickPainted(benchmark::State& state)
{
    displayLinkTickPainted(state, false);
}
BENCHMARK(BM_DisplayLinkTickPainted)->Unit(benchmark::kMicrosecond);

void BM_DisplayLinkTickPaintedPaced(benchmark::State& state)
{
    displayLinkTickPainted(state, true);
}
BENCHMARK(BM_DisplayLinkTickPaintedPaced)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_UncoveredThreeAreasFortyWindows(benchmark::State& state)
{
    // The three cards of a window with both panels open.
    const std::vector<QRectF> areas{QRectF(440, 200, 380, 262), QRectF(440, 482, 380, 208), QRectF(440, 710, 380, 324)};
    std::vector<QRectF> above;
    for (int i = 0; i < 39; ++i)
        above.emplace_back(1000 + 20 * i, 20 * i, 200, 150); // beside the window
    above.emplace_back(400, 150, 500, 950);                  // over all of it
    for (auto _ : state)
        benchmark::DoNotOptimize(WindowVisibility::uncovered(areas, above));
}
BENCHMARK(BM_UncoveredThreeAreasFortyWindows)->Unit(benchmark::kMicrosecond);

} // namespace
