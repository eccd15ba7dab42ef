/*
 * Checks how state is written to disk and read back, and what happens to files that cannot be
 * read. StateFile is tried first with a small record type, then with the real SessionFile and
 * Library. A load that refuses a file moves it aside under a name made from the clock's time, so a
 * later save to the same path cannot destroy the old bytes. The fixed clock makes those names
 * predictable. The remaining tests cover which JSON each type accepts, and how Library keeps
 * favourites, bans, history and saved stream copies in step.
 */
#include "Picker/Library.hpp"
#include "Picker/SessionFile.hpp"
#include "Picker/StateFile.hpp"

#include "PickerTestSupport.hpp"
#include "Support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Core/FileBytes.hpp"
#include "Core/Iso8601.hpp"

using namespace picker;
using namespace pickertest;
namespace fs = std::filesystem;

namespace {

// A small record: a version, a date and a text.
struct Note {
    std::int64_t version = 1;
    core::Date at;
    std::string text;

    nlohmann::json encode() const { return {{"version", version}, {"at", core::Iso8601::format(at)}, {"text", text}}; }
    static std::expected<Note, DecodeError> decode(const nlohmann::json& json)
    {
        // Has to come first: at() below throws for a missing key, while a refused record should
        // come back as an error value.
        if (!json.is_object() || !json.contains("version") || !json.contains("at") || !json.contains("text"))
            return std::unexpected(DecodeError{"missing"});
        auto version = JsonFieldsVersion(json.at("version"));
        // get_ptr gives null when the value is not a string, so a wrong type ends as an error and
        // not as an exception.
        const auto* at = json.at("at").get_ptr<const std::string*>();
        // wholeSeconds refuses a fraction, so 18:04:05.250Z makes the whole record unreadable.
        const auto date = at ? core::Iso8601::parse(*at, core::Iso8601::ParseMode::wholeSeconds) : std::nullopt;
        if (!version || !date || !json.at("text").is_string())
            return std::unexpected(DecodeError{"bad"});
        return Note{*version, *date, json.at("text").get<std::string>()};
    }
    static std::optional<std::int64_t> JsonFieldsVersion(const nlohmann::json& v)
    {
        // Without the type check, get would throw for the text "1".
        return v.is_number_integer() ? std::optional(v.get<std::int64_t>()) : std::nullopt;
    }
    bool operator==(const Note&) const = default;
};

void writeFile(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the test loads the file. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& path)
{
    // value() throws when the read failed, which fails the test instead of comparing with empty
    // text.
    return core::FileBytes::read(path).value();
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order; sorting makes the lists comparable.
    std::sort(out.begin(), out.end());
    return out;
}

// Stands still at 2025-03-01T18:04:05Z, the time in the names of the files set aside.
const core::FakeTimeSource fakeClock(march1);

} // namespace

TEST(StateFile, SavesIndentedSortedWithPlainSlashesAndWholeSeconds)
{
    testsupport::TempDir dir;
    // Neither folder exists yet; save has to create both.
    const auto path = dir / "deep/er/note.json";
    // The 750 milliseconds are dropped on writing, so the record read back below equals one made
    // with march1 itself.
    ASSERT_TRUE(StateFile::save(Note{1, march1 + std::chrono::milliseconds{750}, "a/b"}, path));
    EXPECT_EQ(readFile(path), "{\n  \"at\": \"2025-03-01T18:04:05Z\",\n  \"text\": \"a/b\",\n  \"version\": 1\n}");
    EXPECT_EQ(StateFile::load<Note>(path, 1, fakeClock), (Note{1, march1, "a/b"}));
}

TEST(StateFile, VersionsFractionsAndUnusableFilesGiveNothingAndAreSetAside)
{
    struct Case {
        const char* name;
        std::optional<std::string> bytes; // none: no file
        // The version the load should return; none where it should return nothing.
        std::optional<std::int64_t> readsVersion;
    };
    // The loads below pass 1 as the newest version they understand. Version 2 is refused, while 1,
    // 0 and even -3 are read and keep their number.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"version 2", R"({"version":2,"at":"2025-03-01T18:04:05Z","text":""})", std::nullopt},
        {"version 1", R"({"version":1,"at":"2025-03-01T18:04:05Z","text":""})", 1},
        {"version 0", R"({"version":0,"at":"2025-03-01T18:04:05Z","text":""})", 0},
        {"version -3", R"({"version":-3,"at":"2025-03-01T18:04:05Z","text":""})", -3},
        {"fraction", R"({"version":1,"at":"2025-03-01T18:04:05.250Z","text":""})", std::nullopt},
        {"empty", "", std::nullopt},
        {"not JSON", "{nope", std::nullopt},
        {"version as text", R"({"version":"1","at":"2025-03-01T18:04:05Z","text":""})", std::nullopt},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const auto path = dir / "note.json";
        if (c.bytes)
            writeFile(path, *c.bytes);
        const auto loaded = StateFile::load<Note>(path, 1, fakeClock);
        EXPECT_EQ(loaded ? std::optional(loaded->version) : std::nullopt, c.readsVersion) << c.name;
        // Three outcomes: a missing file leaves the folder empty, a file that was read stays in
        // place, and a refused one is renamed with its bytes unchanged.
        if (!c.bytes) {
            EXPECT_TRUE(names(dir.path()).empty()) << c.name;
        } else if (c.readsVersion) {
            EXPECT_EQ(names(dir.path()), std::vector<std::string>{"note.json"}) << c.name;
        } else {
            EXPECT_EQ(names(dir.path()), std::vector<std::string>{"note.json.unreadable-2025-03-01T18:04:05Z"})
                << c.name;
            EXPECT_EQ(readFile(dir / "note.json.unreadable-2025-03-01T18:04:05Z"), *c.bytes) << c.name;
        }
    }
}

