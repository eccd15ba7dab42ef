#include "ModernUI/Components/Artwork/ArtworkView.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Components/Layers/WindowRatio.hpp"
#include "ModernUI/Components/Chrome/WindowDragHost.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "Support/FreshProcessProbe.hpp"
#include "Support/Scenes/SceneHarness.hpp"
#include "Support/TempDir.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace modernui {

namespace {

namespace SH = testsupport::SceneHarness;
using ArtworkVisualizer = ModernPlayerState::Visualizer;

// The harness's stand-in scene for every choice: cheap, and the same on every run.
SceneRenderer::SceneFactory artworkTestScenes()
{
    return [](ArtworkVisualizer, std::uint64_t seed) { return std::make_shared<SH::TestScene>(seed); };
}

// A frame with a strong bass, so that the swell and the glow move.
ModernVisualizerFrame artworkLoudFrame()
{
    std::vector<float> bars(ModernVisualizerFrame::barCount, 0.3f);
    for (int i = 0; i < 4; ++i)
        bars[static_cast<std::size_t>(i)] = 1.0f;
    return ModernVisualizerFrame(bars, std::nullopt, std::vector<float>(ModernVisualizerFrame::scopeCount, 0.2f));
}

void placeArtwork(ArtworkView& view, int side = 92)
{
    testcontrols::place(view, QRect(0, 0, side, side));
}

ArtworkPalette::Key artworkKey(std::optional<std::string> genre, bool dark = true,
                               ArtworkColors colors = ArtworkColors::genre, ModernTint tint = ModernTint::teal)
{
    ArtworkPalette::Key key;
    key.colors = colors;
    key.genreKey = std::move(genre);
    key.tint = tint;
    key.dark = dark;
    return key;
}

bool artworkIsIdentity(const QTransform& transform)
{
    return transform.isIdentity();
}

// Counts the paint events `widget` receives.
class PaintCounter final : public QObject {
public:
    PaintCounter(QWidget& widget, int& paints)
        : widget_(widget)
        , paints_(paints)
    {
        widget_.installEventFilter(this);
    }
    ~PaintCounter() override { widget_.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &widget_ && event->type() == QEvent::Paint)
            ++paints_;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& widget_;
    int& paints_;
};

// Wake-ups so far of each of Qt's pool threads ("Thread (pooled)"), by thread id.
std::map<std::string, long> pooledThreadWakeUps()
{
    std::map<std::string, long> wakeUps;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)")
            continue;
        std::ifstream status(task.path() / "status");
        long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.find("ctxt_switches:") != std::string::npos)
                switches += std::stol(line.substr(line.find(':') + 1));
        }
        wakeUps[task.path().filename().string()] = switches;
    }
    return wakeUps;
}

// The same once the counts hold: pool threads that ran earlier fills may still be going back to
// sleep, which counts a switch or two.
std::map<std::string, long> settledPooledThreadWakeUps()
{
    auto last = pooledThreadWakeUps();
    for (int i = 0; i < 1000; ++i) {
        QThread::msleep(20);
        auto now = pooledThreadWakeUps();
        if (now == last)
            break;
        last = std::move(now);
    }
    return last;
}

class ArtworkDragWindow final : public QWidget, public WindowDragHost {
public:
    int began = 0;
    int moved = 0;
    int ended = 0;
    void windowDragBegan(QPointF, int) override { ++began; }
    void windowDragMoved(QPointF) override { ++moved; }
    void windowDragEnded(QPointF) override { ++ended; }
};

} // namespace

TEST(ArtworkView, ANewViewShowsTheSpectrumSettledAsAStill)
{
    testcontrols::ControlClock time;
    ArtworkView view;
    EXPECT_EQ(view.framesDrawn(), 0); // nothing to draw at zero size
    placeArtwork(view);
    EXPECT_EQ(view.renderer().mode(), ArtworkVisualizer::spectrum);
    EXPECT_EQ(view.settledScene(), ArtworkVisualizer::spectrum);
    EXPECT_EQ(view.framesDrawn(), 1);
    EXPECT_FALSE(view.needsStill());
    EXPECT_FALSE(view.sceneLayer().contents().isNull());
    EXPECT_EQ(view.sceneLayer().contents().devicePixelRatio(), view.backingScale());
    EXPECT_EQ(view.sceneLayer().frame(), QRectF(0, 0, 92, 92));

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Artwork and visualizer: Spectrum");
    EXPECT_EQ(face->text(QAccessible::Help), "Shows the next visualizer scene");

    // The layer tree's fixed parts.
    EXPECT_EQ(view.blob(0).compositingFilter(), CompositingFilter::screen);
    EXPECT_EQ(view.blob(1).compositingFilter(), CompositingFilter::normal);
    EXPECT_EQ(view.blob(2).bounds().size(), QSizeF(1.3 * 92, 1.3 * 92));
    EXPECT_EQ(view.blob(1).position(), QPointF(0.92 * 92, 0.42 * 92));
    EXPECT_EQ(view.grain().compositingFilter(), CompositingFilter::softLight);
    EXPECT_EQ(view.grain().magnificationFilter(), ContentsFilter::nearest);
    EXPECT_DOUBLE_EQ(view.grain().opacity(), 0.05);
    EXPECT_DOUBLE_EQ(view.glowLayer().shadowOpacity(), 0.55);
    EXPECT_EQ(view.glowLayer().path().painterPath().boundingRect(), QRectF(6, 14, 80, 76));
    EXPECT_TRUE(view.clip().masksToBounds());
    // Nothing moves while the view is still.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(view.blob(i).animations().isEmpty());
}

