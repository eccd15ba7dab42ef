#include "ModernUI/Components/Controls/GlyphButton.hpp"

#include "ControlTestSupport.hpp"
#include "ModernUI/Components/Layers/PassiveImageView.hpp"
#include "ModernUI/Motion/Motion.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modernui {

namespace {

using testcontrols::sendMouse;

void placeGlyph(GlyphButton& button, QRect frame)
{
    testcontrols::place(button, frame);
}

} // namespace

TEST(GlyphButton, DrawsInTheCentredSquare)
{
    GlyphButton plain("heart", 15, QFont::DemiBold, GlyphButton::Style::plain, "Favourite");
    placeGlyph(plain, QRect(0, 0, 40, 28));
    EXPECT_EQ(plain.wash().frame(), QRectF(6, 0, 28, 28));
    EXPECT_DOUBLE_EQ(plain.wash().cornerRadius(), 14);
    EXPECT_EQ(plain.halo().frame(), QRectF(6, 0, 28, 28));
    EXPECT_EQ(plain.imageView().geometry(), plain.contentRect());
    EXPECT_TRUE(plain.overhang().isNull());

    GlyphButton play("play.fill", 22, QFont::Bold, GlyphButton::Style::prominent, "Play");
    placeGlyph(play, QRect(0, 0, 40, 28));
    EXPECT_EQ(play.disc().frame(), QRectF(6, 0, 28, 28));
    EXPECT_EQ(play.ring().frame(), QRectF(6, 0, 28, 28));
    EXPECT_EQ(play.ringTrack().frame(), QRectF(6, 0, 28, 28));
    EXPECT_EQ(play.ring().path().painterPath().boundingRect(), QRectF(5, 5, 18, 18));
    EXPECT_EQ(play.glow().path().painterPath().boundingRect(), QRectF(10, 4, 20, 20));
    EXPECT_FALSE(play.overhang().isNull());
    EXPECT_FALSE(play.imageView().image().isNull());
}

TEST(GlyphButton, APressFollowsThePointerAndOnlyAReleaseInsideCounts)
{
    testcontrols::ControlClock time;
    GlyphButton button("heart", 15, QFont::DemiBold, GlyphButton::Style::plain, "Favourite");
    placeGlyph(button, QRect(0, 0, 34, 34));
    std::vector<std::string> calls;
    button.onPress = [&] { calls.push_back("press"); };
    button.action = [&] { calls.push_back("action"); };
    const auto scale = [&] { return button.layer().sublayerTransform().m11(); };

    sendMouse(button, QEvent::MouseButtonPress, QPointF(17, 17));
    EXPECT_TRUE(button.isPressing());
    EXPECT_DOUBLE_EQ(scale(), 0.88);
    EXPECT_DOUBLE_EQ(button.imageView().layer().sublayerTransform().m11(), 0.88);
    EXPECT_TRUE(button.layer().animations().has("sublayerTransform"));
    sendMouse(button, QEvent::MouseMove, QPointF(60, 17));
    EXPECT_FALSE(button.isPressing());
    EXPECT_DOUBLE_EQ(scale(), 1);
    sendMouse(button, QEvent::MouseMove, QPointF(20, 10));
    EXPECT_DOUBLE_EQ(scale(), 0.88);
    sendMouse(button, QEvent::MouseButtonRelease, QPointF(50, 10));
    EXPECT_TRUE(calls.empty());
    EXPECT_DOUBLE_EQ(scale(), 1);

    sendMouse(button, QEvent::MouseButtonPress, QPointF(17, 17));
    sendMouse(button, QEvent::MouseButtonRelease, QPointF(18, 18));
    EXPECT_EQ(calls, (std::vector<std::string>{"press", "action"}));
}

TEST(GlyphButton, OnOffSetsTheAccessibilityValueOnlyWhenItChanges)
{
    GlyphButton button("shuffle", 14, QFont::DemiBold, GlyphButton::Style::plain, "Shuffle");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), "Shuffle");
    EXPECT_EQ(button.toolTip(), "Shuffle");
    button.setAccessibleValue(QStringLiteral("untouched"));
    button.setOn(false);
    EXPECT_EQ(face->text(QAccessible::Value), "untouched");
    button.setOn(true);
    EXPECT_EQ(face->text(QAccessible::Value), "1");
    button.setAccessibleValue(QStringLiteral("untouched"));
    button.setOn(true);
    EXPECT_EQ(face->text(QAccessible::Value), "untouched");
    button.setOn(false);
    EXPECT_EQ(face->text(QAccessible::Value), "0");
    button.setToggle(true);
    EXPECT_TRUE(button.isToggle());
}