TEST(StateFile, AnEarlierSetAsideCopyIsNeverReplaced)
{
    testsupport::TempDir dir;
    const auto path = dir / "note.json";
    writeFile(path, "first");
    EXPECT_FALSE(StateFile::load<Note>(path, 1, fakeClock));
    writeFile(path, "second");
    // The clock has not moved, so the second file would get the same name as the first; it gets
    // the ending -2 instead.
    EXPECT_FALSE(StateFile::load<Note>(path, 1, fakeClock));
    EXPECT_EQ(readFile(dir / "note.json.unreadable-2025-03-01T18:04:05Z"), "first");
    EXPECT_EQ(readFile(dir / "note.json.unreadable-2025-03-01T18:04:05Z-2"), "second");
}

TEST(StateFile, APlainFileInTheFoldersPlaceIsAnErrorAndNothingIsWritten)
{
    testsupport::TempDir dir;
    writeFile(dir / "blocker", "x");
    // A folder cannot be created below a plain file, so the save fails before there is anything to
    // write.
    const auto saved = StateFile::save(Note{1, march1, ""}, dir / "blocker/sub/note.json");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(std::holds_alternative<core::FileSystemError>(saved.error().cause));
    EXPECT_EQ(std::get<core::FileSystemError>(saved.error().cause).operation, "create folder");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"blocker"});
    EXPECT_EQ(readFile(dir / "blocker"), "x");
}

TEST(SessionFile, ReadsOptionalMembersAndWritesOnlyPresentOnes)
{
    const auto minimal =
        SessionFile::decode(nlohmann::json::parse(R"({"version":1,"picker":{"bags":{},"health":{},"revision":0}})"));
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->last);
    EXPECT_FALSE(minimal->breakers);
    EXPECT_FALSE(minimal->radioRedirectHops);
    // An explicit null counts the same as a missing member.
    EXPECT_EQ(SessionFile::decode(nlohmann::json::parse(
                  R"({"version":1,"picker":{"bags":{},"health":{},"revision":0},"last":null,"breakers":null})")),
              minimal);

    const auto hops = SessionFile::decode(nlohmann::json::parse(
        R"({"version":1,"picker":{"bags":{},"health":{},"revision":0},"radioRedirectHops":{"radio:jazz-fm":2}})"));
    ASSERT_TRUE(hops);
    EXPECT_EQ(hops->radioRedirectHops, (std::map<StreamID, std::int64_t>{{sid("radio:jazz-fm"), 2}}));
    // In order: a hop key without its source prefix, a last session without wasPlaying, a genre
    // with a capital letter, no picker, and no version. One bad part refuses the whole session.
    for (
        const char* bad : {
            R"({"version":1,"picker":{"bags":{},"health":{},"revision":0},"radioRedirectHops":{"jazz-fm":2}})",
            R"({"version":1,"picker":{"bags":{},"health":{},"revision":0},"last":{"genre":"jazz","savedAt":"2025-03-01T18:04:05Z"}})",
            R"({"version":1,"picker":{"bags":{},"health":{},"revision":0},"last":{"genre":"Jazz","wasPlaying":true,"savedAt":"2025-03-01T18:04:05Z"}})",
            R"({"version":1})",
            R"({"picker":{"bags":{},"health":{},"revision":0}})",
        })
        EXPECT_FALSE(SessionFile::decode(nlohmann::json::parse(bad))) << bad;

    // An empty hop table is given as nothing, so nothing is written; a last session without stream
    // and position writes neither key.
    auto file = SessionFile::make(PickerState{}, LastSession{gid("jazz"), std::nullopt, std::nullopt, true, march1},
                                  SourceBreakers{}, std::nullopt);
    // make() takes the parts but no version, so rebuilding from them brings the 7 back to the
    // current version, 1.
    file.version = 7;
    file = SessionFile::make(file.picker, file.last, file.breakers, file.radioRedirectHops);
    const auto json = file.encode();
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_FALSE(json.contains("radioRedirectHops"));
    EXPECT_EQ(json.at("last"),
              nlohmann::json::parse(R"({"genre":"jazz","wasPlaying":true,"savedAt":"2025-03-01T18:04:05Z"})"));
    EXPECT_EQ(SessionFile::decode(json), file);

    testsupport::TempDir dir;
    ASSERT_TRUE(StateFile::save(file, dir / "session.json"));
    // Equality survives the trip through the disk because march1 has no fraction of a second to
    // lose.
    EXPECT_EQ(StateFile::load<SessionFile>(dir / "session.json", SessionFile::currentVersion, fakeClock), file);
}

