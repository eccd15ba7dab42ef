// The colour value and the theme enumerations.
#include "ModernUI/Model/ModernTheme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace modernui;

namespace {

// Checks the colour value type and the theme enumerations. Colours are built from components, hex
// or hue, and out-of-range input is brought into range on the way in, so the tests feed it NaN and
// infinities and look at the stored components. Conversions, mixing and contrast are then checked
// on a few known colours. The enumeration tests tie each case to its text, its position and its
// default.
void expectComponents(const RGB& colour, double r, double g, double b)
{
    EXPECT_DOUBLE_EQ(colour.r, r);
    EXPECT_DOUBLE_EQ(colour.g, g);
    EXPECT_DOUBLE_EQ(colour.b, b);
}

} // namespace

TEST(RGBTest, ConstructorsClamp)
{
    // Each component is held to 0 to 1, and NaN becomes 0.
    expectComponents(RGB(1.5, -0.2, std::nan("")), 1, 0, 0);
    const double infinity = std::numeric_limits<double>::infinity();
    expectComponents(RGB(infinity, -infinity, 0.25), 0, 0, 0.25);
    // Only the lower 24 bits count, so a leading alpha byte changes nothing.
    EXPECT_EQ(RGB::fromHex(0xFF0D9488), RGB::fromHex(0x0D9488));
    expectComponents(RGB::fromHex(0x0D9488), 13.0 / 255, 148.0 / 255, 136.0 / 255);
    EXPECT_EQ(RGB::white, RGB(1, 1, 1));
    EXPECT_EQ(RGB::black, RGB(0, 0, 0));
}

TEST(RGBTest, HueConstructorWrapsTheHueAndClampsTheRest)
{
    // The hue wraps to 0.25, a quarter turn. Times six that is 1.5, the middle of the second
    // sector, where green is full and red has fallen to a half.
    expectComponents(RGB::fromHSB(1.25, 1, 1), 0.5, 1, 0);
    EXPECT_EQ(RGB::fromHSB(1.25, 1, 1), RGB::fromHSB(0.25, 1, 1));
    EXPECT_NEAR(RGB::fromHSB(-0.25, 1, 1).hsb().hue, 0.75, 1e-12);
    // Unlike the hue, the saturation of 2 is cut to 1 and does not wrap.
    expectComponents(RGB::fromHSB(0.5, 2, 0.5), 0, 0.5, 0.5);
    // A hue so close below 0 that it wraps to 1 is hue 0, not a seventh sector.
    EXPECT_EQ(RGB::fromHSB(-1e-20, 1, 1), RGB(1, 0, 0));
    EXPECT_EQ(RGB::fromHSB(std::nan(""), 1, 1), RGB(1, 0, 0));
}

TEST(RGBTest, HSBOfGreysAndBlack)
{
    // A grey has no hue, and black has no saturation either. Both are reported as 0, so that no
    // division by a zero spread or a zero maximum can yield NaN.
    EXPECT_EQ(RGB(0.4, 0.4, 0.4).hsb(), (RGB::HSB{0, 0, 0.4}));
    EXPECT_EQ(RGB::black.hsb(), (RGB::HSB{0, 0, 0}));
}

TEST(RGBTest, Mixed)
{
    const RGB teal = RGB::fromHex(0x0D9488);
    const RGB blue = RGB::fromHex(0x0A6CFF);
    // Halfway to white, red goes from 13 to 134 (86 in hex), green from 148 to 201.5, shown as 202
    // (CA), and blue from 136 to 195.5, shown as 196 (C3).
    EXPECT_EQ(teal.mixed(RGB::white, 0.5).description(), "#86CAC3");
    EXPECT_EQ(teal.mixed(blue, 1.7), blue);
    // The amount is held to 0 to 1, and NaN counts as 0, so the colour stays as it was.
    EXPECT_EQ(teal.mixed(blue, std::nan("")), teal);
    EXPECT_EQ(teal.mixed(blue, -1), teal);
}

TEST(RGBTest, AdjustedKeepsHueAndScalesTheRest)
{
    const RGB red(1, 0, 0);
    // The first argument is a turn added to the hue, the other two are factors for saturation and
    // brightness. No turn and half the brightness make dark red, while half a turn makes cyan.
    EXPECT_EQ(red.adjusted(0, 1, 0.5), RGB(0.5, 0, 0));
    EXPECT_EQ(red.adjusted(0.5, 1, 1).hex(), 0x00FFFFu);
}

TEST(RGBTest, LuminanceAndContrast)
{
    // The ratio is (1 + 0.05) / (0 + 0.05) = 21, and the lighter colour goes on top whichever side
    // it is called on.
    EXPECT_EQ(RGB::white.contrast(RGB::black), 21.0);
    EXPECT_EQ(RGB::black.contrast(RGB::white), 21.0);
    const RGB teal = RGB::fromHex(0x0D9488);
    EXPECT_DOUBLE_EQ(teal.contrast(teal), 1.0);
    EXPECT_NEAR(teal.contrast(RGB::white), 3.74, 0.01);
}

