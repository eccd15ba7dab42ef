/*
 * Checks the skip bubble: how an amount of seconds is written, how long the bubble stays after the
 * latest show, and which way its triangles point and light up. The tests drive it through show,
 * which takes the direction and the seconds, and then read presented layer values at times of a
 * test clock. Opacities can therefore be checked at chosen moments, some of them ahead of the
 * clock. The last test writes pictures in the dark and light appearance.
 */
#include "ModernUI/Components/Views/SkipBubble.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ViewShots.hpp"
#include "ViewTime.hpp"

#include <gtest/gtest.h>

namespace modernui {

namespace {

// Reads what is on screen at the given time; the layer's own opacity is passed as the value
// underneath the animation.
double bubbleOpacity(const SkipBubble& bubble, double now)
{
    return bubble.layer().presented<double>("opacity", bubble.layer().opacity(), now);
}

// The index isn't checked, so it must name an existing triangle, counted from the left.
double triangleOpacity(const SkipBubble& bubble, std::size_t i, double now)
{
    const StillShapeLayer& t = *bubble.triangles()[i];
    return t.presented<double>("opacity", t.opacity(), now);
}

} // namespace

TEST(SkipBubble, AmountTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Seconds are rounded before the form is chosen: 59.4 stays "59s", but 59.5 becomes 60 and so
    // "1:00". Minutes don't turn into hours, so 3600 gives "60:00", and a value that isn't a
    // number counts as zero.
    for (const Case& c : {Case{0, "0s"}, Case{30, "30s"}, Case{59.4, "59s"}, Case{59.5, "1:00"}, Case{125, "2:05"},
                          Case{3600, "60:00"}, Case{std::nan(""), "0s"}})
        EXPECT_EQ(SkipBubble::amount(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    viewtime::ViewTime time;
    QWidget card;
    auto* bubble = new SkipBubble(&card);
    bubble->setGeometry(9, 23, 74, 46);
    bubble->show(true, 30);
    EXPECT_EQ(bubble->text(), "+30s");
    bubble->show(false, 90);
    // The minus is the typographic sign U+2212, not a hyphen, so comparing with "-1:30" would
    // fail.
    EXPECT_EQ(bubble->text(), QString::fromUtf8("\u22121:30"));
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(SkipBubble, StaysUpWhilePressesComeThenFades)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    QWidget card;
    auto* bubble = new SkipBubble(&card);
    bubble->setGeometry(9, 23, 74, 46);
    EXPECT_TRUE(bubble->isHidden());
    bubble->show(true, 10);
    EXPECT_FALSE(bubble->isHidden());
    // The bubble is no longer hidden right after show, but its fade in starts from zero.
    EXPECT_NEAR(bubbleOpacity(*bubble, time.now()), 0, 1e-9);
    time.advance(0.5);
    EXPECT_EQ(bubbleOpacity(*bubble, time.now()), 1);
    bubble->show(true, 20);
    // This is 1.35 s after the first show. The bubble would be gone by now if the second show
    // hadn't started the wait again.
    time.advance(0.85);
    EXPECT_EQ(bubbleOpacity(*bubble, time.now()), 1) << "0.85 s after the second show";
    time.advance(0.1);
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_LT(bubbleOpacity(*bubble, time.now()), 1) << "fading";
    // 1.25 s after the last show the fade is over: the widget hides itself and the triangles'
    // animations are removed, so nothing runs unseen.
    time.advance(0.3);
    EXPECT_TRUE(bubble->isHidden());
    EXPECT_TRUE(bubble->triangles()[0]->animations().isEmpty());

    // A show during the fade brings it back.
    bubble->show(true, 5);
    // One second after the show lies inside the fade, between the 0.95 s and 1.25 s checked above.
    time.advance(1.0);
    bubble->show(true, 10);
    time.advance(0.2);
    EXPECT_FALSE(bubble->isHidden());
    EXPECT_EQ(bubbleOpacity(*bubble, time.now()), 1);
}

TEST(SkipBubble, DirectionFlipsTrianglesAndLeadsTheSweep)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    QWidget card;
    auto* bubble = new SkipBubble(&card);
    testcontrols::place(*bubble, QRect(0, 0, 74, 46));
    bubble->show(true, 10);
    EXPECT_EQ(bubble->triangles()[0]->path().painterPath().boundingRect(), QRectF(0, 0, 9, 9));
    // Three triangles 9 wide with gaps of 3 take 33 points; centred in 74 they start at 20.5.
    EXPECT_EQ(bubble->triangles()[0]->frame(), QRectF(20.5, 9, 9, 9));
    const double start = time.now();
    // The left one lights first when skipping forward, at 0.2 of its cycle.
    EXPECT_NEAR(triangleOpacity(*bubble, 0, start + 0.15), 1, 1e-9);
    // At 0.15 s the first triangle is at its peak and the one at index 2 still at its resting
    // 0.35. That one peaks 0.3 s later, at 0.45 s.
    EXPECT_NEAR(triangleOpacity(*bubble, 2, start + 0.15), 0.35, 1e-9);
    EXPECT_NEAR(triangleOpacity(*bubble, 2, start + 0.45), 1, 1e-9);
    const QPainterPath forwardPath = bubble->triangles()[0]->path().painterPath();

    time.advance(0.2);
    bubble->show(false, 10);
    EXPECT_FALSE(bubble->isForward());
    EXPECT_NE(bubble->triangles()[0]->path().painterPath(), forwardPath);
    EXPECT_TRUE(bubble->triangles()[0]->path().painterPath().contains(QPointF(8, 4.5)));
    // Turning round starts the sweep afresh from this moment, with the same times but the right
    // triangle leading.
    const double turn = time.now();
    EXPECT_NEAR(triangleOpacity(*bubble, 2, turn + 0.15), 1, 1e-9);
    EXPECT_NEAR(triangleOpacity(*bubble, 0, turn + 0.45), 1, 1e-9);
    EXPECT_NEAR(triangleOpacity(*bubble, 0, turn + 0.15), 0.35, 1e-9);
}

TEST(SkipBubble, ReduceMotionHoldsTheTrianglesLit)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(true);
    QWidget card;
    auto* bubble = new SkipBubble(&card);
    bubble->setGeometry(0, 0, 74, 46);
    bubble->show(false, 10);
    // Reduce Motion replaces the sweep with a steady 0.9 on every triangle, and no opacity
    // animation may be left behind.
    for (const auto& triangle : bubble->triangles()) {
        EXPECT_EQ(triangle->opacity(), 0.9);
        EXPECT_FALSE(triangle->animations().has("opacity"));
    }
}

TEST(SkipBubble, PicturesInBothAppearances)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        QWidget card;
        card.resize(170, 46);
        auto* forward = new SkipBubble(&card);
        auto* backward = new SkipBubble(&card);
        testcontrols::place(*forward, QRect(0, 0, 74, 46));
        testcontrols::place(*backward, QRect(90, 0, 74, 46));
        forward->show(true, 30);
        backward->show(false, 90);
        // 0.3 s lies midway between the peaks of the outer triangles at 0.15 s and 0.45 s, so the
        // picture catches the sweep under way.
        time.advance(0.3);
        EXPECT_TRUE(viewshots::write(viewshots::grab(card, appearance), "skip-bubble", appearance));
    }
}

} // namespace modernui
