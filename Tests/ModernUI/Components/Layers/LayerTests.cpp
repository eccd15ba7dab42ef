// Still layers in a LayerHost: their frames, sublayers and animations, and the overlay above a
// view's subviews.
#include "ModernUI/Components/Layers/LayerHost.hpp"

#include "LayerTestSupport.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace modernui {

namespace {

// Puts a clock the test moves by hand in place of the shared MediaClock, and the former one back
// when it goes. The tests declare it before their host: locals are destroyed in reverse order, so
// the host goes while the manual clock is still the shared one.
class LayerClock {
public:
    LayerClock() { previous_ = MediaClock::replaceShared(&clock); }
    ~LayerClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

// Only children are drawn, without the window background, so an alpha read from the image comes
// from the layers alone. The image has one pixel per point, so pixel (20, 20) is the host's point
// (20, 20).
QImage renderedHost(LayerHost& host)
{
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// A host whose paints are noted, and whose tree changes can be held.
class NotedHost final : public LayerHost {
public:
    using LayerHost::holdRepaints;
    using LayerHost::releaseRepaints;
    // Adds up over paint events; a test empties it to wait for the next one.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        LayerHost::paintEvent(event);
    }
};

} // namespace

TEST(StillLayer, ANewOpacityShowsInTheNextFrame)
{
    LayerClock time;
    LayerHost host;
    host.resize(40, 40);
    auto square = squareLayer(QRectF(0, 0, 40, 40), Qt::red);
    host.layer().addSublayer(square);
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 255);
    square->setOpacity(0.5);
    EXPECT_FALSE(host.isAnimating()); // nothing animates implicitly
    // 0.5 of 255 is 127.5, hence 128 give or take 1.
    EXPECT_NEAR(qAlpha(renderedHost(host).pixel(20, 20)), 128, 1);
    square->setFrame(QRectF(0, 0, 10, 10));
    // The square now ends at 10, so nothing covers (20, 20) and the old pixels must not linger.
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 0);
}

TEST(StillLayer, FrameGeometryFollowsTheAnchorPoint)
{
    auto layer = StillLayer::make();
    layer->setFrame(QRectF(10, 20, 30, 40));
    // The anchor starts in the middle: 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
    EXPECT_EQ(layer->position(), QPointF(25, 40));
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 30, 40));
    layer->setAnchorPoint(QPointF(0, 0));
    // A new anchor keeps the position and moves the frame: its top-left corner is now where its
    // middle was.
    EXPECT_EQ(layer->frame(), QRectF(25, 40, 30, 40));
}

TEST(StillLayer, SublayersKnowTheirSuperlayerAndMove)
{
    auto a = StillLayer::make();
    auto b = StillLayer::make();
    auto child = StillLayer::make();
    a->addSublayer(child);
    EXPECT_EQ(child->superlayer(), a.get());
    // Not removed from `a` first: inserting takes the child out of its former superlayer.
    b->insertSublayer(child, 0);
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(child->superlayer(), b.get());
    child->removeFromSuperlayer();
    EXPECT_EQ(child->superlayer(), nullptr);
    auto mask = StillLayer::make();
    a->setMask(mask);
    // A mask hangs on its layer without becoming a sublayer, so it has no superlayer.
    EXPECT_EQ(mask->superlayer(), nullptr);
}

TEST(LayerHost, IsDrivenWhileAnAnimationRunsAndShowsTheModelAfter)
{
    LayerClock time;
    LayerHost host;
    host.resize(40, 40);
    auto square = squareLayer(QRectF(0, 0, 40, 40), Qt::blue);
    host.layer().addSublayer(square);
    // The model holds the end value from the start; it is what shows once the animation is gone.
    square->setOpacity(1);
    square->addAnimation("opacity", BasicAnimation(0.0, 1.0, 0.12, Motion::easeOut()));
    EXPECT_TRUE(host.isAnimating());
    // No time has passed, so the animation's 0.0 shows over the model's 1.
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 0);
    time.clock.advance(0.06);
    // The frame is fired by hand, at 0.06 of 0.12 seconds, which is half way before easing.
    AnimationDriver::shared().frameClock().fire();
    EXPECT_TRUE(host.isAnimating());
    EXPECT_NEAR(qAlpha(renderedHost(host).pixel(20, 20)), 255 * Motion::easeOut().value(0.5), 2);
    // 0.16 seconds in all, past the end at 0.12: this frame drops the animation and stops the
    // driver.
    time.clock.advance(0.1);
    AnimationDriver::shared().frameClock().fire();
    EXPECT_FALSE(host.isAnimating());
    EXPECT_FALSE(AnimationDriver::shared().isRunning());
    EXPECT_FALSE(square->animations().has("opacity"));
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 255);
}

TEST(LayerHost, ASublayerTransformScalesAboutTheCentre)
{
    LayerClock time;
    LayerHost host;
    host.resize(100, 100);
    host.layer().addSublayer(squareLayer(QRectF(0, 0, 100, 100), Qt::green));
    QTransform press;
    // Qt applies the last call first, so x becomes (x - 50) * 0.5 + 50 and the square shrinks to
    // 25 to 75: 10 falls outside it, 30 inside.
    press.translate(50, 50).scale(0.5, 0.5).translate(-50, -50);
    host.layer().setSublayerTransform(press);
    const QImage image = renderedHost(host);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 255);
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 255);
}

// A step that sets several layers asks for its repaint once, when it ends; what it changed is
// then painted as the layers are at the end.
TEST(LayerHost, ChangesHeldUntilTheReleaseRepaintOnceAfterIt)
{
    LayerClock time;
    NotedHost host;
    host.resize(40, 40);
    auto square = squareLayer(QRectF(0, 0, 40, 40), Qt::red);
    host.layer().addSublayer(square);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    for (int i = 0; i < 100 && host.painted.isEmpty(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(host.painted.isEmpty());
    // Forgets the paints of showing the window, so that only later ones count.
    host.painted = QRegion();
    host.holdRepaints();
    square->setOpacity(0.5);
    square->setFrame(QRectF(0, 0, 10, 10));
    // Gives a repaint asked for in spite of the hold its chance to arrive before the check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.painted.isEmpty());
    host.releaseRepaints();
    for (int i = 0; i < 100 && host.painted.isEmpty(); ++i)
        QTest::qWait(10);
    // The whole host, though the square is now 10 x 10: the pixels it left have to be repainted
    // too.
    EXPECT_EQ(host.painted, QRegion(host.rect()));
    const QImage image = renderedHost(host);
    EXPECT_NEAR(qAlpha(image.pixel(5, 5)), 128, 1);
    EXPECT_EQ(qAlpha(image.pixel(20, 20)), 0);
    // Released, each change asks again.
    host.painted = QRegion();
    square->setOpacity(1);
    for (int i = 0; i < 100 && host.painted.isEmpty(); ++i)
        QTest::qWait(10);
    EXPECT_EQ(host.painted, QRegion(host.rect()));
}

TEST(LayerOverlay, CoversItsParentAboveSubviewsWithoutTakingTheMouse)
{
    QWidget parent;
    parent.resize(80, 60);
    LayerOverlay overlay(&parent);
    QWidget later(&parent);
    // `later` was made after the overlay and would lie above it, had the overlay not gone back to
    // the top.
    EXPECT_EQ(parent.children().last(), &overlay);
    parent.show();
    parent.resize(120, 90);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 120, 90));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

} // namespace modernui
