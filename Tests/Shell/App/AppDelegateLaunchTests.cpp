/*
 * Takes AppDelegate through launching, receiving commands and skins, quitting and failing to
 * start, without ending the test process. DelegateFixture supplies a finished composition root
 * through the context factory and replaces the terminate, exit and watchdog steps with harmless
 * ones. A launch has two calls in a fixed order, will-finish, which obtains the root, and
 * did-finish, which brings up the rest; later steps run from the event loop until the delegate
 * reports ready. Tests look at the delegate between these points to pin what exists when, and read
 * the metrics file to see which commands and quits were recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QSlider>
#include <QTimer>

#include "AppContextTestSupport.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/App/AppDelegate.hpp"
#include "Shell/App/AppPresence.hpp"
#include "Shell/App/NowPlayingController.hpp"
#include "Shell/FrontEnd/PlainWindowController.hpp"
#include "Shell/Menus/AppMenus.hpp"
#include "Shell/Styles/PlayerStyleHost.hpp"
#include "Shell/Styles/SkinnedPlayerUI.hpp"
#include "Styles/SkinFixtures.hpp"
#include "Support/Bus/PrivateBus.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using appcontexttest::Fixture;
using shell::AppDelegate;

namespace {

// A delegate whose composition root is the fixture's, with Now Playing on no bus and a quit path
// that ends nothing but records that it would.
struct DelegateFixture {
    // Declared before the delegate, so it outlives it: the delegate works with the root, paths and
    // harness that come from here.
    Fixture f;
    std::unique_ptr<AppDelegate> delegate;
    int terminations = 0;
    std::vector<int> exits;

    // The prepare function runs before the root is built, which is the moment to change the feed,
    // the host table or the player's behaviour.
    explicit DelegateFixture(std::vector<std::string> urls = {}, bool plain = true,
                             std::optional<shell::ShellAutomationScript> script = std::nullopt,
                             const std::function<void(Fixture&)>& prepare = {})
    {
        f.launch.plain = plain;
        if (prepare)
            prepare(f);
        f.make();
        // A copy made after the root is built, so the command URLs reach the delegate alone and
        // not the fixture's own launch arguments.
        auto launch = f.launch;
        launch.urls = std::move(urls);
        delegate = std::make_unique<AppDelegate>(launch, shell::ShellArguments{}, f.context->paths(), nullptr,
                                                 std::move(script));
        // Hands the root over by moving it, so the factory yields it once and the fixture's own
        // pointer is empty afterwards. That is why the tests reach the root through context()
        // below.
        delegate->setContextFactory(
            [this]() -> std::expected<std::unique_ptr<shell::AppContext>, shell::AppContextError> {
                return std::move(f.context);
            });
        // Nothing listens at this path, so Now Playing gets a connection that isn't established
        // and can't touch the desktop's real session bus.
        delegate->setNowPlayingBus(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                 QStringLiteral("vardle-delegate-test")));
        delegate->setTerminate([this] { ++terminations; });
        // The real one would end the test binary 1.8 s after a quit.
        delegate->setQuitWatchdog(std::make_unique<shell::QuitWatchdog>(std::chrono::hours(24)));
        delegate->setExit([this](int status) { exits.push_back(status); });
    }
    ~DelegateFixture()
    {
        // The delegate goes first, and the drain then runs what it left in the event loop while
        // the fixture and the recorders captured above still exist.
        delegate.reset();
        playbacktest::drain();
    }

    // Valid only once will-finish has run and obtained a root; before that, or after a failed
    // start, the pointer is null.
    shell::AppContext& context() const { return *delegate->context(); }
    std::vector<nlohmann::json> metrics(const std::string& event) const { return f.harness.metrics(event); }

    void launch()
    {
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
    }
    // Being ready comes from the event loop, not from the return of did-finish, so tests have to
    // wait here before relying on a finished launch.
    bool launched()
    {
        return playbacktest::drainUntil([&] { return delegate->ready(); });
    }
};

std::vector<std::string> commandsWithOrigin(const std::vector<nlohmann::json>& lines)
{
    std::vector<std::string> found;
    for (const auto& line : lines)
        found.push_back(line.value("command", "") + " " + line.value("origin", ""));
    return found;
}

} // namespace

// With --plain the front end is the plain window and there is no style host. The menus must point
// at the same front end and presence as the delegate, since separate instances would drift apart.
TEST(AppDelegateLaunch, PlainLaunchShowsThePlainWindowAndWiresEverything)
{
    DelegateFixture d;
    d.launch();
    ASSERT_NE(d.delegate->context(), nullptr);
    ASSERT_NE(dynamic_cast<shell::PlainWindowController*>(d.delegate->frontEnd()), nullptr);
    EXPECT_EQ(d.delegate->styles(), nullptr);
    ASSERT_NE(d.delegate->menus(), nullptr);
    EXPECT_EQ(d.delegate->menus()->frontEnd(), d.delegate->frontEnd());
    EXPECT_EQ(d.delegate->menus()->presence(), d.delegate->presence());
    EXPECT_NE(d.delegate->menus()->mainMenu(), nullptr);
    EXPECT_NE(d.delegate->nowPlaying(), nullptr);
    EXPECT_NE(d.context().server(), nullptr);
    ASSERT_NE(d.delegate->frontEnd()->mainWindow(), nullptr);
    EXPECT_TRUE(d.delegate->frontEnd()->mainWindow()->isVisible());
    EXPECT_TRUE(d.launched());
    // The presence started: its state is in the controller's debug state.
    EXPECT_TRUE(d.context().controller().shellPresence().has_value());
    // Closing the last window must not end the application; quitting has its own path.
    EXPECT_FALSE(AppDelegate::applicationShouldTerminateAfterLastWindowClosed());
}

TEST(AppDelegateLaunch, CommandURLsOfTheCommandLineRunAtTheEndOfLaunchWithOriginLaunch)
{
    // The middle entry is not a command and must be left out without stopping the ones after it:
    // three texts go in and two commands come out, followed by the forwarded one.
    DelegateFixture d({"quillbox://stop", "not-a-command", "quillbox://pause"});
    d.delegate->applicationWillFinishLaunching();
    // Forwarded before launch has finished: kept, and performed as "launch" too.
    d.delegate->receive({"quillbox://next"}, "forwarded");
    // Nothing may run yet although the root exists: commands wait in a queue until launch ends.
    EXPECT_TRUE(d.metrics("command").empty());
    d.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(d.launched());
    EXPECT_EQ(
        commandsWithOrigin(d.metrics("command")),
        (std::vector<std::string>{"quillbox://stop launch", "quillbox://pause launch", "quillbox://next launch"}));

    // Once ready, forwarded commands go straight through with their origin.
    d.delegate->receive({"quillbox://stop"}, "forwarded");
    // Checked without draining, as a ready delegate performs a received command during the call.
    EXPECT_EQ(commandsWithOrigin(d.metrics("command")).back(), "quillbox://stop forwarded");
}

TEST(AppDelegateLaunch, TheStyleHostStandsInWithoutPlain)
{
    DelegateFixture d({}, false);
    d.launch();
    ASSERT_NE(d.delegate->styles(), nullptr);
    // The cast brings both sides to the same base type before they are compared: the style host
    // itself has to be the front end.
    EXPECT_EQ(static_cast<shell::PlayerFrontEnd*>(d.delegate->styles()), d.delegate->frontEnd());
    EXPECT_EQ(d.delegate->menus()->styles(), d.delegate->styles());
    EXPECT_TRUE(d.launched());
}

// The event loop is not run between launch and the first group of checks, which is what makes the
// unfinished steps visible. Making the menus, Now Playing or the presence earlier would delay the
// first picture.
TEST(AppDelegateLaunch, TheStyledWindowIsShownFirstAndTheMenusTrayAndNowPlayingFollowItsFirstFrame)
{
    DelegateFixture d({}, false);
    d.launch();
    ASSERT_NE(d.delegate->frontEnd()->mainWindow(), nullptr);
    EXPECT_TRUE(d.delegate->frontEnd()->mainWindow()->isVisible());
    // Nothing the first picture does not need has run yet.
    EXPECT_EQ(d.delegate->menus()->mainMenu(), nullptr);
    EXPECT_EQ(d.delegate->nowPlaying(), nullptr);
    EXPECT_FALSE(d.context().controller().shellPresence().has_value());
    EXPECT_FALSE(d.delegate->ready());

    // Each of them still happens, and launch finishes.
    EXPECT_TRUE(d.launched());
    EXPECT_NE(d.delegate->menus()->mainMenu(), nullptr);
    EXPECT_NE(d.delegate->nowPlaying(), nullptr);
    EXPECT_TRUE(d.context().controller().shellPresence().has_value());
}

// When the command line starts a stream, the order is Now Playing, the load, the window, and then
// the menus and presence after first audio or a time limit. The two rounds cover both ends of that
// last wait.
TEST(AppDelegateLaunch, ALaunchThatPlaysStartsBeforeItsWindowAndMakesTheMenusAfterItsFirstAudio)
{
    for (const bool audioComes : {true, false}) {
        SCOPED_TRACE(audioComes ? "first audio" : "no first audio");
        // One station, so the genre's pick loads at once.
        DelegateFixture d({"quillbox://genre/jazz"}, false, std::nullopt, [&](Fixture& f) {
            f.harness.feed = playbacktest::makeFeed({playbacktest::genre("jazz", "Jazz", 1)},
                                                    {playbacktest::radio("nightowl", {"jazz"}, "radio.example.net")});
            f.harness.hosts->map("radio.example.net", {"93.184.216.34"});
            f.harness.player->autoFirstAudio = audioComes;
        });
        // The halves of launch are called separately here, because the observer needs the root
        // from the first and must be in place before the second starts the stream.
        d.delegate->applicationWillFinishLaunching();
        // Empty as long as no playing snapshot was seen; otherwise it says whether the menus or
        // the presence existed at that first moment. Expected are false with audio and empty
        // without.
        std::optional<bool> menuAtFirstAudio;
        d.context().observe([&](const playback::PlayerSnapshot& snapshot) {
            if (snapshot.phase == picker::PlaybackPhase::playing && !menuAtFirstAudio)
                menuAtFirstAudio =
                    d.delegate->menus()->mainMenu() != nullptr || d.context().controller().shellPresence().has_value();
        });
        d.delegate->applicationDidFinishLaunching();
        // The stream starts first; the window is made and shown once its load has been given.
        EXPECT_NE(d.delegate->nowPlaying(), nullptr);
        EXPECT_NE(d.context().controller().snapshot().phase, picker::PlaybackPhase::idle);
        // Playback has left idle and Now Playing exists, yet there is no front end so far.
        EXPECT_EQ(d.delegate->frontEnd(), nullptr);
        std::optional<bool> madeAtLoad;
        // Can be set this late because the load is not given during did-finish but from the event
        // loop. Were it given earlier, the optional would stay empty and the comparison with false
        // below would fail.
        d.f.harness.player->onLoad = [&] { madeAtLoad = d.delegate->frontEnd() != nullptr; };
        ASSERT_TRUE(testsupport::spinUntil(
            [&] { return d.delegate->frontEnd() && d.delegate->frontEnd()->mainWindow()->isVisible(); },
            std::chrono::seconds(30)));
        EXPECT_EQ(madeAtLoad, std::optional<bool>(false));
        EXPECT_NE(d.delegate->styles(), nullptr);
        EXPECT_EQ(d.delegate->menus()->styles(), d.delegate->styles());
        // Without first audio they wait out the limit, a real half second.
        ASSERT_TRUE(testsupport::spinUntil([&] { return d.delegate->menus()->mainMenu() != nullptr; },
                                           std::chrono::seconds(30)));
        EXPECT_TRUE(d.context().controller().shellPresence().has_value());
        const auto names = d.f.harness.player->callNames();
        EXPECT_NE(std::find(names.begin(), names.end(), "load"), names.end()) << ::testing::PrintToString(names);
        EXPECT_EQ(menuAtFirstAudio, audioComes ? std::optional<bool>(false) : std::nullopt);
        EXPECT_TRUE(d.launched());
    }
}

// Skins arrive when there is no window to put them on, so the delegate has to keep them until the
// style host is made after the load.
TEST(AppDelegateLaunch, SkinsGivenWithALaunchThatPlaysReachItsWindowOnceItIsMade)
{
    testsupport::TempDir dir;
    const auto blue = dir.path() / "blue.wsz";
    {
        // The block closes the file before the delegate is asked to read it.
        std::ofstream out(blue, std::ios::binary);
        out << skinfixtures::skinArchive(4);
    }
    DelegateFixture d({"quillbox://genre/jazz"}, false, std::nullopt, [&](Fixture& f) {
        f.harness.feed = playbacktest::makeFeed({playbacktest::genre("jazz", "Jazz", 1)},
                                                {playbacktest::radio("nightowl", {"jazz"}, "radio.example.net")});
        f.harness.hosts->map("radio.example.net", {"93.184.216.34"});
    });
    d.delegate->applicationWillFinishLaunching();
    d.delegate->receiveSkins({blue.string()}, "launch");
    d.delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(testsupport::spinUntil([&] { return d.delegate->styles() && d.delegate->styles()->skinned(); },
                                       std::chrono::seconds(30)));
    // The entry's id comes from the file's name without its ending: blue.wsz becomes "user:blue".
    EXPECT_EQ(d.delegate->styles()->skinned()->skinEntry().id, "user:blue");
    EXPECT_TRUE(d.launched());
}

TEST(AppDelegateLaunch, AQuitBeforeTheFirstFrameLeavesTheRestOfLaunchUndone)
{
    DelegateFixture d({}, false);
    d.launch();
    // Called before the event loop has had a turn, so the steps that follow the first frame are
    // still waiting and must be dropped.
    d.delegate->quit("test");
    playbacktest::drainUntil([&] { return d.terminations > 0; });
    // Draining past the termination gives a leftover launch step its chance to run, so the checks
    // below would catch one.
    playbacktest::drain();
    EXPECT_EQ(d.delegate->nowPlaying(), nullptr);
    EXPECT_FALSE(d.delegate->ready());
}

TEST(AppDelegateLaunch, AQuitFromTheRootRecordsItsReasonAndShutsTheRootDown)
{
    DelegateFixture d;
    d.launch();
    ASSERT_TRUE(d.launched());
    d.context().onQuit("mediaKey quit");
    // A second request while the first is under way adds nothing: one recorded reason, the first
    // one, and one termination.
    d.context().onQuit("menu");
    ASSERT_TRUE(playbacktest::drainUntil([&] { return d.terminations > 0; }));
    const auto requested = d.metrics("app.quitRequested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].value("reason", ""), "mediaKey quit");
    // The root and Now Playing must both be shut down by the time the terminate step is called,
    // and only then does the quit path allow termination.
    EXPECT_TRUE(d.context().isShutDown());
    EXPECT_TRUE(d.delegate->nowPlaying()->isShutDown());
    EXPECT_EQ(d.metrics("app.quit").size(), 1u);
    EXPECT_EQ(d.terminations, 1);
    EXPECT_TRUE(d.delegate->quitPath().mayTerminate());
}

TEST(AppDelegateLaunch, AStartFailureShowsTheAlertThenExits1)
{
    Fixture f;
    // Built without DelegateFixture because its factory has to fail. The nullptr stands where the
    // instance lock would go.
    AppDelegate delegate(f.launch, shell::ShellArguments{}, core::Paths::resolve({"--profile", "/nonexistent/p"}, {}),
                         nullptr, std::nullopt);
    std::vector<int> exits;
    delegate.setExit([&](int status) { exits.push_back(status); });
    delegate.setContextFactory([]() -> std::expected<std::unique_ptr<shell::AppContext>, shell::AppContextError> {
        return std::unexpected(shell::AppContextError::engine("no engine here"));
    });
    QString text;
    QString informative;
    QStringList buttons;
    // Must be scheduled first: the alert is shown inside will-finish and blocks there, and its own
    // event loop runs this timer. Closing the box is what lets the call return.
    QTimer::singleShot(100, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The texts are copied while the box is open, since it can't be looked up as the
            // active modal widget once it has closed.
            text = box->text();
            informative = box->informativeText();
            for (auto* button : box->buttons())
                buttons << button->text();
            box->done(0);
        }
    });
    delegate.applicationWillFinishLaunching();
    // The exit step is a recorder, so the code carries on after it. It has to be called once, with
    // status 1, although the box was closed without a click on its button.
    EXPECT_EQ(exits, std::vector<int>{1});
    EXPECT_EQ(text, "Quillbox can't start");
    EXPECT_EQ(informative.toStdString(), shell::AppContextError::engine("no engine here").description());
    EXPECT_EQ(buttons, QStringList{"Quit"});
    EXPECT_EQ(delegate.context(), nullptr);
    // Did-finish does nothing without a root.
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.frontEnd(), nullptr);
}

TEST(AppDelegateLaunch, TheMprisVolumeIsTheSlidersAndAWriteMovesTheSlider)
{
    testsupport::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << bus.skipReason().toStdString();
    if (!testsupport::PrivateBus::has("playerctl"))
        GTEST_SKIP() << "playerctl is not installed";
    for (const bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "--plain" : "the style host");
        DelegateFixture d({}, plain);
        // Replaces the fixture's dead connection, and has to do so before launch, when Now Playing
        // is made with it.
        d.delegate->setNowPlayingBus(bus.connect());
        d.launch();
        ASSERT_TRUE(d.launched());
        // The plain window's slider; the modern window's volume follows the snapshots.
        const QSlider* slider = nullptr;
        if (plain) {
            auto* window = dynamic_cast<shell::PlainWindowController*>(d.delegate->frontEnd());
            ASSERT_NE(window, nullptr);
            slider = window->view()->volumeSlider();
            ASSERT_EQ(slider->value(), 80);
        }
        // The fixture's controller starts at its own volume; the real one starts at the setting's.
        d.context().controller().setVolume(80);

        const auto volume = [&] { return bus.run("playerctl", {"-p", "quillbox", "volume"}).out.trimmed(); };
        EXPECT_EQ(volume().toStdString(), "0.800000");
        bus.run("playerctl", {"-p", "quillbox", "volume", "0.3"});
        // The write comes in over the bus, so events are pumped until it has gone through. The
        // slider is awaited where there is one, because it is the last to follow; otherwise the
        // stored setting is.
        EXPECT_TRUE(testsupport::pumpUntil(
            [&] { return slider ? slider->value() == 30 : d.context().settings().volume == 30; }, 30000));
        EXPECT_EQ(d.context().settings().volume, 30);
        EXPECT_EQ(d.context().controller().snapshot().volume, 30);
        EXPECT_EQ(volume().toStdString(), "0.300000");
        // Both rounds use the same bus and the same player name, so this one's Now Playing is shut
        // down before the next delegate brings up its own.
        d.delegate->nowPlaying()->shutdown();
    }
}
