// The complete display state of the modern window: one plain value that the shell builds from
// every published player snapshot and pushes in. The window renders from it alone and ignores a
// pushed state equal to the last one. Also the visualiser catalogue: every scene with its menu
// data, the post effects and the rotation intervals. Plain values, usable from any thread; the
// window uses them on the main thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <QUrl>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui {

struct ModernPlayerState {
    enum class Playback {
        stopped,
        playing,
        paused,
    };

    // The site or service of a stream; raw values "YT", "SC", "MC", "FM".
    enum class SourceTag {
        youtube,
        soundcloud,
        mixcloud,
        radio,
    };

    // A one-line message under the title.
    struct Notice {
        enum class Kind {
            info,
            problem,
        };
        Kind kind = Kind::info;
        std::string text;

        static Notice info(std::string text) { return Notice{Kind::info, std::move(text)}; }
        static Notice problem(std::string text) { return Notice{Kind::problem, std::move(text)}; }
        bool isProblem() const { return kind == Kind::problem; }
        bool operator==(const Notice&) const = default;
    };

    // One row of the stations card.
    struct Station {
        std::optional<SourceTag> tag{};
        std::string title;
        std::string subtitle;
        std::optional<double> duration{}; // seconds; absent when unknown or live
        bool operator==(const Station&) const = default;
    };

    // The equalizer card's contents, carried as the host gave them (nothing clamped or padded).
    struct Equalizer {
        struct Range {
            double lowerBound;
            double upperBound;
        };
        // The slider range of the preamplifier and of every band, in dB.
        static constexpr Range range{-12.0, 12.0};
        static constexpr int bandCount = 10;
        static constexpr std::array<std::string_view, 10> bandLabels{"60", "170", "310", "600", "1K",
                                                                     "3K", "6K",  "12K", "14K", "16K"};

        bool enabled = true;
        double preamp = 0;                                               // dB
        std::vector<double> bands = std::vector<double>(bandCount, 0.0); // dB, lowest band first
        std::optional<std::string> preset{};

        // Preamp and every band at 0 (enabled and preset ignored; no bands counts as flat).
        bool isFlat() const;
        bool operator==(const Equalizer&) const = default;
    };

    // The song playing inside the stream.
    struct Song {
        std::string title;
        std::optional<std::string> artist{};
        bool isListed = false;              // from the stream's published tracklist, not found by identification
        std::optional<std::string> place{}; // "3 of 12"
        std::optional<QUrl> artworkURL{};

        // "artist – title" (en dash) when an artist is present, even an empty one; else the title.
        std::string line() const;
        bool operator==(const Song&) const = default;
    };

    // Song identification. A new run has a new serial, so an equal outcome is shown again.
    struct SongID {
        enum class Phase {
            idle,
            listening,
            found,
            noMatch,
            unavailable,
        };
        Phase phase = Phase::idle;
        bool automatic = false; // started by the player, not the user
        std::int64_t serial = 0;
        std::optional<Song> song{}; // set in phase `found`
        bool operator==(const SongID&) const = default;
    };

    // The latest skip burst; a new serial shows the bubble again.
    struct Skip {
        bool forward = true;
        double seconds = 0; // total skipped in the burst so far
        std::int64_t serial = 0;
        bool operator==(const Skip&) const = default;
    };

    // The 38 scenes, then the two pseudo-choices `rotate` and `off`.
    enum class Visualizer {
        spectrum,
        oscilloscope,
        leds,
        vuMeters,
        heartbeat,
        turntable,
        speaker,
        halo,
        waterfall,
        tunnel,
        spiral,
        loops,
        pendulums,
        cells,
        whirlpool,
        marble,
        ripples,
        bloom,
        chasers,
        solar,
        wings,
        nuclide,
        shadeBobs,
        starfield,
        synthwave,
        skyline,
        fireworks,
        aurora,
        rain,
        shoal,
        campfire,
        lava,
        pixelDJ,
        quill,
        breakfastBand,
        drummingCat,
        rally,
        demoscene,
        rotate,
        off,
    };

