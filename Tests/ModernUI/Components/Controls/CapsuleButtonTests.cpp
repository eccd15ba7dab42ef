/*
 * Tests the capsule button from outside: its measured widths and frames, hit testing, press order,
 * accessibility, colours and the breathing glow of the prompt style. Where time matters, a manual
 * clock is put in place before the button is made and stepped by hand, and pruneAnimations then
 * drops what has ended, so the glow can be checked at chosen moments. Buttons are laid out without
 * being shown and get their events directly, except where a real window has to do the hit testing.
 * Two of the breathing tests play the animation driver: they ask whether to repaint, note the
 * glow, then move the clock.
 */
#include "ModernUI/Components/Controls/CapsuleButton.hpp"

#include "ControlTestSupport.hpp"
#include "../Views/ViewShots.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace modernui {

namespace {

// Stands behind the button as its parent and counts the presses that reach it. It overrides the
// handler without calling QWidget's, so the press stays accepted and ends here.
class PressCountingBackdrop final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

void placeCapsule(CapsuleButton& button, QRect frame)
{
    testcontrols::place(button, frame);
}

// Rounds the measured title up to a whole point, as the fitting width does. Without the same
// rounding the differences of 42, 66 and 28 would carry the title's fraction.
double capsuleTitleWidth(const CapsuleButton& button)
{
    return std::ceil(QFontMetricsF(button.titleFont()).horizontalAdvance(button.title()));
}

} // namespace

TEST(CapsuleButton, FittingWidthAddsInsetsSymbolAndChevronToTheTitle)
{
    CapsuleButton chip("Ambient");
    EXPECT_EQ(chip.titleFont().pixelSize(), 12);
    EXPECT_EQ(chip.titleFont().weight(), QFont::DemiBold);
    // A title w wide: w + 22 + 6 + 14, 82 for 40.
    EXPECT_DOUBLE_EQ(chip.fittingWidth() - capsuleTitleWidth(chip), 42);
    EXPECT_EQ(chip.sizeHint(), QSize(static_cast<int>(std::ceil(chip.fittingWidth())), 26));

    CapsuleButton prompt("Pick a Genre");
    prompt.setStyle(CapsuleButton::Style::prompt);
    prompt.setLeadingSymbol("sparkles");
    // w + 18 + 28 + 6 + 14, 106 for 40.
    EXPECT_DOUBLE_EQ(prompt.fittingWidth() - capsuleTitleWidth(prompt), 66);

    CapsuleButton retry("Retry");
    retry.setStyle(CapsuleButton::Style::neutral);
    retry.setShowsChevron(false);
    // With neither a symbol nor a chevron, only 28 is left beside the title: a title 40 wide fits
    // in 68.
    EXPECT_DOUBLE_EQ(retry.fittingWidth() - capsuleTitleWidth(retry), 28);
    EXPECT_TRUE(retry.chevron().isHidden());
}

TEST(CapsuleButton, AChipLaysItsLabelAndChevronOut)
{
    CapsuleButton chip("Ambient");
    placeCapsule(chip, QRect(0, 0, 82, 26));
    const QFontMetricsF metrics(chip.titleFont());
    // The label is as tall as its font's ascent and descent plus 1, rounded up, and centred by
    // whole-number division: a height of 15 in the 26 high chip gives a top of 5.
    const int h = static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() + 1));
    EXPECT_EQ(chip.labelFrame(), QRect(11, (26 - h) / 2, 47, h));
    // The pieces fill the 82 exactly: 11 before the label, 47 of label, a gap of 4, 9 of chevron
    // and 11 after it. The chevron sits 1 lower than the frame.
    EXPECT_EQ(chip.chevronFrame(), QRect(62, 1, 9, 26));
    EXPECT_EQ(chip.background().frame(), QRectF(0, 0, 82, 26));
    EXPECT_DOUBLE_EQ(chip.background().cornerRadius(), 13);

    // The frame stays 82 wide through the restyle, so these checks also show that a new style or
    // symbol lays the button out again without a resize.
    chip.setStyle(CapsuleButton::Style::prompt);
    chip.setLeadingSymbol("sparkles");
    // The symbol ends at 12 + 16 = 28 and the label starts 4 later at 32. The chevron now ends at
    // 59 + 9 = 68, which leaves 14 on the right where the chip had 11.
    EXPECT_EQ(chip.leadingFrame(), QRect(12, 0, 16, 26));
    EXPECT_EQ(chip.labelFrame().x(), 32);
    EXPECT_EQ(chip.chevronFrame(), QRect(59, 1, 9, 26));
    // An unknown symbol still keeps its place.
    chip.setLeadingSymbol("no.such.symbol");
    EXPECT_FALSE(chip.leading().isHidden());
    EXPECT_EQ(chip.labelFrame().x(), 32);
}

