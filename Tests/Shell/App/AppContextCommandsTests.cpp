// The composition root's commands, the Play and Retry rules, the settings debounce, favourites,
// the undoable ban, links and songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QUrl>

#include "AppContextTestSupport.hpp"
#include "CatalogIDs.hpp"
#include "ControllerAccess.hpp"
#include "Core/RemoteCommand.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/CopyLink.hpp"

namespace {

using appcontexttest::Fixture;
using picker::PlaybackPhase;
using Access = playback::ControllerAccess;

using shelltest::genreID;
using shelltest::streamID;

core::RemoteCommand remoteCommand(core::RemoteCommand::Kind kind)
{
    return core::RemoteCommand(kind);
}

// The session and the snapshot agree on the phase and the current stream, as after a publish.
void setState(Fixture& f, PlaybackPhase phase, const std::optional<std::string>& stream,
              const std::optional<std::string>& genre = "jazz")
{
    // Writes the state straight into the controller's session, so no stream has to be tuned first.
    // The snapshot is edited to match because some commands may look at one and some at the other.
    auto& session = Access::session(f.controller());
    session.phase = phase;
    session.genre = genre ? std::optional(genreID(*genre)) : std::nullopt;
    // The stream must be in the fixture's catalogue, as the lookup result is dereferenced at once.
    // Passing no stream clears the current one.
    session.current = stream ? std::optional(*f.controller().catalog().stream(streamID(*stream))) : std::nullopt;
    f.editSnapshot([&](playback::PlayerSnapshot& s) {
        s.phase = phase;
        s.genre = session.genre;
        s.stream = session.current ? std::optional(playback::StreamInfo::from(*session.current)) : std::nullopt;
    });
}

// The last session the controller restores at start: its genre is the remembered one.
void remember(Fixture& f, const std::string& genre)
{
    // Call this before make(), which builds the controller that reads the last session; set
    // afterwards, it would come too late.
    f.lastSession = picker::LastSession{genreID(genre), std::nullopt, std::nullopt, false, f.harness.clock->now()};
}

TEST(AppContextCommands, ToggleStopsWhileTuningPausesWhilePlayingAndRetriesAFailure)
{
    struct Row {
        PlaybackPhase phase;
        PlaybackPhase after;
        // What the snapshot shows, where it differs from the session: a playing stream that
        // waits for data shows as buffering, and is paused like any playing one.
        std::optional<PlaybackPhase> shown = std::nullopt;
    };
    // Tuning and buffering in the session end idle, playing ends paused. The fourth row keeps the
    // session playing while the snapshot says buffering, so toggle must go by the session: going
    // by the snapshot would stop the stream instead of pausing it.
    for (const auto& row :
         {Row{PlaybackPhase::tuning, PlaybackPhase::idle}, Row{PlaybackPhase::buffering, PlaybackPhase::idle},
          Row{PlaybackPhase::playing, PlaybackPhase::paused},
          Row{PlaybackPhase::playing, PlaybackPhase::paused, PlaybackPhase::buffering}}) {
        Fixture f;
        f.make();
        // Sets both views to the session's phase first; the fourth row then overrides the snapshot
        // alone.
        setState(f, row.phase, "yt:jazzmix0001");
        if (row.shown)
            f.editSnapshot([&](playback::PlayerSnapshot& s) { s.phase = *row.shown; });
        f.context->perform(remoteCommand(core::RemoteCommand::Kind::toggle), "menu");
        // Commands can finish their work on the event loop, so the phase is read after the queue
        // has been drained.
        playbacktest::drain();
        EXPECT_EQ(Access::session(f.controller()).phase, row.after) << picker::toString(row.phase);
    }
}

TEST(AppContextCommands, EveryCommandIsLoggedAndRecordedWithItsOrigin)
{
    Fixture f;
    f.make();
    // The capture starts after make(), so lines logged while the context is built cannot satisfy
    // the check.
    playbacktest::LogCapture logs;
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::pause), "mediaKey");
    EXPECT_TRUE(logs.contains("command quillbox://pause from mediaKey", "app"));
    const auto commands = f.metrics("command");
    ASSERT_EQ(commands.size(), 1u);
    // The metric holds the command in its URL form, the same text that the log line shows, with
    // the origin in a field of its own.
    EXPECT_EQ(commands[0]["command"], "quillbox://pause");
    EXPECT_EQ(commands[0]["origin"], "mediaKey");
}

