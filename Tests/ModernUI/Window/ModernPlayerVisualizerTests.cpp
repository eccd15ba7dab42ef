// The modern window's visualiser drive on the manual media clock: when the display link runs, the
// steps it takes, the frame rate it asks for and the diagnostics line. The tests fire the link
// themselves; the rate override is read once a process, so its cases run in child processes.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Window/WindowVisibility.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace modernui;

namespace {

using Playback = ModernPlayerState::Playback;
using Visualizer = ModernPlayerState::Visualizer;

// One variable does two jobs: its presence tells a process that it is the child, and its value
// carries the four numbers that the child must find.
constexpr const char* visualizerRateChildVariable = "VARDLE_VISUALIZER_RATE_CHILD";

// The 19 values carry the level that the tests read back through visualizerPeak(). The 76 stay at
// 0.1, below every level used in these tests.
ModernVisualizerFrame visualizerTestFrame(float level)
{
    return ModernVisualizerFrame(std::vector<float>(19, level), std::nullopt, std::vector<float>(76, 0.1f));
}

// Splits at each ", ", so the result has one item more than the line has separators, and an empty
// line still gives one empty item. The tests count on this when they ask for exactly ten.
std::vector<std::string> visualizerItems(const std::string& line)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(", ", start);
        // At the last item comma is npos. The count npos - start is then larger than what is left,
        // and substr cuts it to the end of the line.
        items.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 2;
    }
}

class ModernPlayerVisualizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manual clock goes in before the player is built, so the player never meets the real
        // one. The pointer that comes back has to be kept for TearDown.
        previous_ = MediaClock::replaceShared(&clock_);
        MotionPreference::setOverride(true); // no fades: show() is at once
        player_ = std::make_unique<ModernPlayer>(ModernPlayer::Configuration{}, WindowList::null());
        player_->onVisualizerChange = [this](bool running) { changes_.push_back(running); };
    }
    // Undoes SetUp with the player first: it goes while the manual clock is still installed and
    // while changes_, which its callback writes to, still exists.
    void TearDown() override
    {
        player_.reset();
        MotionPreference::setOverride(std::nullopt);
        MediaClock::replaceShared(previous_);
    }

    ModernPlayerState playing() const
    {
        ModernPlayerState state;
        state.playback = Playback::playing;
        return state;
    }
    // The playing state is pushed only once the window is exposed, so the link can start on that
    // push. No tick has happened when this returns: the tests fire each one.
    void showPlaying()
    {
        player_->show(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_->window()));
        player_->setState(playing());
    }
    ArtworkView& artwork() const { return player_->root().nowPlaying().artwork(); }

    // MediaClock holds a bare pointer to this between SetUp and TearDown, so it has to be a member
    // and not a local of a test.
    ManualMediaClock clock_;
    MediaClock* previous_ = nullptr;
    std::unique_ptr<ModernPlayer> player_;
    // Each value the player announced through onVisualizerChange, oldest first.
    std::vector<bool> changes_;
};

} // namespace

TEST_F(ModernPlayerVisualizerTest, TheLinkRunsOnlyWhilePlayingUnworkedWithSomethingToShow)
{
    struct RunCase {
        std::string name;
        Playback playback;
        bool working;
        Visualizer visualizer;
        ArtworkColors colors;
        bool runs;
    };
    // The order of the rows matters to the check of changes_ after the loop. The expected values
    // are true, then four times false, then twice true, which as changes are true, false, true. A
    // row put in between can alter that list.
    const std::vector<RunCase> cases{
        {"playing", Playback::playing, false, Visualizer::spectrum, ArtworkColors::genre, true},
        {"paused", Playback::paused, false, Visualizer::spectrum, ArtworkColors::genre, false},
        {"stopped", Playback::stopped, false, Visualizer::spectrum, ArtworkColors::genre, false},
        {"working", Playback::playing, true, Visualizer::spectrum, ArtworkColors::genre, false},
        {"off", Playback::playing, false, Visualizer::off, ArtworkColors::genre, false},
        {"off with cycling colours", Playback::playing, false, Visualizer::off, ArtworkColors::cycle, true},
        {"rotate", Playback::playing, false, Visualizer::rotate, ArtworkColors::window, true},
    };
    // Hidden, nothing runs whatever the state.
    player_->setState(playing());
    EXPECT_FALSE(player_->isVisualizerRunning());
    player_->show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_->window()));
    for (const RunCase& c : cases) {
        ModernPlayerState state;
        state.playback = c.playback;
        state.working = c.working;
        state.visualizer = c.visualizer;
        state.artworkColors = c.colors;
        state.elapsed = static_cast<double>(&c - cases.data()); // never equal to the last push
        player_->setState(state);
        EXPECT_EQ(player_->isVisualizerRunning(), c.runs) << c.name;
        // Before the first announcement the link counts as stopped, so an empty list reads as
        // false.
        EXPECT_EQ(changes_.empty() ? false : changes_.back(), c.runs) << c.name;
    }
    // Only changes are announced.
    EXPECT_EQ(changes_, (std::vector<bool>{true, false, true}));

    player_->minimize();
    // The stop after minimising is waited for with the event loop running, while show(false) and
    // hide(false) below are checked at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player_->isVisualizerRunning(); }, 30000));
    player_->show(false);
    EXPECT_TRUE(player_->isVisualizerRunning());
    player_->hide(false);
    EXPECT_FALSE(player_->isVisualizerRunning());
    EXPECT_EQ(changes_.back(), false);
}

