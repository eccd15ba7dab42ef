#include "ModernUI/Components/Controls/ModernSlider.hpp"

#include "ControlTestSupport.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Platform/HapticFeedback.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace modernui {

namespace {

using testcontrols::sendMouse;

class CountingHaptics final : public HapticFeedback {
public:
    int ticks = 0;
    void alignment() override { ++ticks; }
};

struct RecordedChanges {
    std::vector<std::pair<double, ModernSlider::Phase>> calls;
    void attach(ModernSlider& slider)
    {
        slider.onChange = [this](double value, ModernSlider::Phase phase) { calls.emplace_back(value, phase); };
    }
};

// A horizontal slider whose frame is 200 x 22.
void placeSlider(ModernSlider& slider, QSize frame = QSize(200, 22))
{
    slider.setGeometry(QRect(QPoint(0, 0), frame).marginsAdded(slider.overhang()));
}

// The frame x at which the pointer gives the fraction f with the default travel 7 ... 193.
double sliderPointerAt(double f)
{
    return 7 + 186 * f;
}

} // namespace

TEST(ModernSlider, TravelRunsBetweenTheKnobRadiiAndHalfwayIsAHalf)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    EXPECT_DOUBLE_EQ(slider.travelStart(), 7);
    EXPECT_DOUBLE_EQ(slider.travelEnd(), 193);
    EXPECT_DOUBLE_EQ(slider.fraction(QPointF(100, 11)), 0.5);
    EXPECT_DOUBLE_EQ(slider.fraction(QPointF(-40, 11)), 0);
    EXPECT_DOUBLE_EQ(slider.fraction(QPointF(400, 11)), 1);

    ModernSlider vertical(ModernSlider::Axis::vertical, "60");
    testcontrols::place(vertical, QRect(0, 0, 22, 114));
    EXPECT_DOUBLE_EQ(vertical.travelStart(), 107); // value 0 at the bottom
    EXPECT_DOUBLE_EQ(vertical.travelEnd(), 7);
    EXPECT_DOUBLE_EQ(vertical.fraction(QPointF(11, 107)), 0);
    EXPECT_DOUBLE_EQ(vertical.fraction(QPointF(11, 57)), 0.5);
}

TEST(SliderMath, SnapsToTheNearestDetentWithinTheRadius)
{
    struct Case {
        double x;
        std::vector<double> detents;
        double radius;
        double expected;
    };
    const Case cases[] = {
        {0.52, {0.5}, 0.025, 0.5},       {0.53, {0.5}, 0.025, 0.53},
        {0.5, {0.25, 0.75}, 0.025, 0.5}, {0.5, {0.25, 0.75}, 0.25, 0.25}, // a tie goes to the earlier one
        {0.7, {0.25, 0.75}, 0.25, 0.75}, {0.4, {}, 1, 0.4},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SliderMath::snapped(c.x, c.detents, c.radius), c.expected) << c.x;
}

TEST(ModernSlider, ADragSnapsToADetentWithOneTickUntilItLeavesAndComesBack)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Balance");
    placeSlider(slider);
    CountingHaptics haptics;
    slider.setHapticFeedback(&haptics);
    slider.setDetents({0.5});
    RecordedChanges changes;
    changes.attach(slider);

    sendMouse(slider, QEvent::MouseButtonPress, QPointF(sliderPointerAt(0.3), 11));
    EXPECT_TRUE(slider.isDragging());
    sendMouse(slider, QEvent::MouseMove, QPointF(sliderPointerAt(0.52), 11));
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    EXPECT_EQ(haptics.ticks, 1);
    sendMouse(slider, QEvent::MouseMove, QPointF(sliderPointerAt(0.51), 11));
    sendMouse(slider, QEvent::MouseMove, QPointF(sliderPointerAt(0.49), 11));
    EXPECT_EQ(haptics.ticks, 1);
    sendMouse(slider, QEvent::MouseMove, QPointF(sliderPointerAt(0.6), 11));
    EXPECT_NEAR(slider.value(), 0.6, 1e-12);
    sendMouse(slider, QEvent::MouseMove, QPointF(sliderPointerAt(0.51), 11));
    EXPECT_EQ(haptics.ticks, 2);
    sendMouse(slider, QEvent::MouseButtonRelease, QPointF(sliderPointerAt(0.51), 11));
    EXPECT_FALSE(slider.isDragging());
    ASSERT_FALSE(changes.calls.empty());
    EXPECT_EQ(changes.calls.back(), std::make_pair(0.5, ModernSlider::Phase::ended));
    // Staying on the detent while it did not move reported nothing.
    int atHalf = 0;
    for (const auto& [value, phase] : changes.calls)
        atHalf += value == 0.5 && phase == ModernSlider::Phase::changed;
    EXPECT_EQ(atHalf, 2);
}

