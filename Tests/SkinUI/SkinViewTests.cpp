/*
 * Drives real skin views through Qt and compares what they paint, emit and expose to accessibility
 * with independently computed results. Most tests host a view in a window, feed it a player state,
 * move a hand-set clock, and then read the view's bitmaps, layers, counters or recorded outputs.
 * Picture tests render the expected bitmap separately and compare pixels, so that partial drawing
 * and reused buffers cannot hide stale content. Tests of the display link wait in the event loop
 * for real ticks, while scrolling and blinking are checked by passing times in directly. The
 * closing tests cover the marquee clock, the pause blink and the slider entry points used without
 * a pointer.
 */
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBackingStore>
#include <QApplication>
#include <QColor>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Render/Layout.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinKit/Render/VisualizerRenderer.hpp"
#include "SkinKit/Render/WindowComposer.hpp"
#include "SkinUI/SkinAccessibility.hpp"
#include "SkinUI/PeakTracker.hpp"
#include "SkinUI/SkinView.hpp"
#include "SkinUI/VisualizerAdapter.hpp"
#include "Support/PaintCounter.hpp"
#include "Support/TempDir.hpp"

using namespace skinui;
using skinkit::Control;
using skinkit::IntRect;
using skinkit::WindowKind;

namespace {

// A view in a plain top-level window, with a hand-driven clock and a record of its outputs.
struct Hosted {
    // The host widget is the view's Qt parent and deletes it, so the view pointer must not be
    // deleted separately. Both callbacks capture this object's address, so it has to stay where it
    // was built for as long as the view lives.
    explicit Hosted(SkinWindowRole role = SkinWindowRole::main, double scale = 2.0, bool show = true)
    {
        host = std::make_unique<QWidget>();
        view = new SkinView(role, skinkit::VardleDark::skin(), scale, false, host.get());
        view->clock = [this] { return time; };
        view->onOutput = [this](const SkinInteractionOutput& output, SkinView&) {
            outputs.push_back(output.description());
        };
        host->resize(view->size());
        // An unshown host leaves composition deferred, which some tests depend on; a shown one is
        // waited for, so that the view is exposed before input or frames are tested.
        if (show) {
            host->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        }
    }

    QPoint centre(const IntRect& rect) const
    {
        // The view reports rectangles in screen coordinates, scaled from skin pixels. Subtracting
        // the view's own screen origin gives the local point that QTest mouse calls expect.
        return view->globalRect(rect).center().toPoint() - view->mapToGlobal(QPoint(0, 0));
    }

    double time = 100;
    std::unique_ptr<QWidget> host;
    SkinView* view = nullptr;
    std::vector<std::string> outputs;
};

SkinPlayerState playingState()
{
    SkinPlayerState state;
    state.title = "Radio";
    state.playState = SkinPlayerState::PlayState::playing;
    state.duration = 200;
    state.elapsed = 20;
    state.visualizerMode = skinkit::VisualizerFrame::Mode::spectrum;
    return state;
}

bool inside(const IntRect& rect, std::int64_t x, std::int64_t y)
{
    return rect.contains(skinkit::IntPoint(x, y));
}

// The pixels of the view's last composition, at scale two, that differ from a grab of the view,
// as "x,y" (the marquee and the visualiser, drawn on layers of their own, and clear pixels left
// out); sets `compared` to the number of pixels compared.
std::vector<std::string> paintedDifferences(SkinView& view, std::int64_t& compared)
{
    compared = 0;
    std::vector<std::string> differences;
    if (!view.baseBitmap())
        return {"no composition"};
    const skinkit::Bitmap& base = *view.baseBitmap();
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGBA8888);
    // A skin pixel must cover exactly two image pixels each way. A grab of another size, for
    // instance at another view scale, would make the coordinates below meaningless, so it is
    // reported as a difference of its own.
    if (shot.size() != QSize(int(2 * base.width()), int(2 * base.height())))
        return {"grab of another size"};
    for (std::int64_t y = 0; y < base.height(); ++y) {
        for (std::int64_t x = 0; x < base.width(); ++x) {
            if (inside(skinkit::MainLayout::marqueeText, x, y) || inside(skinkit::MainLayout::visualizer, x, y))
                continue;
            const skinkit::RGBA expected = base.pixel(x, y);
            // Pixels that are not fully opaque blend with what lies behind the view, so their
            // painted colour cannot be predicted from the composition.
            if (expected.a != 255)
                continue;
            // Skin pixel (3, 5) covers image pixels 6 to 7 across and 10 to 11 down. One skin
            // pixel can be listed up to four times in the differences, yet it adds one to the
            // compared count.
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const QColor got = shot.pixelColor(static_cast<int>(2 * x + dx), static_cast<int>(2 * y + dy));
                    if (got.red() != expected.r || got.green() != expected.g || got.blue() != expected.b)
                        differences.push_back(std::to_string(x) + "," + std::to_string(y));
                }
            }
            ++compared;
        }
    }
    return differences;
}

} // namespace

TEST(SkinView, MainViewAtScaleTwoShowsTheComposedPictureByNearestScaling)
{
    Hosted hosted(SkinWindowRole::main, 2.0, false);
    SkinView& view = *hosted.view;
    // The main window measures 275 by 116 skin pixels, which doubles to 550 by 232.
    EXPECT_EQ(view.size(), QSize(550, 232));
    std::int64_t compared = 0;
    const std::vector<std::string> differences = paintedDifferences(view, compared);
    // The message is evaluated when the expectation fails, and then the list has at least one
    // entry, so taking its front is valid.
    EXPECT_TRUE(differences.empty()) << differences.size() << " differ, first " << differences.front();
    // An empty list of differences proves nothing if nearly everything was skipped. More than
    // 27500 of the 31900 skin pixels must really have been compared.
    EXPECT_GT(compared, 275 * 100);
}

TEST(SkinView, EqualRefreshesComposeOnce)
{
    Hosted hosted(SkinWindowRole::main, 1.0, false);
    // Reading the generation makes a hidden view compose what is pending, so this number is
    // settled before the new state arrives. The state change and the two refreshes then add a
    // single composition.
    const auto before = hosted.view->baseGeneration();
    hosted.view->setPlayerState(playingState());
    hosted.view->refresh();
    hosted.view->refresh();
    EXPECT_EQ(hosted.view->baseGeneration(), before + 1);
}

