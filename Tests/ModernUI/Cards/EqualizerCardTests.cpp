// The equalizer card: its dB mapping, its events, state pushes, colours, layout and curve.
#include "ModernUI/Cards/EqualizerCard.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"

#include <QResizeEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace modernui {

namespace {

using EqState = ModernPlayerState::Equalizer;
using testcontrols::ControlClock;

// A card without a parent whose events are collected in order. The clock is declared before the
// card, so it is there when the card is made and goes only after it.
struct EqCardFixture {
    EqCardFixture(double width = 380)
    {
        card.onEvent = [this](const ModernEvent& event) { events.push_back(event); };
        resize(width);
    }
    // Qt holds back the resize event of a hidden widget until it is shown, so the event is sent by
    // hand and the card gets its new size at once. The height stays the full one whatever the
    // width.
    void resize(double width)
    {
        const QSize old = card.size();
        card.resize(static_cast<int>(width), static_cast<int>(EqualizerCard::fullHeight));
        QResizeEvent event(card.size(), old);
        QCoreApplication::sendEvent(&card, &event);
    }
    ControlClock clock;
    EqualizerCard card;
    std::vector<ModernEvent> events;
};

// A control's widget reaches beyond its visible frame by the overhang; taking that off gives the
// frame the layout numbers below refer to.
QRect eqFrame(const LayerHost& control)
{
    return control.geometry().marginsRemoved(control.overhang());
}

// Flattens a path to bare points so that two can be compared. The element types are lost, and the
// control points of a curve come out as points of their own.
std::vector<QPointF> eqElements(const ScenePath& path)
{
    std::vector<QPointF> points;
    const QPainterPath& painter = path.painterPath();
    for (int i = 0; i < painter.elementCount(); ++i)
        points.emplace_back(painter.elementAt(i));
    return points;
}

} // namespace

// The range 0 to 1 spans -12 to 12 dB, and values outside it are pinned to the ends. 0.25 gives
// 0.25 * 24 - 12 = -6, while 0.52 gives 0.48, which is rounded to 0.5.
TEST(EqualizerCardValues, SliderValuesMapToDecibels)
{
    const struct {
        double value;
        double dB;
    } cases[] = {{0, -12}, {-1, -12}, {0.5, 0}, {0.52, 0.5}, {1, 12}, {3, 12}, {0.25, -6}};
    for (const auto& c : cases)
        EXPECT_EQ(EqualizerCard::decibels(c.value), c.dB) << c.value;
    // Not a number falls to the bottom here, whereas the mapping the other way puts it in the
    // middle.
    EXPECT_EQ(EqualizerCard::decibels(std::nan("")), -12);
}

// The way back is (dB + 12) / 24, so 6 dB gives 18 / 24 = 0.75. Finite values out of range are
// pinned, but infinity is treated like NaN and lands on 0 dB instead of at the top.
TEST(EqualizerCardValues, DecibelsMapToSliderValues)
{
    EXPECT_EQ(EqualizerCard::sliderValue(20), 1);
    EXPECT_EQ(EqualizerCard::sliderValue(-40), 0);
    EXPECT_EQ(EqualizerCard::sliderValue(std::nan("")), 0.5);
    EXPECT_EQ(EqualizerCard::sliderValue(std::numeric_limits<double>::infinity()), 0.5);
    EXPECT_EQ(EqualizerCard::sliderValue(6), 0.75);
    EXPECT_EQ(EqualizerCard::sliderValue(0), 0.5);
}

// Zero has neither sign nor decimal. Negative values use the true minus sign U+2212, not a hyphen:
// 0.3125 is 7.5 - 12 = -4.5 dB.
TEST(EqualizerCardValues, AccessibilityTextIsSignedWithOneDecimal)
{
    EXPECT_EQ(EqualizerCard::accessibilityText(0.5), "0 dB");
    EXPECT_EQ(EqualizerCard::accessibilityText(0.625), "+3.0 dB");
    EXPECT_EQ(EqualizerCard::accessibilityText(0.3125), QString::fromUtf8("\u22124.5 dB"));
    EXPECT_EQ(EqualizerCard::accessibilityText(0), QString::fromUtf8("\u221212.0 dB"));
    // The band's own text goes through the same rounding, so 0.52 reads as the 0.5 dB that its
    // event would carry.
    EqCardFixture f;
    ASSERT_TRUE(f.card.band(3).accessibilityValueText);
    EXPECT_EQ(f.card.band(3).accessibilityValueText(0.52), "+0.5 dB");
}