TEST(AppContextCommands, NextWithNothingCurrentStartsTheRememberedGenre)
{
    Fixture f;
    // No stream is made current, so next has nothing to move on from and falls back to the
    // remembered genre, lofi.
    remember(f, "lofi");
    f.make();
    EXPECT_EQ(f.context->rememberedGenre(), genreID("lofi"));
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::next), "mediaKey");
    playbacktest::drain();
    EXPECT_EQ(Access::session(f.controller()).genre, genreID("lofi"));
}

TEST(AppContextCommands, ARememberedGenreTheFeedNoLongerOffersCountsAsNone)
{
    Fixture f;
    remember(f, "gone");
    f.make();
    // The catalogue has no genre "gone", so the remembered value is dropped when it is asked for.
    // play() then behaves as on a fresh profile and asks for a genre.
    EXPECT_EQ(f.context->rememberedGenre(), std::nullopt);
    int picks = 0;
    f.context->onPickGenre = [&] { ++picks; };
    f.context->play();
    EXPECT_EQ(picks, 1);
}

TEST(AppContextCommands, PlayWithNothingToPlayAsksTheFrontEndForAGenre)
{
    Fixture f;
    f.make();
    int picks = 0;
    // Running this before the callback is set proves that an unset onPickGenre is tolerated; the
    // count of 1 below comes from the second play alone.
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::play), "button"); // no callback: nothing
    f.context->onPickGenre = [&] { ++picks; };
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::play), "button");
    EXPECT_EQ(picks, 1);
    // Asking for a genre does not start anything by itself: the session stays idle until the front
    // end answers.
    EXPECT_EQ(Access::session(f.controller()).phase, PlaybackPhase::idle);

    // With a remembered genre it starts that instead.
    Fixture g;
    remember(g, "jazz");
    g.make();
    int otherPicks = 0;
    g.context->onPickGenre = [&] { ++otherPicks; };
    g.context->play();
    playbacktest::drain();
    EXPECT_EQ(otherPicks, 0);
    EXPECT_EQ(Access::session(g.controller()).genre, genreID("jazz"));
}

TEST(AppContextCommands, QuitShowAndIdentifyGoToTheirCallbacks)
{
    Fixture f;
    f.make();
    // Absent callbacks: nothing happens.
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::quit), "mediaKey");
    // Neither callback is set yet, so both commands must pass without calling an empty function.
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::show), "menu");

    std::vector<std::string> reasons;
    int shows = 0;
    f.context->onQuit = [&](const std::string& reason) { reasons.push_back(reason); };
    f.context->onShow = [&] { ++shows; };
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::quit), "mediaKey");
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::show), "dock");
    // The quit reason is built from the origin: "mediaKey" becomes "mediaKey quit". The earlier
    // quit, sent before the callback was set, is not delivered later.
    EXPECT_EQ(reasons, std::vector<std::string>{"mediaKey quit"});
    EXPECT_EQ(shows, 1);
}

TEST(AppContextCommands, GenreCommandsStartOnlyOfferedGenres)
{
    Fixture f;
    f.make();
    playbacktest::LogCapture logs;
    // An unknown id is logged and leaves the session's genre unset, rather than clearing or
    // replacing something at random.
    f.context->perform(core::RemoteCommand::genre("nope"), "forwarded");
    EXPECT_TRUE(logs.contains("unknown genre nope", "app"));
    EXPECT_EQ(Access::session(f.controller()).genre, std::nullopt);

    // The menu's choice is turned into a command that perform accepts, so a menu pick and a genre
    // URL share one path.
    f.context->perform(shell::GenreMenuChoice::genre(genreID("lofi")), "menu");
    playbacktest::drain();
    EXPECT_EQ(Access::session(f.controller()).genre, genreID("lofi"));
    // Reading the newest record keeps this check independent of whether the unknown genre above
    // left one.
    EXPECT_EQ(f.metrics("command").back()["command"], "quillbox://genre/lofi");
}