// A window that is not shown composes nothing until it is shown or its picture is read, and then
// composes once, to the picture an eager view would show.
TEST(SkinView, AViewNotShownComposesOnceWhenShownOrRead)
{
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "read while hidden" : "shown");
        Hosted hidden(SkinWindowRole::main, 1.0, false);
        SkinView& view = *hidden.view;
        // Skin, chrome and player state are changed in turn while the view is hidden. Each would
        // need a new picture if it were shown; here they stay pending and are met by one
        // composition.
        view.configure(std::nullopt, 1.0, skinkit::VardleDark::skin());
        SkinChrome chrome;
        chrome.eqOpen = false;
        view.setChrome(chrome);
        view.setPlayerState(playingState());
        EXPECT_TRUE(view.isComposePending());

        // This view was visible before its changes arrived, so it composed along the way. It
        // serves as the reference for the picture that the deferred view must reach.
        Hosted shown(SkinWindowRole::main, 1.0, true);
        shown.view->setChrome(chrome);
        shown.view->setPlayerState(playingState());

        if (!readFirst) {
            hidden.host->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(hidden.host.get()));
        }
        // In the read-first pass nothing has composed yet, and this very call triggers it. In the
        // other pass showing the window already did, and the read must not add a second
        // composition.
        EXPECT_EQ(view.baseGeneration(), 1);
        EXPECT_FALSE(view.isComposePending());
        ASSERT_TRUE(view.baseBitmap());
        ASSERT_TRUE(shown.view->baseBitmap());
        EXPECT_EQ(view.baseBitmap()->pixels(), shown.view->baseBitmap()->pixels());
        ASSERT_TRUE(view.marqueeBitmap());
        EXPECT_EQ(view.marqueeBitmap()->pixels(), shown.view->marqueeBitmap()->pixels());
        // The deferred composition is delivered whole through the base layer, so no patch may lie
        // on top of it.
        EXPECT_TRUE(view.patchLayer().hidden);
        EXPECT_EQ(view.baseLayer().contents, shown.view->baseLayer().contents);

        // Shown, a change composes at once.
        if (!readFirst) {
            view.setFocused(true);
            EXPECT_FALSE(view.isComposePending());
            EXPECT_EQ(view.baseGeneration(), 2);
        }
    }
}

TEST(SkinView, PressedButtonIsUploadedAsAPatchAndASkinChangeWhole)
{
    // The default scale of two is needed here, because the pixel comparison below assumes it.
    Hosted hosted;
    SkinView& view = *hosted.view;
    ASSERT_FALSE(view.patchRect());
    const QPoint play = hosted.centre(skinkit::MainLayout::play);
    QTest::mousePress(&view, Qt::LeftButton, {}, play);
    ASSERT_TRUE(view.patchRect());
    const IntRect patch = *view.patchRect();
    EXPECT_TRUE(patch.contains(skinkit::MainLayout::play)) << patch.description();
    // The patch has to stay small to be worth uploading alone: at most an eighth of the 31900 skin
    // pixels, so 3987 pixels.
    EXPECT_LE(8 * patch.width * patch.height, 275 * 116);
    EXPECT_FALSE(view.patchLayer().hidden);
    // The patch image is kept in skin pixels and scaled when shown, so its size matches the
    // rectangle without the factor of two.
    EXPECT_EQ(view.patchLayer().contents.size(), QSize(int(patch.width), int(patch.height)));
    // The base shows the new composition too, in its own pixels, so no earlier one is kept; the
    // window paints the new one, pressed and released.
    const auto showsTheLastComposition = [&view](const char* when) {
        ASSERT_TRUE(view.baseBitmap());
        // The addresses are compared, not the contents: the layer's image must share the bitmap's
        // memory. The const accessor matters, since a writable one could make the image detach and
        // copy.
        EXPECT_EQ(view.baseLayer().contents.constBits(), view.baseBitmap()->pixels().data()) << when;
        std::int64_t compared = 0;
        const std::vector<std::string> differences = paintedDifferences(view, compared);
        EXPECT_TRUE(differences.empty()) << when << ": " << differences.size() << " differ, first "
                                         << differences.front();
        EXPECT_GT(compared, 275 * 100) << when;
    };
    showsTheLastComposition("pressed");
    QTest::mouseRelease(&view, Qt::LeftButton, {}, play);
    EXPECT_EQ(hosted.outputs, std::vector<std::string>{"event(play)"});
    showsTheLastComposition("released");

    const auto generation = view.skinGeneration();
    // The same built-in skin is handed over again, and it still counts as a skin change: the
    // generation rises, the patch is dropped and the shadow has to be renewed.
    view.configure(std::nullopt, std::nullopt, skinkit::VardleDark::skin());
    EXPECT_EQ(view.skinGeneration(), generation + 1);
    EXPECT_FALSE(view.patchRect());
    EXPECT_TRUE(view.patchLayer().hidden);
    EXPECT_TRUE(view.needsShadowInvalidation());
}

namespace {

// The painted skin as an archive with a region, loaded: a skin with bitmaps of its own, cut by its
// mask.
skinkit::Skin archivedSkin()
{
    skinkit::VardleDarkPainter painter(skinkit::VardleDarkTheme::theme());
    std::vector<skinkit::ZipWriter::Entry> entries;
    for (const auto& [name, data] : skinkit::WszWriter::files(painter))
        entries.push_back({name, data, skinkit::ZipWriter::Method::deflate, std::nullopt});
    // The normal outline narrows below row 100 to a point at (140, 116). The lower corners are
    // therefore cut away, which gives the picture clear pixels that the built-in skin need not
    // have.
    entries.push_back({"region.txt",
                       "[Normal]\r\nNumPoints=5\r\nPointList=0,0 275,0 275,100 140,116 0,100\r\n"
                       "[WindowShade]\r\nNumPoints=4\r\nPointList=2,0 273,0 273,14 2,14\r\n",
                       skinkit::ZipWriter::Method::stored, std::nullopt});
    const std::string bytes = skinkit::ZipWriter::archive(entries, "");
    skinkit::SkinLoadResult loaded =
        skinkit::SkinLoader::load(bytes, "archived", skinkit::SkinLoader::builtInFallback(), skinkit::ZipLimits::skin);
    // A fatal assertion cannot be used in a function that returns a value. A failed load is
    // recorded here, and the built-in skin is returned so that the caller still has something
    // valid.
    EXPECT_TRUE(loaded.skin);
    return loaded.skin ? std::move(*loaded.skin) : skinkit::VardleDark::skin();
}

} // namespace

