/*
 * Checks the small widgets and helpers around the layers: labels and images that let clicks
 * through, the drag surface, the menu anchor, the grain and the accessible controls. Mouse events
 * go to the native window and not to a widget, so Qt's own hit testing picks the receiver; the
 * window has to be exposed before that. Expected y-up points are flipped about the height of the
 * primary screen. The motion override is shared by the whole process, so the test that sets it
 * also takes it off.
 */
#include "ModernUI/Components/Layers/PassiveLabel.hpp"

#include "Core/ScreenFlip.hpp"
#include "ModernUI/Components/Chrome/DragSurface.hpp"
#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Chrome/WindowDragHost.hpp"
#include "ModernUI/Components/Controls/AccessibleControl.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace modernui {

namespace {

// Expected points are flipped with this height, so they agree with the code under test only while
// that flips about the primary screen too.
double testMainScreenHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

// Counts presses that reach the control. The override does not call QWidget's handler, which would
// ignore the event and let it travel on to the parent.
class PressCountingControl final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Stands in for the app's window and keeps what it is told. It is both a widget and a drag host
// because the surface is given nothing but its parent. Each list keeps its own order; the order
// between the three is not recorded.
class RecordingDragWindow final : public QWidget, public WindowDragHost {
public:
    std::vector<std::pair<QPointF, int>> began;
    std::vector<QPointF> moved;
    std::vector<QPointF> ended;

    void windowDragBegan(QPointF point, int clickCount) override { began.emplace_back(point, clickCount); }
    void windowDragMoved(QPointF point) override { moved.push_back(point); }
    void windowDragEnded(QPointF point) override { ended.push_back(point); }
};

// QWidget comes first among the bases, so the widget part is already built when its pointer is
// passed to AccessibleElement.
class AccessibleTestControl final : public QWidget, public AccessibleElement {
public:
    AccessibleTestControl(AccessibleRole role, const QString& label)
        : AccessibleElement(this, role, label)
    {
    }
};

} // namespace

TEST(PassiveLabel, AClickOnALabelOverAButtonReachesTheButton)
{
    QWidget window;
    window.resize(200, 100);
    QPushButton button("Retry", &window);
    button.setGeometry(10, 10, 120, 40);
    PassiveLabel label("Over the button", &window);
    label.setGeometry(10, 10, 120, 40);
    // On top and with the same geometry as the button, the label would take the click if it did
    // not let the mouse through.
    label.raise();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // childAt passes over widgets that are transparent to the mouse, so the raised label must not
    // be the one found.
    EXPECT_EQ(window.childAt(60, 30), &button);
    // Sent to the window handle: a click sent to the button itself would skip the hit testing and
    // prove nothing about the label.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
}

// The label lays a kept picture of its text on at each paint: it must show what a label draws,
// and draw it again whenever what it shows changes.
TEST(PassiveLabel, ItsKeptTextIsWhatALabelDrawsAndFollowsEveryChange)
{
    const auto picture = [](QLabel& label) {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Empty flags leave out the window background and the children, so the picture holds only
        // what the label draws, on clear pixels.
        label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    };
    PassiveLabel passive("Pick a Genre");
    QLabel plain("Pick a Genre");
    using Change = std::function<void(QLabel&)>;
    // The changes add up, as both labels live through the whole list: the wrapped text, for
    // example, is laid out in 90 by 30 with the margin of 3 and the font set before it. Moving an
    // entry changes what the later ones test.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"as made", [](QLabel& l) { l.resize(120, 24); }},
        {"text", [](QLabel& l) { l.setText("Deep House"); }},
        {"colour",
         [](QLabel& l) {
             QPalette colours = l.palette();
             // A half-clear colour also shows up text that is laid on twice, which an opaque one
             // would hide.
             colours.setColor(QPalette::WindowText, QColor(200, 30, 30, 128));
             l.setPalette(colours);
         }},
        {"font",
         [](QLabel& l) {
             QFont font = l.font();
             font.setPixelSize(15);
             font.setWeight(QFont::DemiBold);
             l.setFont(font);
         }},
        {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
        {"size", [](QLabel& l) { l.resize(90, 30); }},
        {"margin", [](QLabel& l) { l.setMargin(3); }},
        {"wrapped",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setText("A title long enough to wrap");
         }},
        {"disabled", [](QLabel& l) { l.setEnabled(false); }},
        {"rich text, drawn by the label", [](QLabel& l) { l.setText("<b>Bold</b> text"); }},
    };
    for (const auto& [name, change] : changes) {
        change(passive);
        change(plain);
        // The first comparison follows a change, so an outdated picture fails here. The second
        // repeats the paint with nothing changed, which is when the kept picture is used.
        EXPECT_EQ(picture(passive), picture(plain)) << name;
        EXPECT_EQ(picture(passive), picture(plain)) << name << ", from the kept picture";
    }
}