// Only three bands are pushed. The NaN among them and the seven that are missing all show 0 dB,
// while 20 and -30 stop at the ends of their sliders.
TEST(EqualizerCardState, ShowsPinnedMissingAndNonFiniteBands)
{
    EqCardFixture f;
    EqState state;
    state.preamp = 20;
    state.bands = {6, std::nan(""), -30};
    f.card.apply(state, false);
    EXPECT_EQ(f.card.preamp().value(), 1);
    EXPECT_EQ(f.card.band(0).value(), 0.75);
    EXPECT_EQ(f.card.band(1).value(), 0.5);
    EXPECT_EQ(f.card.band(2).value(), 0);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(f.card.band(i).value(), 0.5) << i;
}

TEST(EqualizerCardEvents, SwitchResetAndPresetsEmit)
{
    // The card is a member of the fixture, not a heap object, so it must be gone before its
    // parent's destructor deletes the children that remain.
    QWidget window; // outlives the card
    EqCardFixture f;
    f.card.setParent(&window);
    window.resize(400, 240);
    window.show();
    // The equalizer starts switched on, so the first toggle reports false.
    f.card.toggle().toggle();
    ASSERT_EQ(f.events.size(), 1U);
    EXPECT_EQ(f.events[0], ModernEvent(ModernEvent::EqEnabled{false}));

    CapsuleButton& presets = f.card.presetsButton();
    // The menu is asked for on the press itself, with no release needed.
    testcontrols::sendMouse(presets, QEvent::MouseButtonPress, QPointF(10, 10));
    ASSERT_EQ(f.events.size(), 2U);
    // The menu hangs from the button's visible left edge, 4 below its lower edge. Top plus height
    // is used because QRect::bottom() is one less, and the point is then turned into screen
    // coordinates with y upwards.
    const QRect frame = presets.contentRect();
    const QPointF expected =
        screenPointYUp(presets.mapToGlobal(QPointF(frame.left(), frame.top() + frame.height() + 4)));
    EXPECT_EQ(f.events[1], ModernEvent(ModernEvent::PresetsMenu{expected}));

    // Reset is disabled while everything is flat, so a preamp of 2 is pushed first. The push
    // itself emits nothing: the next event counted is the third, from the click.
    EqState notFlat;
    notFlat.preamp = 2;
    f.card.apply(notFlat, false);
    GlyphButton& reset = f.card.resetButton();
    testcontrols::sendMouse(reset, QEvent::MouseButtonPress, QPointF(13, 13));
    testcontrols::sendMouse(reset, QEvent::MouseButtonRelease, QPointF(13, 13));
    ASSERT_EQ(f.events.size(), 3U);
    EXPECT_EQ(f.events[2], ModernEvent(ModernEvent::EqReset{}));
}

// The curve is drawn from the bands alone. Moving the preamp to 0.75 reports 6 dB but leaves each
// point of the path where it was.
TEST(EqualizerCardEvents, BandsRedrawTheCurveAndThePreampDoesNot)
{
    EqCardFixture f;
    const ScenePath flat = f.card.curve().path();
    f.card.preamp().set(0.75, ModernSlider::Phase::began);
    ASSERT_EQ(f.events.size(), 1U);
    EXPECT_EQ(f.events[0], ModernEvent(ModernEvent::Preamp{6}));
    EXPECT_EQ(eqElements(f.card.curve().path()), eqElements(flat));

    // The event carries the band's index and the rounded 0.5 dB, not the raw 0.48 that 0.52 stands
    // for.
    f.card.band(4).set(0.52, ModernSlider::Phase::began);
    ASSERT_EQ(f.events.size(), 2U);
    EXPECT_EQ(f.events[1], ModernEvent(ModernEvent::EqBand{4, 0.5}));
    EXPECT_NE(eqElements(f.card.curve().path()), eqElements(flat));
}

// One event for each of began, changed and ended: a drag is heard while it goes on, not just when
// it is let go.
TEST(EqualizerCardEvents, EveryDragPhaseEmits)
{
    EqCardFixture f;
    ModernSlider& band = f.card.band(9);
    band.set(0.6, ModernSlider::Phase::began);
    band.set(0.7, ModernSlider::Phase::changed);
    band.set(0.8, ModernSlider::Phase::ended);
    ASSERT_EQ(f.events.size(), 3U);
    EXPECT_EQ(f.events[0], ModernEvent(ModernEvent::EqBand{9, EqualizerCard::decibels(0.6)}));
    EXPECT_EQ(f.events[2], ModernEvent(ModernEvent::EqBand{9, EqualizerCard::decibels(0.8)}));
}