TEST(ArtworkView, AnEmptyViewDrawsNothingAndStartsNoDriftUntilLaidOutWithASize)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view(artworkTestScenes());
    placeArtwork(view, 0);
    view.setCornerRadius(20);
    view.setAnimating(true);
    view.setAnimating(false);
    view.setAnimating(true);
    EXPECT_EQ(view.framesDrawn(), 0);
    EXPECT_TRUE(view.blob(0).animations().isEmpty());
    placeArtwork(view);
    EXPECT_NE(view.blob(0).animations().animation("position"), nullptr);
    view.setAnimating(false);
    EXPECT_GT(view.framesDrawn(), 0);
}

TEST(ArtworkView, RendersAtTheBackingScale)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    view.setBackingScaleOverride(2);
    placeArtwork(view);
    EXPECT_EQ(view.sceneLayer().contents().size(), QSize(184, 184));
    EXPECT_EQ(view.sceneLayer().contentsScale(), 2);
    const int drawn = view.framesDrawn();
    view.setBackingScaleOverride(3);
    EXPECT_EQ(view.sceneLayer().contents().size(), QSize(276, 276));
    EXPECT_EQ(view.framesDrawn(), drawn + 1);
}

// An artwork view placed in a shown window.
struct ShownArtwork {
    QWidget window;
    ArtworkView view{artworkTestScenes()};
    ShownArtwork()
    {
        window.resize(200, 200);
        view.setParent(&window);
        placeArtwork(view);
        window.show();
    }
};

TEST(ArtworkView, AChangeOfTheWindowsScreenRedrawsAtItsScale)
{
    testcontrols::ControlClock time;
    ShownArtwork shown;
    QWidget& window = shown.window;
    ArtworkView& view = shown.view;
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(view.backingScale(), window.windowHandle()->devicePixelRatio());
    const int drawn = view.framesDrawn();
    Q_EMIT window.windowHandle()->screenChanged(window.windowHandle()->screen());
    EXPECT_EQ(view.framesDrawn(), drawn + 1);
    EXPECT_EQ(view.sceneLayer().contentsScale(), view.backingScale());
}

// A window moved between screens of ratios 1 and 2 (the offscreen platform's two screens, the
// second at twice the resolution, set up for this binary run again): the ratio kept for the ticks
// follows the move, and the picture redrawn on the move is drawn at the new screen's ratio.
constexpr const char* twoScreensChildVariable = "VARDLE_ARTWORK_TWO_SCREENS_CHILD";

TEST(ArtworkView, AMoveToAScreenOfAnotherRatioRedrawsAtThatRatio)
{
    if (std::getenv(twoScreensChildVariable) != nullptr)
        GTEST_SKIP() << "inside the child";
    const testsupport::TempDir folder;
    const std::filesystem::path config = folder.path() / "screens.json";
    std::ofstream(config) << R"({"screens": [
        {"name": "one", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96},
        {"name": "two", "x": 800, "y": 0, "width": 800, "height": 600, "logicalDpi": 192, "logicalBaseDpi": 96}]})";
    testsupport::expectFreshProcessPasses(
        "ArtworkViewTwoScreensChild.*",
        {{twoScreensChildVariable, "1"}, {"QT_QPA_PLATFORM", "offscreen:configfile=" + config.string()}});
}

TEST(ArtworkViewTwoScreensChild, TheKeptRatioFollowsTheWindowsScreen)
{
    if (std::getenv(twoScreensChildVariable) == nullptr)
        GTEST_SKIP() << "runs only in the child";
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[0]->devicePixelRatio(), 1);
    ASSERT_EQ(screens[1]->devicePixelRatio(), 2);
    testcontrols::ControlClock time;
    ShownArtwork shown;
    QWidget& window = shown.window;
    ArtworkView& view = shown.view;
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    WindowRatio ratio(window);
    for (QScreen* screen : {screens[0], screens[1], screens[0], screens[1]}) {
        SCOPED_TRACE(screen->name().toStdString());
        handle->setScreen(screen);
        ASSERT_EQ(handle->devicePixelRatio(), screen->devicePixelRatio());
        EXPECT_EQ(ratio.of(*handle), screen->devicePixelRatio());
        EXPECT_EQ(view.backingScale(), screen->devicePixelRatio());
        EXPECT_EQ(view.sceneLayer().contentsScale(), screen->devicePixelRatio());
        EXPECT_EQ(view.sceneLayer().contents().size(), QSize(92, 92) * screen->devicePixelRatio());
    }
}

// Stills nobody can see yet (the window not shown, or a hidden view above) are drawn once, at the
// show, and hold what a view drawing at every change would hold.
TEST(ArtworkView, AStillNobodySeesIsDrawnOnceWhenShownAsItWouldHaveBeen)
{
    enum class Reveal { window, holder, animating };
    for (const Reveal reveal : {Reveal::window, Reveal::holder, Reveal::animating}) {
        SCOPED_TRACE(static_cast<int>(reveal));
        testcontrols::ControlClock time;
        testcontrols::ReducedMotion motion(true);
        const auto configure = [](ArtworkView& view) {
            view.setBackingScaleOverride(1);
            placeArtwork(view);
            view.setCornerRadius(20);
            view.setPaletteKey(artworkKey("techno"));
            view.setMode(ArtworkVisualizer::rotate);
        };
        ArtworkView eager(artworkTestScenes());
        configure(eager);
        ASSERT_GT(eager.framesDrawn(), 1);

        QWidget window;
        window.resize(200, 200);
        QWidget holder(&window);
        holder.resize(200, 200);
        if (reveal != Reveal::window)
            holder.hide();
        ArtworkView view(artworkTestScenes(), &holder);
        configure(view);
        window.show();
        if (reveal == Reveal::holder)
            holder.show();
        else if (reveal == Reveal::animating)
            view.setAnimating(true);
        EXPECT_EQ(view.framesDrawn(), 1);
        EXPECT_FALSE(view.needsStill());
        EXPECT_EQ(view.sceneLayer().contents(), eager.sceneLayer().contents());
        EXPECT_EQ(view.renderer().mode(), eager.renderer().mode());
    }
}

