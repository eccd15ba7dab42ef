// What the classic skinned windows show for one published player snapshot: the playlist, its
// rows, the scrolling title and the complete window state. Pure functions of their arguments;
// the skinned front end calls them for every snapshot on the main thread, and the modern front
// end uses playlist() for its stations card.
#pragma once

#include "Audio/EQSettings.hpp"
#include "Catalog/Catalog.hpp"
#include "Catalog/Identifiers.hpp"
#include "Catalog/StreamRef.hpp"
#include "Playback/PlaybackModels.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinUI/SkinPlayerState.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace shell {

// The display preferences the snapshot does not carry.
struct SkinPrefs {
    bool timeRemaining = false;
    skinkit::VisualizerFrame::Mode visualizer = skinkit::VisualizerFrame::Mode::spectrum;
    bool alwaysSkinFont = false;
    bool eqAuto = false;

    bool operator==(const SkinPrefs&) const = default;
};

namespace SkinDisplay {

// The favourites in favourites mode, else the genre's streams in catalogue order (none without a
// genre); banned streams left out.
std::vector<playback::StreamInfo> playlist(const std::optional<catalog::GenreID>& genre, bool favouritesMode,
                                           const catalog::FeedCatalog& catalog,
                                           const std::vector<catalog::StreamRef>& favourites,
                                           const std::set<catalog::StreamID>& banned);

// One row per stream: "creator - title", or the station name for radio.
std::vector<skinui::SkinPlayerState::PlaylistRow> playlistRows(const std::vector<playback::StreamInfo>& playlist);

// The main window's scrolling title. `rememberedGenre` is the name of the genre Play would start,
// given only while idle without a genre.
std::string title(const playback::PlayerSnapshot& snapshot, const std::optional<std::string>& rememberedGenre);

skinui::SkinPlayerState playerState(const playback::PlayerSnapshot& snapshot,
                                    const std::vector<playback::StreamInfo>& playlist,
                                    const audio::EQSettings& equalizer, const SkinPrefs& prefs,
                                    const std::optional<std::string>& rememberedGenre);

} // namespace SkinDisplay

} // namespace shell