TEST(EqualizerCardState, ResetIsEnabledExactlyWhenNotFlat)
{
    EqCardFixture f;
    EXPECT_FALSE(f.card.resetButton().isEnabled());
    // A preamp or a single band off zero is enough to enable the button, and an empty band list
    // counts as flat. The same card takes all the cases in turn, so the last one also shows the
    // button going back to disabled.
    const struct {
        double preamp;
        std::vector<double> bands;
        bool enabled;
    } cases[] = {{0, std::vector<double>(10, 0.0), false},
                 {0.5, std::vector<double>(10, 0.0), true},
                 {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, true},
                 {0, {}, false}};
    for (const auto& c : cases) {
        EqState state;
        state.preamp = c.preamp;
        state.bands = c.bands;
        f.card.apply(state, false);
        EXPECT_EQ(f.card.resetButton().isEnabled(), c.enabled) << c.preamp;
    }
}

TEST(EqualizerCardState, PresetsShowsThePresetName)
{
    EqCardFixture f;
    EXPECT_EQ(f.card.presetsButton().title(), "Presets");
    EqState state;
    state.preset = "Rock";
    f.card.apply(state, false);
    EXPECT_EQ(f.card.presetsButton().title(), "Rock");
    // Without a preset the title falls back to the general word, so the old name must not linger.
    state.preset.reset();
    f.card.apply(state, false);
    EXPECT_EQ(f.card.presetsButton().title(), "Presets");
}

TEST(EqualizerCardState, DraggedSliderIsNotMovedAndUnchangedStateRequestsNoLayout)
{
    EqCardFixture f;
    ModernSlider& band = f.card.band(2);
    const QRect frame = eqFrame(band);
    // The press starts a real drag, and the value it sets is the one that has to survive the push.
    testcontrols::sendMouse(band, QEvent::MouseButtonPress, QPointF(frame.width() / 2.0, 20));
    ASSERT_TRUE(band.isDragging());
    const double held = band.value();
    EqState state;
    state.bands = std::vector<double>(10, 9.0);
    // The pushed 9 dB skips the band under the mouse but reaches its neighbour, which goes to 21 /
    // 24 = 0.875.
    f.card.apply(state, false);
    EXPECT_EQ(band.value(), held);
    EXPECT_EQ(f.card.band(3).value(), EqualizerCard::sliderValue(9));
    testcontrols::sendMouse(band, QEvent::MouseButtonRelease, QPointF(frame.width() / 2.0, 20));

    // Counted after the drag is over. The same state again asks for no layout and a changed preamp
    // asks for one. With true as second argument an unchanged state asks for one as well.
    const int requests = f.card.layoutRequests();
    f.card.apply(state, false);
    EXPECT_EQ(f.card.layoutRequests(), requests);
    state.preamp = 1;
    f.card.apply(state, false);
    EXPECT_EQ(f.card.layoutRequests(), requests + 1);
    f.card.apply(state, true);
    EXPECT_EQ(f.card.layoutRequests(), requests + 2);
}

// Switching off swaps the accent for a translucent grey, white on dark and black on light, and
// takes the curve's glow away. The sliders are muted but stay readable.
TEST(EqualizerCardColors, SwitchingOffGreysTheCurveAndMutesTheSliders)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const bool dark = appearance == SystemAppearance::dark;
        EqCardFixture f;
        const ModernPalette palette(ModernTint::blue, appearance);
        f.card.apply(palette);
        EXPECT_EQ(f.card.curve().strokeColor(), palette.accent.cgColor());
        EXPECT_EQ(f.card.curve().shadowOpacity(), dark ? 0.8 : 0.5);
        EqState off;
        off.enabled = false;
        f.card.apply(off, false);
        EXPECT_TRUE(f.card.preamp().muted());
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(f.card.band(i).muted()) << i;
        const QColor grey = dark ? QColor::fromRgbF(1, 1, 1, 0.35F) : QColor::fromRgbF(0, 0, 0, 0.28F);
        EXPECT_EQ(f.card.curve().strokeColor(), grey);
        EXPECT_EQ(f.card.curve().shadowOpacity(), 0);
        ASSERT_EQ(f.card.curveFill().colors().size(), 3U);
        // The fill fades downwards even when grey. The alphas are compared with a tolerance
        // because QColor stores them rounded.
        EXPECT_NEAR(f.card.curveFill().colors()[0].alphaF(), 0.08, 0.005);
        EXPECT_NEAR(f.card.curveFill().colors()[1].alphaF(), 0.012, 0.005);

        // A default state is switched on. The accent has to come back from the palette applied
        // earlier, as none is pushed again.
        f.card.apply(EqState{}, false);
        EXPECT_FALSE(f.card.band(0).muted());
        EXPECT_EQ(f.card.curve().strokeColor(), palette.accent.cgColor());
        EXPECT_EQ(f.card.curve().shadowColor(), palette.accent.cgColor());
        EXPECT_NEAR(f.card.curveFill().colors()[0].alphaF(), dark ? 0.3 : 0.22, 0.005);
    }
}