// The view composes again only the parts a change touches, over the picture it keeps: after each
// change of a player's session the kept picture, the title strip and the window's pixels are
// those of a whole composition of the state shown, with the built-in skin and with one of its own.
TEST(SkinView, PartsComposedAfterEachChangeEqualAWholeComposition)
{
    // A step may change the player state, the view's configuration or the hand-set time. The steps
    // run in order on the same objects, so each starts from what the earlier ones left.
    struct Step {
        const char* name;
        std::function<void(SkinPlayerState&, SkinView&, double&)> apply;
    };
    using PlayState = SkinPlayerState::PlayState;
    const std::vector<Step> steps{
        {"play", [](SkinPlayerState& s, SkinView&, double&) { s.playState = PlayState::playing; }},
        {"a second",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.elapsed += 1;
             t += 1;
         }},
        {"ten seconds",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.elapsed += 10;
             t += 10;
         }},
        {"a minute", [](SkinPlayerState& s, SkinView&, double&) { s.elapsed += 60; }},
        {"the title scrolls",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.title = "A station whose name is far too long for the line";
             t += 0.5;
         }},
        {"it scrolls on",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.elapsed += 1;
             t += 2.3;
         }},
        {"volume", [](SkinPlayerState& s, SkinView&, double&) { s.volume = 0.2; }},
        {"balance", [](SkinPlayerState& s, SkinView&, double&) { s.balance = -0.6; }},
        {"stream figures",
         [](SkinPlayerState& s, SkinView&, double&) {
             s.kbps = 320;
             s.khz = 48;
             s.stereo = false;
         }},
        {"remaining",
         [](SkinPlayerState& s, SkinView&, double&) { s.timeDisplay = SkinPlayerState::TimeDisplay::remaining; }},
        {"oscilloscope", [](SkinPlayerState& s, SkinView&,
                            double&) { s.visualizerMode = skinkit::VisualizerFrame::Mode::oscilloscope; }},
        {"visualiser off",
         [](SkinPlayerState& s, SkinView&, double&) { s.visualizerMode = skinkit::VisualizerFrame::Mode::off; }},
        {"pause", [](SkinPlayerState& s, SkinView&, double&) { s.playState = PlayState::paused; }},
        {"the blink",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.elapsed += 0;
             t += 1.2;
         }},
        {"play again",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.playState = PlayState::playing;
             s.elapsed += 1;
             t += 1;
         }},
        {"shade",
         [](SkinPlayerState&, SkinView& v, double&) {
             // Main and equalizer switch to their shaded kinds here and stay there, so the later
             // steps test the shaded layouts. The playlist keeps its kind, and for it this step
             // changes nothing.
             v.configure(v.role() == SkinWindowRole::main        ? WindowKind::shade
                         : v.role() == SkinWindowRole::equalizer ? WindowKind::eqShade
                                                                 : WindowKind::playlist,
                         std::nullopt, std::nullopt);
         }},
        {"a second shaded",
         [](SkinPlayerState& s, SkinView&, double& t) {
             s.elapsed += 1;
             t += 1;
         }},
        {"volume shaded", [](SkinPlayerState& s, SkinView&, double&) { s.volume = 0.9; }},
        {"balance shaded", [](SkinPlayerState& s, SkinView&, double&) { s.balance = 0.5; }},
        {"stop", [](SkinPlayerState& s, SkinView&, double&) { s.playState = PlayState::stopped; }},
    };
    // Two skins are used because the archived one carries its own bitmaps and a region mask; parts
    // redrawn over a kept picture must respect that cut-out as well.
    const std::vector<std::pair<std::string, skinkit::Skin>> skins{{"built-in", skinkit::VardleDark::skin()},
                                                                   {"archived", archivedSkin()}};
    for (const auto& [skinName, skin] : skins)
        for (const SkinWindowRole role : {SkinWindowRole::main, SkinWindowRole::equalizer, SkinWindowRole::playlist}) {
            Hosted hosted(role);
            SkinView& view = *hosted.view;
            view.configure(std::nullopt, std::nullopt, skin);
            SkinPlayerState state = playingState();
            // Starting out stopped makes the first step, which begins playing, a real change.
            state.playState = PlayState::stopped;
            state.kbps = 128;
            state.khz = 44;
            state.stereo = true;
            for (int i = 0; i < 5; ++i)
                state.playlist.push_back(
                    {SkinPlayerState::SourceTag::radio, "Station " + std::to_string(i), std::nullopt});
            view.setPlayerState(state);
            // Reading the generation after the first state is set gives the count against which
            // later compositions are measured.
            std::int64_t composed = view.baseGeneration();
            int parts = 0;
            for (const Step& step : steps) {
                SCOPED_TRACE(skinName + ", " + std::string(toString(role)) + ", " + step.name);
                step.apply(state, view, hosted.time);
                view.setPlayerState(state);
                // A step can change nothing but the time, which leaves the player state equal. The
                // explicit refresh makes the view look at the new time all the same.
                view.refresh(hosted.time);
                ASSERT_TRUE(view.baseBitmap());
                ASSERT_TRUE(view.baseState());
                // The reference is rendered from scratch out of the state the view says it
                // composed. Any part that was wrongly left as it was shows up as a difference to
                // this bitmap.
                const skinkit::RenderResult whole =
                    skinkit::WindowComposer::render(view.kind(), *view.baseState(), view.skin(), false);
                // This ends the test at once on a mismatch, because later steps build on the kept
                // picture and would repeat the same error.
                ASSERT_EQ(*view.baseBitmap(), whole.bitmap);
                if (skinName == "archived" && view.kind() == WindowKind::main) {
                    // Confirms that the archive's region really took effect; otherwise the
                    // archived skin would not exercise the mask at all.
                    EXPECT_TRUE(whole.metadata.regionApplied);
                }
                EXPECT_EQ(view.baseLayer().contents, view.baseBitmap()->toQImage());
                if (view.kind() == WindowKind::main) {
                    // The title strip lies on its own layer and depends on the time, so the
                    // expected strip is drawn from the state at the current clock over the fresh
                    // composition.
                    const skinkit::WindowState shown = view.windowState(hosted.time);
                    ASSERT_TRUE(view.marqueeBitmap());
                    EXPECT_EQ(*view.marqueeBitmap(),
                              skinkit::WindowComposer::marqueeLayer(shown, view.skin(), whole.bitmap).first);
                }
                std::int64_t compared = 0;
                const std::vector<std::string> differences = paintedDifferences(view, compared);
                EXPECT_TRUE(differences.empty()) << differences.size() << " differ, first " << differences.front();
                // The lower bound is just zero here, since the shaded windows are far smaller than
                // the full main window.
                EXPECT_GT(compared, 0);
                // Counts the steps that produced a new composition and left the patch layer
                // hidden. The equalizer is exempt from the check that follows, so it may finish
                // with none.
                parts += view.baseGeneration() > composed && view.patchLayer().hidden ? 1 : 0;
                composed = view.baseGeneration();
            }
            if (role != SkinWindowRole::equalizer) {
                EXPECT_GT(parts, 0);
            }
        }
}