TEST(CapsuleButton, AFadedOutButtonLetsClicksThrough)
{
    PressCountingBackdrop window;
    window.resize(200, 100);
    // Declared after its parent, so it is destroyed first and leaves the parent's list of
    // children. The other order would have the window delete a button that lives on the stack.
    CapsuleButton button("Ambient", &window);
    placeCapsule(button, QRect(40, 30, 82, 26));
    int presses = 0;
    button.onPress = [&] { ++presses; };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The counts are running totals over the whole loop, not clicks of one case, so the order of
    // the cases matters. Only the first click, at 0.005, falls through to the backdrop, which then
    // stays at 1.
    const struct {
        double alpha;
        int buttonPresses;
        int backdropPresses;
    } cases[] = {{0.005, 0, 1}, {0.02, 1, 1}, {1, 2, 1}};
    for (const auto& c : cases) {
        button.setAlpha(c.alpha);
        // The click goes to the window, so Qt picks the widget under it; a click sent to the
        // button itself would skip that choice. Window point (80, 43) is (40, 13) in the button,
        // near its centre.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(80, 43));
        EXPECT_EQ(presses, c.buttonPresses) << c.alpha;
        EXPECT_EQ(window.presses, c.backdropPresses) << c.alpha;
    }
    button.hide();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(80, 43));
    EXPECT_EQ(window.presses, 2);
}

TEST(CapsuleButton, ItFiresOnThePressThenTheAction)
{
    testcontrols::ControlClock time;
    CapsuleButton button("Presets");
    placeCapsule(button, QRect(0, 0, 90, 26));
    std::vector<std::string> calls;
    // The pressed state and the 0.95 scale can be seen only from inside this callback, because
    // both are undone by the time the press event returns.
    button.onPress = [&] {
        calls.push_back("press");
        EXPECT_TRUE(button.isPressed());
        EXPECT_DOUBLE_EQ(button.layer().sublayerTransform().m11(), 0.95);
    };
    button.action = [&] { calls.push_back("action"); };
    // No release follows: the press alone has to run both callbacks, onPress first and action
    // second.
    testcontrols::sendMouse(button, QEvent::MouseButtonPress, QPointF(40, 13));
    EXPECT_EQ(calls, (std::vector<std::string>{"press", "action"}));
    EXPECT_FALSE(button.isPressed());
    EXPECT_TRUE(button.layer().sublayerTransform().isIdentity());
    // The layer's own transform is already back at identity, while an animation under the same key
    // still carries the picture there. Reading the transform alone would miss the movement.
    EXPECT_TRUE(button.layer().animations().has("sublayerTransform"));
}

TEST(CapsuleButton, ADisabledButtonIgnoresPressesButNotAccessibility)
{
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 110, 26));
    int presses = 0;
    button.onPress = [&] { ++presses; };
    button.setEnabled(false);
    testcontrols::sendMouse(button, QEvent::MouseButtonPress, QPointF(40, 13));
    EXPECT_EQ(presses, 0);
    // An ignored press must not start the scale animation either, or a disabled button would still
    // seem to react.
    EXPECT_TRUE(button.layer().animations().isEmpty());

    // Qt keeps and frees this interface, so the test must not delete it. The same pointer is used
    // again below to show that the name and role are read afresh after each change.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::ButtonMenu);
    EXPECT_EQ(face->text(QAccessible::Name), "Pick a Genre");
    // The accessibility action reaches onPress although the button is still disabled, so the count
    // goes from 0 to 1 here.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
    button.setTitle("Ambient");
    EXPECT_EQ(face->text(QAccessible::Name), "Ambient");
    button.setAccessibleRole(AccessibleRole::button);
    EXPECT_EQ(face->role(), QAccessible::Button);
}

