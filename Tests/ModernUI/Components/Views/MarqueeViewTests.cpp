// The scrolling title: strip sizes, the scroll cycle and the edge fades, the cut of very long
// texts.
#include "ModernUI/Components/Views/MarqueeView.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "Support/PaintCounter.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

using namespace modernui;

namespace {

// Runs each test on a clock that it moves itself and with Reduce Motion forced off, so scroll
// positions and fade times come out as exact numbers. A test about Reduce Motion turns the
// override on in its own body, and the destructor clears it again.
class MarqueeTest : public ::testing::Test {
protected:
    MarqueeTest()
    {
        // Kept because the shared clock is global: the destructor must hand the old one back
        // before the member clock dies. The destructor's body runs before members are destroyed,
        // so the shared pointer never outlives its clock.
        previous_ = MediaClock::replaceShared(&clock);
        MotionPreference::setOverride(false);
    }
    ~MarqueeTest() override
    {
        MotionPreference::setOverride(std::nullopt);
        MediaClock::replaceShared(previous_);
    }

    // The view's font with the letter spacing that makes `text` just under `width` points wide.
    // Spacing moves in 1/64 of a pixel per character: short texts reach any width closely.
    static QFont fontFor(const MarqueeView& view, const QString& text, double width)
    {
        // Bisection over the spacing: low moves up only to a value whose text fits, high comes
        // down to one that is too wide. Sixty halvings shrink the range of 1002 far below the 1/64
        // pixel step, so the loop count needs no tuning.
        QFont font = view.font();
        double low = -2;
        double high = 1000;
        for (int i = 0; i < 60; ++i) {
            const double middle = (low + high) / 2;
            font.setLetterSpacing(QFont::AbsoluteSpacing, middle);
            if (QFontMetricsF(font).horizontalAdvance(text) <= width)
                low = middle;
            else
                high = middle;
        }
        // The last middle tried may have been too wide, so the font goes back to low, the largest
        // spacing found to fit.
        font.setLetterSpacing(QFont::AbsoluteSpacing, low);
        const double measured = QFontMetricsF(font).horizontalAdvance(text);
        // Catches a text with too few characters for the width: one spacing step moves the total
        // by the number of characters over 64. The check isn't fatal, so the font is returned
        // either way.
        EXPECT_GT(measured, width - 0.1) << "letter spacing cannot reach " << width;
        return font;
    }

    // Returns a view without a parent, holding its text. The font comes before the text, so the
    // strip is first built from the widened letters. The width is cut to whole points, so pass
    // whole numbers.
    std::unique_ptr<MarqueeView> view(double width, const QString& text, double textWidth)
    {
        auto marquee = std::make_unique<MarqueeView>();
        marquee->resize(static_cast<int>(width), 24);
        marquee->setFont(fontFor(*marquee, text, textWidth));
        marquee->setText(text);
        return marquee;
    }

    ManualMediaClock clock{50};

private:
    MediaClock* previous_ = nullptr;
};

// Long enough to overflow 200 points without letter spacing, for the tests that keep the view's
// own font.
const QString sampleTitle = QStringLiteral("Night Drive - Live at the Harbour Ballroom, Second Set");
// Two letters, widened to the width a test needs.
const QString shortTitle = QStringLiteral("Go");

// Gives null both when nothing runs under the key and when the animation there is of another kind,
// so callers assert on the result before reading it.
const KeyframeAnimation* keyframes(const StillLayer& layer, std::string_view key)
{
    return dynamic_cast<const KeyframeAnimation*>(layer.animations().animation(key));
}

} // namespace