namespace {

const StreamRef fav = stream(SourceKind::soundcloud, "fav");
const StreamRef played = stream(SourceKind::soundcloud, "played");

} // namespace

TEST(Library, FavouritesBansAndTheHistoryLimit)
{
    Library library;
    library.toggleFavourite(fav.id());
    library.toggleFavourite(played.id());
    // The second toggle removes fav. The third, below, appends it again, so the list goes from
    // played to played, fav.
    library.toggleFavourite(fav.id());
    EXPECT_EQ(library.favourites, std::vector{played.id()});
    library.toggleFavourite(fav.id());
    EXPECT_EQ(library.favourites, (std::vector{played.id(), fav.id()}));

    library.ban(fav.id());
    library.ban(played.id());
    // Banning again moves the stream to the end instead of adding it twice: fav, played becomes
    // played, fav.
    library.ban(fav.id());
    EXPECT_EQ(library.banned, (std::vector{played.id(), fav.id()}));
    // Without an id the latest ban is lifted, here fav. An id that is not banned, or an empty
    // list, gives nothing.
    EXPECT_EQ(library.unban(std::nullopt), fav.id());
    EXPECT_EQ(library.unban(sid("sc:other/mix")), std::nullopt);
    EXPECT_EQ(library.unban(played.id()), played.id());
    EXPECT_EQ(library.unban(std::nullopt), std::nullopt);

    // 201 plays: the oldest goes, and with it the copy of a stream played only then.
    Library plays;
    plays.recordPlay(played.id(), gid("jazz"), march1);
    // A copy is kept because played is in the history; a play has to be recorded before remember()
    // will keep its stream.
    plays.remember(played);
    plays.remember(fav); // neither favourite nor played: not saved
    EXPECT_EQ(plays.saved.size(), 1u);
    // 1 + 199 plays make exactly 200, which still fits, so the play of played and its copy stay.
    for (int i = 0; i < 199; ++i)
        plays.recordPlay(fav.id(), std::nullopt, march1);
    EXPECT_EQ(plays.saved.size(), 1u);
    // Play 201 pushes out the only play of played, and its copy goes too. Nothing is saved for fav
    // either: recording a play does not itself store a copy.
    plays.recordPlay(fav.id(), std::nullopt, march1);
    EXPECT_EQ(plays.history.size(), 200u);
    EXPECT_TRUE(plays.saved.empty());
}

TEST(Library, SavedCopiesRebuildOnlyValidStreams)
{
    const auto base = SavedStream::from(stream(SourceKind::soundcloud, "artist"));
    EXPECT_TRUE(base.stream());
    // Changes one member of a fresh copy and tries to rebuild the stream, so each refusal comes
    // from that member alone.
    auto with = [&](auto change) {
        auto copy = base;
        change(copy);
        return copy.stream();
    };
    EXPECT_FALSE(with([](SavedStream& s) { s.title = "   "; }));
    EXPECT_FALSE(with([](SavedStream& s) { s.source = SourceKind::mixcloud; }));
    // Well formed, but the copy still carries the id it was made with, and the two no longer
    // belong together.
    EXPECT_FALSE(with([](SavedStream& s) { s.ref = "other/mix"; }));
    EXPECT_FALSE(with([](SavedStream& s) { s.ref = "Artist/mix"; }));
    EXPECT_EQ(with([](SavedStream& s) { s.title = "  Title  "; })->title(), "Title");
    // An unusable homepage is only left out and the stream survives, unlike a bad title, source or
    // ref.
    const auto ftp = with([](SavedStream& s) { s.homepage = "ftp://example.net/"; });
    ASSERT_TRUE(ftp);
    EXPECT_FALSE(ftp->homepage());
    EXPECT_FALSE(with([](SavedStream& s) { s.homepage = "example.net"; })->homepage());
    // The scheme is compared without regard to case, and the text is kept as it was written.
    EXPECT_EQ(with([](SavedStream& s) { s.homepage = "HTTPS://example.net/"; })->homepage(), "HTTPS://example.net/");
    EXPECT_EQ(with([](SavedStream& s) { s.homepage = "HTTPS://example.net/"; })->weight(), 1.0);

    auto radio = SavedStream::from(stream(SourceKind::radio, "jazz-fm"));
    EXPECT_TRUE(radio.stream());
    // For radio the ref is the address to play, so an ftp address costs the whole stream and not
    // just a member.
    radio.ref = "ftp://jazz.example.net/live";
    EXPECT_FALSE(radio.stream());

    // The catalogue's entry wins; a copy covers a stream the catalogue dropped.
    Library library;
    library.toggleFavourite(fav.id());
    library.remember(fav);
    // The same id as fav with weight 3 instead of 1, so the weight tells whether the catalogue's
    // entry or the saved copy was returned.
    const auto renamed = stream(SourceKind::soundcloud, "fav", {gid("jazz")}, 3.0);
    const catalog::FeedCatalog catalogue({genre("jazz")}, {renamed});
    EXPECT_EQ(library.stream(fav.id(), catalogue)->weight(), 3.0);
    EXPECT_EQ(library.stream(fav.id(), catalog::FeedCatalog{})->weight(), 1.0);
    // Neither in the catalogue nor remembered, so there is nothing to return.
    EXPECT_FALSE(library.stream(played.id(), catalogue));
}

