/*
 * Checks the bar whose light sweeps across a still track: the sweep's geometry and timing, when it
 * runs, what it repaints and which pixels it gives. Time comes from a test clock, and frames are
 * made by firing the shared driver's frame clock by hand or by calling the bar's tick, so nothing
 * depends on real time passing. Paint tests advance the clock, fire, let the event loop deliver
 * the paint, then compare the recorded regions with the light's place before and after. Picture
 * tests render the bar and hold it against its layers or against a reference built with Qt's own
 * gradient fill. Clock and motion preference have to be in place before the bar starts to animate.
 */
#include "ModernUI/Components/Views/LiveBar.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/FrameClock.hpp"
#include "ModernUI/Motion/Motion.hpp"
#include "ViewShots.hpp"

#include <QLinearGradient>

#include <QAccessible>
#include <QPainter>
#include <QCoreApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace modernui {

namespace {

// The sweep runs under the property it moves.
constexpr const char* liveSweepKey = "position.x";

// Gives the x of the light's centre at any moment, so a test can look ahead without moving the
// clock.
double sweepX(const LiveBar& bar, double now)
{
    return bar.sweep().presented<double>(liveSweepKey, bar.sweep().position().x(), now);
}

} // namespace

TEST(LiveBar, SweepCrossesTheBarForEver)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    LiveBar bar;
    testcontrols::place(bar, QRect(0, 0, 200, 4));
    bar.setAnimating(true);
    ASSERT_TRUE(bar.sweep().animations().has(liveSweepKey));
    EXPECT_FALSE(bar.sweep().isHidden());
    const auto* sweep = dynamic_cast<const BasicAnimation*>(bar.sweep().animations().animation(liveSweepKey));
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(sweep->duration, 2.6);
    EXPECT_TRUE(std::isinf(sweep->repeatCount));
    EXPECT_EQ(sweep->curve, Motion::easeInOut());
    const double start = time.now();
    // The light is 60 wide, so its centre runs from -30, just off the left end, to 200 + 30 = 230,
    // just off the right.
    EXPECT_NEAR(sweepX(bar, start), -30, 1e-9);
    // Sampled a hair before the round ends: at 2.6 s itself the next round begins and the light is
    // back at -30.
    EXPECT_NEAR(sweepX(bar, start + 2.6 - 1e-9), 230, 1e-3);
    EXPECT_NEAR(sweepX(bar, start + 100 * 2.6 + 1e-6), -30, 1e-3);
    // The light is 30 % of the bar, parked just left of it.
    EXPECT_EQ(bar.sweep().frame(), QRectF(-60, 0, 60, 4));
    // Half the height of 4 gives fully round ends, and the mask cuts the light to them.
    EXPECT_EQ(bar.track().cornerRadius(), 2);
    EXPECT_TRUE(bar.track().masksToBounds());
}

TEST(LiveBar, NothingSweepsUnderReduceMotionOrWithoutWidth)
{
    testcontrols::ControlClock time;
    {
        testcontrols::ReducedMotion motion(true);
        LiveBar bar;
        testcontrols::place(bar, QRect(0, 0, 200, 4));
        bar.setAnimating(true);
        EXPECT_FALSE(bar.sweep().animations().has(liveSweepKey));
        EXPECT_TRUE(bar.sweep().isHidden());
        MotionPreference::setOverride(false);
        // The bar has kept the wish to animate from setAnimating(true); updateSweep reads the
        // preference again and starts the sweep without a second call.
        bar.updateSweep();
        EXPECT_TRUE(bar.sweep().animations().has(liveSweepKey));
        EXPECT_FALSE(bar.sweep().isHidden());
    }
    testcontrols::ReducedMotion motion(false);
    LiveBar bar;
    testcontrols::place(bar, QRect(0, 0, 0, 4));
    bar.setAnimating(true);
    EXPECT_FALSE(bar.sweep().animations().has(liveSweepKey));
    // Gaining a width starts the sweep by itself. The light is 0.3 * 120 = 36 wide, so its centre
    // starts at -18.
    testcontrols::place(bar, QRect(0, 0, 120, 4));
    ASSERT_TRUE(bar.sweep().animations().has(liveSweepKey));
    EXPECT_NEAR(sweepX(bar, time.now()), -18, 1e-9);
}