TEST(AppContextCommands, HandleRunsCommandURLsAndRefusesOtherText)
{
    Fixture f;
    f.make();
    playbacktest::LogCapture logs;
    // A false result means the text was not a command. It is logged but leaves no command metric,
    // which is why the count after the stop URL is exactly one.
    EXPECT_FALSE(f.context->handle("https://example.org/", "automation"));
    EXPECT_TRUE(logs.contains("ignored URL https://example.org/", "app"));
    EXPECT_TRUE(f.metrics("command").empty());
    EXPECT_TRUE(f.context->handle("quillbox://stop", "automation"));
    EXPECT_EQ(f.metrics("command").size(), 1u);
}

TEST(AppContextCommands, CommandsAfterShutdownAreIgnored)
{
    Fixture f;
    f.make();
    int shows = 0;
    f.context->onShow = [&] { ++shows; };
    // The returned task is not awaited here; drain lets it run on. The later show must neither
    // reach its callback nor leave a metric.
    f.context->shutdown();
    playbacktest::drain();
    f.context->perform(remoteCommand(core::RemoteCommand::Kind::show), "menu");
    EXPECT_EQ(shows, 0);
    EXPECT_TRUE(f.metrics("command").empty());
}

TEST(AppContextSettings, BalanceIsCleanedBeforeItIsUsed)
{
    struct Row {
        double in;
        double out;
    };
    // Values outside -1 to 1 are clamped, so 2 becomes 1 and -3 becomes -1, while values that are
    // not finite go to the centre: infinity gives 0, not 1.
    for (const auto& row : {Row{std::numeric_limits<double>::quiet_NaN(), 0}, Row{2, 1}, Row{-3, -1},
                            Row{std::numeric_limits<double>::infinity(), 0}, Row{0.25, 0.25}}) {
        Fixture f;
        // Starting from 0.5, which is none of the expected results, makes every row a real change.
        // An equal value could otherwise hide a missing call to the player.
        f.settings->balance = 0.5;
        f.make();
        f.context->setBalance(row.in);
        EXPECT_EQ(f.context->settings().balance, row.out) << row.in;
        EXPECT_EQ(f.harness.player->calls().back().name, "setBalance");
        // The player must receive the cleaned number, not the raw input, so settings and sound
        // agree.
        EXPECT_EQ(f.harness.player->calls().back().value, row.out);
    }
}

