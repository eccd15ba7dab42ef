// The on/off switch: knob geometry, track colours, the spring, clicks and accessibility.
#include "ModernUI/Components/Controls/ModernSwitch.hpp"

#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/MotionPreference.hpp"
#include "Support/PaintCounter.hpp"

#include <QAccessible>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace modernui {

namespace {

class SwitchClock {
public:
    SwitchClock() { previous_ = MediaClock::replaceShared(&clock); }
    ~SwitchClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

class SwitchMotion {
public:
    explicit SwitchMotion(bool reduce) { MotionPreference::setOverride(reduce); }
    ~SwitchMotion() { MotionPreference::setOverride(std::nullopt); }
};

class SwitchPressWindow final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QColor switchRgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

} // namespace

TEST(ModernSwitch, PlacesTheKnobAtEitherEnd)
{
    struct Case {
        QSize size;
        bool on;
        QRectF knob; // frame
    };
    const Case cases[] = {
        {{34, 20}, false, QRectF(2, 2, 16, 16)},
        {{34, 20}, true, QRectF(16, 2, 16, 16)},
        {{60, 30}, false, QRectF(2, 2, 26, 26)},
        {{60, 30}, true, QRectF(60 - 28, 2, 26, 26)},
    };
    for (const Case& c : cases) {
        ModernSwitch toggle("Equalizer On");
        toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
        toggle.show(); // a shown widget lays out as it is resized
        toggle.resize(c.size);
        toggle.setOn(c.on);
        EXPECT_EQ(toggle.knob().frame(), c.knob) << c.size.height() << c.on;
        EXPECT_DOUBLE_EQ(toggle.knob().cornerRadius(), c.knob.width() / 2);
        EXPECT_EQ(toggle.track().frame(), QRectF(QPointF(0, 0), QSizeF(c.size)));
        EXPECT_DOUBLE_EQ(toggle.track().cornerRadius(), c.size.height() / 2.0);
    }
    ModernSwitch toggle("Equalizer On");
    EXPECT_EQ(toggle.sizeHint(), QSize(34, 20));
    EXPECT_EQ(toggle.size(), QSize(34, 20));
    toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    EXPECT_EQ(toggle.knob().position(), QPointF(10, 10));
    toggle.setOn(true);
    EXPECT_EQ(toggle.knob().position(), QPointF(24, 10));
    EXPECT_EQ(toggle.knob().backgroundColor(), QColor(255, 255, 255));
    EXPECT_EQ(toggle.knob().shadowRadius(), 2.5);
    EXPECT_EQ(toggle.knob().shadowOffset(), QSizeF(0, 1));
    EXPECT_EQ(toggle.knob().shadowOpacity(), 0.25);
    EXPECT_EQ(toggle.track().startPoint(), QPointF(0, 0.5));
    EXPECT_EQ(toggle.track().endPoint(), QPointF(1, 0.5));
}

TEST(ModernSwitch, ColoursTheTrackFromThePalette)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const ModernPalette palette(ModernTint::green, appearance);
        ModernSwitch toggle("Equalizer On");
        toggle.apply(palette);
        const QColor grey = palette.isDark ? switchRgba(1, 1, 1, 0.18) : switchRgba(0, 0, 0, 0.14);
        EXPECT_EQ(toggle.track().colors(), (std::vector<QColor>{grey, grey}));
        toggle.setOn(true);
        EXPECT_EQ(toggle.track().colors(),
                  (std::vector<QColor>{palette.accentDeep.cgColor(), palette.accent.cgColor()}));
    }
}

TEST(ModernSwitch, SettingTheStateNeverReportsAToggle)
{
    SwitchClock time;
    QWidget window;
    window.resize(100, 60);
    ModernSwitch toggle("Equalizer On", &window);
    toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    std::vector<bool> reported;
    toggle.setOnToggle([&](bool on) { reported.push_back(on); });
    PaintCounter counter;
    toggle.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(face, nullptr);

    toggle.setOn(true);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    EXPECT_TRUE(toggle.knob().animations().has("position")); // shown: animated
    // The same value again leaves the running spring alone.
    time.clock.advance(0.05);
    const double began = toggle.knob().animations().elapsed("position", time.clock.now());
    toggle.setOn(true);
    EXPECT_DOUBLE_EQ(toggle.knob().animations().elapsed("position", time.clock.now()), began);
    // Once the spring has settled, it neither repaints.
    time.clock.advance(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !toggle.isAnimating(); }, 30000));
    // Settled: the last frame's paint is in.
    QTest::qWait(50);
    const int paints = counter.paints;
    toggle.setOn(true);
    QTest::qWait(30);
    EXPECT_EQ(counter.paints, paints);
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    EXPECT_TRUE(reported.empty());
}