TEST(LiveBar, UnchangedStateDoesNotRestart)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    LiveBar bar;
    testcontrols::place(bar, QRect(0, 0, 200, 4));
    bar.setAnimating(true);
    time.clock.advance(1);
    bar.setAnimating(true);
    testcontrols::place(bar, QRect(0, 0, 200, 4));
    // A restart by the repeated call or by the same geometry would bring the elapsed time back to
    // 0.
    EXPECT_NEAR(bar.sweep().animations().elapsed(liveSweepKey, time.now()), 1, 1e-9);
    bar.setAnimating(false);
    EXPECT_FALSE(bar.sweep().animations().has(liveSweepKey));
    EXPECT_TRUE(bar.sweep().isHidden());
}

TEST(LiveBar, ReadsLiveAndLetsClicksPass)
{
    LiveBar bar;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::StaticText);
    EXPECT_EQ(face->text(QAccessible::Name), "Live");
    EXPECT_TRUE(bar.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// A frame of the light, drawn over the kept picture of the track, shows what painting the bar's
// layers as they are shows: on the bar's ends, in its middle, at either device scale.
TEST(LiveBar, SweepFramesShowTheLayersAsTheyAre)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    const QSize size(348, 6);
    // Paints onto an opaque ground at a whole device scale; the cast to int would cut a fraction
    // off the image's size but not off its ratio.
    const auto draw = [&](double scale, const std::function<void(QPainter&)>& paint) {
        QImage image(size * static_cast<int>(scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(QColor(28, 30, 36));
        QPainter painter(&image);
        paint(painter);
        return image;
    };
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        LiveBar bar;
        bar.apply(ModernPalette(ModernTint::blue, appearance));
        testcontrols::place(bar, QRect(QPoint(0, 0), size));
        bar.setAnimating(true);
        QCoreApplication::sendPostedEvents();
        const double start = time.now();
        // At its start the light waits left of the bar.
        const std::array<QImage, 2> unlit{
            draw(1, [&](QPainter& painter) { LayerPainter::paint(painter, bar.layer(), start); }),
            draw(2, [&](QPainter& painter) { LayerPainter::paint(painter, bar.layer(), start); })};
        struct Frame {
            double scale;
            double at; // seconds into the sweep
        };
        // The times must rise: the clock is moved by the difference to the wanted moment, and a
        // smaller time would ask it to go back.
        for (const Frame frame :
             {Frame{1, 0.35}, Frame{2, 0.4}, Frame{1, 1.3}, Frame{2, 1.35}, Frame{2, 1.8}, Frame{1, 1.85}}) {
            time.clock.advance(start + frame.at - time.now());
            const QImage shown = draw(frame.scale, [&](QPainter& painter) {
                // DrawChildren alone leaves out the window background, so the image's own ground
                // stays beneath the bar as in the layer picture.
                bar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            });
            const QImage layers =
                draw(frame.scale, [&](QPainter& painter) { LayerPainter::paint(painter, bar.layer(), time.now()); });
            // The unlit picture must have the frame's scale, since the two are compared pixel by
            // pixel.
            const QImage& dark = unlit[frame.scale > 1 ? 1 : 0];
            // The rounded ends' smoothed pixels, cut once more, may round one level further.
            const int end = static_cast<int>(std::ceil(3 * frame.scale));
            int worst = 0;
            int worstEnd = 0;
            int lit = 0;
            QPoint worstAt;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y);
                    const QRgb b = layers.pixel(x, y);
                    // The largest difference in any one channel counts, so errors in several
                    // channels do not add up.
                    const int off = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    if (x < end || x >= shown.width() - end)
                        worstEnd = std::max(worstEnd, off);
                    else if (off > worst) {
                        worst = off;
                        worstAt = QPoint(x, y);
                    }
                    // Counts pixels clearly brighter than the unlit track. Without this, two
                    // pictures that both lack the light would agree and pass.
                    lit += qGreen(a) > qGreen(dark.pixel(x, y)) + 10 ? 1 : 0;
                }
            EXPECT_LE(worst, 1) << "scale " << frame.scale << " at " << frame.at << ", pixel " << worstAt.x() << ","
                                << worstAt.y() << " " << std::hex << shown.pixel(worstAt) << " "
                                << layers.pixel(worstAt);
            EXPECT_LE(worstEnd, 2) << "scale " << frame.scale << " at " << frame.at;
            EXPECT_GT(lit, 0) << "scale " << frame.scale << " at " << frame.at << ": no light";
        }
    }
}

