// The cost of presenting a running spring, and of painting a 20-layer tree of 380 x 262 points at
// scale 2 (the now-playing card's size).
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/AnimationSet.hpp"
#include "ModernUI/Motion/FrameClock.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <array>
#include <limits>

namespace {

void BM_SpringPresentation(benchmark::State& state)
{
    modernui::AnimationSet set;
    set.add("position", modernui::SpringAnimation(QPointF(10, 10), QPointF(24, 10), {1, 300, 15}), 0);
    double now = 0;
    for (auto _ : state) {
        now += 1e-6;
        benchmark::DoNotOptimize(set.presentation("position", QPointF(24, 10), now));
    }
}
BENCHMARK(BM_SpringPresentation);

// A repeating, reversing animation's progress after the given seconds of running (a minute, an
// hour, a day), as a ticking view asks it each frame.
void BM_RepeatingProgress(benchmark::State& state)
{
    modernui::AnimationTiming timing;
    timing.duration = 1.7;
    timing.autoreverses = true;
    timing.repeatCount = std::numeric_limits<double>::infinity();
    double elapsed = static_cast<double>(state.range(0));
    for (auto _ : state) {
        elapsed += 1.0 / 30;
        benchmark::DoNotOptimize(timing.progress(elapsed));
    }
}
BENCHMARK(BM_RepeatingProgress)->Arg(60)->Arg(3600)->Arg(86400);

// What every layer host asks on every tick: whether the driver runs its animations, with six
// widgets driven, for the last of them and for one it does not drive.
void BM_DriverIsDriving(benchmark::State& state)
{
    std::array<QWidget, 6> driven;
    QWidget other;
    auto& driver = modernui::AnimationDriver::shared();
    for (QWidget& widget : driven)
        driver.drive(&widget, [](double) { return true; });
    for (auto _ : state) {
        benchmark::DoNotOptimize(driver.isDriving(&driven.back()));
        benchmark::DoNotOptimize(driver.isDriving(&other));
    }
}
BENCHMARK(BM_DriverIsDriving);

std::shared_ptr<modernui::StillLayer> benchmarkCardTree()
{
    using namespace modernui;
    auto root = StillLayer::make();
    root->setFrame(QRectF(0, 0, 380, 262));
    auto card = StillGradientLayer::make();
    card->setFrame(QRectF(0, 0, 380, 262));
    card->setColors({QColor(40, 60, 90), QColor(20, 20, 40)});
    card->setCornerRadius(30);
    card->setMasksToBounds(true);
    root->addSublayer(card);
    for (int i = 0; i < 3; ++i) {
        auto blob = StillGradientLayer::make();
        blob->setType(GradientType::radial);
        blob->setFrame(QRectF(40.0 + 90 * i, 30, 160, 160));
        blob->setStartPoint({0.5, 0.5});
        blob->setEndPoint({1, 1});
        blob->setColors({QColor(255, 150, 60, 180), QColor(255, 150, 60, 0)});
        card->addSublayer(blob);
    }
    for (int i = 0; i < 12; ++i) {
        auto button = StillLayer::make();
        button->setFrame(QRectF(20.0 + 28 * i, 200, 24, 24));
        button->setCornerRadius(12);
        button->setBackgroundColor(QColor(255, 255, 255, 30));
        card->addSublayer(button);
    }
    auto knob = StillLayer::make();
    knob->setFrame(QRectF(120, 160, 14, 14));
    knob->setCornerRadius(7);
    knob->setBackgroundColor(Qt::white);
    knob->setShadowOpacity(0.28);
    knob->setShadowRadius(3);
    knob->setShadowOffset({0, 1.5});
    root->addSublayer(knob);
    auto track = StillLayer::make();
    track->setFrame(QRectF(20, 165, 340, 4));
    track->setBackgroundColor(QColor(255, 255, 255, 40));
    track->setCornerRadius(2);
    root->insertSublayer(track, 1);
    auto rim = StillLayer::make();
    rim->setFrame(QRectF(0, 0, 380, 262));
    rim->setBorderWidth(1);
    rim->setBorderColor(QColor(255, 255, 255, 46));
    rim->setCornerRadius(30);
    root->addSublayer(rim);
    return root; // 1 + 1 + 3 + 12 + 3 = 20 layers
}

void BM_PaintLayerTree20(benchmark::State& state)
{
    const auto tree = benchmarkCardTree();
    QImage target(760, 524, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(2);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter painter(&target);
        modernui::LayerPainter::paint(painter, *tree, 0);
    }
}
BENCHMARK(BM_PaintLayerTree20)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The event loop's cost of the shared beat, the handlers doing nothing: a second of a 30 Hz clock
// (the display link) with a 10 Hz one beside it (the animation driver pruning). The thread's CPU
// time per second is the figure; the wall time is the second itself.
void BM_FrameBeatOneSecondAtThirtyAndTen(benchmark::State& state)
{
    int frames = 0;
    modernui::FrameClock link([&frames](double) { ++frames; });
    modernui::FrameClock driver([](double) {});
    link.setPreferredFramesPerSecond(30);
    driver.setPreferredFramesPerSecond(10);
    link.setPaused(false);
    driver.setPaused(false);
    for (auto _ : state) {
        const int until = frames + 30;
        while (frames < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    link.setPaused(true);
    driver.setPaused(true);
}
BENCHMARK(BM_FrameBeatOneSecondAtThirtyAndTen)->Unit(benchmark::kMicrosecond)->Iterations(5);

} // namespace
