// The controller's genre availability over a catalogue of the shipped feed's shape with 2,000
// genres and 20,000 streams: the refresh that runs at launch and whenever a menu opens. The
// controller runs over the playback fakes (no engine, so only stations are eligible and every
// genre without one asks for its reason).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include <cstdlib>

#include "Catalog/FeedDecoder.hpp"
#include "ControllerTestSupport.hpp"
#include "LargeFeed.hpp"

namespace {

void BM_GenreAvailabilityLargeCatalogue(benchmark::State& state)
{
    const int genres = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    auto decoded =
        catalog::FeedDecoder::decode(catalogbench::largeFeed(genres, streams), catalog::EngineConfig::defaults());
    if (!decoded || !decoded->isClean()) {
        state.SkipWithError("the large feed did not decode clean");
        return;
    }
    playbacktest::ControllerHarness h;
    h.feed.document = std::move(decoded->document);
    auto controller = h.make();
    std::size_t offered = 0;
    for (auto _ : state) {
        auto availability = QCoro::waitFor(controller->genreAvailability());
        offered = availability.size();
        benchmark::DoNotOptimize(availability);
    }
    state.counters["genres"] = static_cast<double>(offered);
}
BENCHMARK(BM_GenreAvailabilityLargeCatalogue)->Args({2000, 20000})->Args({200, 2000})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
