// The modern window's per-frame work: one card step while the equalizer and stations open (paint
// excluded), and drawing the marquee strip of a 420-point title in a 200-point view.
#include "ModernUI/Window/ModernRootView.hpp"

#include "ModernUI/Components/Views/MarqueeView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QFontMetricsF>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace modernui;

// Steps the cards through an animated change of layout at chosen times, and separately rebuilds a
// marquee's strip for a long title. Both benchmarks override the motion preference and clear it
// after their widgets are destroyed; the first also swaps the shared clock and puts it back last.
void BM_StepCardsDuringAMove(benchmark::State& state)
{
    ManualMediaClock clock(100);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    MotionPreference::setOverride(false);
    {
        const std::set<ModernPanel> both{ModernPanel::equalizer, ModernPanel::stations};
        ModernWindow window(ModernGeometry::windowSize(both, false));
        auto* root = new ModernRootView(ModernGeometry::windowSize(both, false));
        window.setContentView(root);
        root->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        window.show();
        // The move starts while the manual clock reads 100, which is the base for the step times
        // in the loop.
        root->setLayout(both, false, true);
        // The remainder runs from 0 to 89, so the times cycle between 100.005 and 100.45: step 89
        // gives 0.005 * 90 = 0.45, and step 90 drops back to 0.005.
        int step = 0;
        for (auto _ : state) {
            // Stays within the move: 1 % … 90 % of it.
            root->stepCards(100 + 0.005 * (1 + ++step % 90));
            benchmark::DoNotOptimize(root->presence());
        }
        // The loop never steps the move to its end, so it is stopped here before the window goes.
        root->stopAnimations();
    }
    MotionPreference::setOverride(std::nullopt);
    MediaClock::replaceShared(previous);
}
BENCHMARK(BM_StepCardsDuringAMove)->Unit(benchmark::kMicrosecond);

void BM_MarqueeRebuild420(benchmark::State& state)
{
    MotionPreference::setOverride(false);
    {
        MarqueeView marquee;
        marquee.resize(200, 24);
        const QFontMetricsF metrics(marquee.font());
        const QString words = QStringLiteral("Night Drive - Live at the Harbour Ballroom, Second Set, Encore ");
        QString title;
        // Adds one character at a time, starting the words again when they run out, until the
        // marquee's own font makes the title at least 420 wide.
        while (metrics.horizontalAdvance(title) < 420)
            title += words[title.size() % words.size()];
        marquee.setText(title);
        for (auto _ : state) {
            marquee.rebuild();
            benchmark::DoNotOptimize(marquee.strip().contents());
        }
        // The last character can carry the title past 420, so the width reached is reported.
        state.counters["textWidth"] = marquee.textWidth();
    }
    MotionPreference::setOverride(std::nullopt);
}
BENCHMARK(BM_MarqueeRebuild420)->Unit(benchmark::kMillisecond);

} // namespace
