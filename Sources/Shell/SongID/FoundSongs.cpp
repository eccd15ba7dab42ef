/*
 * Keeps the found songs in memory, newest first, and mirrors them to a state file. The constructor
 * reads the file once; after that each add or clear rewrites it whole through save, which then
 * calls onChange. File is the shape of the document on disk, and sameSong decides what counts as a
 * duplicate.
 */
#include "Shell/SongID/FoundSongs.hpp"

#include <QString>
#include <fmt/format.h>

#include "Picker/StateFile.hpp"

namespace shell {

namespace {

struct File {
    std::int64_t version = FoundSongs::version;
    std::vector<FoundSong> songs;

    nlohmann::json encode() const
    {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& song : songs)
            list.push_back(song.encode());
        return {{"version", version}, {"songs", std::move(list)}};
    }

    static std::expected<File, playback::DecodingError> decode(const nlohmann::json& json)
    {
        const auto coding = playback::JsonCoding::stateFile();
        playback::JsonReader r(json, "found songs", coding);
        File file;
        file.version = r.integer("version");
        file.songs = r.requiredArray("songs", FoundSong::decode);
        // Older versions are accepted, newer ones refused: with version 1 here, a file marked 2
        // fails to load. The ok test keeps the check from running on a version that was not read.
        if (r.ok() && file.version > FoundSongs::version)
            r.fail("version", "newer than this program reads");
        return r.finish([&] { return file; });
    }
};

bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

FoundSongs::FoundSongs(std::filesystem::path url)
    : url_(std::move(url))
    , log_(core::Log::logger("songs"))
{
    std::error_code error;
    // Asked before loading, since the load may move an unreadable file away. symlink_status does
    // not follow links, so a dangling link counts as existing. A file that was never there gives
    // an empty list without a log entry.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(url_, error));
    if (auto file = picker::StateFile::load<File>(url_, version))
        songs_ = std::move(file->songs);
    else if (existed)
        log_.error(fmt::format("{} could not be read; the found songs start empty and the file was set aside",
                               url_.filename().string()));
}

bool FoundSongs::sameSong(const playback::IdentifiedSong& entry, const playback::IdentifiedSong& song)
{
    // Two ISRCs settle it alone: the same title and artist under different codes are two songs.
    if (entry.isrc && song.isrc)
        return *entry.isrc == *song.isrc;
    // A missing artist equals an empty one, but not a named one.
    return equalIgnoringCase(entry.title, song.title)
           && equalIgnoringCase(entry.artist.value_or(""), song.artist.value_or(""));
}

void FoundSongs::add(const playback::IdentifiedSong& song, bool listed,
                     const std::optional<playback::StreamInfo>& stream, core::Date at)
{
    // Removing before inserting keeps one entry per song. The new entry replaces the old one's
    // time, stream and listed flag instead of merging with them.
    std::erase_if(songs_, [&](const FoundSong& entry) { return sameSong(entry.song, song); });
    FoundSong entry{song, at, listed, std::nullopt, std::nullopt, std::nullopt};
    if (stream) {
        entry.streamTitle = stream->title;
        entry.streamCreator = stream->creator;
        entry.streamLink = stream->link;
    }
    songs_.insert(songs_.begin(), std::move(entry));
    // Newest entries sit in front, so the cut drops the oldest.
    if (songs_.size() > limit)
        songs_.resize(limit);
    save();
}

bool FoundSongs::contains(const playback::IdentifiedSong& song) const
{
    return std::ranges::any_of(songs_, [&](const FoundSong& entry) { return sameSong(entry.song, song); });
}

std::string FoundSongs::plainText() const
{
    std::string text;
    for (const auto& entry : songs_) {
        // Comparing addresses recognises the first entry even when its name is empty: the names ""
        // and "B" give an empty line and then "B".
        if (!text.empty() || &entry != &songs_.front())
            text += '\n';
        text += entry.song.displayName();
    }
    return text;
}

void FoundSongs::clear()
{
    songs_.clear();
    save();
}

void FoundSongs::save()
{
    // A failed write is only logged. The list in memory stays changed, and onChange runs either
    // way.
    if (auto saved = picker::StateFile::save(File{version, songs_}, url_); !saved)
        log_.error(fmt::format("cannot save found-songs.json: {}", saved.error().description()));
    if (onChange)
        onChange();
}

} // namespace shell