TEST(ModernSlider, ADoubleClickSetsTheFirstDetent)
{
    ModernSlider band(ModernSlider::Axis::horizontal, "60");
    placeSlider(band);
    band.setDetents({0.5});
    const QPointF at(sliderPointerAt(0.2), 11);
    sendMouse(band, QEvent::MouseButtonPress, at);
    sendMouse(band, QEvent::MouseButtonRelease, at);
    EXPECT_NEAR(band.value(), 0.2, 1e-12);
    sendMouse(band, QEvent::MouseButtonDblClick, at);
    sendMouse(band, QEvent::MouseButtonRelease, at);
    EXPECT_DOUBLE_EQ(band.value(), 0.5);
}

TEST(ModernSlider, AClickWithoutMotionReportsChangedThenEnded)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Position");
    placeSlider(slider);
    slider.setValue(0.5);
    RecordedChanges changes;
    changes.attach(slider);
    sendMouse(slider, QEvent::MouseButtonPress, QPointF(100, 11));
    sendMouse(slider, QEvent::MouseButtonRelease, QPointF(100, 11));
    const std::vector<std::pair<double, ModernSlider::Phase>> expected{{0.5, ModernSlider::Phase::changed},
                                                                       {0.5, ModernSlider::Phase::ended}};
    EXPECT_EQ(changes.calls, expected);
    // A press in the overhang is not the slider's.
    EXPECT_FALSE(sendMouse(slider, QEvent::MouseButtonPress, QPointF(100, -4)));
    EXPECT_FALSE(slider.isDragging());
}

TEST(ModernSlider, TheFillGrowsFromItsOrigin)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    slider.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    EXPECT_DOUBLE_EQ(slider.fill().frame().width(), 0); // origin 0 at value 0: not even a stub
    slider.setValue(0.5);
    EXPECT_DOUBLE_EQ(slider.fill().frame().x(), 0);
    EXPECT_DOUBLE_EQ(slider.fill().frame().width(), 100);
    EXPECT_DOUBLE_EQ(slider.fill().cornerRadius(), 2);

    slider.setFillOrigin(0.5);
    slider.setValue(0.25);
    EXPECT_DOUBLE_EQ(slider.fill().frame().x(), sliderPointerAt(0.25));
    EXPECT_DOUBLE_EQ(slider.fill().frame().right(), 100);
    EXPECT_DOUBLE_EQ(slider.fill().frame().height(), 4);
    EXPECT_DOUBLE_EQ(slider.fill().cornerRadius(), 1);
    const ModernPalette palette(ModernTint::blue, SystemAppearance::dark);
    const std::vector<QColor> flat{palette.accent.cgColor(0.6), palette.accent.cgColor(0.6)};
    EXPECT_EQ(slider.fill().colors(), flat);

    ModernSlider vertical(ModernSlider::Axis::vertical, "60");
    testcontrols::place(vertical, QRect(0, 0, 22, 114));
    EXPECT_DOUBLE_EQ(vertical.fill().frame().height(), 0);
    vertical.setValue(0.5);
    EXPECT_DOUBLE_EQ(vertical.fill().frame().y(), 57);
    EXPECT_DOUBLE_EQ(vertical.fill().frame().bottom(), 114);
}

TEST(ModernSlider, NotchesOnlyOnAHorizontalTrack)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Position");
    placeSlider(slider);
    slider.setMarks({0.001, 0.5, 0.999});
    EXPECT_EQ(slider.notches().path().painterPath().boundingRect(), QRectF(100 - 0.75, 0, 1.5, 4));

    ModernSlider vertical(ModernSlider::Axis::vertical, "60");
    testcontrols::place(vertical, QRect(0, 0, 22, 114));
    vertical.setMarks({0.5});
    EXPECT_TRUE(vertical.notches().path().painterPath().isEmpty());
}

