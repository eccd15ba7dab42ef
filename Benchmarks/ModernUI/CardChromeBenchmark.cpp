// The card chrome's paints at scale 2: the shadow view of a 460 x 894 window with three cards,
// once while the cards move and once with nothing changed, and one 380 x 262 glass card (with its
// picture kept, and repainted after a palette change).
#include "ModernUI/Components/Chrome/CardShadowView.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"

#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using modernui::CardShadowView;

// Bare widgets that stand in for the window's cards. The list from at() holds their addresses, so
// an instance must stay in place while a view uses that list. The benchmarks declare it before the
// view, so it is destroyed after it.
struct ChromeBenchmarkCards {
    QWidget nowPlaying;
    QWidget equalizer;
    QWidget stations;

    // Adds the same shift to the top of each card, so sizes and gaps stay fixed. At shift 0 the
    // first card ends at 40 + 262 = 302 and the second starts at 314, 12 points lower; the last
    // ends at 854, 40 above the window's bottom.
    std::vector<CardShadowView::Card> at(double shift) const
    {
        return {{&nowPlaying, QRectF(40, 40 + shift, 380, 262), 1},
                {&equalizer, QRectF(40, 314 + shift, 380, 216), 1},
                {&stations, QRectF(40, 542 + shift, 380, 312), 1}};
    }
};

// Takes a size in points and allocates twice that in pixels: 460 x 894 becomes 920 x 1788. With
// the pixel ratio set, painting still uses points. The fill is needed because a new QImage's
// pixels are uninitialised.
QImage chromeBenchmarkTarget(QSize size)
{
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

void BM_CardShadowPaintMoving(benchmark::State& state)
{
    ChromeBenchmarkCards cards;
    CardShadowView view;
    view.resize(460, 894);
    view.apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
    QImage target = chromeBenchmarkTarget(view.size());
    view.update(cards.at(0));
    // One untimed paint, so that first-paint work stays out of the loop.
    view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    int step = 0;
    for (auto _ : state) {
        // Steps through 0.25, 0.5 up to 9.75, then back to 0 on every 40th step. Neighbouring
        // steps never share a shift, and the first differs from the untimed update at 0, so each
        // pass hands the view moved cards. A quarter point is half a pixel at this scale.
        view.update(cards.at(0.25 * (++step % 40)));
        view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}
BENCHMARK(BM_CardShadowPaintMoving)->Unit(benchmark::kMillisecond);

void BM_CardShadowPaintUnchanged(benchmark::State& state)
{
    ChromeBenchmarkCards cards;
    CardShadowView view;
    view.resize(460, 894);
    view.apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
    QImage target = chromeBenchmarkTarget(view.size());
    view.update(cards.at(0));
    view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    for (auto _ : state) {
        // Builds a fresh list with equal values each time, so the timing includes making the list
        // and the view's handling of it.
        view.update(cards.at(0));
        view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
    }
}
BENCHMARK(BM_CardShadowPaintUnchanged)->Unit(benchmark::kMillisecond);

void BM_GlassCardPaint(benchmark::State& state)
{
    modernui::GlassCard card(QRect(0, 0, 380, 262));
    card.apply(modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark));
    QImage target = chromeBenchmarkTarget(card.size());
    // DrawChildren brings the card's child widgets into the picture; the shadow benchmarks pass no
    // flags and paint the view alone.
    card.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    for (auto _ : state)
        card.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
}
BENCHMARK(BM_GlassCardPaint)->Unit(benchmark::kMillisecond);

// The cover check of a tick over the 380 x 262 card: the rim asked of an area away from its edge
// and of one across it, and a view that is not a rim.
void BM_GlassCardRimCheck(benchmark::State& state)
{
    modernui::GlassCard card(QRect(0, 0, 380, 262));
    // Finds the rim by its mouse transparency among the direct children, the last match winning.
    // The loop below dereferences it, so the card must have such a child.
    const QWidget* rim = nullptr;
    for (const QWidget* child : card.findChildren<const QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->testAttribute(Qt::WA_TransparentForMouseEvents))
            rim = child;
    }
    const QWidget& other = card.clip();
    for (auto _ : state) {
        // This square spans 24 to 144 both ways, well inside the card. The strip in the next call
        // runs the full 380 points and so meets the left and right edges.
        benchmark::DoNotOptimize(modernui::GlassCard::rimPaintsNothingIn(*rim, QRect(24, 24, 120, 120)));
        benchmark::DoNotOptimize(modernui::GlassCard::rimPaintsNothingIn(*rim, QRect(0, 200, 380, 40)));
        benchmark::DoNotOptimize(modernui::GlassCard::rimPaintsNothingIn(other, QRect(24, 24, 120, 120)));
    }
}
BENCHMARK(BM_GlassCardRimCheck);

void BM_GlassCardPaintNewPalette(benchmark::State& state)
{
    modernui::GlassCard card(QRect(0, 0, 380, 262));
    const modernui::ModernPalette palettes[] = {
        modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::dark),
        modernui::ModernPalette(modernui::ModernTint::blue, modernui::SystemAppearance::light)};
    QImage target = chromeBenchmarkTarget(card.size());
    int step = 0;
    for (auto _ : state) {
        // Starts with the light palette at index 1 and then alternates, so no two applies in a row
        // get the same one.
        card.apply(palettes[++step % 2]);
        card.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    }
}
BENCHMARK(BM_GlassCardPaintNewPalette)->Unit(benchmark::kMillisecond);

} // namespace
