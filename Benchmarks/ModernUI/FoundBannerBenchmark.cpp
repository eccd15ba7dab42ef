// One painted frame at device scale 2 of the found-song banner mid-burst (60 glints in flight,
// the enter spring running), drawn with its card as the window draws it; and one at rest.
#include "ModernUI/Components/Artwork/FoundBanner.hpp"

#include "ModernUI/Components/Layers/DelayedStep.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include "Core/Sleeper.hpp"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

namespace {

// Puts a hand-driven clock and sleeper in place of the shared ones, builds a card holding the
// banner, presents a song and moves both time sources on by the benchmark's argument. Nothing
// advances them afterwards, so the timed loop renders the same moment over and over. The clock,
// sleeper and motion override are shared state, put back once the widgets are gone.
void BM_FoundBannerBurstFrame(benchmark::State& state)
{
    modernui::ManualMediaClock clock;
    modernui::MediaClock* previous = modernui::MediaClock::replaceShared(&clock);
    core::ManualSleeper sleeper;
    core::Sleeper* previousSleeper = modernui::DelayedStep::replaceSleeper(&sleeper);
    modernui::MotionPreference::setOverride(false);
    {
        // The inner block destroys the card, and the banner it owns as parent, while the manual
        // clock and sleeper are still installed.
        QWidget card;
        card.resize(420, 200);
        auto* banner = new modernui::FoundBanner(&card);
        banner->setGeometry(QRect(20, 20, 380, 64).marginsAdded(banner->overhang()));
        // The card is never shown, and Qt holds back the resize event of a hidden widget, so it is
        // sent by hand.
        QResizeEvent resize(banner->size(), QSize());
        QCoreApplication::sendEvent(banner, &resize);
        banner->apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
        modernui::ModernPlayerState::Song song;
        song.title = "Around the Clock";
        song.artist = "Daft Beat";
        banner->present(song);
        // Milliseconds to seconds: 300 becomes 0.3.
        const double after = static_cast<double>(state.range(0)) / 1000;
        clock.advance(after);
        sleeper.advance(after);
        // 840 x 400 pixels for 420 x 200 points.
        QImage target(card.size() * 2, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        std::size_t glints = 0;
        for (auto _ : state) {
            target.fill(Qt::transparent);
            QPainter painter(&target);
            card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            painter.end();
            benchmark::DoNotOptimize(target.constBits());
            glints = banner->glints().glintCount();
        }
        state.counters["glints"] = static_cast<double>(glints);
    }
    modernui::MotionPreference::setOverride(std::nullopt);
    modernui::DelayedStep::replaceSleeper(previousSleeper);
    modernui::MediaClock::replaceShared(previous);
}
// 300 ms in: mid-burst; 3000 ms in: at rest, for comparison.
BENCHMARK(BM_FoundBannerBurstFrame)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

} // namespace
