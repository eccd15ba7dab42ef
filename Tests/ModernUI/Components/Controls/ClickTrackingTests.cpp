// A click counts only as a left press released inside; everything else passes to the parent.
#include "ModernUI/Components/Controls/ClickTracking.hpp"

#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

QMouseEvent clickTrackingEvent(QEvent::Type type, QPointF point, Qt::MouseButton button)
{
    // Qt reports in buttons() what is held after the event, so a press lists its own button and a
    // release lists none.
    return QMouseEvent(type, point, point, button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                       Qt::NoModifier);
}

} // namespace

TEST(ClickTracking, OnlyALeftPressReleasedInsideCounts)
{
    // The two accepted flags are kept apart from counts, because a left press let go outside is
    // still taken by the tracker, both press and release, yet is no click: x = 30 lies beyond the
    // 20 wide area.
    struct Case {
        const char* name;
        bool pressed;
        Qt::MouseButton button;
        QPointF release;
        bool pressAccepted;
        bool releaseAccepted;
        bool counts;
    };
    const QRect area(0, 0, 20, 20);
    const Case cases[] = {
        {"left inside", true, Qt::LeftButton, {5, 5}, true, true, true},
        {"left released outside", true, Qt::LeftButton, {30, 5}, true, true, false},
        {"right press", true, Qt::RightButton, {5, 5}, false, false, false},
        {"release of no press", false, Qt::LeftButton, {5, 5}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new tracker, as a press left over from the case before would make the
        // lone release count.
        modernui::ClickTracking click;
        if (c.pressed) {
            QMouseEvent press = clickTrackingEvent(QEvent::MouseButtonPress, {5, 5}, c.button);
            click.press(press);
            EXPECT_EQ(press.isAccepted(), c.pressAccepted);
        }
        QMouseEvent release = clickTrackingEvent(QEvent::MouseButtonRelease, c.release, c.button);
        EXPECT_EQ(click.release(release, area), c.counts);
        EXPECT_EQ(release.isAccepted(), c.releaseAccepted);
        // A press is used up by its release.
        QMouseEvent again = clickTrackingEvent(QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
        // The second release is inside and from the left button, so only the lack of a pending
        // press can reject it.
        EXPECT_FALSE(click.release(again, area));
    }
}