TEST(RGBTest, HexRoundsHalvesAwayFromZero)
{
    // Half of 255 is 127.5, which must become 128, or 80 in hex.
    EXPECT_EQ(RGB(1, 0.5, 0).description(), "#FF8000");
    EXPECT_EQ(RGB::fromHex(0x0D9488).description(), "#0D9488");
    // A field assigned out of range is held for the conversion.
    RGB wild;
    // The fields can be written directly, past the clamping constructor, so hex() has to limit the
    // values itself: 7 gives FF, and -3 and NaN give 00.
    wild.r = 7;
    wild.g = -3;
    wild.b = std::nan("");
    EXPECT_EQ(wild.hex(), 0xFF0000u);
}

TEST(RGBTest, QtColours)
{
    const QColor colour = RGB(1, 0.5, 0).cgColor(0.25);
    EXPECT_TRUE(colour.isValid());
    EXPECT_FLOAT_EQ(colour.redF(), 1);
    // QColor stores its channels as 16-bit integers, so 0.5 does not come back exactly and the
    // check needs a tolerance.
    EXPECT_NEAR(colour.greenF(), 0.5, 1e-4);
    EXPECT_NEAR(colour.alphaF(), 0.25, 1e-4);
    EXPECT_EQ(RGB(1, 0.5, 0).nsColor(), RGB(1, 0.5, 0).cgColor(1));
    EXPECT_NEAR(RGB::white.cgColor(3).alphaF(), 1, 1e-6);
}

TEST(ThemeEnumerationTest, RawValuesParseExactly)
{
    // The capitalised word is the title for display, and only the raw value parses.
    EXPECT_FALSE(modernTintFromString("Teal"));
    EXPECT_EQ(modernTintFromString("teal"), ModernTint::teal);
    EXPECT_EQ(title(ModernTint::teal), "Teal");
    EXPECT_EQ(title(ModernTint::graphite), "Graphite");
    EXPECT_FALSE(artworkColorsFromString("Cycle"));
    EXPECT_EQ(artworkColorsFromString("cycle"), ArtworkColors::cycle);
    // The raw value is shorter than the enumerator's name, and the name itself is refused.
    EXPECT_EQ(modernAppearanceFromString("auto"), ModernAppearance::automatic);
    EXPECT_FALSE(modernAppearanceFromString("automatic"));
    EXPECT_EQ(tintAreaFromString("visualizer"), TintArea::visualizer);
    EXPECT_FALSE(tintAreaFromString(""));
}

TEST(ThemeEnumerationTest, EveryCaseRoundTripsInDeclarationOrder)
{
    // Declaration order matters here: the four neutral tints must stay in front, so a new tint
    // inserted among them breaks the check on i < 4.
    for (std::size_t i = 0; i < allCases<ModernTint>.size(); ++i) {
        const ModernTint tint = allCases<ModernTint>[i];
        EXPECT_EQ(static_cast<std::size_t>(tint), i);
        EXPECT_EQ(modernTintFromString(toString(tint)), tint);
        EXPECT_EQ(isNeutral(tint), i < 4) << toString(tint);
        EXPECT_EQ(usesClearGlass(tint), tint == ModernTint::clear);
    }
    for (ModernAppearance appearance : allCases<ModernAppearance>)
        EXPECT_EQ(modernAppearanceFromString(toString(appearance)), appearance);
    for (TintArea area : allCases<TintArea>)
        EXPECT_EQ(tintAreaFromString(toString(area)), area);
    ASSERT_EQ(allCases<ArtworkColors>.size(), 4u);
    EXPECT_EQ(allCases<ArtworkColors>[2], ArtworkColors::cycle);
    for (ArtworkColors colors : allCases<ArtworkColors>)
        EXPECT_EQ(artworkColorsFromString(toString(colors)), colors);
}

TEST(ThemeEnumerationTest, DefaultsTitlesAndAppearances)
{
    EXPECT_EQ(defaultCase<ModernAppearance>, ModernAppearance::automatic);
    EXPECT_EQ(defaultCase<ModernTint>, ModernTint::teal);
    EXPECT_EQ(defaultCase<ArtworkColors>, ArtworkColors::genre);
    EXPECT_EQ(artworkColorsCyclePeriod, 90);
    EXPECT_EQ(title(ModernAppearance::automatic), "Automatic");
    EXPECT_EQ(help(ArtworkColors::window), "The window's light or dark, in the tint");
    // Automatic gives no fixed appearance, while light and dark each give their own.
    EXPECT_FALSE(nsAppearance(ModernAppearance::automatic));
    EXPECT_EQ(nsAppearance(ModernAppearance::light), SystemAppearance::light);
    EXPECT_EQ(nsAppearance(ModernAppearance::dark), SystemAppearance::dark);
    EXPECT_TRUE(isDark(SystemAppearance::dark));
    EXPECT_FALSE(isDark(SystemAppearance::light));
}