TEST(AppContextSettings, ABurstOfChangesWritesOnceASecondAfterTheLast)
{
    Fixture f;
    f.make();
    const auto file = playback::AppSettings::file(f.harness.paths);
    f.context->setBalance(0.1);
    f.sleeper->advance(0.6);
    // Draining between steps lets the waiting save react to the new time before the next change
    // arrives.
    playbacktest::drain();
    f.context->toggleShuffle();
    f.sleeper->advance(0.6);
    playbacktest::drain();
    f.context->toggleRepeat();
    f.sleeper->advance(0.9);
    playbacktest::drain();
    EXPECT_FALSE(std::filesystem::exists(file));
    f.sleeper->advance(0.1);
    playbacktest::drain();
    ASSERT_TRUE(std::filesystem::exists(file));
    // Loading from disk shows that the single write carries the whole burst: balance, shuffle and
    // repeat together.
    const auto saved = playback::AppSettings::load(f.harness.paths);
    EXPECT_EQ(saved.balance, 0.1);
    EXPECT_TRUE(saved.shuffle);
    EXPECT_TRUE(saved.repeat);
    EXPECT_FALSE(f.context->hasPendingSettingsSave());

    // No second write for the same burst.
    std::filesystem::remove(file);
    // The file was removed, so a late second write would show up by creating it again.
    f.sleeper->advance(5);
    playbacktest::drain();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(AppContextSettings, AnEqualValueSchedulesNoSave)
{
    Fixture f;
    f.make();
    // Saving is triggered by a difference, not by the call: assigning the settings their own
    // value, or setting balance to the 0 it already has, leaves nothing pending.
    f.context->setSettings(f.context->settings());
    EXPECT_FALSE(f.context->hasPendingSettingsSave());
    f.context->setBalance(0); // already 0
    EXPECT_FALSE(f.context->hasPendingSettingsSave());
    // A change made through editSettings is noticed by the same comparison, so callers do not have
    // to ask for a save.
    f.context->editSettings([](playback::AppSettings& s) { s.volume = 12; });
    EXPECT_TRUE(f.context->hasPendingSettingsSave());
}

TEST(AppContextSettings, EqualizerShuffleRepeatAndIdentifyFollowTheController)
{
    Fixture f;
    f.make();
    audio::EQSettings equalizer;
    equalizer.enabled = true;
    equalizer.preamp = -2;
    f.context->setEqualizer(equalizer, std::string("Rock"));
    // The settings are compared with the controller's own equalizer, so both must hold the same
    // value after one call.
    EXPECT_EQ(f.context->settings().equalizer, f.controller().equalizer());
    EXPECT_EQ(f.context->settings().eqPreset, "Rock");
    // The curve is the same as before and only the preset name is missing. The stored name must
    // still be cleared, or "Rock" would go on labelling a curve that is no longer tied to it.
    f.context->setEqualizer(equalizer, std::nullopt);
    EXPECT_EQ(f.context->settings().eqPreset, std::nullopt);

    f.context->toggleShuffle();
    EXPECT_TRUE(f.controller().shuffleGenres());
    EXPECT_TRUE(f.context->settings().shuffle);
    f.context->toggleRepeat();
    // Two toggles return to the start, which checks that the controller and the settings flip
    // together and do not drift apart.
    f.context->toggleRepeat();
    EXPECT_FALSE(f.controller().repeatStream());
    EXPECT_FALSE(f.context->settings().repeat);

    f.context->toggleIdentifySongsAutomatically();
    EXPECT_TRUE(f.context->settings().identifySongs);
    // The setting alone is not enough: the song recogniser must be switched with it, in both
    // directions.
    EXPECT_TRUE(f.context->songID().automatic());
    f.context->toggleIdentifySongsAutomatically();
    EXPECT_FALSE(f.context->songID().automatic());
}

TEST(AppContextFavourites, ToggleLogsAddedAndRemoved)
{
    Fixture f;
    f.make();
    playbacktest::LogCapture logs;
    // Without a current stream the toggle has no target, so it must not log an addition.
    f.context->toggleFavourite(); // nothing current
    EXPECT_FALSE(logs.contains("favourite added", "app"));
    setState(f, PlaybackPhase::playing, "radio:nightowl");
    f.context->toggleFavourite();
    EXPECT_TRUE(f.controller().isFavourite(streamID("radio:nightowl")));
    EXPECT_TRUE(logs.contains("favourite added", "app"));
    // The same call removes the favourite because the stream is already one; the log line depends
    // on the state before the toggle.
    f.context->toggleFavourite();
    EXPECT_TRUE(logs.contains("favourite removed", "app"));
    EXPECT_FALSE(f.controller().isFavourite(streamID("radio:nightowl")));
}

TEST(AppContextFavourites, UndoingABanUnbansAndRedoBansAgain)
{
    Fixture f;
    f.make();
    auto& undo = f.context->undoManager();
    // A ban without a stream must not leave an empty step on the undo stack.
    f.context->banCurrent(); // nothing current: nothing to undo
    EXPECT_FALSE(undo.canUndo());

    setState(f, PlaybackPhase::playing, "yt:jazzmix0002");
    f.context->banCurrent();
    playbacktest::drain();
    // Looks the stream up anew on each call, since undo and redo change the banned list between
    // the checks.
    const auto banned = [&] {
        const auto& list = f.controller().library().banned;
        return std::find(list.begin(), list.end(), streamID("yt:jazzmix0002")) != list.end();
    };
    ASSERT_TRUE(banned());
    ASSERT_TRUE(undo.canUndo());
    EXPECT_EQ(undo.undoActionName(), "Never Play This");

    undo.undo();
    EXPECT_FALSE(banned());
    // The undone ban moves to the redo side under the same name, so a menu can show it in either
    // direction.
    EXPECT_EQ(undo.redoActionName(), "Never Play This");
    undo.redo();
    EXPECT_TRUE(banned());
    // The second round matters: undo must register a redo and redo must register an undo again. A
    // one-way registration would pass the first round and fail here.
    undo.undo();
    EXPECT_FALSE(banned());
    undo.redo();
    EXPECT_TRUE(banned());
}

TEST(AppContextLinks, CopyLinkNeedsAStreamAndFillsTheClipboard)
{
    Fixture f;
    f.make();
    auto* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    // Known text on the clipboard makes it visible that a refused copy leaves the user's clipboard
    // alone.
    clipboard->setText("untouched");
    EXPECT_FALSE(f.context->copyLink());
    EXPECT_EQ(clipboard->text(), "untouched");

    setState(f, PlaybackPhase::playing, "yt:jazzmix0001");
    // The position is part of the link, so the snapshot gets 75 seconds and the expected link is
    // built from the same stream and position.
    f.editSnapshot([](auto& s) { s.position = 75; });
    const auto link = shell::CopyLink::link(*f.controller().snapshot().stream, 75.0);
    ASSERT_TRUE(link.has_value());
    EXPECT_TRUE(f.context->copyLink());
    EXPECT_EQ(clipboard->text().toStdString(), link->text);
    const auto* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    // The clipboard carries the link twice, as plain text and as a URL entry, so programs that
    // accept either can paste it. The two are compared with separate fields of the link.
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls().front().toString().toStdString(), link->url);
    const auto copies = f.metrics("copyLink");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]["streamId"], "yt:jazzmix0001");
    EXPECT_EQ(copies[0]["url"], link->url);
}