    // The menu sections of the scenes; the raw value is the section's title.
    enum class VisualizerSection {
        meters,
        shapes,
        liquid,
        places,
        characters,
    };

    // The post effect laid over any scene.
    enum class VisualizerEffect {
        none,
        vhs,
        kaleidoscope,
    };

    // A genre keyword and the scenes that suit it, best first.
    struct GenreScenes {
        std::string_view keyword;
        std::vector<Visualizer> scenes;
    };

    // Seconds between scene changes offered for `rotate`.
    static constexpr std::array<double, 4> visualizerIntervals{10, 20, 30, 60};
    static constexpr double defaultVisualizerInterval = 20;

    Playback playback = Playback::stopped;
    bool working = false; // tuning in or buffering; nothing animates meanwhile
    std::string title;
    std::string subtitle;
    std::optional<std::string> genre;    // display name
    std::optional<std::string> genreKey; // identifier: genre colours and genre-suited scenes
    std::optional<SourceTag> source;
    bool isLive = false;
    double elapsed = 0;             // seconds
    std::optional<double> duration; // seconds; absent when unknown or live
    bool canSeek = false;
    bool showsRemaining = false;
    std::optional<std::string> format;
    std::optional<Notice> notice;
    bool offersRetry = false;
    double volume = 0.8;
    bool isFavourite = false;
    bool canFavourite = false;
    bool shuffle = false;
    bool repeat = false;
    Equalizer equalizer;
    std::string stationsTitle;
    std::vector<Station> stations;
    std::optional<int> currentStation; // index into `stations`
    Visualizer visualizer = Visualizer::spectrum;
    double visualizerInterval = defaultVisualizerInterval;
    ArtworkColors artworkColors = ArtworkColors::genre;
    VisualizerEffect visualizerEffect = VisualizerEffect::none;
    std::optional<Song> song;
    SongID songID;
    std::vector<double> songMarks; // start positions as fractions of `duration`
    bool canIdentify = false;
    std::optional<Skip> skip;

    bool operator==(const ModernPlayerState&) const = default;

    // Playing and not working.
    bool isAnimating() const;
    // Duration minus elapsed (a negative or NaN elapsed counts as 0), at least 0; absent without a
    // finite duration.
    std::optional<double> remaining() const;
    // Elapsed over duration, held to 0...1; absent without a finite duration above 0.
    std::optional<double> progress() const;
    // The time label: "0:07", "59:59", "1:02:03". Not finite or negative gives "0:00"; values past
    // the 64-bit range are held at its end.
    static std::string clock(double seconds);

    // The 38 scenes in declaration order (without `rotate` and `off`).
    static const std::vector<Visualizer>& scenes();
    // The cycle order of the 38 scenes.
    static std::span<const Visualizer> rotation();
    // The genre table in lookup order: longest keyword first, equal lengths as declared.
    static const std::vector<GenreScenes>& genreScenes();
    // The scenes of the first keyword found inside the lower-cased genre key; none for an absent
    // or empty key, or when no keyword occurs.
    static std::vector<Visualizer> suited(const std::optional<std::string>& genre);
};

template <>
inline constexpr std::array<ModernPlayerState::Playback, 3> allCases<ModernPlayerState::Playback>{
    ModernPlayerState::Playback::stopped, ModernPlayerState::Playback::playing, ModernPlayerState::Playback::paused};

template <>
inline constexpr std::array<ModernPlayerState::SourceTag, 4> allCases<ModernPlayerState::SourceTag>{
    ModernPlayerState::SourceTag::youtube, ModernPlayerState::SourceTag::soundcloud,
    ModernPlayerState::SourceTag::mixcloud, ModernPlayerState::SourceTag::radio};

template <>
inline constexpr std::array<ModernPlayerState::SongID::Phase, 5> allCases<ModernPlayerState::SongID::Phase>{
    ModernPlayerState::SongID::Phase::idle, ModernPlayerState::SongID::Phase::listening,
    ModernPlayerState::SongID::Phase::found, ModernPlayerState::SongID::Phase::noMatch,
    ModernPlayerState::SongID::Phase::unavailable};