TEST_F(MarqueeTest, ScrollsAnOverflowingTitle)
{
    auto marquee = view(200, shortTitle, 420);
    // fontFor only promises more than 419.9, yet the view must report 420 itself. The figures
    // below build on that whole number, so the test stops here if it is off.
    ASSERT_DOUBLE_EQ(marquee->textWidth(), 420);
    EXPECT_TRUE(marquee->scrolls());
    // 884 is 464 + 420: the distance scrolled in one cycle and one more text width. That is room
    // for two texts 44 points apart, so the strip still covers the view's 200 points when it has
    // moved by 464.
    EXPECT_DOUBLE_EQ(marquee->strip().bounds().width(), 884);
    // The image is counted in device pixels and rounded up, so a fractional scale doesn't lose the
    // last partial column.
    EXPECT_EQ(marquee->strip().contents().width(), static_cast<int>(std::ceil(884 * marquee->backingScale())));
    const KeyframeAnimation* scroll = keyframes(marquee->strip(), "position.x");
    ASSERT_NE(scroll, nullptr);
    // 464 points at 30 points a second take 15.4667 s, and the pause at the start adds 2.4 s,
    // which gives 17.8667 s.
    const double cycle = 464.0 / 30 + 2.4;
    EXPECT_NEAR(scroll->duration, 17.8667, 1e-3);
    EXPECT_DOUBLE_EQ(scroll->duration, cycle);
    ASSERT_EQ(scroll->values.size(), 3U);
    // The strip moves left by one text and one gap, 420 + 44, where the second text stands where
    // the first began. The jump back to the start therefore doesn't show.
    EXPECT_EQ(std::get<double>(scroll->values[2]), -464);
    ASSERT_EQ(scroll->keyTimes.size(), 3U);
    // The pause ends at 2.4 / 17.8667 = 0.134 of the cycle, and the movement fills the rest.
    EXPECT_NEAR(scroll->keyTimes[1], 0.134, 1e-3);
    EXPECT_TRUE(std::isinf(scroll->repeatCount));

    const KeyframeAnimation* edges = keyframes(marquee->fade(), "locations");
    ASSERT_NE(edges, nullptr);
    ASSERT_EQ(edges->keyTimes.size(), 5U);
    // The share of the cycle spent resting. The left edge starts to fade as the strip leaves its
    // rest and is fully faded 0.0196 of a cycle later, about 0.35 s. The same span before the end
    // brings the edge back.
    const double p = 2.4 / cycle;
    EXPECT_NEAR(edges->keyTimes[2] - p, 0.0196, 1e-4);
    EXPECT_NEAR(1 - edges->keyTimes[3], 0.0196, 1e-4);
    // The layer's own stops describe the resting strip: nothing fades on the left, where the text
    // begins, and the last 0.08 of the width, 16 of 200 points, fades on the right. Only the
    // animation opens the left fade.
    EXPECT_EQ(marquee->fade().locations(), (std::vector<double>{0, 0, 1 - 0.08, 1}));
    EXPECT_EQ(std::get<std::vector<double>>(edges->values[2]), (std::vector<double>{0, 0.08, 1 - 0.08, 1}));
    EXPECT_EQ(marquee->layer().mask().get(), &marquee->fade());
}

TEST_F(MarqueeTest, ASlightOverflowIsCutWithAnEllipsis)
{
    // The text is too wide by less than a point, which is not worth a scroll. The strip is then
    // exactly as wide as the view, and the whole title stays available as the tool tip and the
    // accessible value.
    auto marquee = view(200, shortTitle, 200.3);
    EXPECT_FALSE(marquee->scrolls());
    EXPECT_DOUBLE_EQ(marquee->strip().bounds().width(), 200);
    EXPECT_EQ(marquee->toolTip(), shortTitle);
    EXPECT_EQ(marquee->layer().mask(), nullptr);
    EXPECT_EQ(marquee->strip().animations().animation("position.x"), nullptr);
    EXPECT_EQ(marquee->accessibleValue(), shortTitle);
}

TEST_F(MarqueeTest, ReduceMotionCutsWithoutAMask)
{
    // The override has to come before the view is made, because setting the text already decides
    // between scrolling and cutting.
    MotionPreference::setOverride(true);
    auto marquee = view(200, shortTitle, 420);
    EXPECT_FALSE(marquee->scrolls());
    EXPECT_DOUBLE_EQ(marquee->strip().bounds().width(), 200);
    EXPECT_EQ(marquee->toolTip(), shortTitle);
    EXPECT_EQ(marquee->layer().mask(), nullptr);
    // Switching the scroll off and on again must not give a cut title the fade mask, which belongs
    // to scrolling strips.
    marquee->setScrolling(false);
    marquee->setScrolling(true);
    EXPECT_EQ(marquee->layer().mask(), nullptr);
}

TEST_F(MarqueeTest, StoppedScrollingRestsAtTheStartWithTheRightEdgeFaded)
{
    auto marquee = view(200, shortTitle, 420);
    // Stopping takes away both animations, but the strip stays long and masked. Its text still
    // runs past the right edge, so that edge must stay faded while the left one is sharp.
    marquee->setScrolling(false);
    EXPECT_EQ(marquee->strip().animations().animation("position.x"), nullptr);
    EXPECT_EQ(marquee->fade().animations().animation("locations"), nullptr);
    EXPECT_EQ(marquee->layer().mask().get(), &marquee->fade());
    EXPECT_EQ(marquee->fade().locations(), (std::vector<double>{0, 0, 1 - 0.08, 1}));
    EXPECT_EQ(marquee->strip().position(), QPointF(0, 0));
    marquee->setScrolling(true);
    EXPECT_NE(marquee->strip().animations().animation("position.x"), nullptr);
}