TEST(LiveBar, PicturesInBothAppearances)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        LiveBar bar;
        bar.apply(ModernPalette(ModernTint::blue, appearance));
        testcontrols::place(bar, QRect(0, 0, 240, 6));
        bar.setAnimating(true);
        time.clock.advance(0.9); // the light in the middle
        // If the grab restarted the sweep, the light's centre would be back at -36, half of its
        // width of 72, and the check below would fail.
        const QImage shot = viewshots::grab(bar, appearance);
        // Drawing sends the pending resize event; the sweep runs on.
        EXPECT_GT(sweepX(bar, time.now()), 0);
        EXPECT_TRUE(viewshots::write(shot, "live-bar", appearance));
    }
}

} // namespace modernui

namespace modernui {

namespace {

// The regions of the paint events `widget` receives.
class LivePaintRecorder final : public QObject {
public:
    // The widget is held by reference and touched again in the destructor, so it must outlive the
    // recorder; the tests declare the recorder after the bar.
    explicit LivePaintRecorder(QWidget& widget)
        : widget_(widget)
    {
        widget_.installEventFilter(this);
    }
    ~LivePaintRecorder() override { widget_.removeEventFilter(this); }
    // One entry for each paint event, in order of arrival. It grows until the test clears it,
    // which the loops do after every frame.
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The event is noted and passed on, not swallowed, so the widget still paints as usual.
        if (watched == &widget_ && event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& widget_;
};

// A shown 348 x 6 bar whose light sweeps on the test's clock.
struct SweepingBar {
    // The order of the members matters: clock and motion preference are built before the bar and
    // destroyed after it.
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion{false};
    LiveBar bar;