TEST(SkinView, LongTitlesScrollAndAPauseBlinks)
{
    Hosted hosted(SkinWindowRole::main, 2.0, false);
    SkinView& view = *hosted.view;
    SkinPlayerState state = playingState();
    state.visualizerMode = skinkit::VisualizerFrame::Mode::off;
    // Thirty-one characters are one too many for the title line, so the marquee moves; the thirty
    // used further down fit and need no timed redraw.
    state.title = std::string(31, 'a');
    hosted.time = 10;
    view.setPlayerState(state);
    EXPECT_TRUE(view.marqueeMoves());
    ASSERT_TRUE(view.marqueeClock().runningSince);
    const double s = *view.marqueeClock().runningSince;
    // The marquee advances every 0.22 seconds counted from its start. At 0.30 the next boundary is
    // 2 * 0.22 = 0.44, so redraws follow the grid and not the moment of asking.
    EXPECT_DOUBLE_EQ(*view.nextTimedRedraw(s), s + 0.22);
    EXPECT_NEAR(*view.nextTimedRedraw(s + 0.30), s + 0.44, 1e-9);

    state.title = std::string(30, 'a');
    view.setPlayerState(state);
    EXPECT_FALSE(view.marqueeMoves());
    EXPECT_FALSE(view.nextTimedRedraw(hosted.time));

    hosted.time = 50;
    state.playState = SkinPlayerState::PlayState::paused;
    view.setPlayerState(state);
    // The pause started at 50. The display stays on for two seconds, then changes each second: off
    // at 52, on at 53 and off at 54. Asked halfway, at 53.5, the view answers with the coming
    // change at 54.
    const double p = 50;
    EXPECT_DOUBLE_EQ(*view.nextTimedRedraw(p), p + 2);
    EXPECT_DOUBLE_EQ(*view.nextTimedRedraw(p + 2), p + 3);
    EXPECT_DOUBLE_EQ(*view.nextTimedRedraw(p + 3.5), p + 4);
}

TEST(SkinView, TheEqualizerHasNoBlink)
{
    Hosted hosted(SkinWindowRole::equalizer, 1.0, false);
    SkinPlayerState state = playingState();
    state.playState = SkinPlayerState::PlayState::paused;
    hosted.view->setPlayerState(state);
    // A paused equalizer window has no element that depends on time, so it must not ask for a
    // wake-up.
    EXPECT_FALSE(hosted.view->nextTimedRedraw(hosted.time));
}

TEST(SkinView, PlayingWithASpectrumRunsTheDisplayLinkAndPauseFreezesIt)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    // The provider captures this variable by reference, so changing it later changes what the next
    // sampled frame would look like.
    float level = 0.2f;
    view.visualizerProvider = [&level]() -> std::optional<VisualizerSnapshot> {
        VisualizerSnapshot snapshot;
        snapshot.bars.assign(19, level);
        snapshot.scope.assign(76, 0.0f);
        return snapshot;
    };
    view.setPlayerState(playingState());
    EXPECT_TRUE(view.isDisplayLinkRunning());
    EXPECT_EQ(view.desiredFrameRate(), 30.0f);
    EXPECT_TRUE(view.isVisualizerShown());
    // The two time sources exclude each other in this state: while the display link runs, its
    // ticks bring the view up to date and no one-shot timer is pending.
    EXPECT_FALSE(view.hasStepTimer());
    const auto ticks = view.displayTicks();
    // Real ticks arrive through the event loop, so the test waits for one. The long limit bounds a
    // slow machine and is not the expected duration.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.displayTicks() > ticks; }, 30000));

    SkinPlayerState paused = playingState();
    paused.playState = SkinPlayerState::PlayState::paused;
    view.setPlayerState(paused);
    EXPECT_FALSE(view.isDisplayLinkRunning());
    EXPECT_EQ(view.desiredFrameRate(), 0.0f);
    ASSERT_TRUE(view.visualizerBitmap());
    const skinkit::Bitmap frozen = *view.visualizerBitmap();
    // The level is raised after the pause. Had the view sampled the provider again on the tick,
    // the bars would be higher and the bitmap would differ from the frozen copy.
    level = 0.9f;
    view.tick(hosted.time + 1);
    EXPECT_TRUE(view.isVisualizerShown());
    EXPECT_EQ(*view.visualizerBitmap(), frozen);
    // The pause blink is due next, from the one-shot timer.
    EXPECT_TRUE(view.hasStepTimer());

    SkinPlayerState stopped = playingState();
    stopped.playState = SkinPlayerState::PlayState::stopped;
    view.setPlayerState(stopped);
    // Stopping hides the visualiser altogether, whereas pausing leaves the last frame on screen.
    EXPECT_FALSE(view.isVisualizerShown());
}