TEST(CapsuleButton, StylesColourTheBackgroundAndLabel)
{
    const ModernPalette dark(ModernTint::orange, SystemAppearance::dark);
    CapsuleButton button("Ambient");
    placeCapsule(button, QRect(0, 0, 90, 26));
    EXPECT_TRUE(button.background().colors().empty()); // nothing until a palette comes
    button.apply(dark);
    // The background takes a list of gradient colours; a chip gives the same colour twice, which
    // paints flat. Hovering raises the accent's opacity from 0.2 to 0.3.
    EXPECT_EQ(button.background().colors(), (std::vector<QColor>{dark.accent.cgColor(0.2), dark.accent.cgColor(0.2)}));
    EXPECT_EQ(button.label().palette().color(QPalette::WindowText), dark.accent.cgColor());
    testcontrols::sendEnter(button, QPointF(40, 13));
    EXPECT_EQ(button.background().colors().front(), dark.accent.cgColor(0.3));
    // The hover ends before the style changes, so the colours of the next styles are read at rest.
    // No palette is applied again after this: setStyle alone has to recolour from the one already
    // held.
    testcontrols::sendLeave(button);
    button.setStyle(CapsuleButton::Style::neutral);
    EXPECT_EQ(button.background().colors().front(), QColor::fromRgbF(1, 1, 1, 0.1f));
    EXPECT_EQ(button.label().palette().color(QPalette::WindowText), dark.label());
    button.setStyle(CapsuleButton::Style::prompt);
    EXPECT_EQ(button.background().colors().back(), dark.accentDeep.cgColor());
    EXPECT_EQ(button.label().palette().color(QPalette::WindowText), dark.onAccent.cgColor());
    EXPECT_EQ(button.glow().shadowColor(), dark.accent.cgColor());
    EXPECT_DOUBLE_EQ(button.glow().shadowOpacity(), 1);
}

TEST(CapsuleButton, ThePromptGlowBreathesSixTimesThenRests)
{
    testcontrols::ControlClock time;
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 110, 26));
    button.apply(ModernPalette(ModernTint::blue, SystemAppearance::light));
    button.setStyle(CapsuleButton::Style::prompt);
    // The manual clock does not move by itself, so this is the very moment at which setStyle began
    // the breathing, and the times below count from it.
    const double start = time.now();
    const auto glowAt = [&](double t) {
        // The opacity passed in is the layer's own value, which is what comes back once the
        // animation is over.
        return button.glow().presented("opacity", button.glow().opacity(), start + t);
    };
    // One breath lasts 3.2 s, from 0.25 up to 0.75 at 1.6 s and back. Six breaths end at 6 * 3.2 =
    // 19.2 s, and the last peak is at 5 * 3.2 + 1.6 = 17.6 s. After the end the glow rests at
    // 0.45.
    EXPECT_DOUBLE_EQ(glowAt(0), 0.25);
    EXPECT_NEAR(glowAt(1.6), 0.75, 1e-9);
    EXPECT_NEAR(glowAt(3.2), 0.25, 1e-9);
    EXPECT_NEAR(glowAt(17.6), 0.75, 1e-9);
    EXPECT_GT(glowAt(19.1), 0.25);
    EXPECT_DOUBLE_EQ(glowAt(19.3), 0.45);

    // A restyle while it breathes leaves it alone; setting the same style does not restyle.
    time.clock.advance(5);
    button.applyStyle();
    EXPECT_NEAR(button.glow().animations().elapsed("opacity", time.now()), 5, 1e-9);
    // This brings the breathing to 5 + 15 = 20 s, past its end at 19.2 s, so pruning removes it.
    time.clock.advance(15);
    button.layer().pruneAnimations(time.now());
    button.setStyle(CapsuleButton::Style::prompt);
    EXPECT_FALSE(button.glow().animations().has("opacity"));
    button.applyStyle(); // one after it ended starts it again
    EXPECT_TRUE(button.glow().animations().has("opacity"));
    button.setStyle(CapsuleButton::Style::chip);
    EXPECT_TRUE(button.glow().animations().isEmpty());
    EXPECT_DOUBLE_EQ(button.glow().opacity(), 0);
}