    SweepingBar()
    {
        testcontrols::place(bar, QRect(0, 0, 348, 6));
        bar.show();
    }
    void start()
    {
        bar.setAnimating(true);
        // Lets the events raised by the start run out here, so that a recorder installed
        // afterwards does not count them as frames.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // The pixels the light covers now.
    QRect light() const
    {
        // sweepX gives the centre, so half the light's width is taken off. With the centre at 174
        // the light spans 121.8 to 226.2, which rounds outwards to the pixel columns 121 to 226.
        // Clipping to the bar leaves an empty rectangle while the light is outside.
        const double x = sweepX(bar, time.now());
        return QRectF(x - 0.15 * 348, 0, 0.3 * 348, 6).toAlignedRect() & bar.rect();
    }
};

} // namespace

// The light is all that moves: each frame repaints where it was and where it is, not the bar.
TEST(LiveBar, ASweepFrameRepaintsOnlyAroundTheLight)
{
    SweepingBar sweeping;
    // A window that is not exposed gets no paint events, and the counts below would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sweeping.bar));
    sweeping.start();
    testcontrols::ControlClock& time = sweeping.time;
    LiveBar& bar = sweeping.bar;
    const auto light = [&] { return sweeping.light(); };
    QRect shown = light();
    LivePaintRecorder recorder(bar);
    int frames = 0;
    // 2.6 s at 60 frames a second make 156 frames.
    for (int frame = 0; frame < 156; ++frame) { // one sweep at 60 Hz
        time.clock.advance(1.0 / 60);
        // Stands in for the timer: the driver does its work for the moment the clock shows now.
        AnimationDriver::shared().frameClock().fire();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QRect now = light();
        // A frame without a paint is right only while the light is off the bar both before and
        // after the step.
        if (recorder.regions.empty()) {
            EXPECT_TRUE(shown.isEmpty() && now.isEmpty()) << "frame " << frame << ": the light moved unseen";
        } else {
            const QRegion& painted = recorder.regions.back();
            // With exactly one paint event, the last region is all that was painted in this frame.
            EXPECT_EQ(recorder.regions.size(), 1u) << "frame " << frame;
            // If the old place were left out, the light would leave a trail there.
            EXPECT_TRUE((QRegion(shown) - painted).isEmpty()) << "frame " << frame << ": the light's old place";
            EXPECT_TRUE((QRegion(now) - painted).isEmpty()) << "frame " << frame << ": the light's new place";
            int area = 0;
            for (const QRect& rect : painted)
                area += rect.width() * rect.height();
            // Half the bar is 1044 pixels. The light covers at most about 106 * 6 = 636, which
            // leaves room for its old and new place together but not for a repaint of the whole
            // bar's 2088.
            EXPECT_LE(area, 348 * 6 / 2) << "frame " << frame;
            ++frames;
        }
        recorder.regions.clear();
        shown = now;
    }
    // Guards against a sweep that hardly paints; the few frames left over are those with the light
    // outside the bar.
    EXPECT_GT(frames, 140);
}

// While the visualiser's link ticks at 30 Hz, the light moves on its ticks only: the driver's
// frames between them paint nothing, so each tick reaches the screen in one flush. When the
// ticks stop, the driver's frames move the light again.
TEST(LiveBar, DisplayLinkTicksTakeOverTheLightsFrames)
{
    SweepingBar sweeping;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sweeping.bar));
    sweeping.start();
    testcontrols::ControlClock& time = sweeping.time;
    LiveBar& bar = sweeping.bar;
    const auto light = [&] { return sweeping.light(); };
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    QRect shown = light();
    LivePaintRecorder recorder(bar);
    int tickPaints = 0;
    for (int frame = 0; frame < 156; ++frame) { // one sweep of 60 Hz frames, a tick on every other
        time.clock.advance(1.0 / 60);
        // Even frames tick, which makes 30 ticks a second out of 60 frames.
        const bool ticks = frame % 2 == 0;
        if (ticks)
            bar.tick();
        // The driver fires on every frame, also right after a tick; the two together must still
        // end in a single paint event.
        AnimationDriver::shared().frameClock().fire();
        settle();
        // The skip also leaves `shown` as it was, so on the next tick the old place is where the
        // last tick put the light, two frames back, and not where the clock has moved it since.
        if (!ticks) {
            EXPECT_TRUE(recorder.regions.empty()) << "frame " << frame << ": painted between ticks";
            recorder.regions.clear();
            continue;
        }
        const QRect now = light();
        if (!recorder.regions.empty()) {
            const QRegion& painted = recorder.regions.back();
            EXPECT_EQ(recorder.regions.size(), 1u) << "frame " << frame;
            EXPECT_TRUE((QRegion(shown) - painted).isEmpty()) << "frame " << frame << ": the light's old place";
            EXPECT_TRUE((QRegion(now) - painted).isEmpty()) << "frame " << frame << ": the light's new place";
            ++tickPaints;
        } else {
            EXPECT_TRUE(shown.isEmpty() && now.isEmpty()) << "frame " << frame << ": the light moved unseen";
        }
        recorder.regions.clear();
        shown = now;
    }
    // 156 frames hold 78 ticks; the rest of the margin is for ticks with the light off the bar.
    EXPECT_GT(tickPaints, 70);
    // The link stops: after the longest tick gap the driver's frames repaint the light again.
    time.clock.advance(0.2);
    // The clock now stands about 0.2 s into the second sweep, and the next 30 frames carry it on
    // by half a second without a tick.
    int driverPaints = 0;
    for (int frame = 0; frame < 30; ++frame) {
        time.clock.advance(1.0 / 60);
        AnimationDriver::shared().frameClock().fire();
        settle();
        driverPaints += recorder.regions.empty() ? 0 : 1;
        recorder.regions.clear();
    }
    EXPECT_GT(driverPaints, 20);
}

// The link says it stopped: the light moves on the driver's very next frame, at full rate, instead
// of freezing until the longest tick gap has passed.
TEST(LiveBar, EndedTicksHandTheLightBackAtOnce)
{
    SweepingBar sweeping;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sweeping.bar));
    sweeping.start();
    LiveBar& bar = sweeping.bar;
    const auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // One second of ticks brings the light well onto the bar, so a frame without a paint cannot be
    // put down to the light being outside.
    for (int frame = 0; frame < 60; ++frame) {
        sweeping.time.clock.advance(1.0 / 60);
        if (frame % 2 == 0)
            bar.tick();
        AnimationDriver::shared().frameClock().fire();
        settle();
    }
    LivePaintRecorder recorder(bar);
    // The last tick came on frame 58, so this frame lies 2/60 s after it, just when the next tick
    // would be due.
    sweeping.time.clock.advance(1.0 / 60);
    AnimationDriver::shared().frameClock().fire();
    settle();
    EXPECT_TRUE(recorder.regions.empty()); // still within a tick's gap: the link's to paint
    // While the ticks carry the light, the driver idles at 10 frames a second instead of 60.
    EXPECT_EQ(AnimationDriver::shared().framesPerSecond(), 10);

    bar.endTicks();
    // The rate is back before any event has run, so endTicks itself must raise it.
    EXPECT_EQ(AnimationDriver::shared().framesPerSecond(), 60);
    // Paints that handing over may cause are let through and dropped, so that the region checked
    // at the end comes from the driver's frame.
    settle();
    recorder.regions.clear();
    sweeping.time.clock.advance(1.0 / 60);
    AnimationDriver::shared().frameClock().fire();
    settle();
    EXPECT_FALSE(recorder.regions.empty());
}

} // namespace modernui

