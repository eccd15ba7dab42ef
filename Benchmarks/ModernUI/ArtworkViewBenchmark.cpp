// The picture view's own cost, 92 x 92 points at scale 2 over a stand-in scene that draws
// nothing: one animating step of the steady-120 script with one paint of the view (budget 3 ms),
// and one settle, 40 silent frames and a still (budget 5 ms).
//
//   ModernUIBenchmarks --benchmark_filter='ArtworkView/'
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/VisualizerScene.hpp"
#include "Support/Scenes/SceneHarness.hpp"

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

void ArtworkViewSettle(benchmark::State& state)
{
    auto view = artworkBenchmarkView();
    for (auto _ : state)
        view->tick(std::nullopt);
    benchmark::DoNotOptimize(view->framesDrawn());
}
BENCHMARK(ArtworkViewSettle)->Name("ArtworkView/settle")->Unit(benchmark::kMicrosecond);

} // namespace
