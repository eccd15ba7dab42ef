// One painted frame of the listening sonar at device scale 2, its comet mid-turn.
#include "ModernUI/Components/Views/SonarView.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// Times the sonar's layers painted by a hand-moved clock, so the moments drawn depend on the pass
// count, not on the machine's speed. The clock and motion override are set through static calls,
// so both are put back for later benchmarks.
void BM_SonarListeningFrame(benchmark::State& state)
{
    modernui::ManualMediaClock clock;
    modernui::MediaClock* previous = modernui::MediaClock::replaceShared(&clock);
    modernui::MotionPreference::setOverride(false);
    {
        // The inner scope destroys the view before the shared clock is swapped back.
        modernui::SonarView sonar;
        sonar.resize(380, 140);
        sonar.setArtworkRect(QRectF(16, 16, 92, 92));
        sonar.apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
        sonar.startListening();
        clock.advance(1.0);
        // 760 x 280 pixels; the ratio of 2 keeps the painter in the view's 380 x 140 points.
        QImage target(QSize(380, 140) * 2, QImage::Format_ARGB32_Premultiplied);
        target.setDevicePixelRatio(2);
        for (auto _ : state) {
            target.fill(Qt::transparent);
            QPainter painter(&target);
            modernui::LayerPainter::paint(painter, sonar.layer(), clock.now());
            painter.end();
            // 60 passes cover one second of clock time.
            clock.advance(1.0 / 60);
            benchmark::DoNotOptimize(target.constBits());
        }
    }
    modernui::MotionPreference::setOverride(std::nullopt);
    modernui::MediaClock::replaceShared(previous);
}
BENCHMARK(BM_SonarListeningFrame)->Unit(benchmark::kMicrosecond);

} // namespace
