// The found songs, newest first, kept in "found-songs.json" (version 1, at most 200 entries).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Log.hpp"
#include "Playback/PlaybackModels.hpp"
#include "Shell/SongID/FoundSong.hpp"

namespace shell {

class FoundSongs {
public:
    static constexpr std::size_t limit = 200;
    static constexpr std::int64_t version = 1;

    // Loads the file once; an unreadable file starts the list empty and is moved aside.
    explicit FoundSongs(std::filesystem::path url);

    const std::vector<FoundSong>& songs() const { return songs_; }

    // Moves an existing entry of the same song to the front, or adds a new one; then saves.
    void add(const playback::IdentifiedSong& song, bool listed, const std::optional<playback::StreamInfo>& stream,
             core::Date at);
    bool contains(const playback::IdentifiedSong& song) const;
    // One display name a line, newest first.
    std::string plainText() const;
    void clear();

    std::function<void()> onChange;

    // Same ISRC when both have one, else the same title and artist ignoring case.
    static bool sameSong(const playback::IdentifiedSong& entry, const playback::IdentifiedSong& song);

private:
    void save();

    std::filesystem::path url_;
    std::vector<FoundSong> songs_;
    core::Logger log_;
};

} // namespace shell