TEST(ModernSlider, CodeSetsAreClampedAndSilentAndADisabledSliderRefusesDrags)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    RecordedChanges changes;
    changes.attach(slider);
    slider.setValue(1.7);
    EXPECT_DOUBLE_EQ(slider.value(), 1);
    slider.setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(slider.value(), 0);
    EXPECT_TRUE(changes.calls.empty());

    EXPECT_TRUE(slider.drag(0.3));
    const std::vector<std::pair<double, ModernSlider::Phase>> scripted{{0.3, ModernSlider::Phase::changed},
                                                                       {0.3, ModernSlider::Phase::ended}};
    EXPECT_EQ(changes.calls, scripted);
    slider.setEnabled(false);
    EXPECT_FALSE(slider.drag(0.8));
    EXPECT_DOUBLE_EQ(slider.value(), 0.3);
    EXPECT_DOUBLE_EQ(slider.knob().opacity(), 0);
}

TEST(ModernSlider, TheWheelMovesByPixelsOrHalfStepsPerLine)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    slider.setValue(0.5);
    RecordedChanges changes;
    changes.attach(slider);
    EXPECT_TRUE(testcontrols::sendWheel(slider, QPoint(0, 40), QPoint(0, 0)));
    EXPECT_NEAR(slider.value(), 0.6, 1e-12);
    EXPECT_TRUE(testcontrols::sendWheel(slider, QPoint(), QPoint(0, -120)));
    EXPECT_NEAR(slider.value(), 0.575, 1e-12);
    // Sideways on a horizontal slider: to the right moves it up.
    EXPECT_TRUE(testcontrols::sendWheel(slider, QPoint(-40, 10), QPoint()));
    EXPECT_NEAR(slider.value(), 0.675, 1e-12);
    ASSERT_EQ(changes.calls.size(), 6u);
    EXPECT_EQ(changes.calls[0].second, ModernSlider::Phase::changed);
    EXPECT_EQ(changes.calls[1].second, ModernSlider::Phase::ended);
    // At the end, or with no delta, the event is taken and nothing changes.
    slider.setValue(1);
    EXPECT_TRUE(testcontrols::sendWheel(slider, QPoint(0, 40), QPoint()));
    EXPECT_TRUE(testcontrols::sendWheel(slider, QPoint(), QPoint()));
    EXPECT_EQ(changes.calls.size(), 6u);
}

TEST(ModernSlider, AWheelItDoesNotTakeScrollsTheEnclosingArea)
{
    QScrollArea area;
    area.resize(240, 120);
    auto* page = new QWidget;
    page->setFixedSize(220, 600);
    auto* slider = new ModernSlider(ModernSlider::Axis::horizontal, "Volume", page);
    testcontrols::place(*slider, QRect(10, 40, 200, 22));
    slider->setValue(0.5);
    area.setWidget(page);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QScrollBar* bar = area.verticalScrollBar();

    testcontrols::sendWheel(*slider, QPoint(), QPoint(0, -120));
    EXPECT_EQ(bar->value(), 0); // the slider took it
    EXPECT_NEAR(slider->value(), 0.475, 1e-12);

    struct Case {
        const char* name;
        std::function<void(ModernSlider&)> setUp;
    };
    const Case cases[] = {
        {"disabled", [](ModernSlider& s) { s.setEnabled(false); }},
        {"scrolling off", [](ModernSlider& s) { s.setScrollWheelAdjusts(false); }},
    };
    for (const Case& c : cases) {
        slider->setEnabled(true);
        slider->setScrollWheelAdjusts(true);
        bar->setValue(0);
        c.setUp(*slider);
        testcontrols::sendWheel(*slider, QPoint(), QPoint(0, -120));
        EXPECT_GT(bar->value(), 0) << c.name;
        EXPECT_NEAR(slider->value(), 0.475, 1e-12) << c.name;
    }
}

TEST(ModernSlider, AccessibilityReadsPercentAndStepsOneStep)
{
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    slider.setValue(0.5);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), "Volume");
    EXPECT_EQ(face->text(QAccessible::Value), "50%");
    RecordedChanges changes;
    changes.attach(slider);
    face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_NEAR(slider.value(), 0.55, 1e-12);
    EXPECT_EQ(face->text(QAccessible::Value), "55%");
    face->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_NEAR(slider.value(), 0.5, 1e-12);
    EXPECT_EQ(changes.calls.size(), 4u);
    slider.accessibilityValueText = [](double v) { return QString::number(v * 24 - 12) + " dB"; };
    slider.setValue(0.75);
    EXPECT_EQ(face->text(QAccessible::Value), "6 dB");
    slider.setEnabled(false);
    face->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_DOUBLE_EQ(slider.value(), 0.75);
}