TEST_F(ModernPlayerVisualizerTest, APausedLinkSettlesThePictures)
{
    showPlaying();
    ASSERT_TRUE(player_->isVisualizerRunning());
    player_->visualizerProvider = [] { return visualizerTestFrame(0.5f); };
    player_->displayLink()->fire();
    // Makes sure that the tick reached the artwork. Without it, the empty lastTick() at the end
    // could simply mean that nothing was ever drawn.
    ASSERT_EQ(artwork().lastTick(), clock_.now());
    ModernPlayerState paused = playing();
    paused.playback = Playback::paused;
    player_->setState(paused);
    EXPECT_FALSE(player_->isVisualizerRunning());
    EXPECT_FALSE(artwork().lastTick());
}

TEST_F(ModernPlayerVisualizerTest, StepsAreTheTimeSinceTheLastTickHeldToBounds)
{
    // With cycling colours the cycle moves by dt over a fixed period, so the ratio of two moves
    // is the ratio of their steps.
    ModernPlayerState state = playing();
    state.artworkColors = ArtworkColors::cycle;
    state.visualizer = Visualizer::off;
    player_->show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&player_->window()));
    player_->setState(state);
    player_->visualizerProvider = [] { return visualizerTestFrame(0.3f); };
    // Returns how far one tick moves the cycle. The clock is advanced before the cycle is read, so
    // the difference belongs to the fire alone.
    const auto move = [&](double gap) {
        clock_.advance(gap);
        const double before = artwork().cycle();
        player_->displayLink()->fire();
        return artwork().cycle() - before;
    };
    // The first tick has no earlier one to measure from and counts as 1/60 s, which is why the
    // ratios below are multiplied by 60. A 0.5 s gap is cut to 0.1 s and gives 6, 0.001 s is
    // raised to 1/240 s and gives 0.25, and 1/50 s stays and gives 1.2.
    const double first = move(0);
    ASSERT_GT(first, 0);
    EXPECT_NEAR(move(0.5) / first, 0.1 * 60, 1e-6);       // a gap counts as 0.1 s at most
    EXPECT_NEAR(move(0.001) / first, 60.0 / 240, 1e-6);   // and as 1/240 s at least
    EXPECT_NEAR(move(1.0 / 50) / first, 60.0 / 50, 1e-6); // in between as it is
    EXPECT_EQ(player_->visualizerTicks(), 4);
    // The provider is asked for its frame even with the visualizer off and only the colours
    // cycling, so the peak is still recorded.
    EXPECT_FLOAT_EQ(player_->visualizerPeak(), 0.3f);
}