TEST_F(MarqueeTest, EdgeFadesAreATenthBelow160Points)
{
    struct Case {
        double width;
        double fade;
    };
    // The fade is a tenth of the width, but at most 16 points. At 160 both rules give 0.1; at 100
    // the fade is 10 points, and at 320 it is 16 / 320 = 0.05. The text of 600 points overflows
    // every width here.
    for (const Case c : {Case{100, 0.1}, Case{150, 0.1}, Case{160, 0.1}, Case{200, 16.0 / 200}, Case{320, 0.05}}) {
        auto marquee = view(c.width, shortTitle, 600);
        ASSERT_TRUE(marquee->scrolls()) << c.width;
        // The third stop is where the right fade begins, so its distance from 1 is the fade's
        // share of the width.
        EXPECT_NEAR(1 - marquee->fade().locations()[2], c.fade, 1e-12) << c.width;
        EXPECT_LE((1 - marquee->fade().locations()[2]) * c.width, 16 + 1e-9) << c.width;
    }
}

TEST_F(MarqueeTest, TheSameTextDoesNotRebuild)
{
    auto marquee = view(200, shortTitle, 420);
    // Counts are compared with this one, so the test doesn't depend on how many builds the setup
    // took.
    const int built = marquee->rebuildCount();
    marquee->setText(shortTitle);
    marquee->rebuildIfNeeded();
    EXPECT_EQ(marquee->rebuildCount(), built);
    marquee->setText("Other");
    EXPECT_EQ(marquee->rebuildCount(), built + 1);
    marquee->resize(300, 24);
    // Qt holds back the resize event of a widget that isn't shown, so the new width is applied by
    // asking for the rebuild here.
    marquee->rebuildIfNeeded();
    EXPECT_EQ(marquee->rebuildCount(), built + 2);
}

TEST_F(MarqueeTest, UnderAHiddenWindowTheStripIsDrawnOnceAtTheShowOrAGrab)
{
    // Both ways a hidden window can come to be painted must build the strip, and each build must
    // replace the earlier changes of text and size with one drawing.
    for (const bool grabbed : {false, true}) {
        QWidget window;
        window.resize(320, 60);
        // The window owns the view. Unlike the views without a parent above, this one has to wait
        // for its hidden window, so the changes below leave the count at 0 while the accessible
        // value already follows the text.
        auto* marquee = new MarqueeView(&window);
        marquee->setGeometry(10, 10, 100, 24);
        marquee->setText(QStringLiteral("Before"));
        marquee->setGeometry(10, 10, 200, 24);
        marquee->setText(sampleTitle);
        EXPECT_EQ(marquee->rebuildCount(), 0) << grabbed;
        EXPECT_EQ(marquee->accessibleValue(), sampleTitle) << grabbed;
        if (grabbed) {
            (void)window.grab();
        } else {
            window.show();
            ASSERT_NE(window.windowHandle(), nullptr);
        }
        EXPECT_EQ(marquee->rebuildCount(), 1) << grabbed;
        EXPECT_FALSE(marquee->strip().contents().isNull()) << grabbed;
        EXPECT_EQ(marquee->drawnText(), sampleTitle) << grabbed;
        EXPECT_TRUE(marquee->scrolls()) << grabbed;
        if (!grabbed) {
            // Once on screen, a change the strip shows is drawn at once.
            marquee->resize(260, 24);
            // The resize to 260 is drawn without a call to rebuildIfNeeded, since the window is
            // now shown.
            EXPECT_EQ(marquee->rebuildCount(), 2);
        }
    }
}

TEST_F(MarqueeTest, AHugeTitleIsCutToTheStripLimit)
{
    MarqueeView marquee;
    marquee.resize(200, 24);
    QString title;
    for (int i = 0; i < 100000; ++i)
        title += QChar(u'a' + i % 26);
    // A combining mark after every cluster boundary the cut could pick.
    title.insert(5000, QChar(0x0301));
    marquee.setText(title);
    EXPECT_TRUE(marquee.scrolls());
    EXPECT_LE(marquee.strip().contents().width(), MarqueeView::maxStripPixels);
    // The lower bound keeps the cut from passing by throwing away far too much: more than half of
    // the allowed strip must still be used.
    EXPECT_GT(marquee.strip().contents().width(), MarqueeView::maxStripPixels / 2);
    // The layer's size in points, scaled to pixels, has to keep the limit as well as the image
    // does.
    EXPECT_LE(std::ceil(marquee.strip().bounds().width() * marquee.backingScale()), MarqueeView::maxStripPixels);
    // What is drawn is a plain beginning of the title with nothing appended, while the accessible
    // value keeps all of it.
    EXPECT_TRUE(title.startsWith(marquee.drawnText()));
    EXPECT_LT(marquee.drawnText().size(), title.size());
    EXPECT_EQ(marquee.accessibleValue(), title);
}

