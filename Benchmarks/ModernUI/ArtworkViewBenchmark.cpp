// The picture view's own cost, 92 x 92 points at scale 2 over a stand-in scene that draws
// nothing: one animating step of the steady-120 script with one paint of the view (budget 3 ms),
// and one settle, 40 silent frames and a still (budget 5 ms). ArtworkView/paintSpectrum/1 and /2:
// the paint alone of the window's picture, 92 x 92 points at scale 1 and 2, over the spectrum
// scene stepped through the same script on a clock of its own, 1/30 s a tick, with motion on and
// the bass held level, so that the glow holds still as it mostly does while music plays (the step
// is not timed; "groups" counts the group images a paint makes). ArtworkView/paintSpectrumPaced:
// the same with a frame's sleep before each step, as the window's ticks come: what the step does
// not touch is cold when the paint begins.
//
//   ModernUIBenchmarks --benchmark_filter='ArtworkView/'
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"
#include "Support/Scenes/SceneHarness.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>
#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

namespace SH = testsupport::SceneHarness;

class ArtworkBenchmarkScene final : public modernui::VisualizerScene {
public:
    void update(const modernui::VisualizerInput&, double) override { }
    void draw(modernui::DrawContext&, QSizeF, const modernui::SceneStyle&) override { }
    double glow() const override { return 0.5; }
};

std::unique_ptr<modernui::ArtworkView> artworkBenchmarkView()
{
    auto view = std::make_unique<modernui::ArtworkView>([](modernui::ModernPlayerState::Visualizer, std::uint64_t) {
        return std::make_shared<ArtworkBenchmarkScene>();
    });
    view->setBackingScaleOverride(2);
    view->setGeometry(QRect(0, 0, 92, 92).marginsAdded(view->overhang()));
    QResizeEvent resize(view->size(), QSize());
    QCoreApplication::sendEvent(view.get(), &resize);
    return view;
}

void ArtworkViewStep(benchmark::State& state)
{
    const auto frames = SH::frames(SH::Script::steady120);
    auto view = artworkBenchmarkView();
    view->setAnimating(true);
    QImage target(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    std::size_t tick = 0;
    for (auto _ : state) {
        view->step(frames[tick], SH::tick);
        QPainter painter(&target);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        tick = (tick + 1) % frames.size();
    }
    benchmark::DoNotOptimize(target.constBits());
}
BENCHMARK(ArtworkViewStep)->Name("ArtworkView/step")->Unit(benchmark::kMicrosecond);

void artworkViewPaintSpectrum(benchmark::State& state, bool paced)
{
    modernui::ManualMediaClock clock;
    modernui::MediaClock* const previous = modernui::MediaClock::replaceShared(&clock);
    modernui::MotionPreference::setOverride(false);
    auto frames = SH::frames(SH::Script::steady120);
    for (auto& frame : frames) {
        for (std::size_t i = 0; frame && i < 4 && i < frame->bars.size(); ++i)
            frame->bars[i] = 0.55f;
    }
    const int scale = static_cast<int>(state.range(0));
    auto view =
        std::make_unique<modernui::ArtworkView>([](modernui::ModernPlayerState::Visualizer, std::uint64_t seed) {
            return modernui::makeScene(modernui::ModernPlayerState::Visualizer::spectrum, seed);
        });
    view->setBackingScaleOverride(scale);
    view->setGeometry(QRect(0, 0, 92, 92).marginsAdded(view->overhang()));
    QResizeEvent resize(view->size(), QSize());
    QCoreApplication::sendEvent(view.get(), &resize);
    view->setAnimating(true);
    QImage target(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    std::size_t tick = 0;
    const auto step = [&] {
        clock.advance(2 * SH::tick);
        view->step(frames[tick], SH::tick);
        view->step(frames[(tick + 1) % frames.size()], SH::tick);
        tick = (tick + 2) % frames.size();
    };
    for (int i = 0; i < 60; ++i)
        step();
    {
        // The first paint makes the kept images and tables: no tick's cost.
        QPainter painter(&target);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    const std::uint64_t groups = modernui::LayerPainter::groupsPainted();
    for (auto _ : state) {
        state.PauseTiming();
        if (paced)
            benchsupport::sleepAsBetweenTicks();
        step();
        state.ResumeTiming();
        QPainter painter(&target);
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    benchmark::DoNotOptimize(target.constBits());
    state.counters["groups"] = benchmark::Counter(static_cast<double>(modernui::LayerPainter::groupsPainted() - groups),
                                                  benchmark::Counter::kAvgIterations);
    view.reset();
    modernui::MotionPreference::setOverride(std::nullopt);
    modernui::MediaClock::replaceShared(previous);
}
void ArtworkViewPaintSpectrum(benchmark::State& state)
{
    artworkViewPaintSpectrum(state, false);
}
BENCHMARK(ArtworkViewPaintSpectrum)->Name("ArtworkView/paintSpectrum")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A fixed count: a minimum time on a benchmark that sleeps untimed would run for minutes.
void ArtworkViewPaintSpectrumPaced(benchmark::State& state)
{
    artworkViewPaintSpectrum(state, true);
}
BENCHMARK(ArtworkViewPaintSpectrumPaced)
    ->Name("ArtworkView/paintSpectrumPaced")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void ArtworkViewSettle(benchmark::State& state)
{
    auto view = artworkBenchmarkView();
    for (auto _ : state)
        view->tick(std::nullopt);
    benchmark::DoNotOptimize(view->framesDrawn());
}
BENCHMARK(ArtworkViewSettle)->Name("ArtworkView/settle")->Unit(benchmark::kMicrosecond);

} // namespace