TEST(ModernSlider, TheValueInterfaceGivesTheFractionAndSetsItAsTheUserWould)
{
    ModernSlider slider(ModernSlider::Axis::vertical, "60 Hz");
    placeSlider(slider, QSize(22, 120));
    slider.setStep(1.0 / 24);
    slider.accessibilityValueText = [](double v) {
        const double dB = v * 24 - 12;
        return (dB > 0 ? QStringLiteral("+") : QString()) + QString::number(dB, 'f', 1) + QStringLiteral(" dB");
    };
    slider.setValue(0.5);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
    ASSERT_NE(face, nullptr);
    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 1.0 / 24);

    // A value set by an assistive client is a user change, as an increment is; the spoken text
    // stays the owner's.
    RecordedChanges changes;
    changes.attach(slider);
    value->setCurrentValue(0.625);
    EXPECT_DOUBLE_EQ(slider.value(), 0.625);
    EXPECT_EQ(changes.calls, (std::vector<std::pair<double, ModernSlider::Phase>>{
                                 {0.625, ModernSlider::Phase::changed}, {0.625, ModernSlider::Phase::ended}}));
    EXPECT_EQ(face->text(QAccessible::Value), "+3.0 dB");
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.625);

    value->setCurrentValue(7.0);
    EXPECT_DOUBLE_EQ(slider.value(), 1);
    changes.calls.clear();
    for (const QVariant& junk : {QVariant(QStringLiteral("loud")), QVariant(std::numeric_limits<double>::quiet_NaN()),
                                 QVariant(std::numeric_limits<double>::infinity()), QVariant()}) {
        value->setCurrentValue(junk);
        EXPECT_DOUBLE_EQ(slider.value(), 1) << junk.toString().toStdString();
    }
    slider.setEnabled(false);
    value->setCurrentValue(0.25);
    EXPECT_DOUBLE_EQ(slider.value(), 1);
    EXPECT_TRUE(changes.calls.empty());

    // Other roles have no number to give.
    ModernSwitch toggle("Equalizer on");
    QAccessibleInterface* switchFace = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(switchFace, nullptr);
    EXPECT_EQ(switchFace->valueInterface(), nullptr);
}

TEST(ModernSlider, HoverThickensTheTrackAndADragGrowsTheKnob)
{
    testcontrols::ControlClock time;
    ModernSlider slider(ModernSlider::Axis::horizontal, "Volume");
    placeSlider(slider);
    slider.setKnobAlwaysVisible(false);
    EXPECT_DOUBLE_EQ(slider.knob().opacity(), 0);
    testcontrols::sendEnter(slider, QPointF(100, 11));
    EXPECT_TRUE(slider.isHovering());
    EXPECT_DOUBLE_EQ(slider.track().bounds().height(), 6);
    EXPECT_DOUBLE_EQ(slider.knob().opacity(), 1);
    EXPECT_TRUE(slider.knob().animations().has("opacity"));
    EXPECT_TRUE(slider.track().animations().has("bounds"));
    EXPECT_DOUBLE_EQ(slider.track().presented("bounds", slider.track().bounds(), time.now()).height(), 4);
    sendMouse(slider, QEvent::MouseButtonPress, QPointF(100, 11));
    EXPECT_DOUBLE_EQ(slider.knob().bounds().width(), 14 * 1.15);
    EXPECT_TRUE(slider.knob().animations().has("cornerRadius"));
    sendMouse(slider, QEvent::MouseButtonRelease, QPointF(100, 11));
    EXPECT_DOUBLE_EQ(slider.knob().bounds().width(), 14);

    time.clock.advance(1);
    testcontrols::ReducedMotion reduced(true);
    testcontrols::sendLeave(slider);
    EXPECT_DOUBLE_EQ(slider.track().bounds().height(), 4);
    EXPECT_DOUBLE_EQ(slider.track().presented("bounds", slider.track().bounds(), time.now()).height(), 4);
}

} // namespace modernui