TEST_F(ModernPlayerVisualizerTest, AFramelessProviderSettlesAndThePeakOnlyGrows)
{
    showPlaying();
    float level = 0.8f;
    bool frameless = false;
    // The provider refers to locals of this test, but the player lives until TearDown. It is
    // replaced by nullptr below, before they go out of scope.
    player_->visualizerProvider = [&]() -> std::optional<ModernVisualizerFrame> {
        if (frameless)
            return std::nullopt;
        return visualizerTestFrame(level);
    };
    player_->displayLink()->fire();
    EXPECT_TRUE(artwork().lastTick());
    level = 0.2f;
    player_->displayLink()->fire();
    EXPECT_FLOAT_EQ(player_->visualizerPeak(), 0.8f);

    frameless = true;
    player_->displayLink()->fire();
    EXPECT_FALSE(artwork().lastTick());
    EXPECT_TRUE(artwork().settledScene());
    // A missing provider is treated like one that returns no frame: the picture stays settled.
    // Both ticks still count, so the total is two with a frame and two without.
    player_->visualizerProvider = nullptr;
    player_->displayLink()->fire();
    EXPECT_FALSE(artwork().lastTick());
    EXPECT_EQ(player_->visualizerTicks(), 4);
    EXPECT_TRUE(player_->isVisualizerRunning()); // settling is not pausing
}

TEST_F(ModernPlayerVisualizerTest, InMiniModeTheMiniPlayerIsDriven)
{
    showPlaying();
    player_->setMini(true, false);
    player_->visualizerProvider = [] { return visualizerTestFrame(0.5f); };
    player_->displayLink()->fire();
    // Each tick drives one artwork. The mini player's has the clock's time, and the full-size one
    // beside it must stay without a tick.
    EXPECT_EQ(player_->root().nowPlaying().mini().artwork().lastTick(), clock_.now());
    EXPECT_FALSE(artwork().lastTick());
    EXPECT_TRUE(player_->isVisualizerRunning());
}

TEST_F(ModernPlayerVisualizerTest, TheRangeFollowsTheArtworkRate)
{
    showPlaying();
    const int rate = artwork().framesPerSecond();
    EXPECT_EQ(player_->visualizerFrameRate(), rate);
    // The range is minimum, maximum, preferred. The minimum is 30 unless the artwork asks for
    // less: a rate of 60 would give 30, 60, 60 and a rate of 24 would give 24, 24, 24.
    EXPECT_EQ(player_->frameRateRange(), (ModernPlayer::FrameRateRange{std::min(rate, 30), rate, rate}));
    EXPECT_EQ(player_->displayLink()->preferredFramesPerSecond(), rate);

    ModernPlayerState off = playing();
    off.visualizer = Visualizer::off;
    off.artworkColors = ArtworkColors::cycle;
    player_->setState(off);
    // Cycling colours without a visualizer need only 30 frames a second, so all three numbers fall
    // to 30 whatever the artwork's own rate is.
    EXPECT_EQ(player_->visualizerFrameRate(), 30);
    EXPECT_EQ(player_->frameRateRange(), (ModernPlayer::FrameRateRange{30, 30, 30}));
}

TEST_F(ModernPlayerVisualizerTest, DiagnosticsAreTenItemsEndingInTheRate)
{
    showPlaying();
    std::vector<std::string> items = visualizerItems(player_->visualizerDiagnostics());
    // The count must stop the test when it is wrong, since the items are read by index below. Item
    // 4 is counted but its text is not checked.
    ASSERT_EQ(items.size(), 10u) << player_->visualizerDiagnostics();
    EXPECT_EQ(items[0], "animating true");
    EXPECT_EQ(items[1], "mode spectrum");
    EXPECT_EQ(items[2], "scene spectrum");
    EXPECT_EQ(items[3], "visible true");
    EXPECT_EQ(items[5], "screen locked false");
    EXPECT_EQ(items[6], "occlusion visible true");
    // The null window list gives the player nothing to check against, so this item is neither true
    // nor false.
    EXPECT_EQ(items[7], "uncovered unchecked");
    EXPECT_EQ(items[8], "link paused false");
    EXPECT_EQ(items[9], std::to_string(player_->visualizerFrameRate()) + " fps");
    // Saves a picture only when the variable names a folder. The 90 ticks of 1/60 s play 1.5 s of
    // frames first, so that the picture shows the visualizer in motion.
    if (const char* folder = std::getenv("VARDLE_MODERNPLAYER_PNG")) {
        player_->visualizerProvider = [] { return visualizerTestFrame(0.7f); };
        for (int tick = 0; tick < 90; ++tick) {
            clock_.advance(1.0 / 60);
            player_->displayLink()->fire();
        }
        if (const auto picture = player_->capture(false))
            picture->save(QString::fromUtf8(folder) + "/modern-player-playing.png");
    }

    player_->close();
    items = visualizerItems(player_->visualizerDiagnostics());
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[3], "visible false");
    EXPECT_EQ(items[8], "link paused true");
    // After close() the link is gone and displayLink() is null, so no test may fire it from here
    // on.
    EXPECT_FALSE(player_->displayLink());
    EXPECT_FALSE(player_->isVisualizerRunning());
    // Closed, nothing runs again.
    player_->show(false);
    // The default state in between makes the next push a real change from the last state, so the
    // link stays off because of the close and not because nothing changed.
    player_->setState(ModernPlayerState{});
    player_->setState(playing());
    EXPECT_FALSE(player_->isVisualizerRunning());
}