TEST(AppContextLinks, OpenStreamPlaysCatalogueLinksAndReportsRefusals)
{
    Fixture f;
    f.make();
    playbacktest::LogCapture logs;
    // The scheme is not one that can be played, so the call returns an error instead of a stream.
    // The same description must reach the metric and the log.
    auto refused = f.context->openStream("ftp://example.org/x", "prompt");
    ASSERT_FALSE(refused.has_value());
    const auto refusals = f.metrics("openURL.refused");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0]["error"], refused.error().description());
    EXPECT_EQ(refusals[0]["origin"], "prompt");
    EXPECT_TRUE(logs.contains("refused stream URL from prompt: " + refused.error().description(), "app"));

    // The v parameter, jazzmix0002, matches the catalogue id yt:jazzmix0002, so the catalogue's
    // own stream becomes current.
    auto played = f.context->openStream("https://www.youtube.com/watch?v=jazzmix0002", "prompt");
    ASSERT_TRUE(played.has_value()) << played.error().description();
    playbacktest::drain();
    EXPECT_TRUE(logs.contains("open stream URL from prompt", "app"));
    ASSERT_TRUE(Access::session(f.controller()).current.has_value());
    EXPECT_EQ(Access::session(f.controller()).current->id(), streamID("yt:jazzmix0002"));
}