TEST(GlyphButton, GlyphColoursByToneStateAndStyle)
{
    const ModernPalette palette(ModernTint::green, SystemAppearance::dark);
    GlyphButton plain("heart", 15, QFont::DemiBold, GlyphButton::Style::plain, "Favourite");
    GlyphButton play("play.fill", 22, QFont::Bold, GlyphButton::Style::prominent, "Play");
    // Before a palette: the system's colours, white on the prominent disc.
    EXPECT_EQ(play.imageView().contentTint(), QColor(255, 255, 255));
    plain.setOn(true);
    const QColor systemAccent = plain.imageView().contentTint();
    EXPECT_TRUE(systemAccent == QColor(0x00, 0x7A, 0xFF) || systemAccent == QColor(0x0A, 0x84, 0xFF));
    plain.setOn(false);
    plain.apply(palette);
    play.apply(palette);
    EXPECT_EQ(plain.imageView().contentTint(), palette.label());
    plain.setTone(GlyphButton::Tone::secondary);
    EXPECT_EQ(plain.imageView().contentTint(), palette.secondaryLabel());
    plain.setTone(GlyphButton::Tone::accent);
    EXPECT_EQ(plain.imageView().contentTint(), palette.accent.cgColor());
    plain.setTone(GlyphButton::Tone::primary);
    plain.setOn(true);
    EXPECT_EQ(plain.imageView().contentTint(), palette.accent.cgColor());
    play.setTone(GlyphButton::Tone::accent);
    play.setOn(true);
    EXPECT_EQ(play.imageView().contentTint(), palette.onAccent.cgColor());
    EXPECT_EQ(play.disc().colors().back(), palette.accentDeep.cgColor());
    EXPECT_DOUBLE_EQ(play.glow().shadowOpacity(), 0.55);
    EXPECT_EQ(plain.halo().colors().size(), 5u);
    EXPECT_EQ(plain.halo().colors()[1], palette.listeningHues()[0].cgColor());
}

TEST(GlyphButton, DisablingDimsItAndDropsTheWashAtOnce)
{
    testcontrols::ControlClock time;
    const ModernPalette palette(ModernTint::blue, SystemAppearance::light);
    GlyphButton button("heart", 15, QFont::DemiBold, GlyphButton::Style::plain, "Favourite");
    placeGlyph(button, QRect(0, 0, 34, 34));
    button.apply(palette);
    testcontrols::sendEnter(button, QPointF(17, 17));
    EXPECT_TRUE(button.isHovering());
    EXPECT_DOUBLE_EQ(button.wash().opacity(), 1);
    EXPECT_TRUE(button.wash().animations().has("opacity"));
    EXPECT_EQ(button.wash().backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.065f));

    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.alpha(), 0.38);
    EXPECT_DOUBLE_EQ(button.layer().opacity(), 0.38);
    EXPECT_DOUBLE_EQ(button.imageView().layer().opacity(), 0.38);
    EXPECT_DOUBLE_EQ(button.wash().opacity(), 0);
    EXPECT_TRUE(button.wash().animations().isEmpty());
    int presses = 0;
    button.onPress = [&] { ++presses; };
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(face->state().disabled == 0);
    button.setEnabled(true);
    EXPECT_DOUBLE_EQ(button.alpha(), 1);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(presses, 1);
}

TEST(GlyphButton, WorkingAndListeningBelongToTheirStyles)
{
    testcontrols::ControlClock time;
    GlyphButton plain("waveform", 14, QFont::DemiBold, GlyphButton::Style::plain, "Identify Song");
    placeGlyph(plain, QRect(0, 0, 26, 26));
    plain.setWorking(true);
    for (const auto& sublayer : plain.layer().sublayers())
        EXPECT_NE(sublayer.get(), &plain.ring());
    EXPECT_TRUE(plain.ring().animations().isEmpty());
    EXPECT_DOUBLE_EQ(plain.imageView().layer().opacity(), 1);

    GlyphButton play("play.fill", 22, QFont::Bold, GlyphButton::Style::prominent, "Play");
    placeGlyph(play, QRect(0, 0, 54, 54));
    play.setListening(true);
    EXPECT_TRUE(play.imageView().imageLayer().animations().has("opacity"));
    for (const auto& sublayer : play.layer().sublayers())
        EXPECT_NE(sublayer.get(), &play.halo());

    play.setWorking(true);
    EXPECT_FALSE(play.ring().isHidden());
    EXPECT_FALSE(play.ringTrack().isHidden());
    EXPECT_DOUBLE_EQ(play.imageView().layer().opacity(), 0.55);
    EXPECT_TRUE(play.ring().animations().has("transform.rotation.z"));
    EXPECT_TRUE(play.ring().animations().has("strokeEnd"));
    play.setWorking(false);
    EXPECT_TRUE(play.ring().isHidden());
    EXPECT_TRUE(play.ring().animations().isEmpty());
    EXPECT_DOUBLE_EQ(play.imageView().layer().opacity(), 1);

    plain.setListening(true);
    EXPECT_TRUE(plain.halo().animations().has("transform.rotation.z"));
    EXPECT_DOUBLE_EQ(plain.halo().opacity(), 1);
    plain.setListening(false);
    EXPECT_FALSE(plain.halo().animations().has("transform.rotation.z"));
    EXPECT_DOUBLE_EQ(plain.halo().opacity(), 0);
    EXPECT_TRUE(plain.halo().animations().has("opacity")); // fading out over 0.4 s
}