// The view draws each frame over the last one's pixels: every frame must still be the whole
// frame, nothing of a higher one left, and a frame kept from before must not change.
TEST(SkinView, EachVisualiserFrameIsDrawnWholeAndAFrameKeptStaysAsItWas)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    float level = 0;
    const auto snapshotAt = [](float value) {
        VisualizerSnapshot snapshot;
        snapshot.bars.assign(19, value);
        snapshot.scope.assign(76, value - 0.5f);
        snapshot.peaks = std::vector<float>(19, value);
        return snapshot;
    };
    view.visualizerProvider = [&]() -> std::optional<VisualizerSnapshot> { return snapshotAt(level); };
    view.setPlayerState(playingState());
    std::vector<std::pair<skinkit::Bitmap, skinkit::Bitmap>> kept; // shown, expected
    // High and low levels alternate, so a frame that failed to clear its predecessor would leave
    // bar tops above the lower one, for example from 0.9 on the step to 0.2.
    for (const float value : {0.9f, 0.2f, 0.6f, 0.0f, 1.0f}) {
        SCOPED_TRACE(value);
        level = value;
        hosted.time += 1;
        view.tick(hosted.time);
        PeakTracker tracker(8, 0.5); // unused: the snapshot brings its peaks
        const auto frame =
            VisualizerAdapter::frame(snapshotAt(value), skinkit::VisualizerFrame::Mode::spectrum, tracker);
        skinkit::Bitmap expected(76, 16);
        skinkit::VisualizerRenderer::draw(frame, view.skin().viscolors(), expected, expected.bounds());
        ASSERT_TRUE(view.visualizerBitmap());
        EXPECT_EQ(*view.visualizerBitmap(), expected);
        // Keeping a copy of the shown bitmap means that the next frame must not write into pixels
        // the copy still refers to. The check after the loop finds out if it did.
        kept.emplace_back(*view.visualizerBitmap(), expected);
    }
    for (const auto& [shown, expected] : kept)
        EXPECT_EQ(shown, expected);
    // The first two frames have to differ, or the unchanged copies would prove nothing.
    EXPECT_NE(kept[0].second, kept[1].second);
    // With no copy kept, the next frames reuse the pixels in place.
    kept.clear();
    // The address is taken after the copies are released. A copy still held would force the next
    // frame into new memory and the comparison below would fail.
    const std::uint8_t* pixels = view.visualizerBitmap()->pixels().data();
    for (const float value : {0.3f, 0.7f}) {
        level = value;
        hosted.time += 1;
        view.tick(hosted.time);
        EXPECT_EQ(view.visualizerBitmap()->pixels().data(), pixels);
    }
}

// A source fills the snapshot the view keeps: each frame draws what the provider would have given,
// and the source finds the last frame's buffers, so a frame allocates none; no snapshot is silence.
TEST(SkinView, AVisualiserSourceFillsTheKeptSnapshotAndDrawsAsTheProviderDoes)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    float level = 0;
    bool given = true;
    // These sets collect the addresses of the buffers handed to the source. As an address is
    // stored once, a set of size one means that the same memory came back on each filled frame.
    std::set<const float*> bars, scope, peaks;
    // The provider yields nothing, so a picture that matches the changing levels can only have
    // come from the source.
    view.visualizerProvider = [] { return std::optional<VisualizerSnapshot>(); };
    view.visualizerSource = [&](VisualizerSnapshot& snapshot) {
        if (!given)
            return false;
        snapshot.bars.assign(19, level);
        snapshot.scope.assign(76, level - 0.5f);
        // The optional is filled only when it is empty. Replacing it on each call would discard
        // the vector and with it the buffer whose reuse is being checked.
        if (!snapshot.peaks)
            snapshot.peaks.emplace();
        snapshot.peaks->assign(19, level);
        bars.insert(snapshot.bars.data());
        scope.insert(snapshot.scope.data());
        peaks.insert(snapshot.peaks->data());
        return true;
    };
    view.setPlayerState(playingState());
    // The last value is negative and stands for no data: the source returns false, and the
    // expected frame is built from an absent snapshot. It comes after a full-height frame, so
    // leftovers would be seen.
    for (const float value : {0.9f, 0.2f, 0.6f, 0.0f, 1.0f, -1.0f}) {
        SCOPED_TRACE(value);
        given = value >= 0;
        level = value;
        hosted.time += 1;
        view.tick(hosted.time);
        PeakTracker tracker(8, 0.5);
        VisualizerSnapshot snapshot;
        snapshot.bars.assign(19, value);
        snapshot.scope.assign(76, value - 0.5f);
        snapshot.peaks = std::vector<float>(19, value);
        const auto frame = VisualizerAdapter::frame(given ? std::optional(snapshot) : std::nullopt,
                                                    skinkit::VisualizerFrame::Mode::spectrum, tracker);
        skinkit::Bitmap expected(76, 16);
        skinkit::VisualizerRenderer::draw(frame, view.skin().viscolors(), expected, expected.bounds());
        ASSERT_TRUE(view.visualizerBitmap());
        EXPECT_EQ(*view.visualizerBitmap(), expected);
    }
    EXPECT_EQ(bars.size(), 1u);
    EXPECT_EQ(scope.size(), 1u);
    EXPECT_EQ(peaks.size(), 1u);
}

namespace {

QImage storeImage(QWidget& top)
{
    // The backing store's paint device is inspected before the cast, because a platform may use
    // something other than an image. An empty result tells the caller that the pixels cannot be
    // read.
    QPaintDevice* device = top.backingStore()->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return {};
    // The store is drawn over by later frames, so the caller gets a copy of its own.
    return static_cast<QImage*>(device)->copy();
}

} // namespace