// A still owed to an unseen view, then the visualiser off, the music on and the visualiser back on
// before a tick: the scene fades in from a drawn still, as from one drawn at every change.
TEST(ArtworkView, AStillOwedWhileTheVisualiserIsOffIsThereWhenItComesBack)
{
    testcontrols::ControlClock time;
    const auto configure = [](ArtworkView& view) {
        view.setBackingScaleOverride(1);
        placeArtwork(view);
        view.setPaletteKey(artworkKey("techno"));
        view.setMode(ArtworkVisualizer::rotate);
        view.setMode(ArtworkVisualizer::off);
        view.setAnimating(true);
        view.setMode(ArtworkVisualizer::rotate);
    };
    ArtworkView eager(artworkTestScenes());
    configure(eager);
    QWidget window;
    window.resize(200, 200);
    ArtworkView view(artworkTestScenes(), &window);
    configure(view);
    EXPECT_GT(view.framesDrawn(), 0);
    EXPECT_FALSE(view.sceneLayer().contents().isNull());
    EXPECT_EQ(view.sceneLayer().contents(), eager.sceneLayer().contents());
}

TEST(ArtworkView, OffHidesTheSceneAndASceneFadesBackIn)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        testcontrols::ControlClock time;
        testcontrols::ReducedMotion motion(reduce);
        ArtworkView view(artworkTestScenes());
        placeArtwork(view);
        view.setMode(ArtworkVisualizer::off);
        EXPECT_TRUE(view.sceneLayer().isHidden());
        EXPECT_EQ(view.accessibleLabel(), "Artwork");
        EXPECT_EQ(view.framesPerSecond(), 30);

        view.setMode(ArtworkVisualizer::spiral);
        EXPECT_FALSE(view.sceneLayer().isHidden());
        EXPECT_EQ(view.accessibleLabel(), "Artwork and visualizer: Spiral");
        const auto* fade = dynamic_cast<const BasicAnimation*>(view.sceneLayer().animations().animation("opacity"));
        if (reduce) {
            EXPECT_EQ(fade, nullptr);
        } else {
            ASSERT_NE(fade, nullptr);
            EXPECT_DOUBLE_EQ(fade->duration, 0.25);
            EXPECT_DOUBLE_EQ(view.sceneLayer().presented<double>("opacity", 1.0, time.now()), 0.0);
            EXPECT_DOUBLE_EQ(view.sceneLayer().presented<double>("opacity", 1.0, time.now() + 0.125), 0.5);
        }
    }
}

TEST(ArtworkView, TheSameModeAgainDoesNothingButTheIntervalIsAlwaysCopied)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    const int drawn = view.framesDrawn();
    const auto seed = view.renderer().seed();
    view.setMode(ArtworkVisualizer::spectrum);
    EXPECT_EQ(view.framesDrawn(), drawn);
    EXPECT_EQ(view.renderer().seed(), seed);
    EXPECT_TRUE(view.sceneLayer().animations().isEmpty());

    view.setRotationInterval(45);
    EXPECT_EQ(view.rotation().interval, 45);
    view.setRotationInterval(45);
    EXPECT_EQ(view.rotation().interval, 45);
}

TEST(ArtworkView, TickLengthsAreHeldBetweenAQuarterOfAFrameAndATenthOfASecond)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setAnimating(true);
    const auto frame = artworkLoudFrame();
    struct Case {
        double wait;
        double dt;
    };
    // The first tick after animation starts, one 1 ms later, one after a 2 s stall, a normal one.
    const Case cases[] = {{5, 1.0 / 60}, {0.001, 1.0 / 240}, {2, 0.1}, {1.0 / 50, 1.0 / 50}};
    for (const Case& c : cases) {
        time.clock.advance(c.wait);
        const double before = view.features().input.time;
        view.tick(frame);
        EXPECT_NEAR(view.features().input.time - before, c.dt, 1e-12) << "after " << c.wait << " s";
        EXPECT_EQ(view.lastTick(), time.now());
    }
}

