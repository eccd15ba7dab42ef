/*
 * Exercises the song menus from their text helpers up to complete menus: the found songs list, the
 * tracks of the current mix and the Song menu that holds both. A fixture supplies a test context,
 * a clock that stands still and shortcuts for adding found songs or editing the player snapshot.
 * The tests fill a menu, read its titles, subtitles, tags and states, then trigger items and look
 * at the effects on the clipboard, the found list and the opened links. Menus show the state at
 * the time they were filled, so tests fill or build them again after a change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include "Shell/Menus/MenuDump.hpp"
#include "Shell/Menus/MenuItem.hpp"
#include "Shell/Menus/SongMenus.hpp"
#include "UIBaseTestContext.hpp"

using namespace shell;
using namespace std::chrono_literals;
using playback::IdentifiedSong;
using playback::SongNow;

namespace {

// Records the links the desktop would open, by scheme.
class LinkCatcher : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler slot by its name, "open", which is why the class needs Q_OBJECT and the
    // moc include at the end. "file" is registered too, so an attempt to open a local file would
    // be recorded here and not go to the desktop.
    LinkCatcher()
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // The handlers are global to the process. Leaving them set would point QDesktopServices at a
    // destroyed object in later tests.
    ~LinkCatcher() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

// Titles are taken through MenuDump, which reports a separator as "-", so one list comparison
// covers both the items and the grouping.
std::vector<std::string> songMenuTitles(const QMenu& menu)
{
    std::vector<std::string> result;
    for (const QAction* action : menu.actions())
        result.push_back(MenuDump::node(*action).title);
    return result;
}

// Returns the first match or null. Some tests use the null as proof that an item is absent; those
// that trigger the result at once rely on the item being there.
QAction* songMenuItem(const QMenu& menu, const std::string& title)
{
    for (QAction* action : menu.actions())
        if (MenuItem::title(*action) == title)
            return action;
    return nullptr;
}

struct SongMenusFixture {
    // The menus refer to the context, so the context has to be declared first: it is then built
    // before them and destroyed after them.
    uibasetest::TestContext test;
    SongMenus menus{*test.context};
    // A fixed moment, 55 times 365 days after the epoch, keeps texts such as "2 hours ago"
    // independent of when the test runs.
    core::Date now = core::Date{} + std::chrono::hours(24 * 365 * 55);

    SongMenusFixture()
    {
        // The lambda captures this, so the fixture must stay where it was built; a copy would
        // still read the first object's clock.
        menus.now = [this] { return now; };
    }
    FoundSongs& found() { return test.context->foundSongs(); }
    void addFound(const std::string& title, std::optional<std::string> artist, core::Date at,
                  std::optional<std::string> streamTitle = std::nullopt)
    {
        std::optional<playback::StreamInfo> stream;
        // A stream title needs a whole StreamInfo, so a station is made current and its stream is
        // copied and renamed. This leaves that station current for the rest of the test.
        if (streamTitle) {
            test.setCurrent("radio:nightowl", picker::PlaybackPhase::playing);
            stream = test.controller().snapshot().stream;
            stream->title = *streamTitle;
        }
        found().add(IdentifiedSong(title, std::move(artist)), false, stream, at);
    }
    void setSong(std::optional<SongNow> song)
    {
        test.editSnapshot([&](playback::PlayerSnapshot& snapshot) { snapshot.song = song; });
    }
};

} // namespace

TEST(SongMenus, ClockTexts)
{
    // Fractions are cut off, not rounded, so 3599.999 stays "59:59" and does not become an hour.
    // Hours appear only when needed: 36061 is 10 hours, 1 minute and 1 second, hence "10:01:01".
    // Negative and non-finite input falls back to "0:00".
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"},
        {75, "1:15"},
        {3599, "59:59"},
        {3599.999, "59:59"},
        {3600, "1:00:00"},
        {36061, "10:01:01"},
        {-5, "0:00"},
        {59.9, "0:59"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {std::nan(""), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (auto [seconds, text] : cases)
        EXPECT_EQ(SongMenus::clock(seconds), text) << seconds;
    // A finite value far beyond any integer type. Its exact text is left open; it only has to
    // produce some text.
    EXPECT_FALSE(SongMenus::clock(1e300).empty());
}

TEST(SongMenus, RelativeDates)
{
    const core::Date now = core::Date{} + std::chrono::hours(24 * 365 * 55);
    const std::pair<std::chrono::seconds, const char*> cases[] = {
        {0s, "now"},         {30s, "30 seconds ago"}, {5min, "5 minutes ago"},
        {2h, "2 hours ago"}, {24h, "yesterday"},      {72h, "3 days ago"},
    };
    for (auto [ago, text] : cases)
        EXPECT_EQ(SongMenus::relativeDate(now - ago, now), text) << ago.count();
}

TEST(SongMenus, FoundSongsListsTheNewestFortyAndClears)
{
    SongMenusFixture f;
    // Song i is 41 - i minutes old, so Song 40 is the newest at one minute and Song 0 the oldest.
    // With 41 songs, one more than the menu shows, Song 0 has to drop out.
    for (int i = 0; i < 41; ++i)
        f.addFound("Song " + std::to_string(i), "Artist", f.now - std::chrono::minutes(41 - i));
    QMenu menu;
    // An item already in the menu must be gone after filling, or the count of 43 below would be
    // 44.
    menu.addAction("stale item");
    f.menus.fillFoundSongs(menu);
    const auto shown = songMenuTitles(menu);
    // 40 songs, a separator and two commands.
    ASSERT_EQ(shown.size(), 43u);
    EXPECT_EQ(shown[0], "Artist \u2013 Song 40");
    EXPECT_EQ(shown[39], "Artist \u2013 Song 1");
    EXPECT_EQ(shown[40], "-");
    EXPECT_EQ(shown[41], "Copy All");
    EXPECT_EQ(shown[42], "Clear Found Songs\u2026");
    // The tag is the row's position in the newest-first list, which ties an item to its song.
    EXPECT_EQ(MenuItem::tag(*menu.actions()[5]), 5);
    EXPECT_EQ(MenuItem::subtitle(*menu.actions()[0]), "1 minute ago");
    EXPECT_EQ(menu.actions()[0]->toolTip(), QStringLiteral("Search for it on YouTube"));

    std::vector<SongMenus::ClearAlert> asked;
    bool answer = false;
    // Stands in for the question put to the user. It captures answer by reference, so the same
    // menu can first be refused and later confirmed.
    f.menus.confirmClear = [&](const SongMenus::ClearAlert& alert) {
        asked.push_back(alert);
        return answer;
    };
    songMenuItem(menu, "Clear Found Songs\u2026")->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Clear Found Songs?");
    // The question counts the whole list, 41, and not the 40 rows in the menu, since clearing also
    // removes songs that are not shown.
    EXPECT_EQ(asked[0].informative, "This removes all 41 songs from the list.");
    EXPECT_EQ(f.found().songs().size(), 41u);

    songMenuItem(menu, "Copy All")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), f.found().plainText());

    answer = true;
    songMenuItem(menu, "Clear Found Songs\u2026")->trigger();
    EXPECT_TRUE(f.found().songs().empty());

    // An item filled before the clear points past the list now and does nothing.
    LinkCatcher links;
    menu.actions()[3]->trigger();
    EXPECT_TRUE(links.opened.empty());

    f.menus.fillFoundSongs(menu);
    EXPECT_EQ(songMenuTitles(menu), (std::vector<std::string>{"No songs found yet", "Press I while a song plays"}));
    for (const QAction* action : menu.actions())
        EXPECT_FALSE(action->isEnabled());
}

TEST(SongMenus, FoundEntrySubtitlesAndOpening)
{
    // The songs are added out of date order on purpose. The menu shows the last one added first,
    // so "Empty", three days old, stands above "Heard" from yesterday.
    SongMenusFixture f;
    f.addFound("Plain", std::nullopt, f.now - 2h);
    f.addFound("Heard", "Band", f.now - 24h, "Night Owl Radio");
    // An empty stream title counts as none: the subtitle is just the age, without a dangling
    // separator dot.
    f.addFound("Empty", std::nullopt, f.now - 72h, "");
    IdentifiedSong music("Linked", "Band", std::nullopt, "https://music.example/track/1");
    f.found().add(music, false, std::nullopt, f.now);
    // A song whose link is not a web address. It is listed like the others, with the same tooltip
    // as a linked song.
    IdentifiedSong local("Local", std::nullopt, std::nullopt, "file:///etc/passwd");
    f.found().add(local, false, std::nullopt, f.now);

    QMenu menu;
    f.menus.fillFoundSongs(menu);
    struct Case {
        const char* title;
        const char* subtitle;
        const char* toolTip;
    };
    const Case cases[] = {
        {"Local", "now", "Open in Apple Music"},
        {"Band \u2013 Linked", "now", "Open in Apple Music"},
        {"Empty", "3 days ago", "Search for it on YouTube"},
        {"Band \u2013 Heard", "yesterday \u00B7 Night Owl Radio", "Search for it on YouTube"},
        {"Plain", "2 hours ago", "Search for it on YouTube"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QAction& action = *menu.actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(MenuItem::title(action), cases[i].title);
        EXPECT_EQ(MenuItem::subtitle(action), cases[i].subtitle) << cases[i].title;
        EXPECT_EQ(action.toolTip().toStdString(), cases[i].toolTip) << cases[i].title;
        EXPECT_EQ(MenuItem::tag(action), static_cast<int>(i));
        EXPECT_TRUE(action.isEnabled());
    }

    LinkCatcher links;
    songMenuItem(menu, "Band \u2013 Linked")->trigger();
    songMenuItem(menu, "Local")->trigger();
    // Both items were triggered, but only the https link was opened; the file link must leave no
    // trace here.
    EXPECT_EQ(links.opened, (std::vector<std::string>{"https://music.example/track/1"}));
}

TEST(SongMenus, SongsInThisMix)
{
    SongMenusFixture f;
    QMenu menu;
    f.menus.fillSongsInMix(menu);
    EXPECT_EQ(songMenuTitles(menu), (std::vector<std::string>{"This stream lists no songs"}));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());

    // An empty tracklist must read the same as a missing one, which the first part of the test
    // covered.
    f.test.editSnapshot(
        [](playback::PlayerSnapshot& snapshot) { snapshot.tracklist = std::vector<resolver::MixTrack>{}; });
    f.menus.fillSongsInMix(menu);
    EXPECT_EQ(songMenuTitles(menu), (std::vector<std::string>{"This stream lists no songs"}));

    // The three tracks cover each form of the row text: 75 seconds becomes "1:15", 3725 becomes
    // "1:02:05", and a track without an artist shows its title with no dash.
    f.test.editSnapshot([](playback::PlayerSnapshot& snapshot) {
        snapshot.tracklist =
            std::vector<resolver::MixTrack>{{0, "Intro", "DJ"}, {75, "Lone", std::nullopt}, {3725, "Late", "B"}};
        snapshot.canSeek = true;
    });
    struct Case {
        std::optional<SongNow> song;
        bool canSeek;
        int checked; // -1: none
    };
    // A row is checked only if the song comes from the tracklist and has an index. The second case
    // has index 1 but was identified, and the third has no index, so a matching title alone checks
    // nothing.
    const Case cases[] = {
        {SongNow("Lone", std::nullopt, SongNow::Origin::tracklist, 1, 3), true, 1},
        {SongNow("Lone", std::nullopt, SongNow::Origin::identified, 1), true, -1},
        {SongNow("Lone", std::nullopt, SongNow::Origin::tracklist, std::nullopt), true, -1},
        {std::nullopt, false, -1},
    };
    for (const auto& c : cases) {
        f.setSong(c.song);
        f.test.editSnapshot([&](playback::PlayerSnapshot& snapshot) { snapshot.canSeek = c.canSeek; });
        f.menus.fillSongsInMix(menu);
        EXPECT_EQ(songMenuTitles(menu),
                  (std::vector<std::string>{"0:00   DJ \u2013 Intro", "1:15   Lone", "1:02:05   B \u2013 Late"}));
        for (qsizetype i = 0; i < menu.actions().size(); ++i) {
            const QAction& action = *menu.actions()[i];
            EXPECT_EQ(action.isChecked(), i == c.checked) << i;
            // Choosing a track means seeking to it, so without canSeek every row is still listed
            // but disabled.
            EXPECT_EQ(action.isEnabled(), c.canSeek) << i;
            EXPECT_EQ(MenuItem::tag(action), i);
            EXPECT_EQ(MenuDump::key(action), std::nullopt);
        }
    }
}

TEST(SongMenus, SongMenuWithoutCurrentSong)
{
    SongMenusFixture f;
    struct Case {
        bool canIdentify;
        bool enabled;
    };
    // With no song the menu starts directly at the identify item, whose enabled state follows
    // canIdentify. The submenus stay in place and show their placeholder lines.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        f.test.editSnapshot([&](playback::PlayerSnapshot& snapshot) { snapshot.canIdentify = c.canIdentify; });
        const auto menu = f.menus.songMenu();
        EXPECT_EQ(menu->title(), QStringLiteral("Song"));
        EXPECT_EQ(songMenuTitles(*menu),
                  (std::vector<std::string>{"What's This Song?", "-", "Songs in This Mix", "Found Songs"}));
        EXPECT_EQ(menu->actions()[0]->isEnabled(), c.enabled);
        const MenuNode mix = MenuDump::node(*menu->actions()[2]);
        ASSERT_TRUE(mix.children);
        EXPECT_EQ(mix.children->at(0).title, "This stream lists no songs");
        const MenuNode found = MenuDump::node(*menu->actions()[3]);
        EXPECT_EQ(found.children->at(0).title, "No songs found yet");
    }
}

TEST(SongMenus, SongMenuWithCurrentSong)
{
    SongMenusFixture f;
    f.test.setCurrent("radio:nightowl", picker::PlaybackPhase::playing);
    f.setSong(SongNow("Blue", "Band", SongNow::Origin::identified, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, "https://web.example/blue"));

    auto menu = f.menus.songMenu();
    EXPECT_EQ(
        songMenuTitles(*menu),
        (std::vector<std::string>{"Band \u2013 Blue", "Search on YouTube", "Copy Song Name", "Save to Found Songs", "-",
                                  "What's This Song?", "-", "Songs in This Mix", "Found Songs"}));
    // The song's name serves as a heading and cannot be chosen.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());

    songMenuItem(*menu, "Copy Song Name")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Band \u2013 Blue"));

    LinkCatcher links;
    songMenuItem(*menu, "Search on YouTube")->trigger();
    // The song brought its own web link, so that link is opened as it is and no search address is
    // built.
    EXPECT_EQ(links.opened, (std::vector<std::string>{"https://web.example/blue"}));

    songMenuItem(*menu, "Save to Found Songs")->trigger();
    ASSERT_EQ(f.found().songs().size(), 1u);
    EXPECT_EQ(f.found().songs()[0].song.title, "Blue");
    // Once the song is in the found list, a newly built menu no longer offers to save it.
    EXPECT_EQ(songMenuItem(*f.menus.songMenu(), "Save to Found Songs"), nullptr);

    // Letter case alone does not make another song.
    f.setSong(SongNow("BLUE", "band", SongNow::Origin::identified, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, "https://music.example/blue"));
    menu = f.menus.songMenu();
    EXPECT_EQ(songMenuItem(*menu, "Save to Found Songs"), nullptr);
    // This song carries its link in another field, which brings up the Apple Music item.
    EXPECT_NE(songMenuItem(*menu, "Open in Apple Music"), nullptr);
}

#include "SongMenusTests.moc"