TEST(ModernPlayerVisualizer, FpsOverrideParsesSignedDecimalIntegersOnly)
{
    struct ParseCase {
        const char* text;
        std::optional<std::int64_t> value;
    };
    // The whole text has to be a sign, if there is one, and digits. The largest 64-bit value still
    // parses, and one with 20 digits gives no value instead of a clamped one. Zero and negative
    // numbers parse too.
    const std::vector<ParseCase> cases{
        {"60", 60},
        {"+60", 60},
        {"-5", -5},
        {"0", 0},
        {"9223372036854775807", INT64_MAX},
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"6 0", std::nullopt},
        {" 60", std::nullopt},
        {"60fps", std::nullopt},
        {"0x3c", std::nullopt},
        {"12345678901234567890", std::nullopt},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(ModernPlayer::parseFpsOverride(c.text), c.value) << (c.text ? c.text : "(unset)");
}

// The override in force: each case runs this binary again with VARDLE_VISUALIZER_FPS set.
TEST(ModernPlayerVisualizer, AnOverrideSetsTheRangeAndTheClockTakesWhatItCan)
{
    if (std::getenv(visualizerRateChildVariable) != nullptr)
        GTEST_SKIP() << "inside the child";
    struct RateCase {
        const char* value;
        const char* expected; // "minimum maximum preferred clock", -1 for the clock: the artwork's rate
    };
    // The range takes the override as it is, with a minimum of at most 30: 120 gives 30, 120, 120.
    // The link's clock takes only what it can: 1000 is held to 240, and -5 leaves it at the
    // artwork's rate.
    for (const RateCase& c : {RateCase{"120", "30 120 120 120"}, RateCase{"24", "24 24 24 24"},
                              RateCase{"-5", "-5 -5 -5 -1"}, RateCase{"1000", "30 1000 1000 240"}}) {
        // Starts from this process's environment, so the child has the same platform settings, and
        // changes only the copy.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VARDLE_VISUALIZER_FPS", c.value);
        environment.insert(visualizerRateChildVariable, c.expected);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ModernPlayerVisualizerRateChild.*"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string output = child.readAll().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << c.value << "\n" << output;
        // The exit code is also 0 when the child's test is skipped or the filter matches nothing,
        // so the output must show that one test really passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << c.value << "\n" << output;
    }
}

TEST(ModernPlayerVisualizerRateChild, RangeAndClock)
{
    const char* expected = std::getenv(visualizerRateChildVariable);
    if (expected == nullptr)
        GTEST_SKIP() << "runs only in the child";
    const QStringList numbers = QString::fromUtf8(expected).split(' ');
    ASSERT_EQ(numbers.size(), 4);
    const int minimum = numbers[0].toInt();
    const int maximum = numbers[1].toInt();
    const int preferred = numbers[2].toInt();
    const int clock = numbers[3].toInt();
    // Built without the fixture and never shown: the range and the link's rate have to be right
    // from construction.
    ModernPlayer player(ModernPlayer::Configuration{}, WindowList::null());
    EXPECT_EQ(player.frameRateRange(), (ModernPlayer::FrameRateRange{minimum, maximum, preferred}));
    // The reported rate is the range's maximum, not what the clock runs at. With 1000 it is 1000
    // while the link prefers 240.
    EXPECT_EQ(player.visualizerFrameRate(), maximum);
    const int artworkRate = player.root().nowPlaying().artwork().framesPerSecond();
    EXPECT_EQ(player.displayLink()->preferredFramesPerSecond(), clock < 0 ? artworkRate : clock);
    // The separator in front makes the whole number count: ", 24 fps" would not match an item that
    // reads "124 fps".
    EXPECT_TRUE(player.visualizerDiagnostics().ends_with(", " + std::to_string(maximum) + " fps"));
}