TEST(AppContextSongs, TheCurrentSongBecomesAFoundSongsEntry)
{
    Fixture f;
    f.make();
    // With no stream or song, the entry is empty and saving does nothing, rather than adding a
    // blank row.
    EXPECT_EQ(f.context->currentSongEntry(), std::nullopt);
    f.context->saveCurrentSong();
    EXPECT_TRUE(f.context->foundSongs().songs().empty());

    setState(f, PlaybackPhase::playing, "yt:jazzmix0001");
    // Runs once for a song from a tracklist and once for an identified one. The titles differ so
    // that the two saves stay separate entries.
    for (const auto origin : {playback::SongNow::Origin::tracklist, playback::SongNow::Origin::identified}) {
        f.editSnapshot([&](auto& s) {
            playback::SongNow song;
            song.title = origin == playback::SongNow::Origin::tracklist ? "Blue in Green" : "So What";
            song.artist = "Miles Davis";
            song.origin = origin;
            song.webURL = "https://example.org/song";
            s.song = song;
        });
        const auto entry = f.context->currentSongEntry();
        ASSERT_TRUE(entry.has_value());
        // The listed flag tells where the song came from: true for a tracklist, false for an
        // identified song.
        EXPECT_EQ(entry->listed, origin == playback::SongNow::Origin::tracklist);
        EXPECT_EQ(entry->song.artist, "Miles Davis");
        EXPECT_EQ(entry->song.webURL, "https://example.org/song");
        EXPECT_EQ(entry->song.isrc, std::nullopt);
        // The time comes from the fixture's clock, not the system's, which allows an exact
        // comparison.
        EXPECT_EQ(entry->foundAt, f.harness.clock->now());
        EXPECT_EQ(entry->streamTitle, "Mix jazzmix0001");
        EXPECT_EQ(entry->streamCreator, "Creator jazzmix0001");
        f.context->saveCurrentSong();
    }
    ASSERT_EQ(f.context->foundSongs().songs().size(), 2u);
    // "So What" was saved last and stands in front, so the list keeps the newest song first.
    EXPECT_EQ(f.context->foundSongs().songs().front().song.title, "So What");
    EXPECT_FALSE(f.context->foundSongs().songs().front().listed);
}

// Catches the pages the desktop would open.
class OpenedPages final : public QObject {
    Q_OBJECT

public:
    OpenedPages()
    {
        // Besides the web schemes, file and music are caught too. Without handlers for them, a
        // wrongly opened address would go to the desktop and the test would not see it.
        for (const auto* scheme : {"https", "http", "file", "music"}) {
            QDesktopServices::setUrlHandler(scheme, this, "open");
        }
    }
    ~OpenedPages() override
    {
        // The handlers are registered for the whole process, so they must be removed before this
        // object is gone, or a later open would call into a dead receiver.
        for (const auto* scheme : {"https", "http", "file", "music"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    std::vector<std::string> urls;

public slots:
    // QDesktopServices finds this by the name "open" given to setUrlHandler, so it must remain a
    // slot with that name and take a QUrl. Being declared in a source file, the class also needs
    // the .moc include at the end.
    void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }
};

TEST(AppContextSongs, OpenShowsOnlyWebPages)
{
    Fixture f;
    f.make();
    OpenedPages pages;
    struct Row {
        std::optional<std::string> apple;
        bool opened;
    };
    // The https address with a host is opened. A local file, another program's scheme and an https
    // address without a host are not, so both the scheme and the host count.
    for (const auto& row : {Row{"https://music.example.com/album/1", true}, Row{"file:///etc/passwd", false},
                            Row{"music://album/1", false}, Row{"https:///nohost", false}}) {
        // The catcher is shared by the rows, so it is emptied first; otherwise the page from the
        // first row would count against the next ones.
        pages.urls.clear();
        shell::FoundSong song;
        song.song = playback::IdentifiedSong("Title", "Artist");
        song.song.appleMusicURL = row.apple;
        f.context->open(song);
        EXPECT_EQ(pages.urls.size(), row.opened ? 1u : 0u) << *row.apple;
    }
}

} // namespace

#include "AppContextCommandsTests.moc"