TEST(ArtworkView, ATickWithoutAFrameSettles)
{
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark key" : "light key");
        testcontrols::ControlClock time;
        testcontrols::ReducedMotion motion(false);
        ArtworkView view(artworkTestScenes());
        view.setPaletteKey(artworkKey("deep-house", dark));
        placeArtwork(view);
        view.setAnimating(true);
        for (int i = 0; i < 30; ++i) {
            time.clock.advance(1.0 / 60);
            view.tick(artworkLoudFrame());
        }
        EXPECT_GT(view.bassLevel(), 0.3f);
        EXPECT_FALSE(artworkIsIdentity(view.blobHolder().sublayerTransform()));
        EXPECT_NEAR(view.glowLayer().shadowOpacity(), (dark ? 0.5 : 0.36) + 0.3 * view.bassLevel(), 0.04);
        // The swell scales about the centre.
        const double s = 1 + 0.16 * static_cast<double>(view.bassLevel());
        EXPECT_NEAR(view.blobHolder().sublayerTransform().map(QPointF(0, 0)).x(), 46 - 46 * s, 1e-9);

        view.tick(std::nullopt);
        EXPECT_TRUE(artworkIsIdentity(view.blobHolder().sublayerTransform()));
        EXPECT_DOUBLE_EQ(view.glowLayer().shadowOpacity(), dark ? 0.55 : 0.4);
        EXPECT_EQ(view.bassLevel(), 0.0f);
        EXPECT_EQ(view.lastTick(), std::nullopt);
        const auto* fade = dynamic_cast<const FadeTransition*>(view.sceneLayer().animations().animation("settle"));
        ASSERT_NE(fade, nullptr);
        EXPECT_DOUBLE_EQ(fade->duration, 0.3);
        EXPECT_FALSE(fade->fromContents.isNull());
    }
}

TEST(ArtworkView, BassSmoothingFollowsTheTickLength)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setAnimating(true);
    const auto frame = artworkLoudFrame();
    view.step(frame, 1.0 / 30);
    const float bass = view.features().input.bass;
    EXPECT_EQ(view.bassLevel(), bass * static_cast<float>(1 - std::pow(0.6, 30 * (1.0 / 30))));
}

TEST(ArtworkView, FramesPerSecondFollowsBothScenesOfACrossFade)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view; // the real scenes: spiral runs at 60
    placeArtwork(view);
    view.setAnimating(true);
    time.clock.advance(1.0 / 60);
    view.tick(artworkLoudFrame());
    EXPECT_EQ(view.framesPerSecond(), 30);
    view.setMode(ArtworkVisualizer::spiral);
    ASSERT_NE(view.renderer().outgoing(), nullptr); // cross-fading from the spectrum
    EXPECT_EQ(view.framesPerSecond(), 60);
    view.setMode(ArtworkVisualizer::off);
    EXPECT_EQ(view.framesPerSecond(), 30);
}

TEST(ArtworkView, SkipSceneMovesOnOnlyInRotate)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setMode(ArtworkVisualizer::oscilloscope);
    view.skipScene();
    EXPECT_EQ(view.renderer().mode(), ArtworkVisualizer::oscilloscope);
    // No genre: no suited list, so rotate keeps the oscilloscope, the last of the cycle.
    view.setMode(ArtworkVisualizer::rotate);
    EXPECT_EQ(view.renderer().mode(), ArtworkVisualizer::oscilloscope);
    view.skipScene();
    EXPECT_EQ(view.renderer().mode(), ArtworkVisualizer::spectrum);
    EXPECT_EQ(view.accessibleLabel(), "Artwork and visualizer: Spectrum");
    EXPECT_EQ(view.settledScene(), ArtworkVisualizer::spectrum); // a still view redraws at once
    EXPECT_EQ(view.rotation().elapsed, 0);
}

TEST(ArtworkView, ANewGenreInRotateSwitchesToItsFirstSceneUnlessTheShownOneFits)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setPaletteKey(artworkKey("techno"));
    view.setMode(ArtworkVisualizer::oscilloscope);
    view.setMode(ArtworkVisualizer::rotate); // oscilloscope is suited to techno: it stays
    EXPECT_EQ(view.renderer().mode(), ArtworkVisualizer::oscilloscope);
    view.setAnimating(true);
    for (int i = 0; i < 6; ++i) {
        time.clock.advance(1.0 / 60);
        view.tick(artworkLoudFrame());
    }
    ASSERT_GT(view.rotation().elapsed, 0);

    struct Case {
        const char* genre;
        ArtworkVisualizer shown;
        bool reset;
    };
    const Case cases[] = {
        {"detroit-techno", ArtworkVisualizer::oscilloscope, false}, // techno's list again: stays
        {"trance", ArtworkVisualizer::spiral, true},                // lacks the oscilloscope: its first
        {"zzzz", ArtworkVisualizer::spiral, false},                 // an empty list keeps the scene
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.genre);
        time.clock.advance(1.0 / 60);
        view.tick(artworkLoudFrame());
        const double elapsed = view.rotation().elapsed;
        view.setPaletteKey(artworkKey(c.genre));
        EXPECT_EQ(view.rotation().genre, c.genre);
        EXPECT_EQ(view.renderer().mode(), c.shown);
        EXPECT_EQ(view.rotation().elapsed, c.reset ? 0 : elapsed);
    }
}

TEST(ArtworkView, AdoptSceneTakesTheOtherViewsSceneAsACut)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView card(artworkTestScenes());
    ArtworkView mini(artworkTestScenes());
    ArtworkView blank([](ArtworkVisualizer, std::uint64_t) { return std::shared_ptr<VisualizerScene>(); });
    for (ArtworkView* view : {&card, &mini, &blank}) {
        placeArtwork(*view);
        view->setAnimating(true);
        time.clock.advance(1.0 / 60);
        view->tick(artworkLoudFrame());
    }
    card.setMode(ArtworkVisualizer::spiral);
    card.setMode(ArtworkVisualizer::rotate);

    // Not in rotate: nothing.
    mini.adoptScene(card);
    EXPECT_EQ(mini.renderer().mode(), ArtworkVisualizer::spectrum);

    mini.setMode(ArtworkVisualizer::rotate);
    time.clock.advance(1.0 / 60);
    mini.tick(artworkLoudFrame());
    mini.adoptScene(card);
    EXPECT_EQ(mini.renderer().mode(), ArtworkVisualizer::spiral);
    EXPECT_EQ(mini.renderer().outgoing(), nullptr); // a cut, even while animating
    EXPECT_EQ(mini.rotation().elapsed, 0);
    EXPECT_EQ(mini.accessibleLabel(), "Artwork and visualizer: Spiral");

    // The same scene, or a view that shows none: nothing changes.
    const auto seed = mini.renderer().seed();
    mini.adoptScene(card);
    mini.adoptScene(blank);
    EXPECT_EQ(mini.renderer().seed(), seed);
    EXPECT_EQ(mini.renderer().mode(), ArtworkVisualizer::spiral);
}

