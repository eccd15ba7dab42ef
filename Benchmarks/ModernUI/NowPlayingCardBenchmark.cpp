// The common position tick: a state push into the now-playing card that changes only `elapsed`.
// It must stay well under 50 us and request no layout.
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Motion/MediaClock.hpp"

#include "Core/Sleeper.hpp"

#include <QCoreApplication>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

namespace {

// Pushes one state into a card again and again with a later elapsed time, and fails the run if the
// card's count of layout requests has moved by the end. The manual clock and sleeper stand still
// throughout and are put back only after the card is destroyed.
void BM_NowPlayingCardElapsedPush(benchmark::State& state)
{
    modernui::ManualMediaClock clock;
    modernui::MediaClock* previous = modernui::MediaClock::replaceShared(&clock);
    core::ManualSleeper sleeper;
    core::Sleeper* previousSleeper = modernui::DelayedStep::replaceSleeper(&sleeper);
    {
        modernui::NowPlayingCard card;
        card.resize(380, 262);
        // The card is not shown, so Qt would keep its resize event pending; sending it delivers
        // the size now.
        QResizeEvent resize(card.size(), QSize());
        QCoreApplication::sendEvent(&card, &resize);
        card.apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
        modernui::ModernPlayerState pushed;
        pushed.playback = modernui::ModernPlayerState::Playback::playing;
        pushed.title = "Midnight City Lights";
        pushed.subtitle = "Neon Drive Radio";
        pushed.genre = "Synthwave";
        pushed.source = modernui::ModernPlayerState::SourceTag::youtube;
        pushed.format = "Opus 160 kbps";
        pushed.duration = 412;
        pushed.canSeek = true;
        pushed.showsRemaining = true;
        card.apply(pushed, true);
        // Settles the layout of the first full push, so that the count taken next covers the timed
        // pushes alone.
        card.layoutIfNeeded();
        const int layouts = card.layoutRequests();
        for (auto _ : state) {
            pushed.elapsed += 0.25;
            card.apply(pushed, false);
        }
        if (card.layoutRequests() != layouts)
            state.SkipWithError("an elapsed-only push requested a layout");
        QCoreApplication::processEvents();
    }
    // A second round, for events still queued after the card is gone, while the manual sleeper and
    // clock are still installed.
    QCoreApplication::processEvents();
    modernui::DelayedStep::replaceSleeper(previousSleeper);
    modernui::MediaClock::replaceShared(previous);
}
BENCHMARK(BM_NowPlayingCardElapsedPush)->Unit(benchmark::kMicrosecond);

} // namespace