TEST(PassiveImageView, TheControlAroundItGetsItsOwnClicks)
{
    QWidget window;
    window.resize(120, 120);
    PressCountingControl control(&window);
    control.setGeometry(20, 20, 40, 40);
    PassiveImageView glyph(&control);
    // Covers the whole control, so the press at (40, 40) in the window, (20, 20) in the control,
    // has to pass through the image.
    glyph.setGeometry(0, 0, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(control.presses, 1);
}

TEST(PassiveImageView, TintsTemplatesAndLeavesEffectsOutUnderReduceMotion)
{
    PassiveImageView view;
    view.resize(20, 20);
    QImage glyph(10, 10, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(QColor(0, 0, 0, 255));
    // The tint is set before the image arrives, and the opaque black template must still come out
    // red.
    view.setContentTint(QColor(255, 0, 0));
    view.setImage(glyph, true);
    EXPECT_EQ(QColor(view.imageLayer().contents().pixel(5, 5)), QColor(255, 0, 0));
    // With motion reduced, the pulse, the bounce and the replace effect asked for by the third
    // argument must all add no animation.
    MotionPreference::setOverride(true);
    view.addPulse();
    view.bounce();
    view.setImage(glyph, true, true);
    EXPECT_TRUE(view.imageLayer().animations().isEmpty());
    MotionPreference::setOverride(false);
    view.addPulse();
    view.bounce();
    // Not a template this time: the replace effect does not depend on tinting. The pulse, the
    // bounce and the replacement each leave an animation under a key of their own.
    view.setImage(glyph, false, true);
    EXPECT_TRUE(view.imageLayer().animations().has("opacity"));
    EXPECT_TRUE(view.imageLayer().animations().has("transform.translation.y"));
    EXPECT_TRUE(view.imageLayer().animations().has("replace"));
    view.removeAllSymbolEffects();
    EXPECT_TRUE(view.imageLayer().animations().isEmpty());
    // No override at all, where false would still be one for the tests that follow. The checks
    // above are all EXPECT, so a failure does not skip this line.
    MotionPreference::setOverride(std::nullopt);
}

TEST(DragSurface, APressHandsTheDragToTheWindow)
{
    RecordingDragWindow window;
    window.resize(200, 120);
    DragSurface surface(&window);
    surface.setGeometry(0, 0, 200, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 40));
    QTest::mouseMove(window.windowHandle(), QPoint(70, 45));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(70, 45));
    // Stops the test before began[0] is read from an empty list.
    ASSERT_EQ(window.began.size(), 1u);
    EXPECT_EQ(window.began[0].second, 1);
    // The window is told points on the screen, not in the surface, with y counted upwards.
    const QPoint global = window.mapToGlobal(QPoint(50, 40));
    EXPECT_DOUBLE_EQ(window.began[0].first.x(), global.x());
    EXPECT_DOUBLE_EQ(window.began[0].first.y(), core::ScreenFlip::yUp(global.y(), testMainScreenHeight()));
    // The number of move events is left open; the beginning and the end must each come exactly
    // once.
    EXPECT_FALSE(window.moved.empty());
    ASSERT_EQ(window.ended.size(), 1u);
    EXPECT_EQ(surface.focusPolicy(), Qt::NoFocus);
}