namespace detail {

template <std::size_t... index>
constexpr std::array<ModernPlayerState::Visualizer, sizeof...(index)> visualizerCases(std::index_sequence<index...>)
{
    return {static_cast<ModernPlayerState::Visualizer>(index)...};
}

} // namespace detail

template <>
inline constexpr std::array<ModernPlayerState::Visualizer, 40>
    allCases<ModernPlayerState::Visualizer> = detail::visualizerCases(std::make_index_sequence<40>{});
template <>
inline constexpr ModernPlayerState::Visualizer defaultCase<ModernPlayerState::Visualizer> =
    ModernPlayerState::Visualizer::spectrum;

template <>
inline constexpr std::array<ModernPlayerState::VisualizerSection, 5> allCases<ModernPlayerState::VisualizerSection>{
    ModernPlayerState::VisualizerSection::meters, ModernPlayerState::VisualizerSection::shapes,
    ModernPlayerState::VisualizerSection::liquid, ModernPlayerState::VisualizerSection::places,
    ModernPlayerState::VisualizerSection::characters};

template <>
inline constexpr std::array<ModernPlayerState::VisualizerEffect, 3> allCases<ModernPlayerState::VisualizerEffect>{
    ModernPlayerState::VisualizerEffect::none, ModernPlayerState::VisualizerEffect::vhs,
    ModernPlayerState::VisualizerEffect::kaleidoscope};
template <>
inline constexpr ModernPlayerState::VisualizerEffect defaultCase<ModernPlayerState::VisualizerEffect> =
    ModernPlayerState::VisualizerEffect::none;

// "stopped", "playing", "paused".
std::string_view toString(ModernPlayerState::Playback playback);
std::optional<ModernPlayerState::Playback> playbackFromString(std::string_view text);

// "YT", "SC", "MC", "FM".
std::string_view toString(ModernPlayerState::SourceTag source);
std::optional<ModernPlayerState::SourceTag> sourceTagFromString(std::string_view text);
// "YouTube", "SoundCloud", "Mixcloud", "Radio".
std::string_view name(ModernPlayerState::SourceTag source);

// The case name: "idle" ... "unavailable".
std::string_view toString(ModernPlayerState::SongID::Phase phase);
std::optional<ModernPlayerState::SongID::Phase> songIDPhaseFromString(std::string_view text);

// The stored identifier: "spectrum", "vu-meters", "rotate".
std::string_view toString(ModernPlayerState::Visualizer visualizer);
std::optional<ModernPlayerState::Visualizer> visualizerFromString(std::string_view text);
// The menu text: "VU Meters".
std::string_view title(ModernPlayerState::Visualizer visualizer);
// The name of the symbol beside the title: "chart.bar.fill".
std::string_view symbol(ModernPlayerState::Visualizer visualizer);
// Absent for `rotate` and `off`.
std::optional<ModernPlayerState::VisualizerSection> section(ModernPlayerState::Visualizer visualizer);
// The twelve calm scenes; never `rotate` or `off`.
bool isCalm(ModernPlayerState::Visualizer visualizer);
// False for `rotate` and `off`.
bool isScene(ModernPlayerState::Visualizer visualizer);
// The scene after this one in the rotation, wrapping; `spectrum` for `rotate` and `off`.
ModernPlayerState::Visualizer nextScene(ModernPlayerState::Visualizer visualizer);

// The raw value is the title: "Meters & Hi-Fi".
std::string_view toString(ModernPlayerState::VisualizerSection section);
std::optional<ModernPlayerState::VisualizerSection> visualizerSectionFromString(std::string_view text);
std::string_view title(ModernPlayerState::VisualizerSection section);
// The section's scenes in declaration order.
std::span<const ModernPlayerState::Visualizer> scenes(ModernPlayerState::VisualizerSection section);

// "none", "vhs", "kaleidoscope".
std::string_view toString(ModernPlayerState::VisualizerEffect effect);
std::optional<ModernPlayerState::VisualizerEffect> visualizerEffectFromString(std::string_view text);
std::string_view title(ModernPlayerState::VisualizerEffect effect);
std::string_view help(ModernPlayerState::VisualizerEffect effect);

} // namespace modernui