TEST_F(MarqueeTest, AZeroWidthViewDrawsNothing)
{
    MarqueeView marquee;
    marquee.resize(0, 24);
    marquee.setText(sampleTitle);
    // With no width there is nothing to paint, so no build is counted and no image made, but the
    // title can still be read through accessibility.
    EXPECT_EQ(marquee.rebuildCount(), 0);
    EXPECT_TRUE(marquee.strip().contents().isNull());
    EXPECT_EQ(marquee.accessibleValue(), sampleTitle);
}

TEST_F(MarqueeTest, Picture)
{
    // To look at: a title that fits, one scrolling 6 s into its cycle and one cut under Reduce
    // Motion; written to <build>/Tests/ModernUI/marquee.png.
    QWidget sheet;
    sheet.resize(240, 100);
    QPalette backdrop = sheet.palette();
    backdrop.setColor(QPalette::Window, QColor(235, 238, 244));
    sheet.setPalette(backdrop);
    sheet.setAutoFillBackground(true);
    // The three views are declared after the sheet and so are destroyed before it. Each leaves its
    // parent in time, and the sheet doesn't try to delete objects on the stack.
    MarqueeView fits(&sheet);
    fits.setGeometry(20, 10, 200, 24);
    MarqueeView scrolling(&sheet);
    scrolling.setGeometry(20, 40, 200, 24);
    MarqueeView cut(&sheet);
    cut.setGeometry(20, 70, 200, 24);
    sheet.show();
    fits.setText("Short Title");
    scrolling.setText(sampleTitle);
    // Reduce Motion is on only while this text is set. The sheet is shown, so the strip is built
    // at once and stays cut after the override goes back.
    MotionPreference::setOverride(true);
    cut.setText(sampleTitle);
    MotionPreference::setOverride(false);
    EXPECT_TRUE(scrolling.scrolls());
    EXPECT_FALSE(cut.scrolls());
    // 2.4 s of the 6 are the pause, so the strip has scrolled for 3.6 s, or 108 points, and both
    // edges are faded.
    clock.advance(6);
    // Twice the size with a pixel ratio of 2 gives 480 by 200 pixels while the sheet still paints
    // in its own 240 by 100 points.
    QImage picture(sheet.size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::white);
    sheet.render(&picture);
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "marquee.png").string())));
}

// While the visualiser's link ticks at 30 Hz, the strip moves on its ticks only: the driver's 60 Hz
// frames between them paint nothing, and neither does a tick in the pause at a cycle's start.
// When the link says it stopped, the driver's next frame moves the strip again.
TEST_F(MarqueeTest, DisplayLinkTicksTakeOverTheStripsFrames)
{
    auto marquee = view(200, shortTitle, 420);
    marquee->show();
    // Paints are counted below, and a window that isn't exposed yet wouldn't get them reliably.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(marquee.get()));
    ASSERT_TRUE(marquee->isAnimating());
    // Update requests are posted events. Delivering them here makes each paint fall in the frame
    // that caused it.
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    settle();
    // Made after the first settle, so the paints of showing the window don't count.
    PaintCounter counter(*marquee);
    // One step of 1/60 s. The tick comes before the driver's frame, so the driver runs at a time
    // when the strip has already been moved for it.
    const auto frame = [&](bool ticks) {
        clock.advance(1.0 / 60);
        if (ticks)
            marquee->tick();
        AnimationDriver::shared().frameClock().fire();
        settle();
    };
    // The pause: 2.4 s at the start of the cycle, the strip at rest.
    for (int i = 0; i < 120; ++i)
        frame(i % 2 == 0);
    EXPECT_EQ(counter.paints, 0) << "repainted a resting strip";
    // The 120 frames above took 2.0 s of the pause. Half a second more makes 2.5 s, past the 2.4 s
    // at which the strip starts to move.
    clock.advance(0.5); // into the scroll
    // Ticks come on the even frames, 1/30 s apart, so at 30 points a second each finds the strip
    // about one point further on.
    for (int i = 0; i < 60; ++i) {
        const int before = counter.paints;
        frame(i % 2 == 0);
        if (i % 2 == 0)
            EXPECT_EQ(counter.paints, before + 1) << "frame " << i << ": a tick that moved the strip";
        else
            EXPECT_EQ(counter.paints, before) << "frame " << i << ": painted between ticks";
    }
    // While ticks move the strip, the driver slows to 10 frames a second; endTicks must bring it
    // back to 60.
    EXPECT_EQ(AnimationDriver::shared().framesPerSecond(), 10);

    marquee->endTicks();
    EXPECT_EQ(AnimationDriver::shared().framesPerSecond(), 60);
    settle();
    const int before = counter.paints;
    frame(false);
    EXPECT_EQ(counter.paints, before + 1);
}