TEST(ModernSwitch, ToggleOutsideAWindowJumpsAndReports)
{
    ModernSwitch toggle("Equalizer On");
    toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::light));
    std::vector<bool> reported;
    toggle.setOnToggle([&](bool on) { reported.push_back(on); });
    toggle.toggle();
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(reported, std::vector<bool>{true});
    EXPECT_TRUE(toggle.knob().animations().isEmpty());
    EXPECT_EQ(toggle.knob().position(), QPointF(24, 10));
    EXPECT_EQ(toggle.accessibleValue(), "1");
}

TEST(ModernSwitch, ASecondToggleStartsFromTheKnobOnScreen)
{
    SwitchClock time;
    SwitchMotion motion(false);
    QWidget window;
    window.resize(100, 60);
    ModernSwitch toggle("Equalizer On", &window);
    toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    toggle.toggle();
    const auto* spring = dynamic_cast<const SpringAnimation*>(toggle.knob().animations().animation("position"));
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(spring->spring, (Spring{1, 300, 15}));
    EXPECT_DOUBLE_EQ(spring->duration, (Spring{1, 300, 15}).settlingDuration());
    EXPECT_EQ(animatedAs<QPointF>(*spring->from, {}), QPointF(10, 10));
    EXPECT_EQ(animatedAs<QPointF>(*spring->to, {}), QPointF(24, 10));
    EXPECT_EQ(toggle.knob().position(), QPointF(24, 10)); // the model is at the target at once

    time.clock.advance(0.04);
    const QPointF seen = toggle.knob().presented("position", toggle.knob().position(), time.clock.now());
    ASSERT_GT(seen.x(), 10.5);
    ASSERT_LT(seen.x(), 23.5);
    toggle.toggle();
    spring = dynamic_cast<const SpringAnimation*>(toggle.knob().animations().animation("position"));
    ASSERT_NE(spring, nullptr);
    EXPECT_EQ(animatedAs<QPointF>(*spring->from, {}), seen);
    EXPECT_EQ(animatedAs<QPointF>(*spring->to, {}), QPointF(10, 10));
}

TEST(ModernSwitch, ReduceMotionMakesTheKnobJump)
{
    SwitchMotion motion(true);
    QWidget window;
    window.resize(100, 60);
    ModernSwitch toggle("Equalizer On", &window);
    toggle.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    toggle.toggle();
    EXPECT_TRUE(toggle.knob().animations().isEmpty());
    EXPECT_EQ(toggle.knob().position(), QPointF(24, 10));
}

TEST(ModernSwitch, ToggleOnlyOnAReleaseInsideAnEnabledSwitch)
{
    SwitchPressWindow window;
    window.resize(200, 100);
    ModernSwitch toggle("Equalizer On", &window);
    toggle.move(20, 20);
    int toggles = 0;
    toggle.setOnToggle([&](bool) { ++toggles; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(toggle.isOn()); // no palette yet: the state still flips
    EXPECT_TRUE(toggle.track().colors().empty());
    EXPECT_TRUE(toggle.knob().bounds().isEmpty());
    EXPECT_EQ(window.presses, 0); // the press is consumed

    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(120, 80));
    EXPECT_EQ(toggles, 1);

    toggle.setEnabled(false);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(toggle.isOn());
    EXPECT_EQ(toggle.focusPolicy(), Qt::NoFocus);
}

TEST(ModernSwitch, IsACheckBoxForAssistiveTechnology)
{
    ModernSwitch toggle("Equalizer On");
    std::vector<bool> reported;
    toggle.setOnToggle([&](bool on) { reported.push_back(on); });
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::CheckBox);
    EXPECT_EQ(face->text(QAccessible::Name), "Equalizer On");
    EXPECT_EQ(face->text(QAccessible::Value), "0");
    EXPECT_FALSE(face->state().checked);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(reported, std::vector<bool>{true});
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    EXPECT_TRUE(face->state().checked);
}

} // namespace modernui