TEST(CapsuleButton, TheBreathingIsPaintedAtEveryStepOfItsOpacityAndNotBetween)
{
    testcontrols::ControlClock time;
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 110, 26));
    button.apply(ModernPalette(ModernTint::blue, SystemAppearance::light));
    button.setStyle(CapsuleButton::Style::prompt);
    const auto glow = [&] { return button.glow().presented("opacity", button.glow().opacity(), time.now()); };
    // Frames at 60 Hz over the whole breathing, as the animation driver asks.
    int frames = 0;
    std::vector<double> painted;
    double largestGap = 0;
    while (button.glow().animations().has("opacity")) {
        ASSERT_LT(frames, 20 * 60) << "the breathing ends after 19.2 s";
        // Ask once per frame, no more: the button remembers the opacity it last said yes to, so a
        // second call at the same moment answers no.
        if (button.repaintsOnAnimationFrame())
            painted.push_back(glow());
        ASSERT_FALSE(painted.empty()) << "the first frame is painted";
        // Measured on skipped frames too, against the opacity painted last, since that is what the
        // screen still shows.
        largestGap = std::max(largestGap, std::abs(glow() - painted.back()));
        ++frames;
        time.clock.advance(1.0 / 60);
        button.layer().pruneAnimations(time.now());
    }
    // What is on screen never lags the breathing by more than a step; far fewer frames are painted.
    EXPECT_LT(largestGap, 1.0 / 32);
    // The breathing spans about 19.2 * 60 = 1152 frames, so fewer than about 384 of them may be
    // painted. The lower bound is 6 breaths * 2 swings * 8 steps = 96.
    EXPECT_LT(painted.size(), static_cast<std::size_t>(frames) / 3);
    EXPECT_GT(painted.size(), 6u * 2 * 8) << "each swing of 0.5 takes many steps";
    // The resting glow is painted, and so is every frame of a press.
    EXPECT_TRUE(button.repaintsOnAnimationFrame());
    button.applyStyle();
    ASSERT_TRUE(button.glow().animations().has("opacity"));
    EXPECT_TRUE(button.repaintsOnAnimationFrame());
    EXPECT_FALSE(button.repaintsOnAnimationFrame()) << "the same opacity a second time";
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_TRUE(button.repaintsOnAnimationFrame());
}

// The driver sleeps until the frame the button asks for: the breathing then wakes the process
// about as often as it paints, and the glow on screen still never lags by more than a step.
TEST(CapsuleButton, TheBreathingAsksForAFrameOnlyAtItsNextStep)
{
    testcontrols::ControlClock time;
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 110, 26));
    button.apply(ModernPalette(ModernTint::blue, SystemAppearance::light));
    button.setStyle(CapsuleButton::Style::prompt);
    // Takes a time on the media clock, not one counted from the start of the breathing, so it can
    // look ahead to beats the clock has not reached.
    const auto glowAt = [&](double t) { return button.glow().presented("opacity", button.glow().opacity(), t); };
    constexpr double frame = 1.0 / 60;
    int wakes = 0;
    int paints = 0;
    // Lies below every opacity, so the check after the first wake fails if that wake did not
    // paint.
    double shown = -1;
    double largestGap = 0;
    while (button.glow().animations().has("opacity")) {
        ASSERT_LT(wakes, 20 * 60) << "the breathing ends after 19.2 s";
        ++wakes;
        const double now = time.now();
        if (button.repaintsOnAnimationFrame()) {
            ++paints;
            shown = glowAt(now);
        }
        ASSERT_GE(shown, 0) << "the first frame is painted";
        const double next = button.nextAnimationFrame(now);
        ASSERT_GT(next, now) << "a breathing glow that was painted waits for its next step";
        // What the sleep leaves on screen, on each beat until the next frame.
        for (double t = now + frame; t < next - frame / 2; t += frame)
            largestGap = std::max(largestGap, std::abs(glowAt(t) - shown));
        // Moves on by at least one frame, as a display would, even if the button asks for less.
        // This also keeps the loop advancing towards its end.
        time.clock.advance(std::max(next - now, frame));
        button.layer().pruneAnimations(time.now());
    }
    EXPECT_LT(largestGap, 1.0 / 32);
    EXPECT_GT(paints, 6 * 2 * 8) << "each swing of 0.5 takes many steps";
    // Up to a quarter more wakes than paints are allowed: 200 paints would permit 249 wakes.
    EXPECT_LT(wakes, paints + paints / 4) << "the breathing wakes about once a step";
    // The resting glow, and a press, want every frame.
    EXPECT_TRUE(button.repaintsOnAnimationFrame());
    // An answer equal to the time passed in means the very next frame is wanted, with no sleep.
    EXPECT_DOUBLE_EQ(button.nextAnimationFrame(time.now()), time.now());
    button.applyStyle();
    ASSERT_TRUE(button.repaintsOnAnimationFrame());
    EXPECT_GT(button.nextAnimationFrame(time.now()), time.now());
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_DOUBLE_EQ(button.nextAnimationFrame(time.now()), time.now());
}