namespace modernui {

namespace {

// White that rises from clear to 55 % in the middle and falls back. These stops have to equal the
// bar's own, or the exact comparison below fails.
QGradientStops liveLightStops()
{
    return {
        {0, QColor::fromRgbF(1, 1, 1, 0)}, {0.5, QColor::fromRgbF(1, 1, 1, 0.55F)}, {1, QColor::fromRgbF(1, 1, 1, 0)}};
}

// Counts unequal pixels without any tolerance. The size is taken from the first image, so the
// second must be at least as large.
int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

// Over a whole sweep at the link's 30 frames a second, the bar's paint is the one Qt's gradient
// fill gives: its still track, and over it the light filled by a QLinearGradient and cut by the
// track's rounded outline, in both appearances at one and two device pixels a point.
TEST(LiveBar, TickFramesAreQtsFillOfTheLight)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion motion(false);
    const QSize size(341, 6);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            LiveBar bar;
            bar.apply(ModernPalette(ModernTint::blue, appearance));
            testcontrols::place(bar, QRect(QPoint(0, 0), size));
            bar.setAnimating(true);
            QCoreApplication::sendPostedEvents();
            const auto render = [&](QColor under) {
                QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                image.fill(under);
                QPainter painter(&image);
                bar.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
                painter.end();
                // Back to a ratio of 1, so that later drawing and comparing go pixel for pixel; at
                // a ratio of 2 drawImage would show the picture at half its size.
                image.setDevicePixelRatio(1);
                return image;
            };
            // At its start the light waits left of the bar: the track alone.
            const QImage track = render(Qt::transparent);
            // The track's outline and the light, in the bar's device pixels with a pixel round them.
            const QTransform placed = QTransform::fromScale(scale, scale) * QTransform::fromTranslate(1, 1);
            // The transform scales first and then shifts by one device pixel. At scale 2 the bar's
            // far corner (341, 6) lands on (683, 13) in an image of 684 x 14, which leaves a
            // margin pixel on each side.
            QImage mask(size * scale + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
            mask.fill(Qt::transparent);
            {
                QPainter painter(&mask);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setTransform(placed);
                painter.fillPath(LayerPainter::roundedBounds(QRectF(QPointF(), QSizeF(size)), size.height() / 2.0),
                                 Qt::white);
            }
            const QColor under = viewshots::backdrop(appearance);
            // The track on the backdrop without any light, as the measure for which frames are
            // lit.
            QImage bare(size * scale, QImage::Format_ARGB32_Premultiplied);
            bare.fill(under);
            QPainter(&bare).drawImage(0, 0, track);
            const double start = time.now();
            int lit = 0;
            // 78 frames at 30 a second make 2.6 s, so the loop runs from the start of one sweep to
            // the point where the next begins.
            for (int frame = 0; frame <= 78; ++frame) {
                // Each step aims at a moment counted from the start, so rounding errors of 1/30 do
                // not add up over the sweep.
                time.clock.advance(start + frame / 30.0 - time.now());
                const double x = sweepX(bar, time.now());
                const QRectF light(x - 0.15 * size.width(), 0, 0.3 * size.width(), size.height());
                QImage glow(mask.size(), QImage::Format_ARGB32_Premultiplied);
                glow.fill(Qt::transparent);
                {
                    QPainter painter(&glow);
                    painter.setTransform(placed);
                    QLinearGradient gradient(QPointF(light.left(), light.center().y()),
                                             QPointF(light.right(), light.center().y()));
                    gradient.setStops(liveLightStops());
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.fillPath(LayerPainter::roundedBounds(light, 0), gradient);
                    // Glow and mask already share the same pixel grid with its margin; scaling the
                    // mask again would misplace the cut.
                    painter.resetTransform();
                    // Keeps the glow only as far as the mask covers it, in part at the smoothed
                    // edge pixels, which rounds the light off at the bar's ends.
                    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                    painter.drawImage(0, 0, mask);
                }
                QImage expected(size * scale, QImage::Format_ARGB32_Premultiplied);
                expected.fill(under);
                {
                    QPainter painter(&expected);
                    painter.drawImage(0, 0, track);
                    // The source starts at (1, 1) to leave the margin pixel out. The track has to
                    // be drawn first, because the light lies over it.
                    painter.drawImage(QPoint(), glow, QRect(QPoint(1, 1), expected.size()));
                }
                const QImage shown = render(under);
                lit += differingPixels(shown, bare) > 0 ? 1 : 0;
                ASSERT_EQ(differingPixels(shown, expected), 0) << "frame " << frame << ", light at " << x;
            }
            // More than 60 of the 79 frames must differ from the bare track; otherwise the
            // equality above could hold with no light drawn.
            EXPECT_GT(lit, 60);
        }
    }
}

} // namespace modernui
