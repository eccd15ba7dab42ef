// Both front ends map every published snapshot, position ticks included: the playlist of a large
// genre is rebuilt and mapped each time. Targets: under 200 µs per mapping with 300 streams, and
// under 20 µs for the slowest genre badge.
#include "Shell/Styles/ModernDisplay.hpp"
#include "Shell/Styles/SkinDisplay.hpp"

#include "Catalog/Canonicaliser.hpp"
#include "Catalog/Catalog.hpp"
#include "ModernUI/Theme/GenreBadgeStyle.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Has to stay above 200, since DisplayInputs picks streams 10, 157 and 200 by index. At 300, each
// of the four sources gets 75 streams.
constexpr int displayBenchStreams = 300;

catalog::GenreID benchGenre()
{
    // The literal must be a valid genre ID, because the result is dereferenced directly.
    return *catalog::GenreID::fromRawValue("deep-house");
}

// Makes the n-th stream, cycling through the four sources by n % 4 so that a playlist mixes them
// evenly. Every ref contains n, so no two streams share one, while artists and mixers repeat as
// they would in a real genre.
catalog::StreamRef benchStream(int n)
{
    using catalog::SourceKind;
    catalog::StreamKind kind = catalog::StreamKind::mix;
    SourceKind source = SourceKind::youtube;
    std::string ref;
    switch (n % 4) {
    case 0:
        source = SourceKind::radio;
        kind = catalog::StreamKind::station;
        ref = catalog::Canonicaliser::parse(fmt::format("https://stream{}.example.net/live", n)).value().ref;
        break;
    case 1:
        // Pads to the 11 characters of a YouTube video ID: n = 157 gives "v0000000157".
        ref = fmt::format("v{:010}", n);
        break;
    case 2:
        source = SourceKind::soundcloud;
        ref = fmt::format("artist{}/set-{}", n % 50, n);
        break;
    default:
        source = SourceKind::mixcloud;
        ref = fmt::format("DJ{}/mix-{}", n % 40, n);
        break;
    }
    const catalog::StreamID id = source == SourceKind::radio
                                     ? *catalog::StreamID::fromRawValue(fmt::format("radio:station-{}", n))
                                     : *catalog::StreamID::make(source, ref);
    return catalog::StreamRef::make({id,
                                     source,
                                     ref,
                                     kind,
                                     fmt::format("Long mix {} – späte Stunde", n),
                                     fmt::format("Mixer {}", n % 30),
                                     {benchGenre()},
                                     3600 + n,
                                     1.0,
                                     std::nullopt})
        .value();
}

// What both mappings take as input, built once before timing starts and only read afterwards. The
// favourites and the equalizer keep their defaults.
struct DisplayInputs {
    catalog::FeedCatalog catalog;
    std::vector<catalog::StreamRef> favourites;
    std::set<catalog::StreamID> banned;
    playback::PlayerSnapshot snapshot;
    audio::EQSettings equalizer;

    DisplayInputs()
        : snapshot(picker::PlaybackPhase::playing, benchGenre(), "Deep House", std::nullopt, std::nullopt, 1234.5, 3600,
                   true, playback::EngineStatus{}, false, std::nullopt, false, std::nullopt, std::nullopt,
                   "[DEEP HOUSE] MIXER 7 - LONG MIX 157", 80, 0, 1, 0)
    {
        std::vector<catalog::StreamRef> streams;
        for (int n = 0; n < displayBenchStreams; ++n)
            streams.push_back(benchStream(n));
        // The bans and the playing stream are read out of the vector here, before it is moved into
        // the catalogue below.
        banned = {streams[10].id(), streams[200].id()};
        // Stream 157 has the mixer 157 % 30 = 7, which agrees with the "MIXER 7 - LONG MIX 157"
        // text given to the snapshot above. It is not one of the banned streams.
        snapshot.stream = playback::StreamInfo::from(streams[157]);
        snapshot.audioFormat = playback::AudioFormatInfo{128, 44100, 2};
        snapshot.tracklist = std::vector<resolver::MixTrack>{{0, "Intro", std::nullopt}, {600, "Rain", "Kiko"}};
        catalog = catalog::FeedCatalog({catalog::Genre{benchGenre(), "Deep House", 0, true, std::nullopt}},
                                       std::move(streams));
    }

    // Filters through SkinDisplay for both benchmarks, so the modern and the classic figures
    // include the same playlist work.
    std::vector<playback::StreamInfo> playlist() const
    {
        return shell::SkinDisplay::playlist(snapshot.genre, false, catalog, favourites, banned);
    }
};

void ModernDisplayState300(benchmark::State& state)
{
    const DisplayInputs inputs;
    const shell::ModernDisplay::Prefs prefs;
    for (auto _ : state) {
        // Rebuilt inside the loop on purpose: the target covers the playlist as well as the
        // mapping, as each published snapshot costs both.
        const auto playlist = inputs.playlist();
        auto result = shell::ModernDisplay::state(inputs.snapshot, playlist, inputs.equalizer, prefs, std::nullopt);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(ModernDisplayState300)->Unit(benchmark::kMicrosecond);

void SkinDisplayPlayerState300(benchmark::State& state)
{
    const DisplayInputs inputs;
    const shell::SkinPrefs prefs;
    for (auto _ : state) {
        // Timed together with the mapping, as in ModernDisplayState300, so the two results can be
        // compared.
        const auto playlist = inputs.playlist();
        auto result = shell::SkinDisplay::playerState(inputs.snapshot, playlist, inputs.equalizer, prefs, std::nullopt);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(SkinDisplayPlayerState300)->Unit(benchmark::kMicrosecond);

// "riri" has a yellow hue that takes 11 brightness steps, the most any hue takes.
void GenreBadgeStyleSlowestKey(benchmark::State& state)
{
    for (auto _ : state) {
        auto style = modernui::GenreBadgeStyle::genre("riri");
        benchmark::DoNotOptimize(style);
    }
}
BENCHMARK(GenreBadgeStyleSlowestKey)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies this program's main, so no other main can be linked in. No Qt application object is
// made here; the mappings run without one.
BENCHMARK_MAIN();
