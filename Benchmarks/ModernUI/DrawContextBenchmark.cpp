// DrawContext's overhead over QPainter and the cost of its shadows and layers, on the renderer's
// 184 x 184 bitmap (92 points at 2x). Targets: 300 small fills within 1.25 x the same fills made
// with QPainter directly (compare DrawContext/smallFills with QPainter/smallFills), a shadowed
// fill with blur 8 at most 1 ms, a whole-bitmap transparency layer at most 0.15 ms.
// DrawContext/capsules/rects:0 and rects:1: the spectrum's 19 capsules in a 348 x 119 picture at
// scale 1, added to the current path and filled, against the same through fillRoundedRects.
// DrawContext/spectrumCapsulesPaced: the spectrum's capsules in the window's 92 x 92 scene canvas
// at scale 1, each fill after a 33 ms sleep (the window's pace, when caches go cold in between).
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"
#include "../Support/TickPause.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct BenchShape {
    QPointF at;
    double size;
    bool round;
    QColor color;
};

// 300 dots and triangles a few points wide over the 92-point square.
std::vector<BenchShape> benchShapes()
{
    std::vector<BenchShape> shapes;
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
    };
    for (int i = 0; i < 300; ++i) {
        shapes.push_back({QPointF(next() * 88, next() * 88), 1.5 + next() * 4, i % 2 == 0,
                          modernui::sceneColor(next(), next(), next(), 0.5 + next() * 0.5)});
    }
    return shapes;
}

void addBenchShape(modernui::DrawContext& context, const BenchShape& shape)
{
    if (shape.round) {
        context.addEllipse(QRectF(shape.at, QSizeF(shape.size, shape.size)));
        return;
    }
    const std::array points{shape.at, shape.at + QPointF(shape.size, 0), shape.at + QPointF(0, shape.size)};
    context.addLines(points);
    context.closePath();
}

QPainterPath benchPainterPath(const BenchShape& shape)
{
    QPainterPath path;
    if (shape.round) {
        path.addEllipse(QRectF(shape.at, QSizeF(shape.size, shape.size)));
        return path;
    }
    path.moveTo(shape.at);
    path.lineTo(shape.at + QPointF(shape.size, 0));
    path.lineTo(shape.at + QPointF(0, shape.size));
    path.closeSubpath();
    return path;
}

void drawContextSmallFills(benchmark::State& state)
{
    const auto shapes = benchShapes();
    auto bitmap = modernui::BitmapContext::make(184, 184);
    auto& context = bitmap->context();
    context.scaleBy(2, 2);
    for (auto _ : state) {
        for (const BenchShape& shape : shapes) {
            context.setFillColor(shape.color);
            addBenchShape(context, shape);
            context.fillPath();
        }
        benchmark::DoNotOptimize(bitmap->bytes());
    }
}
BENCHMARK(drawContextSmallFills)->Name("DrawContext/smallFills")->Unit(benchmark::kMicrosecond);

void painterSmallFills(benchmark::State& state)
{
    const auto shapes = benchShapes();
    QImage image(184, 184, QImage::Format_RGBA8888_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(2, 2);
    for (auto _ : state) {
        for (const BenchShape& shape : shapes)
            painter.fillPath(benchPainterPath(shape), shape.color);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(painterSmallFills)->Name("QPainter/smallFills")->Unit(benchmark::kMicrosecond);

// Bars of the spectrum's layout at the modern window's picture size, heights spread over the plot.
std::vector<QRectF> benchCapsules()
{
    const double width = 348;
    const double height = 119;
    const double inset = 0.12 * width;
    const QRectF plot(inset, 0.36 * height, width - 2 * inset, 0.64 * height - 0.95 * inset);
    const double gap = (plot.width() / 19) * 0.34;
    const double bar = (plot.width() - gap * 18) / 19;
    std::vector<QRectF> capsules;
    for (int i = 0; i < 19; ++i) {
        const double h = std::max(plot.height() * (0.15 + 0.8 * ((i * 7) % 19) / 19.0), bar);
        capsules.emplace_back(plot.x() + (bar + gap) * i, plot.bottom() - h, bar, h);
    }
    return capsules;
}

void drawContextCapsules(benchmark::State& state)
{
    const auto capsules = benchCapsules();
    const double radius = capsules.front().width() / 2;
    const bool asPath = state.range(0) == 0;
    auto bitmap = modernui::BitmapContext::make(348, 119);
    auto& context = bitmap->context();
    context.setFillColor(modernui::sceneColor(1, 1, 1, 0.9));
    for (auto _ : state) {
        if (asPath) {
            for (const QRectF& capsule : capsules)
                context.addRoundedRect(capsule, radius, radius);
            context.fillPath();
        } else {
            context.fillRoundedRects(capsules, radius, radius);
        }
        benchmark::DoNotOptimize(bitmap->bytes());
    }
}
BENCHMARK(drawContextCapsules)
    ->Name("DrawContext/capsules")
    ->ArgName("rects")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void drawContextSpectrumCapsulesPaced(benchmark::State& state)
{
    const auto layout = modernui::SpectrumScene::layout(QSizeF(92, 92), 19);
    const double bar = layout.barWidth;
    std::vector<QRectF> capsules;
    for (int i = 0; i < 19; ++i) {
        const double h = std::max(layout.plot.height() * (0.15 + 0.8 * ((i * 7) % 19) / 19.0), bar);
        capsules.emplace_back(layout.plot.x() + layout.step * i, layout.baseline - h, bar, h);
    }
    auto bitmap = modernui::BitmapContext::make(92, 92);
    auto& context = bitmap->context();
    context.setFillColor(modernui::sceneColor(1, 1, 1, 0.9));
    for (auto _ : state) {
        state.PauseTiming();
        benchsupport::sleepAsBetweenTicks();
        bitmap->clear(); // as a frame clears its canvas right before the scene draws
        state.ResumeTiming();
        context.fillRoundedRects(capsules, bar / 2, bar / 2);
        benchmark::DoNotOptimize(bitmap->bytes());
    }
}
BENCHMARK(drawContextSpectrumCapsulesPaced)
    ->Name("DrawContext/spectrumCapsulesPaced")
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

void drawContextShadowedFill(benchmark::State& state)
{
    auto bitmap = modernui::BitmapContext::make(184, 184);
    auto& context = bitmap->context();
    context.scaleBy(2, 2);
    context.setShadow({0, 0}, 8, modernui::sceneColor(0.2, 0.9, 0.8, 0.5));
    context.setFillColor(modernui::sceneColor(1, 1, 1));
    for (auto _ : state) {
        context.fill(QRectF(16, 16, 60, 60));
        benchmark::DoNotOptimize(bitmap->bytes());
    }
}
BENCHMARK(drawContextShadowedFill)->Name("DrawContext/shadowedFillBlur8")->Unit(benchmark::kMicrosecond);

void drawContextLayer(benchmark::State& state)
{
    auto bitmap = modernui::BitmapContext::make(184, 184);
    auto& context = bitmap->context();
    context.setAlpha(0.5);
    for (auto _ : state) {
        context.beginTransparencyLayer();
        context.endTransparencyLayer();
        benchmark::DoNotOptimize(bitmap->bytes());
    }
}
BENCHMARK(drawContextLayer)->Name("DrawContext/wholeBitmapLayer")->Unit(benchmark::kMicrosecond);

} // namespace