// A breathing frame repaints the glow around the pill, not its opaque middle: every pixel the
// breathing moves lies in the frame's area, and views under the middle are not drawn again.
TEST(CapsuleButton, ABreathingFrameRepaintsOnlyWhereTheGlowMoves)
{
    testcontrols::ControlClock time;
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 150, 28));
    button.apply(ModernPalette(ModernTint::green, SystemAppearance::light));
    button.setStyle(CapsuleButton::Style::prompt);
    button.setLeadingSymbol("sparkles");
    constexpr int margin = 12; // viewshots::grab's, at device scale 2
    const auto picture = [&] { return viewshots::grab(button, SystemAppearance::light, margin); };
    time.clock.advance(0.4); // mid-swing, where the opacity moves fastest
    button.layer().pruneAnimations(time.now());
    const QImage before = picture();
    time.clock.advance(0.3);
    button.layer().pruneAnimations(time.now());
    const QImage after = picture();

    const QRegion area = button.animationFrameArea();
    EXPECT_FALSE(area.contains(button.rect().center())) << "the pill's middle is left alone";
    int moved = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) == after.pixel(x, y))
                continue;
            ++moved;
            // Turns a device pixel into a point of the button: two pixels make one point, and the
            // margin comes off after that. Pixel 24 gives 24 / 2 - 12 = 0, the left or top edge,
            // and pixel 0 gives -12.
            const QPoint at(x / 2 - margin, y / 2 - margin);
            ASSERT_TRUE(area.contains(at)) << "a moved pixel outside the frame at " << at.x() << "," << at.y();
        }
    }
    // Without this, two equal pictures would pass the loop above having checked nothing.
    EXPECT_GT(moved, 100) << "the glow breathes";

    // Faded, pressed or no longer breathing, the whole button is the frame.
    const QRegion whole(button.rect());
    button.setAlpha(0.5);
    EXPECT_EQ(button.animationFrameArea(), whole);
    button.setAlpha(1);
    QTest::mousePress(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(button.animationFrameArea(), whole);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, button.rect().center());
    // Well past the 19.2 s of breathing, so pruning leaves the glow at rest and the frame is the
    // whole button again.
    time.clock.advance(30);
    button.layer().pruneAnimations(time.now());
    EXPECT_EQ(button.animationFrameArea(), whole);
}

TEST(CapsuleButton, UnderReduceMotionTheGlowHoldsAndThePressJumps)
{
    testcontrols::ControlClock time;
    // Must be in force before the style is set, because that is when the breathing would start.
    // Its destructor lifts the override, so later tests are not affected.
    testcontrols::ReducedMotion reduced(true);
    CapsuleButton button("Pick a Genre");
    placeCapsule(button, QRect(0, 0, 110, 26));
    button.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    button.setStyle(CapsuleButton::Style::prompt);
    EXPECT_DOUBLE_EQ(button.glow().opacity(), 0.45);
    EXPECT_TRUE(button.glow().animations().isEmpty());
    bool scaledDuringPress = false;
    // Records the scale during the press, since it is gone afterwards: Reduce Motion drops the
    // animation but not the pressed look itself.
    button.onPress = [&] { scaledDuringPress = button.layer().sublayerTransform().m11() == 0.95; };
    testcontrols::sendMouse(button, QEvent::MouseButtonPress, QPointF(40, 13));
    EXPECT_TRUE(scaledDuringPress);
    EXPECT_TRUE(button.layer().animations().isEmpty());
}

} // namespace modernui