// The display link's frames go to the window's backing store without a paint pass where each skin
// pixel is whole device pixels, and leave there the pixels a whole paint of the window gives.
TEST(SkinView, DisplayLinkFramesReachTheStoreAsAWholePaintDrawsThem)
{
    struct Case {
        double scale;
        bool shaded;
        bool translucent;
        bool direct;
    };
    // At scales 1, 2 and 3 a skin pixel fills whole device pixels and frames can go straight to
    // the store. At 1.5 or 2.5 a pixel ends within a device pixel, so those cases are expected to
    // go through paint events.
    for (const Case& c : {Case{1.0, false, false, true}, Case{2.0, false, false, true}, Case{3.0, false, true, true},
                          Case{2.0, true, false, true}, Case{3.0, true, true, true}, Case{1.5, false, false, false},
                          Case{2.5, true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.scale) + (c.shaded ? " shaded" : "") + (c.translucent ? " translucent" : ""));
        QWidget host;
        // Translucency has to be set before the window is shown, since it affects how the native
        // window is created.
        if (c.translucent)
            host.setAttribute(Qt::WA_TranslucentBackground);
        auto* view = new SkinView(SkinWindowRole::main, skinkit::VardleDark::skin(), c.scale, c.shaded, &host);
        host.resize(view->size());
        int calls = 0;
        view->visualizerProvider = [&calls]() -> std::optional<VisualizerSnapshot> {
            // The level walks through seven values, so call 3 gives 3 / 6 = 0.5, and the bars
            // shift with the count as well. Successive frames therefore look different, which lets
            // the test see that a new one has arrived.
            const float level = static_cast<float>(calls % 7) / 6.0f;
            ++calls;
            VisualizerSnapshot snapshot;
            for (int i = 0; i < 19; ++i)
                snapshot.bars.push_back(static_cast<float>((i * 5 + calls) % 19) / 18.0f);
            snapshot.scope.assign(76, level - 0.5f);
            snapshot.peaks = std::vector<float>(19, level);
            return snapshot;
        };
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        view->setPlayerState(playingState());
        ASSERT_TRUE(view->isDisplayLinkRunning());
        // The first frame paints what the new state marked with it.
        const auto start = view->displayTicks();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->displayTicks() > start; }, 30000));

        // The counter is installed once the first frame is through, so the paint caused by the new
        // state is not counted against the frames that follow.
        PaintCounter counter;
        view->installEventFilter(&counter);
        const QRect area = view->visualizerLayer().frame.toRect();
        const QImage before = storeImage(host).copy(area);
        ASSERT_FALSE(before.isNull());
        const auto ticks = view->displayTicks();
        // Ticks alone do not show that pixels reached the store, so the wait also asks for a
        // changed picture in the visualiser's area.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->displayTicks() >= ticks + 3 && storeImage(host).copy(area) != before; }, 30000));
        // The store is captured before the forced repaint. No event loop runs between the two, so
        // no display tick can bring in another frame and both pictures show the same one.
        const QImage framed = storeImage(host);
        view->removeEventFilter(&counter);
        if (c.direct)
            EXPECT_EQ(counter.paints, 0);
        else
            EXPECT_GT(counter.paints, 0);

        // Repaint works synchronously and draws the whole view by the ordinary route, which gives
        // the reference for the frames written before.
        view->repaint();
        const QImage painted = storeImage(host);
        ASSERT_EQ(painted.size(), framed.size());
        EXPECT_TRUE(painted == framed);
        // The area must still differ from the first capture, so the equality above is not that of
        // two unchanged pictures.
        EXPECT_NE(painted.copy(area), before);
    }
}

TEST(SkinView, AnOccludedWindowPausesTheDisplayLinkUnlessAskedNotTo)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    view.setPlayerState(playingState());
    ASSERT_TRUE(view.isDisplayLinkRunning());
    hosted.host->showMinimized();
    // Minimising takes effect some time later, so the test waits until the view itself sees its
    // window as hidden before it asks for a new decision about the link.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.isWindowVisible(); }, 30000));
    view.updateDisplayLinkDemand();
    EXPECT_FALSE(view.isDisplayLinkRunning());
    // Changing the setting re-evaluates the demand by itself: the link runs again although the
    // window is still minimised.
    view.setPausesWhenOccluded(false);
    EXPECT_TRUE(view.isDisplayLinkRunning());
}

TEST(SkinView, ClicksAndKeysDeliverEvents)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    QTest::mouseClick(&view, Qt::LeftButton, {}, hosted.centre(skinkit::MainLayout::play));
    EXPECT_EQ(hosted.outputs, std::vector<std::string>{"event(play)"});

    hosted.outputs.clear();
    QTest::keyClick(&view, 'x');
    // Shift gives the capital letter, which plays just as the small one does. Control and Alt,
    // tried next, must leave the key to others.
    QTest::keyClick(&view, Qt::Key_X, Qt::ShiftModifier);
    EXPECT_EQ(hosted.outputs, (std::vector<std::string>{"event(play)", "event(play)"}));

    hosted.outputs.clear();
    QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_X, Qt::AltModifier);
    QTest::keyClick(&view, 'q');
    EXPECT_TRUE(hosted.outputs.empty());

    for (const auto& [text, kind] : std::vector<std::pair<QString, std::string>>{
             {"z", "previous"}, {"X", "play"}, {"c", "pause"}, {"V", "stop"}, {"b", "next"}}) {
        // Keys are looked up by their text regardless of case, so small and capital letters are
        // mixed in this table.
        const auto event = SkinView::keyEvent(text);
        ASSERT_TRUE(event) << text.toStdString();
        EXPECT_EQ(event->description(), kind);
    }
}

TEST(SkinView, ControlClickIsARightClick)
{
    Hosted hosted;
    QTest::mouseClick(hosted.view, Qt::LeftButton, Qt::ControlModifier, hosted.centre(skinkit::MainLayout::play));
    ASSERT_EQ(hosted.outputs.size(), 1u);
    // Finding the text at position 0 is a prefix test. The description goes on with further
    // details that are of no interest here.
    EXPECT_EQ(hosted.outputs[0].rfind("event(contextMenu", 0), 0u) << hosted.outputs[0];
}

TEST(SkinView, TrackpadScrollingWaitsForAWholeStep)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    const QPointF at = hosted.centre(skinkit::MainLayout::volume);
    const auto scroll = [&](int pixels) {
        // The arguments give both a pixel distance and an angle three times as large, with the
        // scroll phase of a gesture. This makes the event look like fine trackpad movement, not
        // like a wheel notch.
        QWheelEvent event(at, view.mapToGlobal(at), QPoint(0, pixels), QPoint(0, pixels * 3), Qt::NoButton,
                          Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(&view, &event);
    };
    // Five pixels are less than a step and produce nothing, but they are remembered: the second
    // five bring the sum to ten, and exactly one volume event follows.
    scroll(5);
    EXPECT_TRUE(hosted.outputs.empty());
    scroll(5);
    ASSERT_EQ(hosted.outputs.size(), 1u);
    EXPECT_EQ(hosted.outputs[0].rfind("event(volume(", 0), 0u) << hosted.outputs[0];
}