TEST(Library, ReadingIsStrictButForSavedCopies)
{
    const std::string good =
        R"({"id":"sc:fav/mix","source":"soundcloud","ref":"fav/mix","kind":"mix","title":"t","creator":"c","genres":["jazz"]})";
    // Of the four saved entries only the first survives. The others have a key that differs from
    // the id inside, a key that is no id, and an unknown source; each is dropped without refusing
    // the library.
    const auto library = Library::decode(nlohmann::json::parse(R"({"version":0,"favourites":["sc:fav/mix"],"banned":[],
        "history":[{"stream":"sc:fav/mix","playedAt":"2025-03-01T18:04:05Z"}],
        "saved":{"sc:fav/mix":)" + good + R"(,"sc:other/mix":)" + good
                                                               + R"(,"nope":)" + good + R"(,
                 "sc:bad/mix":{"id":"sc:bad/mix","source":"vinyl"}}})"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->version, 0);
    EXPECT_EQ(library->saved.size(), 1u);
    EXPECT_TRUE(library->saved.contains(fav.id()));
    // Encoding keeps the version that was read and does not raise it to the current one.
    EXPECT_EQ(library->encode().at("version"), 0);
    EXPECT_EQ(Library::decode(library->encode()), library);

    // Outside the saved copies one bad part refuses everything: an invalid favourite, a play
    // without a date, a genre with a capital letter, saved as an array, or no version.
    for (
        const char* bad : {
            R"({"version":1,"favourites":["nope"],"banned":[],"history":[]})",
            R"({"version":1,"favourites":[],"banned":[],"history":[{"stream":"sc:a/mix"}]})",
            R"({"version":1,"favourites":[],"banned":[],"history":[{"stream":"sc:a/mix","genre":"Jazz","playedAt":"2025-03-01T18:04:05Z"}]})",
            R"({"version":1,"favourites":[],"banned":[],"history":[],"saved":[]})",
            R"({"favourites":[],"banned":[],"history":[]})",
        })
        EXPECT_FALSE(Library::decode(nlohmann::json::parse(bad))) << bad;
    EXPECT_TRUE(Library::decode(
        nlohmann::json::parse(R"({"version":1,"favourites":[],"banned":[],"history":[],"saved":null})")));
}

TEST(Library, AnUnreadableLibraryIsKeptAsideAcrossTheNextSave)
{
    testsupport::TempDir dir;
    const auto path = dir / "library.json";
    // A single invalid favourite is enough to make the whole library unreadable.
    const std::string original = R"({"version":1,"favourites":["sc:fav/mix","bogus"],"banned":[],"history":[]})";
    writeFile(path, original);
    const auto loaded = StateFile::load<Library>(path, Library::currentVersion, fakeClock);
    EXPECT_FALSE(loaded);
    // Starts from an empty library, as a caller would after a failed load. The load has already
    // moved the old file away, so the save below writes to a free path.
    Library fresh = loaded.value_or(Library{});
    fresh.toggleFavourite(played.id());
    ASSERT_TRUE(StateFile::save(fresh, path));
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{"library.json", "library.json.unreadable-2025-03-01T18:04:05Z"}));
    EXPECT_EQ(readFile(dir / "library.json.unreadable-2025-03-01T18:04:05Z"), original);
    // The new file loads normally; the copy set aside beside it does not get in the way.
    EXPECT_EQ(StateFile::load<Library>(path, Library::currentVersion, fakeClock), fresh);
}