TEST(GlyphButton, ReduceMotionKeepsOnlyTheRingTurningSlowly)
{
    testcontrols::ControlClock time;
    testcontrols::ReducedMotion reduced(true);
    const ModernPalette palette(ModernTint::blue, SystemAppearance::dark);
    GlyphButton plain("waveform", 14, QFont::DemiBold, GlyphButton::Style::plain, "Identify Song");
    placeGlyph(plain, QRect(0, 0, 26, 26));
    plain.apply(palette);
    plain.bounce();
    plain.shake();
    plain.setListening(true);
    EXPECT_TRUE(plain.imageView().imageLayer().animations().isEmpty());
    EXPECT_FALSE(plain.layer().animations().has("transform.translation.x"));
    EXPECT_FALSE(plain.halo().animations().has("transform.rotation.z"));
    EXPECT_TRUE(plain.halo().animations().has("opacity")); // fades still run
    testcontrols::sendEnter(plain, QPointF(13, 13));
    EXPECT_TRUE(plain.wash().animations().has("opacity"));

    GlyphButton play("play.fill", 22, QFont::Bold, GlyphButton::Style::prominent, "Play");
    placeGlyph(play, QRect(0, 0, 54, 54));
    play.apply(palette);
    testcontrols::sendEnter(play, QPointF(27, 27));
    EXPECT_DOUBLE_EQ(play.glow().shadowRadius(), 16);
    EXPECT_FALSE(play.glow().animations().has("shadowRadius"));
    play.setWorking(true);
    const auto* turn = dynamic_cast<const BasicAnimation*>(play.ring().animations().animation("transform.rotation.z"));
    ASSERT_NE(turn, nullptr);
    EXPECT_DOUBLE_EQ(turn->duration, 2.4);
    sendMouse(play, QEvent::MouseButtonPress, QPointF(27, 27));
    EXPECT_FALSE(play.layer().animations().has("sublayerTransform"));
    EXPECT_DOUBLE_EQ(play.layer().sublayerTransform().m11(), 0.88);
}

TEST(GlyphButton, TheShakeRunsItsSevenOffsetsInAFewTenths)
{
    testcontrols::ControlClock time;
    GlyphButton button("waveform", 14, QFont::DemiBold, GlyphButton::Style::plain, "Identify Song");
    placeGlyph(button, QRect(0, 0, 26, 26));
    button.shake();
    const auto* shake =
        dynamic_cast<const KeyframeAnimation*>(button.layer().animations().animation("transform.translation.x"));
    ASSERT_NE(shake, nullptr);
    std::vector<double> offsets;
    for (const AnimatedValue& value : shake->values)
        offsets.push_back(animatedAs<double>(value, 99));
    EXPECT_EQ(offsets, (std::vector<double>{0, -4, 4, -3, 3, -1.5, 0}));
    EXPECT_DOUBLE_EQ(shake->duration, 0.45);
    EXPECT_EQ(shake->curve, Motion::easeOut());
    EXPECT_TRUE(button.imageView().layer().animations().has("transform.translation.x"));
    EXPECT_DOUBLE_EQ(button.layer().presented("transform.translation.x", 0.0, time.now() + 0.46), 0);
}

TEST(GlyphButton, AnUnknownSymbolKeepsTheImage)
{
    GlyphButton button("heart", 15, QFont::DemiBold, GlyphButton::Style::plain, "Favourite");
    const qint64 shown = button.imageView().image().cacheKey();
    ASSERT_FALSE(button.imageView().image().isNull());
    button.setSymbol("no.such.symbol", true);
    EXPECT_EQ(button.symbolName(), "no.such.symbol");
    EXPECT_EQ(button.imageView().image().cacheKey(), shown);
    button.setSymbol("heart.fill", false);
    EXPECT_NE(button.imageView().image().cacheKey(), shown);

    GlyphButton unknown("no.such.symbol", 15, QFont::DemiBold, GlyphButton::Style::plain, "Nothing");
    EXPECT_TRUE(unknown.imageView().image().isNull());
}

} // namespace modernui