TEST(MenuAnchor, FourPointsBelowTheBottomEdgeAsAYUpPoint)
{
    QWidget window;
    window.resize(300, 200);
    QWidget button(&window);
    button.setGeometry(40, 50, 80, 30);
    // Without a shown window there is no place on the screen to give, and the answer is the
    // origin.
    EXPECT_EQ(menuAnchorBelow(button), QPointF(0, 0)); // not shown
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QPoint top = button.mapToGlobal(QPoint(0, 0));
    const QPointF anchor = menuAnchorBelow(button);
    EXPECT_DOUBLE_EQ(anchor.x(), top.x());
    // The button's height of 30 and the gap of 4 are added while y still runs down; flipping first
    // would put the anchor above the edge.
    EXPECT_DOUBLE_EQ(anchor.y(), core::ScreenFlip::yUp(top.y() + 34, testMainScreenHeight()));
}

TEST(GrainImage, IsTheSameGreyNoiseOnEveryRun)
{
    const auto grain = grainImage();
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->format(), QImage::Format_RGBX8888);
    ASSERT_EQ(grain->size(), QSize(96, 96));
    // 96 pixels of 4 bytes with no padding at the row ends, which lets the loop below run through
    // the picture as one flat array.
    EXPECT_EQ(grain->bytesPerLine(), 384);
    const std::uint8_t* bytes = grain->constBits();
    // The first four grey levels, pinned so that a change in how the noise is made shows up. Pixel
    // i starts at byte 4 * i.
    const int expected[] = {220, 100, 123, 48};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[4 * i], expected[i]) << i;
    for (int i = 0; i < 96 * 96; ++i) {
        // ASSERT stops at the first wrong pixel, where EXPECT could report thousands.
        ASSERT_EQ(bytes[4 * i], bytes[4 * i + 1]);
        ASSERT_EQ(bytes[4 * i], bytes[4 * i + 2]);
        ASSERT_EQ(bytes[4 * i + 3], 255);
    }
    // Equal cache keys mean that the second call hands out the same shared image and not an equal
    // one made again.
    EXPECT_EQ(grainImage()->cacheKey(), grain->cacheKey());
}

TEST(AccessibleControl, RolesLabelsValuesAndActions)
{
    const std::pair<AccessibleRole, QAccessible::Role> roles[] = {
        {AccessibleRole::checkBox, QAccessible::CheckBox},      {AccessibleRole::button, QAccessible::Button},
        {AccessibleRole::popUpButton, QAccessible::ButtonMenu}, {AccessibleRole::slider, QAccessible::Slider},
        {AccessibleRole::staticText, QAccessible::StaticText},  {AccessibleRole::group, QAccessible::Grouping},
    };
    for (const auto& [role, qtRole] : roles) {
        AccessibleTestControl control(role, "Equalizer On");
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), qtRole);
        EXPECT_EQ(face->text(QAccessible::Name), "Equalizer On");
        // None of the roles may offer keyboard focus to assistive tools.
        EXPECT_FALSE(face->state().focusable);
    }

    AccessibleTestControl toggle(AccessibleRole::checkBox, "Equalizer On");
    int presses = 0;
    // The handler sets the new value itself: after the first press 1 % 2 is 1, which must read as
    // "1" and as checked.
    toggle.setAccessiblePress([&] {
        ++presses;
        toggle.setAccessibleValue(presses % 2);
        return true;
    });
    toggle.setAccessibleValue(0);
    toggle.setAccessibleHelp("Turns the equalizer on or off");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->state().checked);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // No increment handler was given, so the action must not be on offer.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    EXPECT_TRUE(face->state().checked);
    EXPECT_EQ(face->text(QAccessible::Help), "Turns the equalizer on or off");

    AccessibleTestControl slider(AccessibleRole::slider, "Volume");
    double value = 0.5;
    // The comma expression changes the value first and then yields true as the handler's answer.
    slider.setAccessibleIncrement([&] { return (value += 0.05), true; });
    slider.setAccessibleDecrement([&] { return (value -= 0.05), true; });
    QAccessibleInterface* sliderFace = QAccessible::queryAccessibleInterface(&slider);
    sliderFace->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(value, 0.55);
    sliderFace->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_DOUBLE_EQ(value, 0.5);
}

} // namespace modernui
