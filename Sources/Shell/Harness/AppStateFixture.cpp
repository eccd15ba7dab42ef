/*
 * Decodes the JSON description of a made-up player state into plain values and derives from them
 * what a skinned window shows. parse reads the text and hands it to decode, which reads key by key
 * and leaves success or failure to the reader's finish. Most keys stay optional after decoding,
 * and the const methods supply the defaults when they are called. streamRefs has to run before
 * snapshot, which takes its result and picks the current stream from it by index. Nothing derived
 * is stored back in the fixture.
 */
#include "Shell/Harness/AppStateFixture.hpp"

#include "Audio/EQPresets.hpp"
#include "Catalog/Canonicaliser.hpp"
#include "Core/Json.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace shell {

namespace {

using playback::DecodingError;
using playback::JsonCoding;
using playback::JsonReader;

// Numbers beyond float's range become infinities rather than an undefined conversion.
float fixtureFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    // The largest float is about 3.4e38, so 1e39 becomes infinity and -1e39 negative infinity. NaN
    // fails both comparisons and goes through the cast as NaN.
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

// Has the shape optionalArray expects of an element decoder, so the lists get the same range
// handling as a single number.
std::expected<float, DecodingError> decodeFixtureFloat(const nlohmann::json& value, const JsonCoding& coding)
{
    auto number = playback::decodeNumber(value, coding);
    if (!number)
        return std::unexpected(number.error());
    return fixtureFloat(*number);
}

// A missing number stays missing instead of becoming 0, which leaves the choice of default to the
// method that uses it.
std::optional<float> optionalFixtureFloat(JsonReader& reader, std::string_view key)
{
    const auto number = reader.optionalNumber(key);
    if (!number)
        return std::nullopt;
    return fixtureFloat(*number);
}

std::vector<float> zeros(std::int64_t count)
{
    // The cast needs a count that is not negative; the callers pass the fixed bar and scope
    // counts.
    return std::vector<float>(static_cast<std::size_t>(count), 0.0f);
}

} // namespace

std::expected<AppStateFixture::Stream, DecodingError> AppStateFixture::Stream::decode(const nlohmann::json& json,
                                                                                      const JsonCoding& coding)
{
    JsonReader r(json, "AppStateFixture.Stream", coding);
    auto id = r.optionalString("id");
    auto source = r.required("source", playback::decodeSourceKind);
    auto ref = r.string("ref");
    auto title = r.string("title");
    auto creator = r.string("creator");
    auto durationSec = r.optionalInteger("durationSec");
    auto kind = r.optional("kind", playback::decodeStreamKind);
    // source is dereferenced only inside the lambda, because it holds nothing when its key could
    // not be read; the decision whether to build the stream lies with finish.
    return r.finish([&] {
        return Stream{std::move(id), *source, std::move(ref), std::move(title), std::move(creator), durationSec, kind};
    });
}

std::expected<AppStateFixture::Equalizer, DecodingError> AppStateFixture::Equalizer::decode(const nlohmann::json& json,
                                                                                            const JsonCoding& coding)
{
    JsonReader r(json, "AppStateFixture.Equalizer", coding);
    auto enabled = r.optionalBoolean("enabled");
    auto preamp = optionalFixtureFloat(r, "preamp");
    auto bands = r.optionalArray("bands", decodeFixtureFloat);
    auto preset = r.optionalString("preset");
    return r.finish([&] { return Equalizer{enabled, preamp, std::move(bands), std::move(preset)}; });
}

std::expected<AppStateFixture::Visualizer, DecodingError>
AppStateFixture::Visualizer::decode(const nlohmann::json& json, const JsonCoding& coding)
{
    JsonReader r(json, "AppStateFixture.Visualizer", coding);
    auto bars = r.optionalArray("bars", decodeFixtureFloat);
    auto scope = r.optionalArray("scope", decodeFixtureFloat);
    auto peaks = r.optionalArray("peaks", decodeFixtureFloat);
    return r.finish([&] { return Visualizer{std::move(bars), std::move(scope), std::move(peaks)}; });
}

