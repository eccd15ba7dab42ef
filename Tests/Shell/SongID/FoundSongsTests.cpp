/*
 * Tests the store of identified songs, a list with the newest first that is held in memory and
 * saved as JSON in found-songs.json. Most tests put a store on a path in a temporary folder, add
 * songs with fixed times, and check the list, the file or a second store that loads the same path.
 * Others cover the rule for equal songs, the links, files that cannot be read and a save that
 * fails; there a log observer collects the lines of the "songs" category.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"
#include "Core/Log.hpp"
#include "Shell/SongID/FoundSongs.hpp"
#include "Support/TempDir.hpp"

using playback::IdentifiedSong;
using shell::FoundSong;
using shell::FoundSongs;

namespace {

// Takes the parsed value without a check, so the text has to be a valid date.
core::Date at(const char* text)
{
    return *core::Iso8601::parse(text);
}

nlohmann::json readJson(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // store opens the file.
    std::ofstream(path) << text;
}

// Matches by prefix, since the rest of the name differs from file to file.
std::vector<std::filesystem::path> asideFiles(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("found-songs.json.unreadable-"))
            found.push_back(entry.path());
    return found;
}

const char* goodFile =
    R"({"songs":[{"foundAt":"2025-01-31T18:04:05Z","listed":false,"song":{"title":"T","artist":"A"}}],"version":1})";

} // namespace

TEST(FoundSongs, AddWithoutStreamWritesSortedVersionOneEntryWithoutStreamKeys)
{
    testsupport::TempDir dir;
    FoundSongs store(dir / "found-songs.json");
    int changes = 0;
    store.onChange = [&] { ++changes; };
    // The time carries 750 milliseconds. The file holds whole seconds, cut off rather than
    // rounded: 18:04:05Z, not 18:04:06Z, and the reloaded entry has that shorter time too.
    store.add(IdentifiedSong("Title", "Artist"), false, std::nullopt, at("2025-01-31T18:04:05.750Z"));
    EXPECT_EQ(changes, 1);

    // The raw text is kept beside the parsed JSON because parsing loses the order of the keys,
    // which is checked below.
    const std::string text = readText(dir / "found-songs.json");
    auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["version"], 1);
    ASSERT_EQ(json["songs"].size(), 1u);
    const auto& entry = json["songs"][0];
    EXPECT_EQ(entry["foundAt"], "2025-01-31T18:04:05Z");
    EXPECT_EQ(entry["listed"], false);
    EXPECT_FALSE(entry.contains("streamTitle"));
    EXPECT_FALSE(entry.contains("streamCreator"));
    EXPECT_FALSE(entry.contains("streamLink"));
    // Searches the whole file, so a missing value may not be written as null anywhere, the fields
    // of the song included.
    EXPECT_EQ(text.find("null"), std::string::npos);
    // The closing quote is part of each search text, so "song" does not match inside "songs". The
    // order is alphabetical at each level.
    EXPECT_LT(text.find("\"songs\""), text.find("\"version\""));
    EXPECT_LT(text.find("\"foundAt\""), text.find("\"listed\""));
    EXPECT_LT(text.find("\"listed\""), text.find("\"song\""));
    EXPECT_LT(text.find("\"artist\""), text.find("\"title\""));

    FoundSongs reloaded(dir / "found-songs.json");
    ASSERT_EQ(reloaded.songs().size(), 1u);
    EXPECT_EQ(reloaded.songs()[0].song, IdentifiedSong("Title", "Artist"));
    EXPECT_EQ(reloaded.songs()[0].foundAt, at("2025-01-31T18:04:05Z"));
}

TEST(FoundSongs, StreamFieldsAreKeptAndReadBack)
{
    testsupport::TempDir dir;
    playback::StreamInfo stream{*catalog::StreamID::fromRawValue("radio:night"),
                                catalog::SourceKind::radio,
                                "",
                                "Night Radio",
                                "DJ",
                                catalog::StreamKind::live,
                                true,
                                std::nullopt,
                                "https://example.org/night"};
    {
        FoundSongs store(dir / "found-songs.json");
        store.add(IdentifiedSong("T"), true, stream, at("2025-01-31T18:04:05Z"));
    }
    // The first store is gone by now, so what this one holds can come from the file alone.
    FoundSongs reloaded(dir / "found-songs.json");
    ASSERT_EQ(reloaded.songs().size(), 1u);
    const FoundSong& found = reloaded.songs()[0];
    EXPECT_TRUE(found.listed);
    EXPECT_EQ(found.streamTitle, "Night Radio");
    EXPECT_EQ(found.streamCreator, "DJ");
    EXPECT_EQ(found.streamLink, "https://example.org/night");
}

TEST(FoundSongs, KeepsTheNewest200InMemoryAndOnDisk)
{
    testsupport::TempDir dir;
    FoundSongs store(dir / "found-songs.json");
    // The 201 titles differ, so none replaces another, and Song 0 is the one dropped. All have the
    // same time, so the order checked below comes from the order of adding.
    for (int i = 0; i < 201; ++i)
        store.add(IdentifiedSong("Song " + std::to_string(i)), false, std::nullopt, at("2025-01-31T18:04:05Z"));
    ASSERT_EQ(store.songs().size(), 200u);
    EXPECT_EQ(store.songs().front().song.title, "Song 200");
    EXPECT_EQ(store.songs().back().song.title, "Song 1");
    EXPECT_EQ(readJson(dir / "found-songs.json")["songs"].size(), 200u);
}

TEST(FoundSongs, SameSongRule)
{
    struct Case {
        const char* name;
        IdentifiedSong entry;
        IdentifiedSong song;
        bool same;
    };
    // The sixth value of a song is its ISRC. When both songs have one, it alone decides, with
    // case: "us1" and "US1" differ although the names agree. Otherwise title and artist are
    // compared without regard to case, also beyond ASCII, and a missing artist counts as an empty
    // one.
    const Case cases[] = {
        {"same ISRC, other title", {"A", "X", {}, {}, {}, "US1"}, {"B", "Y", {}, {}, {}, "US1"}, true},
        {"other ISRCs, same names", {"A", "X", {}, {}, {}, "US1"}, {"A", "X", {}, {}, {}, "US2"}, false},
        {"ISRC is case-sensitive", {"A", "X", {}, {}, {}, "us1"}, {"A", "X", {}, {}, {}, "US1"}, false},
        {"one ISRC, names differ in case", {"Song", "Band", {}, {}, {}, "US1"}, {"SONG", "band"}, true},
        {"no artist equals empty artist", {"Song"}, {"Song", ""}, true},
        {"different artist", {"Song", "A"}, {"Song", "B"}, false},
        {"non-ASCII case", {"Ärger", "Øyvind"}, {"ärger", "øyvind"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoundSongs::sameSong(c.entry, c.song), c.same) << c.name;
}

TEST(FoundSongs, AddingAKnownSongMovesItToTheFront)
{
    testsupport::TempDir dir;
    FoundSongs store(dir / "found-songs.json");
    store.add(IdentifiedSong("One", "A"), false, std::nullopt, at("2025-01-01T00:00:00Z"));
    store.add(IdentifiedSong("Two", "B"), false, std::nullopt, at("2025-01-02T00:00:00Z"));
    // Equal to the first song but for case, so the list stays at two. The entry at the front takes
    // its spelling, listed flag and time from this call, not from the older entry.
    store.add(IdentifiedSong("ONE", "a"), true, std::nullopt, at("2025-01-03T00:00:00Z"));
    ASSERT_EQ(store.songs().size(), 2u);
    EXPECT_EQ(store.songs()[0].song.title, "ONE");
    EXPECT_TRUE(store.songs()[0].listed);
    EXPECT_EQ(store.songs()[0].foundAt, at("2025-01-03T00:00:00Z"));
    EXPECT_TRUE(store.contains(IdentifiedSong("two", "b")));
    EXPECT_FALSE(store.contains(IdentifiedSong("Three")));
}

TEST(FoundSongs, PlainTextAndClear)
{
    testsupport::TempDir dir;
    FoundSongs store(dir / "found-songs.json");
    EXPECT_EQ(store.plainText(), "");
    store.add(IdentifiedSong("C"), false, std::nullopt, at("2025-01-01T00:00:00Z"));
    EXPECT_EQ(store.plainText(), "C");
    store.add(IdentifiedSong("B", "A"), false, std::nullopt, at("2025-01-02T00:00:00Z"));
    // One line per song, newest first, with an en dash between artist and title and no line break
    // at the end.
    EXPECT_EQ(store.plainText(), "A \u2013 B\nC");
    store.clear();
    EXPECT_TRUE(store.songs().empty());
    // Clearing saves an empty list and does not delete the file, so the next load finds a valid
    // version 1.
    EXPECT_EQ(readJson(dir / "found-songs.json"), nlohmann::json::parse(R"({"songs":[],"version":1})"));
}

TEST(FoundSongs, OpenURLPrefersAppleMusicThenWebThenSearch)
{
    FoundSong found{IdentifiedSong("B", "A"), {}, false, {}, {}, {}};
    EXPECT_EQ(found.openURL(), "https://www.youtube.com/results?search_query=A%20%E2%80%93%20B");
    found.song.webURL = "https://web.example/b";
    EXPECT_EQ(found.openURL(), "https://web.example/b");
    // webURL is still set here, so the result shows which of the two links wins.
    found.song.appleMusicURL = "https://music.example/b";
    EXPECT_EQ(found.openURL(), "https://music.example/b");

    // Unescaped, the & would end the search text and the # would start a fragment. With no artist
    // the title stands alone, without a dash.
    FoundSong tricky{IdentifiedSong("x&y=z #1/2?", std::nullopt), {}, false, {}, {}, {}};
    EXPECT_EQ(tricky.openURL(), "https://www.youtube.com/results?search_query=x%26y%3Dz%20%231%2F2%3F");
}

TEST(FoundSongs, UnreadableFilesStartEmptyAndAreSetAside)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // One flaw is enough to refuse the whole file: in "one bad entry" the first song is valid, yet
    // the store starts empty. The date with a fraction is refused too, since saved times have
    // whole seconds.
    const Case cases[] = {
        {"version 2", R"({"songs":[],"version":2})"},
        {"no version", R"({"songs":[]})"},
        {"one bad entry", R"({"songs":[{"foundAt":"2025-01-31T18:04:05Z","listed":false,"song":{"title":"T"}},)"
                          R"({"foundAt":"2025-01-31T18:04:05Z","listed":"no","song":{"title":"U"}}],"version":1})"},
        {"fractional date",
         R"({"songs":[{"foundAt":"2025-01-31T18:04:05.5Z","listed":false,"song":{"title":"T"}}],"version":1})"},
        {"entry without title",
         R"({"songs":[{"foundAt":"2025-01-31T18:04:05Z","listed":false,"song":{}}],"version":1})"},
        {"not JSON", "{\"songs\": ["},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        writeText(dir / "found-songs.json", c.text);
        std::vector<std::string> songLines;
        // Covers just the constructor, where loading happens, so the single expected line comes
        // from the load and not from the later add().
        core::Log::setObserver([&](std::string_view category, core::LogLevel, std::string_view message) {
            if (category == "songs")
                songLines.emplace_back(message);
        });
        FoundSongs store(dir / "found-songs.json");
        core::Log::setObserver({});
        EXPECT_TRUE(store.songs().empty()) << c.name;
        EXPECT_EQ(songLines.size(), 1u) << c.name;
        auto aside = asideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(readText(aside[0]), c.text) << c.name;

        // Saving after a refused load creates a fresh version 1 file, and the copy set aside must
        // keep its text unchanged.
        store.add(IdentifiedSong("New"), false, std::nullopt, at("2025-01-31T18:04:05Z"));
        EXPECT_EQ(readJson(dir / "found-songs.json")["version"], 1) << c.name;
        EXPECT_EQ(readText(aside[0]), c.text) << c.name;
    }
}

TEST(FoundSongs, VersionZeroIsReadAndAMissingFileIsQuiet)
{
    testsupport::TempDir dir;
    std::string text = goodFile;
    // The searched text is 11 characters long: nine for the quoted name, one for the colon and one
    // for the digit.
    text.replace(text.find("\"version\":1"), 11, "\"version\":0");
    writeText(dir / "found-songs.json", text);
    FoundSongs store(dir / "found-songs.json");
    ASSERT_EQ(store.songs().size(), 1u);
    EXPECT_EQ(store.songs()[0].song.displayName(), "A \u2013 T");

    // The folder "none" does not exist, which counts as a first start and not as an error. The
    // check for set-aside files looks in the outer folder, so it also shows that the version 0
    // file was accepted.
    FoundSongs empty(dir / "none" / "found-songs.json");
    EXPECT_TRUE(empty.songs().empty());
    EXPECT_TRUE(asideFiles(dir.path()).empty());
}

TEST(FoundSongs, FailedSaveKeepsTheChangeAndStillNotifies)
{
    testsupport::TempDir dir;
    // A regular file stands where the store needs a folder, so saving fails whatever rights the
    // test runs with.
    writeText(dir / "blocker", "a file where the folder should be");
    FoundSongs store(dir / "blocker" / "found-songs.json");
    int changes = 0;
    store.onChange = [&] { ++changes; };
    std::vector<std::string> lines;
    // Set after the store is built, so the lines counted come from the failing save.
    core::Log::setObserver([&](std::string_view category, core::LogLevel, std::string_view message) {
        if (category == "songs")
            lines.emplace_back(message);
    });
    store.add(IdentifiedSong("T"), false, std::nullopt, at("2025-01-31T18:04:05Z"));
    core::Log::setObserver({});
    // The song stays in memory and the listener hears of it, although nothing reached the disk.
    EXPECT_EQ(store.songs().size(), 1u);
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(lines.size(), 1u);
    // The reason after the colon comes from the failed save and is left open.
    EXPECT_TRUE(lines[0].starts_with("cannot save found-songs.json: ")) << lines[0];
}
