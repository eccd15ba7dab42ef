// The equalizer curve rebuilt on one band event (the curve path and the fill path of the ten band
// points), and a state push of an unchanged list of 200 stations into the stations card.
#include "ModernUI/Cards/EqualizerCard.hpp"

#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Cards/StationsCard.hpp"

#include <QResizeEvent>

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

namespace {

using modernui::EqualizerCard;
using modernui::ModernPlayerState;
using modernui::StationsCard;

void BM_EqualizerCurvePath(benchmark::State& state)
{
    std::array<QPointF, 10> points;
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = QPointF(14 + 28.0 * static_cast<double>(i), 30 + 7.0 * static_cast<double>(i % 4));
    for (auto _ : state) {
        QPainterPath line = modernui::EQCurve::path(points, 0, 280);
        QPainterPath area = line;
        area.lineTo(280, 63);
        area.lineTo(0, 63);
        area.closeSubpath();
        benchmark::DoNotOptimize(line);
        benchmark::DoNotOptimize(area);
    }
}
BENCHMARK(BM_EqualizerCurvePath);

// What a band event does to the curve: rebuild both paths from the sliders and store them.
void BM_EqualizerBandEventRedraw(benchmark::State& state)
{
    EqualizerCard card;
    card.resize(380, 216);
    QResizeEvent resize(card.size(), QSize());
    QCoreApplication::sendEvent(&card, &resize);
    card.band(3).setValue(0.8);
    for (auto _ : state)
        card.redrawCurve();
}
BENCHMARK(BM_EqualizerBandEventRedraw);

void BM_StationsApplyEqualList(benchmark::State& state)
{
    std::vector<ModernPlayerState::Station> stations;
    for (int i = 0; i < 200; ++i)
        stations.push_back({ModernPlayerState::SourceTag::youtube, "Station number " + std::to_string(i),
                            "A subtitle for " + std::to_string(i), std::nullopt});
    StationsCard card;
    card.resize(380, 312);
    card.apply(stations, 5, "Lo-fi", true);
    const int reloads = card.table().reloads();
    for (auto _ : state)
        card.apply(stations, 5, "Lo-fi", true);
    if (card.table().reloads() != reloads)
        state.SkipWithError("an equal list reloaded the rows");
}
BENCHMARK(BM_StationsApplyEqualList);

} // namespace