std::expected<AppStateFixture, DecodingError> AppStateFixture::decode(const nlohmann::json& json)
{
    JsonReader r(json, "AppStateFixture");
    AppStateFixture f;
    f.skin = r.optionalString("skin");
    f.window = r.string("window");
    f.scale = r.optionalInteger("scale");
    f.focused = r.optionalBoolean("focused");
    // Kept apart from f because a failed read leaves nothing to assign; it is copied in only when
    // finish builds the result.
    const auto phase = r.required("phase", playback::decodePlaybackPhase);
    f.genre = r.optionalString("genre");
    f.genreName = r.optionalString("genreName");
    f.current = r.optionalInteger("current");
    f.statusText = r.optionalString("statusText");
    f.icyTitle = r.optionalString("icyTitle");
    f.position = r.optionalNumber("position");
    f.duration = r.optionalNumber("duration");
    f.volume = r.optionalNumber("volume");
    f.balance = r.optionalNumber("balance");
    f.kbps = r.optionalInteger("kbps");
    f.sampleRate = r.optionalInteger("sampleRate");
    f.channels = r.optionalInteger("channels");
    f.engine = r.optionalString("engine");
    f.engineProgress = r.optionalNumber("engineProgress");
    f.favouritesMode = r.optionalBoolean("favouritesMode");
    f.shuffle = r.optionalBoolean("shuffle");
    f.repeat = r.optionalBoolean("repeat");
    f.streams = r.optionalArray("streams", Stream::decode);
    f.equalizer = r.optional("equalizer", Equalizer::decode);
    f.timeRemaining = r.optionalBoolean("timeRemaining");
    f.visualizerMode = r.optionalString("visualizerMode");
    f.eqAuto = r.optionalBoolean("eqAuto");
    f.visualizer = r.optional("visualizer", Visualizer::decode);
    f.rememberedGenre = r.optionalString("rememberedGenre");
    f.firstRow = r.optionalInteger("firstRow");
    f.eqOpen = r.optionalBoolean("eqOpen");
    f.playlistOpen = r.optionalBoolean("playlistOpen");
    // f is captured by reference and is not a local of the lambda, so without the explicit move
    // the return would copy the whole fixture.
    return r.finish([&] {
        f.phase = *phase;
        return std::move(f);
    });
}

std::expected<AppStateFixture, DecodingError> AppStateFixture::parse(std::string_view bytes)
{
    auto json = core::Json::parse(bytes);
    // The parser's error is wrapped in a DecodingError, so callers handle one error type for bad
    // JSON and for bad fields.
    if (!json)
        return std::unexpected(DecodingError{"AppStateFixture: " + core::description(json.error())});
    return decode(*json);
}

// Works together with shaded(): "eqShade" is matched by both and gives a shaded equalizer, while
// "shade" is matched only there and falls through to the main window here.
skinui::SkinWindowRole AppStateFixture::role() const
{
    if (window == "equalizer" || window == "eq" || window == "eqShade")
        return skinui::SkinWindowRole::equalizer;
    if (window == "playlist")
        return skinui::SkinWindowRole::playlist;
    return skinui::SkinWindowRole::main;
}

bool AppStateFixture::shaded() const
{
    return window == "shade" || window == "eqShade";
}

skinkit::WindowKind AppStateFixture::windowKind() const
{
    return skinui::kind(role(), shaded());
}

std::int64_t AppStateFixture::clampedScale() const
{
    // A missing scale gives 1, as do 0 and -4; 7 gives 3.
    return std::clamp<std::int64_t>(scale.value_or(1), 1, 3);
}

bool AppStateFixture::isFocused() const
{
    return focused.value_or(true);
}

