// App-state fixtures: any bytes decode to a fixture or give an error text, never a crash, and
// every value derived from a fixture keeps to its range: scale 1 to 3, ten finite equalizer gains
// within the gain range, visualiser lists of the given length, a stream only for an index inside
// the list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Shell/Harness/AppStateFixture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto decoded = shell::AppStateFixture::parse(bytes);
    if (!decoded) {
        if (decoded.error().description().empty())
            __builtin_trap();
        return 0;
    }
    const shell::AppStateFixture& fixture = *decoded;
    (void)fixture.role();
    if (fixture.windowKind() != skinui::kind(fixture.role(), fixture.shaded()))
        __builtin_trap();
    const std::int64_t scale = fixture.clampedScale();
    if (scale < 1 || scale > 3 || fixture.chrome().doubleSize != (scale > 1))
        __builtin_trap();
    (void)fixture.isFocused();
    (void)fixture.prefs();

    const auto visualizer = fixture.visualizerSnapshot();
    const auto given = fixture.visualizer.value_or(shell::AppStateFixture::Visualizer{});
    if (given.bars && visualizer.bars.size() != given.bars->size())
        __builtin_trap();
    if (!given.scope && visualizer.scope.size() != 76)
        __builtin_trap();
    if (!visualizer.peaks || (!given.peaks && visualizer.peaks->size() != 19))
        __builtin_trap();

    const audio::EQSettings equalizer = fixture.equalizerSettings();
    if (equalizer.bands.size() != audio::EQSettings::bandCount || !std::isfinite(equalizer.preamp)
        || !audio::EQSettings::gainRange.contains(equalizer.preamp))
        __builtin_trap();
    for (const float band : equalizer.bands)
        if (!std::isfinite(band) || !audio::EQSettings::gainRange.contains(band))
            __builtin_trap();

    const playback::EngineStatus engine = fixture.engineStatus();
    if (engine.progress && engine.state != playback::EngineStatus::State::installing)
        __builtin_trap();

    const auto genre = fixture.genreID();
    if (genre && (!fixture.genre || genre->rawValue() != *fixture.genre))
        __builtin_trap();
    auto refs = fixture.streamRefs();
    if (!refs) {
        if (refs.error().description.empty())
            __builtin_trap();
        return 0;
    }
    if (refs->size() != (fixture.streams ? fixture.streams->size() : 0))
        __builtin_trap();
    for (std::size_t i = 0; i < refs->size(); ++i) {
        const auto& ref = (*refs)[i];
        if (ref.ref() != (*fixture.streams)[i].ref || ref.id().source() != ref.source())
            __builtin_trap();
        (void)playback::StreamInfo::from(ref);
    }
    const playback::PlayerSnapshot snapshot = fixture.snapshot(*refs);
    const bool inside =
        fixture.current && *fixture.current >= 0 && static_cast<std::uint64_t>(*fixture.current) < refs->size();
    if (snapshot.stream.has_value() != inside || snapshot.seekable.has_value() != inside)
        __builtin_trap();
    if (snapshot.radioOnly == engine.isReady())
        __builtin_trap();
    return 0;
}
