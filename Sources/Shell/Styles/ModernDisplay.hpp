// What the modern window shows for one published player snapshot, and what its genre popover
// offers for the genre menu's content. Pure functions of their arguments: no state, no window,
// no clock, no log. The modern front end calls state() on every snapshot, position ticks
// included, on the main thread; any thread may call them.
#pragma once

#include "Audio/EQSettings.hpp"
#include "Audio/VisualiserFrame.hpp"
#include "ModernUI/Model/GenreChoices.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernVisualizerFrame.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Playback/Songs.hpp"
#include "Shell/Menus/GenreMenuContent.hpp"

#include <optional>
#include <string>
#include <vector>

namespace shell::ModernDisplay {

// The preferences the snapshot does not carry, as raw values from the settings.
struct Prefs {
    bool timeRemaining = false;
    std::string visualizer = "spectrum"; // a ModernPlayerState::Visualizer raw value
    std::optional<std::string> eqPreset;
    bool muted = false;                                                                 // started muted for this launch
    double visualizerInterval = modernui::ModernPlayerState::defaultVisualizerInterval; // seconds
    std::string artworkColors = "genre";                                                // an ArtworkColors raw value
    std::string visualizerEffect = "none";                                              // a VisualizerEffect raw value

    bool operator==(const Prefs&) const = default;
};

// The now-playing card's two lines.
struct Lines {
    std::string title;
    std::string subtitle;
    bool operator==(const Lines&) const = default;
};

// The line under the title and whether the card offers Retry.
struct NoticeLine {
    std::optional<modernui::ModernPlayerState::Notice> notice;
    bool offersRetry = false;
    bool operator==(const NoticeLine&) const = default;
};

// The complete window state. `playlist` is what the stations card lists, in order;
// `rememberedGenre` is the name of the genre Play would start, given only while none is chosen.
modernui::ModernPlayerState state(const playback::PlayerSnapshot& snapshot,
                                  const std::vector<playback::StreamInfo>& playlist, const audio::EQSettings& equalizer,
                                  const Prefs& prefs, const std::optional<std::string>& rememberedGenre);

// The popover's entries: the content's genre rows, Favourites, Surprise and the recent streams.
modernui::GenreChoices genreChoices(const GenreMenuContent& content);

// What follows serves state(); its texts reach the listener.

Lines lines(const playback::PlayerSnapshot& snapshot, const std::optional<std::string>& rememberedGenre);
// A station's ICY title over its name, else the name over "Radio"; other streams title over creator.
Lines streamLines(const playback::StreamInfo& stream, const std::optional<std::string>& icyTitle);
// "128 kbps · 44.1 kHz", "48 kHz · Mono"; none without any part.
std::optional<std::string> formatText(const playback::AudioFormatInfo& format);
// The stream engine's state while only radio can play; none when it has nothing to say.
std::optional<modernui::ModernPlayerState::Notice> engineNotice(const playback::EngineStatus& engine);
NoticeLine notice(const playback::PlayerSnapshot& snapshot, bool muted);
std::vector<modernui::ModernPlayerState::Station> stations(const std::vector<playback::StreamInfo>& playlist);
modernui::ModernPlayerState::Song song(const playback::SongNow& song);
modernui::ModernPlayerState::SongID songID(const playback::SongIDStatus& status);
// The analyser's 19 bars, 19 peaks and 76 scope samples, copied as they are.
modernui::ModernVisualizerFrame visualizerFrame(const audio::VisualiserFrame& frame);
// The same into `into`, whose lists keep their room.
void fillVisualizerFrame(const audio::VisualiserFrame& frame, modernui::ModernVisualizerFrame& into);

} // namespace shell::ModernDisplay