skinui::SkinChrome AppStateFixture::chrome() const
{
    // Both companion windows count as open unless the fixture says otherwise, and doubleSize is
    // set for scale 2 and 3 alike.
    return skinui::SkinChrome{
        .eqOpen = eqOpen.value_or(true),
        .playlistOpen = playlistOpen.value_or(true),
        .doubleSize = clampedScale() > 1,
        .applyRegion = true,
    };
}

SkinPrefs AppStateFixture::prefs() const
{
    using Mode = skinkit::VisualizerFrame::Mode;
    // An empty optional compares unequal to any text, so a missing mode stays at spectrum, and so
    // does an unknown one.
    Mode mode = Mode::spectrum;
    if (visualizerMode == "oscilloscope")
        mode = Mode::oscilloscope;
    else if (visualizerMode == "off")
        mode = Mode::off;
    return SkinPrefs{
        .timeRemaining = timeRemaining.value_or(false),
        .visualizer = mode,
        .alwaysSkinFont = false,
        .eqAuto = eqAuto.value_or(false),
    };
}

skinui::VisualizerSnapshot AppStateFixture::visualizerSnapshot() const
{
    using skinui::VisualizerSnapshot;
    // Each list falls back on its own: a fixture with only bars gets its bars and zeros for scope
    // and peaks.
    const Visualizer given = visualizer.value_or(Visualizer{});
    return VisualizerSnapshot{
        .bars = given.bars.value_or(zeros(VisualizerSnapshot::barCount)),
        .scope = given.scope.value_or(zeros(VisualizerSnapshot::scopeCount)),
        .peaks = given.peaks.value_or(zeros(VisualizerSnapshot::barCount)),
    };
}

std::optional<catalog::GenreID> AppStateFixture::genreID() const
{
    // A genre text that is not a valid id gives no genre instead of an error.
    return genre ? catalog::GenreID::fromRawValue(*genre) : std::nullopt;
}

audio::EQSettings AppStateFixture::equalizerSettings() const
{
    // No equalizer in the fixture means one that is switched on, with a preamp of 0 and no bands
    // given.
    if (!equalizer)
        return audio::EQSettings(true, 0, std::span<const float>());
    const bool enabled = equalizer->enabled.value_or(true);
    // A known preset wins over the fixture's own preamp and bands, with only enabled carried over.
    // An unknown name is not an error: the code falls through to the written values.
    if (equalizer->preset) {
        if (const auto preset = audio::EQPresets::named(*equalizer->preset))
            return preset->settings(enabled);
    }
    const std::vector<float> bands = equalizer->bands.value_or(std::vector<float>{});
    return audio::EQSettings(enabled, equalizer->preamp.value_or(0), bands);
}

playback::EngineStatus AppStateFixture::engineStatus() const
{
    using State = playback::EngineStatus::State;
    playback::EngineStatus status;
    // As with the visualizer mode, a missing or unknown engine text reaches the last branch, here
    // a ready engine. Progress is read only while installing, so engineProgress has no effect in
    // the other states.
    if (engine == "installing") {
        status.state = State::installing;
        status.progress = engineProgress.value_or(0);
        status.download = "downloading";
    } else if (engine == "failed") {
        status.state = State::failed;
        status.download = "unreachable";
    } else {
        status.state = State::ready;
        status.version = std::string(readyEngineVersion);
    }
    return status;
}