TEST(SkinView, OnlyLocalSkinArchivesAreDropped)
{
    testsupport::TempDir dir;
    const QString folder = QString::fromStdString(dir.path().string());
    // The extension is matched without regard to case. No such file is created in the folder, so
    // the answer rests on the URL, while the folder itself is refused.
    EXPECT_TRUE(SkinView::isSkinFile(QUrl::fromLocalFile(folder + "/Foo.WSZ")));
    EXPECT_TRUE(SkinView::isSkinFile(QUrl::fromLocalFile(folder + "/b.zip")));
    EXPECT_FALSE(SkinView::isSkinFile(QUrl::fromLocalFile(folder)));
    EXPECT_FALSE(SkinView::isSkinFile(QUrl::fromLocalFile(folder + "/a.bmp")));
    EXPECT_FALSE(SkinView::isSkinFile(QUrl("https://example.com/skin.wsz")));

    Hosted hosted;
    std::vector<std::filesystem::path> dropped;
    hosted.view->onFileDrop = [&dropped](const std::vector<std::filesystem::path>& files) {
        dropped = files;
        return true;
    };
    QMimeData mime;
    // A mixed drop is accepted for the sake of its one skin file, and the bitmap is filtered out
    // before the callback sees the list.
    mime.setUrls({QUrl::fromLocalFile(folder + "/a.bmp"), QUrl::fromLocalFile(folder + "/Foo.WSZ")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Straight to the view: QApplication only routes drops of a drag it started.
    static_cast<QObject*>(hosted.view)->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].filename(), "Foo.WSZ");

    QMimeData bitmaps;
    bitmaps.setUrls({QUrl::fromLocalFile(folder + "/a.bmp")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &bitmaps, Qt::LeftButton, Qt::NoModifier);
    // The event handler is protected in QWidget but public in QObject, so the call goes through
    // the base type and still reaches the view's override.
    static_cast<QObject*>(hosted.view)->event(&enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST(SkinView, AccessibilityChildrenFollowTheControls)
{
    Hosted hosted;
    SkinView& view = *hosted.view;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), "Quillbox");
    // The children stand for the controls of the main window; the title bar is not among them, as
    // the loop below checks.
    ASSERT_EQ(root->childCount(), 26);

    QAccessibleInterface* clutterA = nullptr;
    QAccessibleInterface* volume = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // The cast relies on the view's children being of this element type, which offers the
        // control and identifier that the Qt interface lacks.
        const auto* element = static_cast<SkinAccessibilityElement*>(child);
        EXPECT_NE(element->control(), Control::titleBar);
        if (element->control() == Control::clutterA)
            clutterA = child;
        if (element->control() == Control::volume)
            volume = child;
        if (element->identifier() == "skin.main.play") {
            EXPECT_EQ(element->control(), Control::play);
        }
    }
    ASSERT_TRUE(clutterA && volume);
    EXPECT_EQ(clutterA->role(), QAccessible::CheckBox);
    EXPECT_EQ(clutterA->text(QAccessible::Name), "Always on top");
    EXPECT_EQ(clutterA->parent(), root);

    // The host confirms each volume change, as the player does.
    SkinPlayerState state = playingState();
    state.volume = 0.9;
    view.setPlayerState(state);
    // This replaces the recorder that the host installed, so it has to store the outputs itself.
    // It also feeds the new volume back, so that each further increase starts from the confirmed
    // value.
    view.onOutput = [&](const SkinInteractionOutput& output, SkinView& from) {
        hosted.outputs.push_back(output.description());
        if (output.event.kind == SkinControlEvent::Kind::volume) {
            SkinPlayerState next = from.playerState();
            next.volume = output.event.value;
            from.setPlayerState(next);
        }
    };
    for (int i = 0; i < 3; ++i)
        volume->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // From 0.9 the volume reaches its limit and stays there. Further increases at the limit still
    // send an event, hence three outputs ending in 1.000.
    ASSERT_EQ(hosted.outputs.size(), 3u);
    EXPECT_EQ(hosted.outputs.back(), "event(volume(1.000))");
    EXPECT_DOUBLE_EQ(volume->valueInterface()->currentValue().toDouble(), 1.0);

    hosted.outputs.clear();
    view.setPlayerState(state);
    // The state is back at 0.9. An adjustment by three steps is sent as a single event with the
    // clamped result, not as three.
    EXPECT_TRUE(view.accessibilityAdjust(Control::volume, 3));
    EXPECT_EQ(hosted.outputs, std::vector<std::string>{"event(volume(1.000))"});
}

TEST(SkinView, IdentifiersFindTheControlsAndAreNeverSpoken)
{
    for (const SkinWindowRole role : {SkinWindowRole::main, SkinWindowRole::equalizer, SkinWindowRole::playlist}) {
        Hosted hosted(role, 1.0, false);
        const std::string prefix = "skin." + std::string(toString(role)) + ".";
        std::set<std::string> seen;
        for (SkinAccessibilityElement* element : hosted.view->accessibilityElementsForTesting()) {
            const std::string& id = element->identifier();
            EXPECT_EQ(id, prefix + std::string(skinkit::toString(element->control())));
            // Insertion fails for an identifier that was seen already, so this also proves that
            // identifiers are unique within a window.
            EXPECT_TRUE(seen.insert(id).second) << id;
            EXPECT_FALSE(element->text(QAccessible::Name).isEmpty()) << id;
            // Screen readers speak the description after the name.
            EXPECT_EQ(element->text(QAccessible::Description), QString()) << id;
            EXPECT_FALSE(element->text(QAccessible::Name).contains(QStringLiteral("skin."))) << id;
        }
        // Without this check a window that exposed no elements would pass the loop unnoticed.
        EXPECT_FALSE(seen.empty()) << prefix;
    }
}

TEST(SkinView, EqualizerBandsAreLabelledInOrder)
{
    Hosted hosted(SkinWindowRole::equalizer, 1.0, false);
    std::vector<std::string> labels;
    for (SkinAccessibilityElement* element : hosted.view->accessibilityElementsForTesting()) {
        // The preamp is a slider as well but not a frequency band, so it is left out and exactly
        // the ten bands remain.
        if (element->role() == QAccessible::Slider && element->control() != Control::preamp)
            labels.push_back(element->text(QAccessible::Name).toStdString());
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Equalizer 60 Hz", "Equalizer 170 Hz", "Equalizer 310 Hz", "Equalizer 600 Hz",
                                        "Equalizer 1 kHz", "Equalizer 3 kHz", "Equalizer 6 kHz", "Equalizer 12 kHz",
                                        "Equalizer 14 kHz", "Equalizer 16 kHz"}));
}