TEST(ArtworkView, CycleColoursTurnTheHueOnceIn90Seconds)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    view.setPaletteKey(artworkKey("deep-house", true, ArtworkColors::cycle));
    view.setMode(ArtworkVisualizer::off); // the scene plays no part in the colours
    placeArtwork(view);
    view.setAnimating(true);
    const auto frame = artworkLoudFrame();
    int rebuilds = 0;
    int wraps = 0;
    double last = view.cycle();
    double applied = view.appliedCycle();
    for (int i = 0; i < 90 * 60; ++i) {
        view.step(frame, 1.0 / 60);
        ASSERT_GE(view.cycle(), 0);
        ASSERT_LT(view.cycle(), 1);
        if (view.cycle() < last)
            ++wraps;
        if (view.appliedCycle() != applied)
            ++rebuilds;
        last = view.cycle();
        applied = view.appliedCycle();
    }
    EXPECT_LE(wraps, 1);
    EXPECT_TRUE(view.cycle() < 1e-9 || view.cycle() > 1 - 1e-9) << view.cycle();
    EXPECT_GT(rebuilds, 640);
    EXPECT_LE(rebuilds, 721);
    EXPECT_EQ(view.palette(), ArtworkPalette::make(view.paletteKey(), view.appliedCycle()));

    // A new tint keeps the phase of a cycle key; a genre key starts again from 0.
    for (int i = 0; i < 600; ++i)
        view.step(frame, 1.0 / 60);
    const double phase = view.cycle();
    ASSERT_GT(phase, 0.1);
    view.setPaletteKey(artworkKey("deep-house", true, ArtworkColors::cycle, ModernTint::pink));
    EXPECT_EQ(view.cycle(), phase);
    view.setPaletteKey(artworkKey("deep-house", true, ArtworkColors::genre, ModernTint::pink));
    EXPECT_EQ(view.cycle(), 0);
}

// A step of a view that is not animating can draw a still halfway (a new scene and a new colour
// at once), which steps the features silently: the scenes still get the step's own input.
TEST(ArtworkView, AStillDrawnWithinAStepLeavesTheStepItsInput)
{
    testcontrols::ControlClock time;
    ArtworkView view(artworkTestScenes());
    view.setPaletteKey(artworkKey("deep-house", true, ArtworkColors::cycle));
    view.setMode(ArtworkVisualizer::rotate);
    view.setRotationInterval(1);
    placeArtwork(view);
    ASSERT_FALSE(view.isAnimating());
    const auto before = view.renderer().mode();
    const int drawn = view.framesDrawn();
    ASSERT_EQ(view.renderer().activity(), 0);

    view.step(artworkLoudFrame(), 1.5);
    ASSERT_NE(view.renderer().mode(), before) << "the rotation moved on";
    ASSERT_GT(view.framesDrawn(), drawn + 1) << "a still and the step's frame";
    EXPECT_GT(view.renderer().activity(), 0.7) << "the loud step, not the silent frames, came last";
    EXPECT_GT(view.bassLevel(), 0.5f);
}

TEST(ArtworkView, TheBlobsDriftWhileAnimatingAndGlideHome)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setAnimating(true);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* drift = dynamic_cast<const KeyframeAnimation*>(view.blob(i).animations().animation("position"));
        ASSERT_NE(drift, nullptr);
        EXPECT_EQ(drift->calculation, KeyframeAnimation::Calculation::cubic);
        EXPECT_DOUBLE_EQ(drift->duration, 15 + 4.5 * static_cast<double>(i));
        EXPECT_EQ(drift->repeatCount, std::numeric_limits<double>::infinity());
        ASSERT_EQ(drift->values.size(), 7u);
        const QPointF home = view.blob(i).position();
        const double a = 2.1 * static_cast<double>(i) + 2 * std::numbers::pi / 6;
        const QPointF second = std::get<QPointF>(drift->values[1]);
        EXPECT_NEAR(second.x(), home.x() + 0.16 * 92 * std::cos(a), 1e-9);
        EXPECT_NEAR(second.y(), home.y() + 0.16 * 0.8 * 92 * std::sin(1.3 * a), 1e-9);
    }
    // Redrawing keeps the running drift.
    const Animation* first = view.blob(0).animations().animation("position");
    placeArtwork(view);
    EXPECT_EQ(view.blob(0).animations().animation("position"), first);

    time.clock.advance(4);
    const QPointF onScreen = view.blob(0).presented<QPointF>("position", view.blob(0).position(), time.now());
    view.setAnimating(false);
    const auto* glide = dynamic_cast<const BasicAnimation*>(view.blob(0).animations().animation("position"));
    ASSERT_NE(glide, nullptr);
    EXPECT_DOUBLE_EQ(glide->duration, 1.2);
    EXPECT_EQ(glide->curve, Motion::easeInOut());
    EXPECT_EQ(std::get<QPointF>(*glide->from), onScreen);
    EXPECT_EQ(std::get<QPointF>(*glide->to), view.blob(0).position());
}