std::expected<catalog::StreamRef, SkinPicture::Failure>
AppStateFixture::Stream::streamRef(const std::optional<catalog::GenreID>& genre) const
{
    // Checked first, so a ref that is not in canonical form is refused rather than rewritten, and
    // the fixture has to be corrected.
    if (!catalog::Canonicaliser::url(source, ref))
        return std::unexpected(
            SkinPicture::Failure{"non-canonical " + std::string(catalog::toString(source)) + " ref " + ref});
    // An id that is absent or not valid text for a StreamID is derived from source and ref
    // instead.
    std::optional<catalog::StreamID> streamID = id ? catalog::StreamID::fromRawValue(*id) : std::nullopt;
    if (!streamID)
        streamID = catalog::StreamID::make(source, ref);
    // An explicit id of another source is refused, not replaced.
    if (!streamID || streamID->source() != source)
        return std::unexpected(SkinPicture::Failure{"bad stream id for " + ref});
    // The stream's genre list holds the fixture's genre or stays empty.
    std::vector<catalog::GenreID> genres;
    if (genre)
        genres.push_back(*genre);
    // A kind left out follows from the source, and make may still refuse the assembled values; its
    // description then becomes the failure text.
    auto made = catalog::StreamRef::make({
        .id = *streamID,
        .source = source,
        .ref = ref,
        .kind = kind.value_or(catalog::defaultStreamKind(source)),
        .title = title,
        .creator = creator,
        .genres = std::move(genres),
        .durationSec = durationSec,
        .weight = 1.0,
        .homepage = std::nullopt,
    });
    if (!made)
        return std::unexpected(SkinPicture::Failure{made.error().description()});
    return std::move(*made);
}

std::expected<std::vector<catalog::StreamRef>, SkinPicture::Failure> AppStateFixture::streamRefs() const
{
    std::vector<catalog::StreamRef> refs;
    // A fixture without streams succeeds with an empty list, and the player then has no current
    // stream.
    if (!streams)
        return refs;
    // Worked out once, as all streams of a fixture share its one genre.
    const std::optional<catalog::GenreID> genre = genreID();
    refs.reserve(streams->size());
    for (const Stream& stream : *streams) {
        auto ref = stream.streamRef(genre);
        if (!ref)
            return std::unexpected(std::move(ref.error()));
        refs.push_back(std::move(*ref));
    }
    return refs;
}

playback::PlayerSnapshot AppStateFixture::snapshot(const std::vector<catalog::StreamRef>& refs) const
{
    std::optional<playback::StreamInfo> stream;
    // The refs must come from this fixture, since current is an index into them. With three refs,
    // 0 to 2 pick a stream; -1, 3 or a missing value leave none. The sign is tested before the
    // cast to an unsigned type.
    if (current && *current >= 0 && static_cast<std::uint64_t>(*current) < refs.size())
        stream = playback::StreamInfo::from(refs[static_cast<std::size_t>(*current)]);
    // Stays empty without a stream, otherwise true for a stream that is not live. It has to be set
    // before the constructor call below, which moves stream away.
    std::optional<bool> seekable;
    if (stream)
        seekable = !stream->isLive;
    const playback::EngineStatus status = engineStatus();
    // Follows from the engine status, so a fixture with an installing or failed engine cannot set
    // it separately.
    const bool radioOnly = !status.isReady();
    // The arguments are positional, several of them neighbours of the same type, so a swapped pair
    // would still compile. A fixture without volume or balance gets 80 and 0, and one without a
    // status text gets the idle text.
    playback::PlayerSnapshot snapshot(phase, genreID(), genreName, std::move(stream), icyTitle, position, duration,
                                      seekable, status, radioOnly, std::nullopt, false, std::nullopt, std::nullopt,
                                      statusText.value_or(std::string(playback::PlayerSnapshot::idleText)),
                                      volume.value_or(80), balance.value_or(0), 0, 0);
    // One of the three values is enough to create the format; the others stay empty inside it.
    // With none of them the snapshot keeps the audio format it was constructed with.
    if (kbps || sampleRate || channels)
        snapshot.audioFormat = playback::AudioFormatInfo{kbps, sampleRate, channels};
    // These flags are not constructor arguments, so they are set afterwards, each false when the
    // fixture leaves it out.
    snapshot.favouritesMode = favouritesMode.value_or(false);
    snapshot.shuffleGenres = shuffle.value_or(false);
    snapshot.repeatStream = repeat.value_or(false);
    return snapshot;
}

} // namespace shell
