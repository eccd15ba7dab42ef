// Tint colours, tint sets and the system colour table.
#include "ModernUI/Theme/ModernTints.hpp"
#include "ModernUI/Theme/SystemColors.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace modernui;

TEST(TintColorsTest, HSBOfEveryAccentTurnsBack)
{
    // Both variants of each accent go to HSB and back. A channel may move by less than one 8-bit
    // step, but the packed hex has to be identical, so the visible colour never changes.
    for (ModernTint tint : allCases<ModernTint>) {
        for (const RGB& colour : {accent(tint).light, accent(tint).dark}) {
            const RGB::HSB hsb = colour.hsb();
            const RGB back = RGB::fromHSB(hsb.hue, hsb.saturation, hsb.brightness);
            EXPECT_NEAR(back.r, colour.r, 1.0 / 255) << toString(tint);
            EXPECT_NEAR(back.g, colour.g, 1.0 / 255) << toString(tint);
            EXPECT_NEAR(back.b, colour.b, 1.0 / 255) << toString(tint);
            EXPECT_EQ(back.hex(), colour.hex()) << toString(tint);
        }
    }
}

TEST(TintColorsTest, DeepAccent)
{
    const std::tuple<ModernTint, bool, std::string> cases[] = {
        {ModernTint::teal, false, "#02764D"},   {ModernTint::yellow, false, "#A14B00"},
        {ModernTint::orange, false, "#BA2400"}, {ModernTint::white, false, "#27272B"},
        {ModernTint::red, true, "#DB4270"},
    };
    // The tint's name is added to the failure message because all the cases share this one
    // expectation.
    for (const auto& [tint, dark, text] : cases)
        EXPECT_EQ(deep(tint, dark).description(), text) << toString(tint);
    EXPECT_EQ(accent(ModernTint::teal, false).description(), "#0D9488");
    EXPECT_EQ(accent(ModernTint::teal, true).description(), "#2DD4BF");
    // A tint's hue is always read from its light variant, about 0.485 for teal, so it does not
    // change with the appearance.
    EXPECT_DOUBLE_EQ(hue(ModernTint::teal), accent(ModernTint::teal).light.hsb().hue);
}

TEST(TintColorsTest, SwatchesAndGlass)
{
    // The white swatch ignores the appearance, so the picker shows the same disc in light and
    // dark.
    EXPECT_EQ(swatch(ModernTint::white, true), swatch(ModernTint::white, false));
    const SwatchColors graphite = swatch(ModernTint::graphite, true);
    EXPECT_EQ(graphite.top.description(), "#C6C6D1");
    EXPECT_EQ(graphite.bottom.description(), "#8C8C94");
    EXPECT_EQ(swatch(ModernTint::black, false).top.description(), "#3A3A40");
    for (ModernTint tint : allCases<ModernTint>) {
        // Clear is the one swatch that can be seen through, fading from 0.6 at the top to 0.12 at
        // the bottom. A new tint is expected to be opaque.
        const SwatchOpacity expected = tint == ModernTint::clear ? SwatchOpacity{0.6, 0.12} : SwatchOpacity{1, 1};
        EXPECT_EQ(swatchOpacity(tint), expected) << toString(tint);
    }
    // Strength 0 is how a tint asks for no glass, and ModernPalette leaves its glass tint empty in
    // this case.
    EXPECT_EQ(glassStrength(ModernTint::graphite, true), 0);
    EXPECT_EQ(glassStrength(ModernTint::yellow, false), 0.26);
    EXPECT_EQ(glassColor(ModernTint::black, false).description(), "#050507");
    // A coloured tint uses its accent as glass, whereas black has a glass colour of its own.
    EXPECT_EQ(glassColor(ModernTint::pink, true), accent(ModernTint::pink, true));
}

TEST(ModernTintsTest, TitlesAndDescriptions)
{
    const ModernTints uniform(ModernTint::teal, {{TintArea::controls, ModernTint::teal}});
    // An override equal to the base tint changes nothing visible, so the set still counts as
    // uniform and the title leaves it out. The description does list it.
    EXPECT_TRUE(uniform.isUniform());
    EXPECT_EQ(uniform.title(), "Teal");
    EXPECT_EQ(uniform.description(), "teal controls=teal");

    std::map<TintArea, ModernTint> entered;
    // Entered out of order on purpose. std::map sorts by area, so the window comes before the
    // visualizer in the title and the description whatever the order of entry.
    entered[TintArea::visualizer] = ModernTint::blue;
    entered[TintArea::window] = ModernTint::green;
    const ModernTints red(ModernTint::red, entered);
    EXPECT_FALSE(red.isUniform());
    EXPECT_EQ(red.title(), "Red \u00B7 Green Window \u00B7 Blue Visualizer");
    EXPECT_EQ(red.description(), "red window=green visualizer=blue");

    const ModernTints windowOnly(ModernTint::pink, {{TintArea::window, ModernTint::black}});
    // An area without an override takes the base tint, here pink for the controls and the
    // visualizer.
    EXPECT_EQ(windowOnly.controls(), ModernTint::pink);
    EXPECT_EQ(windowOnly.window(), ModernTint::black);
    EXPECT_EQ(windowOnly[TintArea::visualizer], ModernTint::pink);
    EXPECT_EQ(ModernTints().title(), "Teal");
    EXPECT_TRUE(ModernTints().isUniform());
    // Equality compares the stored overrides and not the resulting look: both sets are teal
    // everywhere, but only one holds an entry for the controls.
    EXPECT_NE(ModernTints(ModernTint::teal), uniform);
}

TEST(SystemColorsTest, FixedTable)
{
    const QColor label = SystemColors::resolve(SystemColor::label, SystemAppearance::light);
    // QColor::rgb() reports the alpha as opaque, so the mask leaves just the three colour
    // channels. The real alpha is checked separately through alphaF.
    EXPECT_EQ(label.rgb() & 0xFFFFFFu, 0x000000u);
    EXPECT_NEAR(label.alphaF(), 0.85, 1e-3);
    const QColor secondaryDark = SystemColors::resolve(SystemColor::secondaryLabel, SystemAppearance::dark);
    EXPECT_EQ(secondaryDark.rgb() & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_NEAR(secondaryDark.alphaF(), 0.55, 1e-3);
    EXPECT_NEAR(SystemColors::resolve(SystemColor::tertiaryLabel, SystemAppearance::light).alphaF(), 0.26, 1e-3);
    EXPECT_NEAR(SystemColors::resolve(SystemColor::tertiaryLabel, SystemAppearance::dark).alphaF(), 0.25, 1e-3);
    // rgba() includes the alpha, so the leading FF also pins the control accent as opaque.
    EXPECT_EQ(SystemColors::resolve(SystemColor::controlAccent, SystemAppearance::light).rgba(), 0xFF007AFFu);
    EXPECT_EQ(SystemColors::resolve(SystemColor::controlAccent, SystemAppearance::dark).rgba(), 0xFF0A84FFu);
}
