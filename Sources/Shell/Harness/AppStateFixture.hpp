// One made-up player state for the snapshot harness: which skinned window to draw and what it
// shows, decoded from a small JSON file and never written back. Every value the window needs is
// in the fixture or a fixed sample value, so a picture depends only on the fixture and the skin.
//
//   auto fixture = AppStateFixture::parse(bytes);            // the decoder's text on failure
//   auto streams = fixture->streamRefs();                    // the first refused stream fails
//   auto snapshot = fixture->snapshot(*streams);
//
// Plain values; the derived values are pure functions, called on the main thread by the harness.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/EQSettings.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Catalog/StreamKind.hpp"
#include "Catalog/StreamRef.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/Styles/SkinDisplay.hpp"
#include "Shell/Styles/SkinPicture.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinUI/SkinChrome.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/VisualizerSnapshot.hpp"

namespace shell {

struct AppStateFixture {
    // The engine version a ready engine reports.
    static constexpr std::string_view readyEngineVersion = "2026.10.21";

    struct Stream {
        std::optional<std::string> id;
        catalog::SourceKind source = catalog::SourceKind::youtube;
        std::string ref;
        std::string title;
        std::string creator;
        std::optional<std::int64_t> durationSec;
        std::optional<catalog::StreamKind> kind;

        // The catalogue stream with the ref as written; fails with "non-canonical <source> ref <ref>"
        // or "bad stream id for <ref>".
        std::expected<catalog::StreamRef, SkinPicture::Failure>
        streamRef(const std::optional<catalog::GenreID>& genre) const;

        static std::expected<Stream, playback::DecodingError> decode(const nlohmann::json& json,
                                                                     const playback::JsonCoding& coding);
        bool operator==(const Stream&) const = default;
    };

    struct Equalizer {
        std::optional<bool> enabled;
        std::optional<float> preamp;
        std::optional<std::vector<float>> bands;
        std::optional<std::string> preset;

        static std::expected<Equalizer, playback::DecodingError> decode(const nlohmann::json& json,
                                                                        const playback::JsonCoding& coding);
        bool operator==(const Equalizer&) const = default;
    };

    struct Visualizer {
        std::optional<std::vector<float>> bars;
        std::optional<std::vector<float>> scope;
        std::optional<std::vector<float>> peaks;

        static std::expected<Visualizer, playback::DecodingError> decode(const nlohmann::json& json,
                                                                         const playback::JsonCoding& coding);
        bool operator==(const Visualizer&) const = default;
    };

    std::optional<std::string> skin;
    std::string window;
    std::optional<std::int64_t> scale;
    std::optional<bool> focused;
    picker::PlaybackPhase phase = picker::PlaybackPhase::idle;
    std::optional<std::string> genre;
    std::optional<std::string> genreName;
    std::optional<std::int64_t> current;
    std::optional<std::string> statusText;
    std::optional<std::string> icyTitle;
    std::optional<double> position;
    std::optional<double> duration;
    std::optional<double> volume;
    std::optional<double> balance;
    std::optional<std::int64_t> kbps;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> channels;
    std::optional<std::string> engine;
    std::optional<double> engineProgress;
    std::optional<bool> favouritesMode;
    std::optional<bool> shuffle;
    std::optional<bool> repeat;
    std::optional<std::vector<Stream>> streams;
    std::optional<Equalizer> equalizer;
    std::optional<bool> timeRemaining;
    std::optional<std::string> visualizerMode;
    std::optional<bool> eqAuto;
    std::optional<Visualizer> visualizer;
    std::optional<std::string> rememberedGenre;
    std::optional<std::int64_t> firstRow;
    std::optional<bool> eqOpen;
    std::optional<bool> playlistOpen;

    // JSON null counts as missing and unknown keys are ignored; only "window" and "phase" are required.
    static std::expected<AppStateFixture, playback::DecodingError> decode(const nlohmann::json& json);
    // The same from the file's bytes; a text that is not JSON fails with the parser's text.
    static std::expected<AppStateFixture, playback::DecodingError> parse(std::string_view bytes);

    // The window-name table: exact, case-sensitive; any other text is the main window.
    skinui::SkinWindowRole role() const;
    bool shaded() const;
    skinkit::WindowKind windowKind() const;
    // 1 to 3.
    std::int64_t clampedScale() const;
    bool isFocused() const;
    skinui::SkinChrome chrome() const;
    SkinPrefs prefs() const;
    // Always present: the fixture's lists at the length given, else zeros.
    skinui::VisualizerSnapshot visualizerSnapshot() const;

    std::optional<catalog::GenreID> genreID() const;
    audio::EQSettings equalizerSettings() const;
    playback::EngineStatus engineStatus() const;
    // One per stream, in order; the first refused stream ends it.
    std::expected<std::vector<catalog::StreamRef>, SkinPicture::Failure> streamRefs() const;
    playback::PlayerSnapshot snapshot(const std::vector<catalog::StreamRef>& refs) const;

    bool operator==(const AppStateFixture&) const = default;
};

} // namespace shell