TEST(SkinView, AnElementWithoutItsViewGivesNeutralAnswers)
{
    // The view has no parent here, so the unique pointer is its sole owner and can destroy it
    // while the element lives on.
    auto view = std::make_unique<SkinView>(SkinWindowRole::main, skinkit::VardleDark::skin(), 1.0, false);
    SkinAccessibilityElement element(Control::play, skinkit::MainLayout::play, view.get());
    EXPECT_EQ(element.identifier(), "skin.main.play");
    EXPECT_FALSE(element.performShowMenu());
    view.reset();
    // A screen reader may keep an element after its window is gone. The element must notice that
    // and answer with an empty rectangle, a refusal or an invalid value without touching the view.
    EXPECT_EQ(element.rect(), QRect());
    EXPECT_FALSE(element.performPress());
    EXPECT_FALSE(element.currentValue().isValid());
}

TEST(SkinView, ColoursFromHexTexts)
{
    EXPECT_EQ(SkinView::qColor("#00FF00"), QColor(0, 255, 0));
    // Text that is no valid colour gives white, and so does an empty text.
    EXPECT_EQ(SkinView::qColor(""), QColor(255, 255, 255));
    EXPECT_EQ(SkinView::qColor("zz"), QColor(255, 255, 255));
}

TEST(MarqueeClock, StepsFreezeAndResume)
{
    MarqueeClock clock;
    // A clock that was never given a title or a start is not running and stays at its base step
    // however late it is asked.
    EXPECT_EQ(clock.step(1000), 0);
    clock.setTitle("A", 10);
    // Half a second holds two full steps of 0.22 seconds, since 0.5 / 0.22 is about 2.27.
    EXPECT_EQ(clock.step(10.5), 2);
    // Setting the same title again must not restart the scroll, or regular state updates would
    // hold the text at its beginning. A different title does restart it at step 0.
    clock.setTitle("A", 11);
    EXPECT_EQ(clock.step(10.5), 2);
    clock.setTitle("B", 11);
    EXPECT_EQ(clock.step(11), 0);

    MarqueeClock frozen;
    frozen.baseStep = 5;
    // With a base step and no start time the clock is frozen, so the time passed in has no effect.
    EXPECT_EQ(frozen.step(99), 5);
    // Unfreezing continues from the base step at once: 0.25 seconds hold one step, so 5 becomes 6.
    frozen.unfreeze(20);
    EXPECT_EQ(frozen.step(20.25), 6);

    MarqueeClock resumed;
    resumed.baseStep = 5;
    // Resuming, unlike unfreezing, first holds still for about a second. At 31.0 the step is still
    // 5, and at 31.3 one step has passed.
    resumed.resume(30);
    EXPECT_EQ(resumed.step(31.0), 5);
    EXPECT_EQ(resumed.step(31.3), 6);

    // After two visible seconds the display alternates each second, so 2.0 to 2.9 is hidden, 3.0
    // is visible and 4.5 is hidden. An infinite time counts as visible.
    for (const auto& [seconds, visible] : std::vector<std::pair<double, bool>>{
             {0, true}, {1.9, true}, {2.0, false}, {2.9, false}, {3.0, true}, {4.5, false}, {1.0 / 0.0, true}})
        EXPECT_EQ(PauseBlink::isVisible(seconds), visible) << seconds;
}

TEST(SkinView, PressAdjustValueAndDragSliderActLikeThePointer)
{
    Hosted playlist(SkinWindowRole::playlist, 1.0);
    // An empty playlist has nowhere to scroll, so the press reports that nothing was done.
    EXPECT_FALSE(playlist.view->press(Control::playlistScrollUp));
    SkinPlayerState rows = playingState();
    rows.playlist.assign(20, SkinPlayerState::PlaylistRow{std::nullopt, "Station", std::nullopt});
    playlist.view->setPlayerState(rows);
    // Twenty rows with thirteen in view leave 20 - 13 = 7 as the last first row. The list is now
    // at its end, and a further press downwards is refused.
    playlist.view->scrollPlaylist(7);
    EXPECT_FALSE(playlist.view->press(Control::playlistScrollDown));
    // Scrolling is the view's own affair and sends nothing to the host.
    EXPECT_TRUE(playlist.outputs.empty());
    EXPECT_EQ(std::get<std::string>(*playlist.view->accessibilityValue(Control::playlistList)), "20 stations");

    Hosted equalizer(SkinWindowRole::equalizer, 1.0);
    EXPECT_TRUE(equalizer.view->press(Control::eqMin));
    EXPECT_EQ(equalizer.outputs,
              std::vector<std::string>{"event(" + SkinControlEvent::eqSetAll(-12).description() + ")"});

    Hosted main;
    SkinView& view = *main.view;
    SkinPlayerState state = playingState();
    state.balance = 0;
    state.elapsed = 30;
    state.duration = 90;
    state.timeDisplay = SkinPlayerState::TimeDisplay::remaining;
    view.setPlayerState(state);
    // With 30 of 90 seconds played, 60 remain, and the remaining mode shows them with a minus
    // sign.
    EXPECT_EQ(std::get<std::string>(*view.accessibilityValue(Control::time)), "-1:00");
    EXPECT_TRUE(view.accessibilityAdjust(Control::balance, -1));
    // One step down moves the balance from the centre by a quarter, to -0.25. A button such as
    // play has no value to step, so the next call is refused.
    EXPECT_EQ(main.outputs.back(), "event(" + SkinControlEvent::balance(-0.25).description() + ")");
    EXPECT_FALSE(view.accessibilityAdjust(Control::play, 1));

    state.duration.reset();
    view.setPlayerState(state);
    // The outputs are emptied after the new state is set, so the check below sees just what the
    // refused calls might have sent.
    main.outputs.clear();
    // Without a duration a position has no meaning, and the adjustment is refused instead of being
    // sent as some default.
    EXPECT_FALSE(view.accessibilityAdjust(Control::position, 1));
    EXPECT_FALSE(view.dragSlider(Control::volume, std::nan("")));
    EXPECT_TRUE(main.outputs.empty());
    // An out-of-range drag is clamped to 1 and delivered, whereas NaN above has no nearest valid
    // value and is rejected.
    EXPECT_TRUE(view.dragSlider(Control::volume, 1.7));
    ASSERT_FALSE(main.outputs.empty());
    EXPECT_EQ(main.outputs.back(), "event(" + SkinControlEvent::volume(1).description() + ")");
}