// A closed panel costs the start nothing: the controls are made when the card first shows, with
// the state and palette pushed before, the same as a card made at once.
TEST(EqualizerCardState, ControlsAreMadeOnFirstShowWithWhatWasPushedBefore)
{
    const ModernPalette palette(ModernTint::blue, SystemAppearance::dark);
    EqState state;
    state.enabled = false;
    state.preamp = 3;
    state.bands = std::vector<double>(10, -6.0);
    state.preset = "Club";

    QWidget host;
    host.resize(400, 300);
    auto* card = new EqualizerCard(&host);
    // Hidden explicitly, because otherwise showing the host would show the card too and build its
    // controls too early.
    card->hide();
    host.show();
    card->apply(palette);
    card->apply(state, false);
    card->setGeometry(0, 0, 380, static_cast<int>(EqualizerCard::fullHeight));
    EXPECT_FALSE(card->isBuilt());
    // The first show builds and places the controls without asking for another layout, so the
    // count must not move.
    const int requests = card->layoutRequests();
    card->show();
    EXPECT_TRUE(card->isBuilt());
    EXPECT_EQ(card->layoutRequests(), requests);

    // The reference card gets the same palette, state and width, so each control of the late one
    // can be held against it, down to geometry and path.
    EqCardFixture eager;
    eager.card.apply(palette);
    eager.card.apply(state, false);
    EXPECT_EQ(card->toggle().isOn(), eager.card.toggle().isOn());
    EXPECT_EQ(card->presetsButton().title(), eager.card.presetsButton().title());
    EXPECT_EQ(card->resetButton().isEnabled(), eager.card.resetButton().isEnabled());
    EXPECT_EQ(card->preamp().value(), eager.card.preamp().value());
    EXPECT_TRUE(card->preamp().muted());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(card->band(i).value(), eager.card.band(i).value()) << i;
        EXPECT_EQ(card->band(i).geometry(), eager.card.band(i).geometry()) << i;
        EXPECT_TRUE(card->band(i).isVisible()) << i;
    }
    EXPECT_EQ(card->curve().strokeColor(), eager.card.curve().strokeColor());
    EXPECT_EQ(card->curve().path().painterPath(), eager.card.curve().path().painterPath());
    EXPECT_EQ(card->divider().backgroundColor(), eager.card.divider().backgroundColor());
}

// The card is never shown by itself: the host's show reaches it and sets off the build. Qt keeps a
// child made under an already visible parent hidden until it is shown, so building late has to
// make the controls visible as well.
TEST(EqualizerCardState, ACardShownWithItsParentShowsItsControls)
{
    QWidget host;
    host.resize(400, 300);
    auto* card = new EqualizerCard(&host);
    card->setGeometry(0, 0, 380, static_cast<int>(EqualizerCard::fullHeight));
    EXPECT_FALSE(card->isBuilt());
    host.show();
    EXPECT_TRUE(card->isBuilt());
    EXPECT_TRUE(card->toggle().isVisible());
    EXPECT_TRUE(card->band(9).isVisible());
    EXPECT_TRUE(card->curveHost().isVisible());
}