// A window lays its views out once at a default size before their real one; a drift made then
// would wander round homes far off the picture.
TEST(ArtworkView, TheBlobsDriftRoundTheHomesOfTheLastLayout)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view(artworkTestScenes());
    placeArtwork(view, 640);
    view.setAnimating(true);
    ASSERT_NE(view.blob(1).animations().animation("position"), nullptr);
    time.clock.advance(2);
    placeArtwork(view);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const StillGradientLayer& blob = view.blob(i);
        const auto* drift = dynamic_cast<const KeyframeAnimation*>(blob.animations().animation("position"));
        ASSERT_NE(drift, nullptr);
        ASSERT_EQ(drift->values.size(), 7u);
        for (const auto& value : drift->values) {
            const QPointF point = std::get<QPointF>(value);
            EXPECT_LE(std::abs(point.x() - blob.position().x()), 0.16 * 92 + 1e-9);
            EXPECT_LE(std::abs(point.y() - blob.position().y()), 0.16 * 0.8 * 92 + 1e-9);
        }
        time.clock.advance(0.7);
        const QPointF onScreen = blob.presented<QPointF>("position", blob.position(), time.now());
        EXPECT_LE(QLineF(onScreen, blob.position()).length(), 0.16 * 92 + 1e-9);
    }
    // A layout to the same size keeps the drift running.
    const Animation* kept = view.blob(1).animations().animation("position");
    placeArtwork(view);
    EXPECT_EQ(view.blob(1).animations().animation("position"), kept);
}