TEST(EqualizerCardLayout, PlacesEverythingAtWidth380)
{
    EqCardFixture f;
    EXPECT_EQ(f.card.naturalHeight(), 216);
    // The bands are 22 wide and 28 apart, so the last one starts at 87 + 28 * 9 = 339.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(eqFrame(f.card.band(i)), QRect(87 + 28 * i, 54, 22, 126)) << i;
    EXPECT_EQ(eqFrame(f.card.preamp()), QRect(42, 54, 22, 126));
    // The middle label is centred at 111 + 6 = 117, halfway down the sliders (54 + 63). The outer
    // two are centred 7 inside the sliders' ends.
    const int ys[] = {55, 111, 167};
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f.card.scaleLabel(k).geometry(), QRect(12, ys[k], 24, 12)) << k;
    EXPECT_EQ(f.card.scaleLabel(2).text(), QString::fromUtf8("\u221212"));
    EXPECT_EQ(eqFrame(f.card.toggle()), QRect(330, 18, 34, 20));
    EXPECT_EQ(eqFrame(f.card.resetButton()), QRect(296, 15, 26, 26));
    // Its width follows the title, so only the right edge is fixed: 4 to the left of the reset
    // button, which starts at 296.
    const QRect presets = eqFrame(f.card.presetsButton());
    EXPECT_EQ(presets.x() + presets.width(), 292);
    EXPECT_EQ(presets.y(), 15);
    EXPECT_EQ(f.card.bandLabel(4).text(), "1K");
    // Labels are wider than their bands but share their centre: 79 + 19 = 87 + 11 = 98.
    EXPECT_EQ(f.card.bandLabel(0).geometry(), QRect(79, 188, 38, 12));
    EXPECT_EQ(f.card.curveFrame(), QRectF(84, 54, 280, 126));
    // The knob centres: 0 dB in the middle of the host.
    const std::vector<QPointF> points = eqElements(f.card.curve().path());
    ASSERT_FALSE(points.empty());
    // Element 0 is the start at the host's left edge, so element 1 is the first knob: 98 - 84 = 14
    // across and 126 / 2 = 63 down.
    EXPECT_EQ(points[1], QPointF(14, 63));
}

// At 380 the margins beside the curve take 84 on the left and 16 on the right, so a card 100 wide
// leaves it no room. A redraw then keeps the last path instead of squeezing it to nothing. Band 0
// is raised first so that the kept path is not the flat one.
TEST(EqualizerCardLayout, ZeroWidthHostLeavesTheCurve)
{
    EqCardFixture f;
    f.card.band(0).set(1, ModernSlider::Phase::began);
    const std::vector<QPointF> before = eqElements(f.card.curve().path());
    f.resize(100);
    f.card.redrawCurve();
    EXPECT_EQ(eqElements(f.card.curve().path()), before);
}

TEST(EQCurvePath, EmptyAndSinglePoint)
{
    EXPECT_TRUE(EQCurve::path({}, 0, 100).isEmpty());
    // A single point makes a level line at its height across the whole width: a move to the left
    // edge, a line to the point and a line to the right edge.
    const QPointF one[] = {QPointF(40, 20)};
    const QPainterPath path = EQCurve::path(one, 0, 100);
    ASSERT_EQ(path.elementCount(), 3);
    EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, 20));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(100, 20));
    EXPECT_TRUE(path.elementAt(1).isLineTo());
}

// Nine elements: the move, a line to the first point, three for each of the two curves, and a line
// out to the right edge. The control points lie a sixth of the distance between a point's
// neighbours away. An end point stands in for its missing neighbour, so the first one is (10, 50)
// + (30, -40) / 6, about (15, 43.3).
TEST(EQCurvePath, ThreePointsAreACatmullRomSplineWithClampedEnds)
{
    const QPointF p[] = {QPointF(10, 50), QPointF(40, 10), QPointF(90, 70)};
    const QPainterPath path = EQCurve::path(p, 0, 120);
    ASSERT_EQ(path.elementCount(), 9);
    const auto at = [&](int i) { return QPointF(path.elementAt(i)); };
    EXPECT_EQ(at(0), QPointF(0, 50));
    EXPECT_EQ(at(1), p[0]);
    EXPECT_EQ(at(2), p[0] + (p[1] - p[0]) / 6);
    EXPECT_EQ(at(3), p[1] - (p[2] - p[0]) / 6);
    EXPECT_EQ(at(4), p[1]);
    EXPECT_EQ(at(5), p[1] + (p[2] - p[0]) / 6);
    EXPECT_EQ(at(6), p[2] - (p[2] - p[1]) / 6);
    EXPECT_EQ(at(7), p[2]);
    EXPECT_EQ(at(8), QPointF(120, 70));
    // Qt marks the first control point of a cubic with this type; the two elements after it are
    // its data.
    EXPECT_TRUE(path.elementAt(2).type == QPainterPath::CurveToElement);
}

} // namespace modernui