// While the display link ticks, the picture is painted once per tick: the animation driver's
// frames in between (the blob drift runs on it) repaint nothing, and the drift shows at the tick
// rate. Once the ticks stop, the driver repaints the drift by itself again.
TEST(ArtworkView, WhileTickedThePictureIsPaintedOncePerTick)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setAnimating(true);
    ASSERT_TRUE(view.LayerHost::isAnimating()); // the drift runs on the driver
    int paints = 0;
    PaintCounter counter(view, paints);
    const auto frames = [&](int count, bool ticking) {
        for (int i = 0; i < count; ++i) {
            time.clock.advance(1.0 / 60);
            AnimationDriver::shared().frameClock().fire();
            if (ticking && i % 2 == 0)
                view.tick(artworkLoudFrame()); // a 30 Hz scene
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    frames(10, true);
    paints = 0;
    frames(40, true);
    EXPECT_EQ(paints, 20);
    time.clock.advance(0.2); // the link stops without settling (the window is covered, say)
    paints = 0;
    frames(10, false);
    EXPECT_EQ(paints, 10);
}

TEST(ArtworkView, ATickPaintsThePictureOnTheCallingThread)
{
    // Fills through the rounded clip of a picture this tall are handed to Qt's pool threads.
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    ArtworkView view(artworkTestScenes());
    view.setBackingScaleOverride(1);
    placeArtwork(view, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setAnimating(true);
    int paints = 0;
    PaintCounter counter(view, paints);
    const auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            time.clock.advance(1.0 / 30);
            view.tick(artworkLoudFrame());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    ticks(3); // the first paints make the kept mask and shadows
    const auto before = settledPooledThreadWakeUps();
    paints = 0;
    ticks(10);
    ASSERT_EQ(paints, 10);
    // A pool thread that idled out since is gone; any other wake-up, or a new thread, ran a task.
    long woke = 0;
    for (const auto& [thread, wakeUps] : pooledThreadWakeUps()) {
        const auto known = before.find(thread);
        woke += wakeUps - (known == before.end() ? 0 : known->second);
    }
    EXPECT_EQ(woke, 0);
}

// A tick repaints the clipped picture alone, between the kept glow and rim, in place and without
// a group: the blobs' screen, the grain's soft light and the scene's shadow need none either. What
// it shows matches a painting of the whole layer tree at that moment.
TEST(ArtworkView, ATickPaintsNoGroupAndMatchesAPaintingOfAllItsLayers)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    for (const double scale : {1.0, 2.0}) {
        ArtworkView view(artworkTestScenes());
        view.setBackingScaleOverride(scale);
        placeArtwork(view);
        view.setAnimating(true);
        const auto shown = [&] {
            QImage image(view.size() * static_cast<int>(scale), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const auto painted = [&] {
            QImage image(view.size() * static_cast<int>(scale), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            LayerPainter::paint(painter, view.layer(), time.now(), LayerPainter::RoundedClip::keptMask);
            return image;
        };
        int still = 0;
        for (int tick = 0; tick < 12; ++tick) {
            time.clock.advance(1.0 / 30);
            const double glow = view.glowLayer().shadowOpacity();
            view.tick(artworkLoudFrame());
            const std::uint64_t groups = LayerPainter::groupsPainted();
            const QImage image = shown();
            // The first paint keeps the glow and the rim; a breathing glow is painted again.
            if (tick > 0 && view.glowLayer().shadowOpacity() == glow) {
                EXPECT_EQ(LayerPainter::groupsPainted() - groups, 0u) << "scale " << scale << ", tick " << tick;
                ++still;
            }
            const QImage expected = painted();
            EXPECT_LE(SH::difference(image, expected), 2) << "scale " << scale << ", tick " << tick;
        }
        EXPECT_GT(still, 6);
    }
}

namespace {

// A clear picture of the view's size at `scale` device pixels a point.
QImage clearArtworkImage(const ArtworkView& view, double scale)
{
    QImage image(view.size() * static_cast<int>(scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

// The view's layers painted as a group, as its picture must show them: the glow alone, the clipped
// layers over it and the rim alone over both.
QImage artworkGroupPainting(const ArtworkView& view, double scale, double now)
{
    const QTransform toWidget = QTransform::fromTranslate(view.layer().frame().x(), view.layer().frame().y());
    const auto alone = [&](const StillLayer& part) {
        QImage image = clearArtworkImage(view, scale);
        QPainter painter(&image);
        painter.setTransform(toWidget);
        LayerPainter::paint(painter, part, now, LayerPainter::RoundedClip::keptMask);
        return image;
    };
    QImage grouped = alone(view.glowLayer());
    QPainter painter(&grouped);
    painter.setTransform(toWidget);
    LayerPainter::paint(painter, view.clip(), now, LayerPainter::RoundedClip::keptMask);
    painter.resetTransform();
    LayerPainter::blit(painter, QPointF(), alone(view.rim()));
    return grouped;
}

} // namespace

// The picture painted in place is the one the rounded group gave: the kept glow, the clipped
// layers as a group over it and the kept rim, pixel for pixel. A twin view ticked alike keeps the
// same layer pictures, so its group is painted the way the view's own was.
TEST(ArtworkView, APictureInPlaceHasThePixelsOfTheGroupOverTheKeptGlow)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    for (const double scale : {1.0, 2.0}) {
        for (const bool dark : {true, false}) {
            ArtworkView view(artworkTestScenes());
            ArtworkView twin(artworkTestScenes());
            for (ArtworkView* each : {&view, &twin}) {
                each->setBackingScaleOverride(scale);
                each->setPaletteKey(artworkKey("deep-house", dark));
                placeArtwork(*each);
                each->setAnimating(true);
            }
            for (int tick = 0; tick < 8; ++tick) {
                time.clock.advance(1.0 / 30);
                view.tick(artworkLoudFrame());
                twin.tick(artworkLoudFrame());
                QImage shown = clearArtworkImage(view, scale);
                view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
                const QImage grouped = artworkGroupPainting(twin, scale, time.now());
                int differing = 0;
                for (int y = 0; y < shown.height(); ++y) {
                    for (int x = 0; x < shown.width(); ++x)
                        differing += shown.pixel(x, y) != grouped.pixel(x, y);
                }
                EXPECT_EQ(differing, 0) << "scale " << scale << ", dark " << dark << ", tick " << tick;
            }
        }
    }
}

// However the ticks go, the picture a tick composes (the grain and the shade laid again where the
// gradients came out as before) has the pixels of a painting of every layer as a group.
TEST(ArtworkView, EveryRunOfTicksComposesThePixelsOfAWholePainting)
{
    enum class Bass { still, kicking };
    enum class Event { none, theme, scene, resize };
    struct Case {
        const char* name;
        double scale;
        bool dark;
        double radius;
        bool reduceMotion;
        Bass bass;
        Event event;
        // The window's colours: their light and dark pictures have rims of other colours.
        ArtworkColors colors = ArtworkColors::genre;
    };
    testcontrols::ControlClock time;
    for (const Case& c :
         {Case{"dark, still bass", 1, true, 14, false, Bass::still, Event::none},
          Case{"light, kicking bass", 1, false, 14, false, Bass::kicking, Event::none},
          Case{"dark at 2, kicking, a scene change", 2, true, 14, false, Bass::kicking, Event::scene},
          Case{"light at 2, still, a theme change", 2, false, 14, false, Bass::still, Event::theme},
          Case{"mini, reduce motion, kicking", 1, true, 20, true, Bass::kicking, Event::none},
          Case{"mini at 2, reduce motion, still, a theme change", 2, false, 20, true, Bass::still, Event::theme},
          Case{"reduce motion, still, a scene change", 1, true, 14, true, Bass::still, Event::scene},
          Case{"dark at 2, kicking, a new size", 2, true, 14, false, Bass::kicking, Event::resize},
          Case{"window colours, kicking, a theme change", 1, false, 14, false, Bass::kicking, Event::theme,
               ArtworkColors::window}}) {
        SCOPED_TRACE(c.name);
        testcontrols::ReducedMotion motion(c.reduceMotion);
        ArtworkView view(artworkTestScenes());
        ArtworkView twin(artworkTestScenes());
        const auto key = [&c](bool dark) {
            return c.colors == ArtworkColors::genre ? artworkKey("deep-house", dark)
                                                    : artworkKey(std::nullopt, dark, c.colors);
        };
        for (ArtworkView* each : {&view, &twin}) {
            each->setBackingScaleOverride(c.scale);
            each->setPaletteKey(key(c.dark));
            each->setCornerRadius(c.radius);
            placeArtwork(*each);
            each->setAnimating(true);
        }
        const ModernVisualizerFrame level(std::vector<float>(ModernVisualizerFrame::barCount, 0.3f), std::nullopt,
                                          std::vector<float>(ModernVisualizerFrame::scopeCount, 0.2f));
        bool breathed = false;
        for (int tick = 0; tick < 16; ++tick) {
            if (tick == 8 && c.event == Event::theme) {
                view.setPaletteKey(key(!c.dark));
                twin.setPaletteKey(key(!c.dark));
            } else if (tick == 8 && c.event == Event::scene) {
                view.setMode(ArtworkVisualizer::spiral);
                twin.setMode(ArtworkVisualizer::spiral);
            } else if (tick == 8 && c.event == Event::resize) {
                // A picture of another size: composed into a new image from then on.
                placeArtwork(view, 76);
                placeArtwork(twin, 76);
            }
            time.clock.advance(1.0 / 30);
            const bool loud = c.bass == Bass::kicking && tick % 4 < 2;
            const double glow = view.glowLayer().shadowOpacity();
            view.tick(loud ? artworkLoudFrame() : level);
            twin.tick(loud ? artworkLoudFrame() : level);
            breathed = breathed || view.glowLayer().shadowOpacity() != glow;
            QImage shown = clearArtworkImage(view, c.scale);
            view.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
            const QImage grouped = artworkGroupPainting(twin, c.scale, time.now());
            ASSERT_TRUE(shown == grouped) << "tick " << tick;
        }
        EXPECT_TRUE(breathed || c.bass == Bass::still) << "the glow breathes with a kicking bass";
    }
}

TEST(ArtworkView, ReduceMotionLeavesOutTheDecorativeMotion)
{
    testcontrols::ControlClock time;
    std::optional<testcontrols::ReducedMotion> motion(std::in_place, false);
    ArtworkView view(artworkTestScenes());
    placeArtwork(view);
    view.setAnimating(true);
    ASSERT_FALSE(view.blob(0).animations().isEmpty());
    // Switched on while the blobs drift: the owner's refresh makes them jump home.
    motion.reset();
    motion.emplace(true);
    view.refreshMotion();
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(view.blob(i).animations().isEmpty());

    for (int i = 0; i < 10; ++i) {
        time.clock.advance(1.0 / 60);
        view.tick(artworkLoudFrame());
    }
    EXPECT_GT(view.bassLevel(), 0.1f);
    EXPECT_TRUE(artworkIsIdentity(view.blobHolder().sublayerTransform()));
    view.setMode(ArtworkVisualizer::spiral);
    EXPECT_EQ(view.renderer().outgoing(), nullptr);
    EXPECT_TRUE(view.sceneLayer().animations().isEmpty());

    view.setAnimating(false);
    EXPECT_FALSE(view.sceneLayer().animations().has("settle"));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(view.blob(i).animations().isEmpty());
    view.setAnimating(true);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(view.blob(i).animations().isEmpty());
}

TEST(ArtworkView, AReleaseInsideCallsOnClickAndWithoutOneAPressDragsTheWindow)
{
    testcontrols::ControlClock time;
    ArtworkDragWindow window;
    window.resize(200, 200);
    ArtworkView view(artworkTestScenes());
    view.setParent(&window);
    view.setGeometry(QRect(20, 20, 92, 92).marginsAdded(view.overhang()));
    // No click action: the press, moves and release drag the window.
    testcontrols::sendMouse(view, QEvent::MouseButtonPress, QPointF(40, 40));
    testcontrols::sendMouse(view, QEvent::MouseMove, QPointF(50, 46));
    testcontrols::sendMouse(view, QEvent::MouseButtonRelease, QPointF(50, 46));
    EXPECT_EQ(window.began, 1);
    EXPECT_EQ(window.moved, 1);
    EXPECT_EQ(window.ended, 1);
    // Other buttons are not the view's.
    EXPECT_FALSE(testcontrols::sendMouse(view, QEvent::MouseButtonPress, QPointF(40, 40), Qt::RightButton));
    EXPECT_EQ(window.began, 1);

    int clicks = 0;
    view.onClick = [&] { ++clicks; };
    testcontrols::sendMouse(view, QEvent::MouseButtonPress, QPointF(40, 40));
    testcontrols::sendMouse(view, QEvent::MouseButtonRelease, QPointF(40, 40));
    EXPECT_EQ(clicks, 1);
    testcontrols::sendMouse(view, QEvent::MouseButtonPress, QPointF(40, 40));
    testcontrols::sendMouse(view, QEvent::MouseButtonRelease, QPointF(140, 40)); // released outside
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(window.began, 1);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&view);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(view.accessiblePress()());
    view.onClick = nullptr;
    EXPECT_FALSE(view.accessiblePress()());
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST(ArtworkView, GrabsTheStillsOfADarkAndALightKey)
{
    testcontrols::ControlClock time;
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    for (const bool dark : {true, false}) {
        ArtworkView view;
        view.setBackingScaleOverride(2);
        // The window colours of the teal tint, as the scene sheets' two looks.
        view.setPaletteKey(artworkKey(std::nullopt, dark, ArtworkColors::window));
        view.setCornerRadius(14);
        placeArtwork(view, 160);
        ASSERT_FALSE(view.sceneLayer().contents().isNull());
        const int margin = 16;
        QImage picture((view.size() + QSize(2 * margin, 2 * margin)) * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(dark ? QColor(38, 38, 44) : QColor(236, 236, 240));
        {
            QPainter painter(&picture);
            view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
        }
        // The picture's centre is covered, and the glow reaches past its bottom edge.
        const QPoint inside = QPoint(margin + view.overhang().left() + 80, margin + view.overhang().top() + 80) * 2;
        EXPECT_EQ(qAlpha(picture.pixel(inside)), 255);
        const QPoint below(inside.x(), (margin + view.overhang().top() + 160 + 4) * 2);
        EXPECT_NE(picture.pixel(below), picture.pixel(QPoint(2, 2)));
        const auto path = folder / (dark ? "artwork-dark.png" : "artwork-light.png");
        EXPECT_TRUE(Png::write(picture, path).has_value()) << path;
    }
}

} // namespace modernui
