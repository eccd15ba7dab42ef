// The chrome palette and the artwork palettes.
#include "ModernUI/Theme/ArtworkPalette.hpp"
#include "ModernUI/Theme/ModernPalette.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

using namespace modernui;

namespace {

// Goes back through RGB's own text so a QColor and an RGB can be checked against the same
// "#RRGGBB" strings. Alpha is left out of the text, so the tests that care about it check alphaF
// separately.
std::string hexOf(const QColor& colour)
{
    return RGB(colour.redF(), colour.greenF(), colour.blueF()).description();
}

// Keeps the order and length of the list, so comparing the result checks each blob or spark by its
// position and also catches an extra or a lost one.
std::vector<std::string> hexList(const std::vector<RGB>& colours)
{
    std::vector<std::string> result;
    for (const RGB& colour : colours)
        result.push_back(colour.description());
    return result;
}

} // namespace

TEST(ModernPaletteTest, OrangeControlsOnATealWindowInDark)
{
    // Teal is the base tint and orange overrides the controls alone. The accent therefore has to
    // come out orange, while the window accent, glass tint and visualizer tint fall back to teal.
    const ModernPalette palette(ModernTints(ModernTint::teal, {{TintArea::controls, ModernTint::orange}}),
                                SystemAppearance::dark);
    EXPECT_TRUE(palette.isDark);
    EXPECT_EQ(palette.accent.description(), "#FF9F2E");
    EXPECT_EQ(palette.onAccent.description(), "#111114");
    EXPECT_EQ(palette.windowAccent.description(), "#2DD4BF");
    EXPECT_EQ(palette.accentDeep, deep(ModernTint::orange, true));
    // An assertion rather than an expectation, because the next lines dereference the optional and
    // must not run when it is empty.
    ASSERT_TRUE(palette.glassTint);
    EXPECT_EQ(hexOf(*palette.glassTint), "#2DD4BF");
    // QColor keeps its channels as 16-bit integers, so 0.26 does not come back exactly and the
    // comparison needs a tolerance.
    EXPECT_NEAR(palette.glassTint->alphaF(), 0.26, 1e-3);
    EXPECT_EQ(palette.windowTint(), ModernTint::teal);
    EXPECT_EQ(palette.visualizerTint(), ModernTint::teal);
    EXPECT_EQ(palette.accentColor(), palette.accent.nsColor());
}

TEST(ModernPaletteTest, OnAccentAcrossEveryTint)
{
    for (ModernTint tint : allCases<ModernTint>) {
        EXPECT_EQ(ModernPalette(tint, SystemAppearance::light).onAccent, RGB::white) << toString(tint);
        // In light every tint takes white on its accent. In dark these five keep white and the
        // others switch to #111114, so a new tint falls in the dark-text group unless it is added
        // here.
        const bool whiteInDark = tint == ModernTint::red || tint == ModernTint::blue || tint == ModernTint::indigo
                                 || tint == ModernTint::purple || tint == ModernTint::pink;
        EXPECT_EQ(ModernPalette(tint, SystemAppearance::dark).onAccent.description(),
                  whiteInDark ? "#FFFFFF" : "#111114")
            << toString(tint);
    }
}

TEST(ModernPaletteTest, ClearWindow)
{
    for (SystemAppearance appearance : allCases<SystemAppearance>) {
        const ModernPalette palette(ModernTint::clear, appearance);
        // A clear window has no glass tint in either appearance and its glow has alpha 0, but a
        // faint sheen remains: 0.04 in dark and 0.12 in light, against 0.32 for teal in light.
        EXPECT_FALSE(palette.glassTint);
        EXPECT_NEAR(palette.sheen().alphaF(), isDark(appearance) ? 0.04 : 0.12, 1e-3);
        EXPECT_EQ(palette.glow().alpha, 0);
    }
    EXPECT_NEAR(ModernPalette(ModernTint::teal, SystemAppearance::light).sheen().alphaF(), 0.32, 1e-3);
    // Graphite loses its glass tint in dark too, which agrees with glassStrength returning 0 for
    // it there. Having no glass is therefore not a sign of the clear tint alone.
    EXPECT_FALSE(ModernPalette(ModernTint::graphite, SystemAppearance::dark).glassTint);
    const ModernPalette white(ModernTint::white, SystemAppearance::light);
    ASSERT_TRUE(white.glassTint);
    EXPECT_EQ(hexOf(*white.glassTint), "#FFFFFF");
    EXPECT_NEAR(white.glassTint->alphaF(), 0.55, 1e-3);
}

TEST(ModernPaletteTest, FrostGlowAndShadows)
{
    const ModernPalette light(ModernTint::teal, SystemAppearance::light);
    const ModernPalette dark(ModernTint::teal, SystemAppearance::dark);
    // The same colour that ArtworkPalette::window gives as the first base colour for teal in
    // light.
    EXPECT_EQ(light.frost().color.description(), "#E7F4F3");
    EXPECT_EQ(light.frost().alpha, 0.4);
    // Spelled out by channel: red 23, green 57 and blue 57 pack to 0x173939.
    EXPECT_EQ(dark.frost().color.hex(), (23u << 16) | (57u << 8) | 57u);
    EXPECT_EQ(dark.frost().alpha, 0.3);
    // Glow takes the window accent and changes only its alpha with the appearance, 0.2 in light
    // and 0.26 in dark. The white tint instead glows in plain white at 0.45.
    EXPECT_EQ(light.glow(), (ModernPalette::Wash{light.windowAccent, 0.2}));
    EXPECT_EQ(dark.glow(), (ModernPalette::Wash{dark.windowAccent, 0.26}));
    EXPECT_EQ(ModernPalette(ModernTint::white, SystemAppearance::light).glow(),
              (ModernPalette::Wash{RGB::white, 0.45}));
    // Unlike the glow, whose alpha drops to 0, the frost of a clear window stays faintly visible
    // at 0.08.
    EXPECT_EQ(ModernPalette(ModernTint::clear, SystemAppearance::dark).frost(),
              (ModernPalette::Wash{RGB(0.07, 0.07, 0.09), 0.08}));
    EXPECT_EQ(ModernPalette(ModernTint::black, SystemAppearance::dark).frost().color.description(), "#020203");
    // The opacities are compared with float literals, and EXPECT_FLOAT_EQ allows for the last few
    // bits of rounding. Both shadows are stronger in dark than in light.
    EXPECT_FLOAT_EQ(dark.shadowOpacity(), 0.36f);
    EXPECT_FLOAT_EQ(dark.contactShadowOpacity(), 0.22f);
    EXPECT_FLOAT_EQ(light.shadowOpacity(), 0.17f);
    EXPECT_FLOAT_EQ(light.contactShadowOpacity(), 0.1f);
}

TEST(ModernPaletteTest, ChromeGreysAndLabels)
{
    const ModernPalette light(ModernTint::teal, SystemAppearance::light);
    const ModernPalette dark(ModernTint::teal, SystemAppearance::dark);
    // The overlays contrast with the chrome beneath them: white at 0.17 for pressed in dark, black
    // at 0.065 for hover in light. Hex and alpha are checked apart because hexOf drops the alpha.
    EXPECT_EQ(hexOf(dark.pressed()), "#FFFFFF");
    EXPECT_NEAR(dark.pressed().alphaF(), 0.17, 1e-3);
    EXPECT_EQ(hexOf(light.hover()), "#000000");
    EXPECT_NEAR(light.hover().alphaF(), 0.065, 1e-3);
    EXPECT_EQ(light.knob(), QColor::fromRgbF(1, 1, 1, 1));
    EXPECT_EQ(dark.shadow(), QColor::fromRgbF(0, 0, 0, 1));
    // Labels must be resolved for the palette's own appearance. The two palettes are checked
    // against different appearances, so a fixed choice of either one would fail.
    EXPECT_EQ(dark.label(), SystemColors::resolve(SystemColor::label, SystemAppearance::dark));
    EXPECT_EQ(light.tertiaryLabel(), SystemColors::resolve(SystemColor::tertiaryLabel, SystemAppearance::light));
    EXPECT_EQ(light.cg(SystemColor::controlAccent),
              SystemColors::resolve(SystemColor::controlAccent, SystemAppearance::light));
}

TEST(ModernPaletteTest, ListeningHues)
{
    for (SystemAppearance appearance : allCases<SystemAppearance>) {
        const ModernPalette palette(ModernTint::teal, appearance);
        // The three hues are offsets from the accent's hue, not fixed colours. Dark teal #2DD4BF
        // has a hue of about 0.479, so they fall near 0.479, 0.579 and 0.719.
        const double h = palette.accent.hsb().hue;
        const double saturation = isDark(appearance) ? 0.72 : 0.85;
        const double brightness = isDark(appearance) ? 1.0 : 0.92;
        const auto hues = palette.listeningHues();
        const double offsets[] = {0, 0.1, 0.24};
        for (std::size_t i = 0; i < 3; ++i) {
            // Exact equality holds because the expected colour is built from the same hue,
            // saturation and brightness. The checks below convert back through hsb(), which
            // rounds, and so allow 1e-9.
            EXPECT_EQ(hues[i], RGB::fromHSB(h + offsets[i], saturation, brightness));
            const RGB::HSB hsb = hues[i].hsb();
            EXPECT_NEAR(hsb.saturation, saturation, 1e-9);
            EXPECT_NEAR(hsb.brightness, brightness, 1e-9);
            // fmod mirrors hues running round a circle: a sum past 1 starts again from 0. With
            // teal the largest sum is about 0.73, so nothing wraps here.
            EXPECT_NEAR(hsb.hue, std::fmod(h + offsets[i], 1.0), 1e-9);
        }
    }
}

TEST(ModernPaletteTest, SourceColours)
{
    // Full red, no green and 0.2 blue is 51/255, or 0x33, which makes #FF0033, the brand colour
    // the palette tests below pass to branded. In the next line a third of green is 85, giving
    // #FF5500.
    EXPECT_EQ(color(ModernPlayerState::SourceTag::youtube), RGB(1, 0, 0.2));
    EXPECT_EQ(color(ModernPlayerState::SourceTag::soundcloud), RGB(1, 1.0 / 3, 0));
    EXPECT_EQ(color(ModernPlayerState::SourceTag::mixcloud).description(), "#5000FF");
    EXPECT_EQ(color(ModernPlayerState::SourceTag::radio).description(), "#FFA21A");
}

TEST(ArtworkPaletteTest, TealWindowLight)
{
    const ArtworkPalette p = ArtworkPalette::window(ModernTint::teal, false);
    EXPECT_EQ(p.base.first.description(), "#E7F4F3");
    EXPECT_EQ(p.base.second.description(), "#C5E5E2");
    EXPECT_EQ(hexList(p.blobs), (std::vector<std::string>{"#FFFFFF", "#A3D6D2", "#7AC4BE"}));
    EXPECT_EQ(p.ink.description(), "#016541");
    EXPECT_EQ(p.glow.description(), "#FFFFFF");
    EXPECT_EQ(p.accent.description(), "#0D9488");
    // The first two sparks repeat the accent and the ink. The last two keep the accent's highest
    // and lowest channels, 0x94 and 0x0D, so they differ from it in hue but not in saturation or
    // brightness.
    EXPECT_EQ(hexList(p.sparks), (std::vector<std::string>{"#0D9488", "#016541", "#0D5F94", "#0D9447"}));
    EXPECT_TRUE(p.isLight);
}

TEST(ArtworkPaletteTest, TealWindowDark)
{
    const ArtworkPalette p = ArtworkPalette::window(ModernTint::teal, true);
    EXPECT_EQ(p.base.first.description(), "#0E1A18");
    EXPECT_EQ(p.base.second.description(), "#1B3330");
    EXPECT_EQ(hexList(p.blobs), (std::vector<std::string>{"#6B8C88", "#1C8376", "#138055"}));
    EXPECT_EQ(p.ink.description(), "#96EADF");
    EXPECT_EQ(p.glow.description(), "#2DD4BF");
    // In dark the accent is lighter than the glow. The sparks start from the glow's #2DD4BF rather
    // than from this accent, and the last one is white.
    EXPECT_EQ(p.accent.description(), "#57DDCC");
    EXPECT_EQ(hexList(p.sparks), (std::vector<std::string>{"#2DD4BF", "#8CE7DC", "#2D99D4", "#FFFFFF"}));
    EXPECT_FALSE(p.isLight);
}

TEST(ArtworkPaletteTest, Branded)
{
    // A branded palette is built from one colour and the appearance, with no tint involved. The
    // brand colour itself does not appear among the results, only colours derived from it.
    const ArtworkPalette p = ArtworkPalette::branded(RGB::fromHex(0xFF0033), true);
    EXPECT_EQ(p.base.first.description(), "#420013");
    EXPECT_EQ(p.base.second.description(), "#C70028");
    EXPECT_EQ(hexList(p.blobs), (std::vector<std::string>{"#FF99A1", "#FF197E", "#F24430"}));
    EXPECT_EQ(p.accent.description(), "#FFA6A8");
    EXPECT_EQ(hexList(p.sparks), (std::vector<std::string>{"#FF6685", "#FF9480", "#FF73C1", "#FFFFFF"}));
    EXPECT_FALSE(p.isLight);
}

TEST(ArtworkPaletteTest, Vivid)
{
    const ArtworkPalette violet = ArtworkPalette::vivid(0.72, 1, true);
    EXPECT_EQ(violet.base.first.description(), "#1C0747");
    EXPECT_EQ(violet.base.second.description(), "#791F8F");
    // The first blob lies 0.05 below the given hue: 0.72 becomes 0.67, and with saturation 0.42 at
    // full brightness that is #9694FF.
    EXPECT_EQ(hexList(violet.blobs), (std::vector<std::string>{"#9694FF", "#307EF2", "#EB23BF"}));
    EXPECT_EQ(violet.accent.description(), "#E2A6FF");
    EXPECT_EQ(hexList(violet.sparks), (std::vector<std::string>{"#A073FF", "#FF66F9", "#80C9FF", "#FDFF8C"}));

    const ArtworkPalette warm = ArtworkPalette::vivid(0.15, 1, false);
    EXPECT_EQ(warm.base.first.description(), "#D1BE15");
    // The second base colour normally lies 0.08 above the hue, as in violet, where 0.72 gives
    // 0.80. Here that would land on 0.23, inside the avoided band, so the step goes the other way:
    // 0.15 - 0.08 = 0.07, which is #A85C25.
    EXPECT_EQ(warm.base.second.description(), "#A85C25");

    // Inside the avoided band nothing is redirected: shift(-0.05) of 0.25 stays at 0.2.
    const ArtworkPalette band = ArtworkPalette::vivid(0.25, 1, true);
    EXPECT_EQ(band.blobs[0], RGB::fromHSB(0.2, 0.42, 1));

    const ArtworkPalette grey = ArtworkPalette::vivid(0.4, 0.06, true);
    // At a saturation this low the four coloured sparks give way to a single white one, so code
    // that reads the sparks cannot count on four.
    EXPECT_EQ(hexList(grey.sparks), (std::vector<std::string>{"#FFFFFF"}));
    EXPECT_LT(grey.base.first.hsb().saturation, 0.06);

    const RGB second(0.1, 0.2, 0.3);
    // The optional last argument replaces the second blob unchanged, whatever the hue would have
    // given.
    EXPECT_EQ(ArtworkPalette::vivid(0.5, 1, true, second).blobs[1], second);
}

TEST(ArtworkPaletteTest, GenreHues)
{
    // Keywords are looked for inside the lower-cased name. The hyphenated form has its own entry
    // at 0.72, while "Deep House" with a space misses that entry and falls to "house" at 0.88.
    EXPECT_EQ(ArtworkPalette::hue("deep-house"), 0.72);
    EXPECT_EQ(ArtworkPalette::hue("Deep House"), 0.88);
    EXPECT_EQ(ArtworkPalette::hue("Lo-Fi Beats"), 0.07);
    // A name with no keyword gets a hue from its hash, in steps of 1/3600. It is always below 1
    // and the same each time, so a genre keeps its colour: "polka" lands at about 0.486.
    EXPECT_EQ(ArtworkPalette::hue("polka"), 1748.0 / 3600);
    EXPECT_EQ(ArtworkPalette::hue(""), 437.0 / 3600);
    // Full Unicode lower-casing: the capital sharp s hashes as the small one.
    EXPECT_EQ(ArtworkPalette::hue("\u1E9E"), ArtworkPalette::hue("\u00DF"));
    EXPECT_EQ(ArtworkPalette::hue("ROCK"), 0.99);

    const auto& hues = ArtworkPalette::curatedHues();
    // Pins the size and both ends of the table, so an added, removed or moved entry must be a
    // deliberate change here as well.
    ASSERT_EQ(hues.size(), 42u);
    EXPECT_EQ(hues.front().keyword, "drum-and-bass");
    EXPECT_EQ(hues.back().keyword, "90s");
    const auto position = [&](std::string_view keyword) {
        for (std::size_t i = 0; i < hues.size(); ++i) {
            if (hues[i].keyword == keyword)
                return i;
        }
        // A missing keyword counts as lying after every listed one. Both returns are std::size_t,
        // which the lambda's deduced return type requires.
        return hues.size();
    };
    // The first match wins, so the longer keyword has to come before the one it contains. Were
    // "house" listed first, "deep-house" would get 0.88 instead of 0.72.
    EXPECT_LT(position("deep-house"), position("house"));
    EXPECT_LT(position("lo-fi"), position("lofi"));
}

TEST(ArtworkPaletteTest, MakeByKey)
{
    // With no genre, white in light and black in dark use the window palette. White in dark does
    // not: it goes through vivid at saturation 0.06, the nearly grey case.
    EXPECT_EQ(ArtworkPalette::make(std::nullopt, ModernTint::white, false),
              ArtworkPalette::window(ModernTint::white, false));
    EXPECT_EQ(ArtworkPalette::make(std::nullopt, ModernTint::black, true),
              ArtworkPalette::window(ModernTint::black, true));
    EXPECT_EQ(ArtworkPalette::make(std::nullopt, ModernTint::white, true),
              ArtworkPalette::vivid(hue(ModernTint::white), 0.06, true));
    // A genre outranks the tint: "techno" gives hue 0.6 at full saturation although the tint is
    // white.
    EXPECT_EQ(ArtworkPalette::make(std::string("techno"), ModernTint::white, false),
              ArtworkPalette::vivid(0.6, 1, false));
    // A coloured tint without a genre uses its own hue, and an adjusted form of its accent is
    // passed as the second blob.
    EXPECT_EQ(
        ArtworkPalette::make(std::nullopt, ModernTint::teal, true),
        ArtworkPalette::vivid(hue(ModernTint::teal), 1, true, accent(ModernTint::teal, true).adjusted(0, 0.95, 1.1)));

    ArtworkPalette::Key cycle{ArtworkColors::cycle, std::nullopt, std::nullopt, ModernTint::teal, true};
    // Only the fraction of the phase counts, so 3.25 turns look like 0.25. A phase that is not a
    // number counts as 0 instead of spreading into the colours.
    EXPECT_EQ(ArtworkPalette::make(cycle, 3.25), ArtworkPalette::make(cycle, 0.25));
    EXPECT_EQ(ArtworkPalette::make(cycle, std::nan("")), ArtworkPalette::make(cycle, 0));
    // The cycle starts at the tint's hue but passes no second colour, so phase 0 is not the same
    // palette as the call without a genre above.
    EXPECT_EQ(ArtworkPalette::make(cycle, 0), ArtworkPalette::vivid(hue(ModernTint::teal), 1, true));
    cycle.tint = ModernTint::graphite;
    // Graphite starts its cycle from a fixed 0.6 rather than from its own hue: 0.6 + 0.1 = 0.7.
    EXPECT_EQ(ArtworkPalette::make(cycle, 0.1), ArtworkPalette::vivid(0.7, 1, true));

    ArtworkPalette::Key source{ArtworkColors::source, std::string("house"), std::nullopt, ModernTint::pink, false};
    // Without a source tag this mode falls back to the tint alone. The genre in the key is
    // ignored, so "house" must not show through.
    EXPECT_EQ(ArtworkPalette::make(source, 0), ArtworkPalette::make(std::nullopt, ModernTint::pink, false));
    source.source = ModernPlayerState::SourceTag::youtube;
    EXPECT_EQ(ArtworkPalette::make(source, 0), ArtworkPalette::branded(RGB::fromHex(0xFF0033), false));

    const ArtworkPalette::Key genre{ArtworkColors::genre, std::string("house"), std::nullopt, ModernTint::pink, false};
    EXPECT_EQ(ArtworkPalette::make(genre, 0), ArtworkPalette::vivid(0.88, 1, false));
    const ArtworkPalette::Key window{ArtworkColors::window, std::string("house"), std::nullopt, ModernTint::pink, true};
    // Window mode looks only at the tint and the appearance and leaves the genre unused.
    EXPECT_EQ(ArtworkPalette::make(window, 0), ArtworkPalette::window(ModernTint::pink, true));
}

TEST(ArtworkPaletteTest, Memberwise)
{
    // With no accent, sparks or blobs given, the accent still needs a value and comes out white,
    // while the sparks stay empty.
    const ArtworkPalette empty({RGB::black, RGB::white}, {}, RGB::white, RGB::white, std::nullopt, std::nullopt, false);
    EXPECT_EQ(empty.accent, RGB::white);
    EXPECT_TRUE(empty.sparks.empty());
    const RGB red(1, 0, 0);
    const ArtworkPalette blobs({RGB::black, RGB::white}, {red, RGB::black}, RGB::white, RGB::white, std::nullopt,
                               std::nullopt, true);
    // When blobs exist, the first one stands in for the missing accent and the whole list stands
    // in for the missing sparks.
    EXPECT_EQ(blobs.accent, red);
    EXPECT_EQ(blobs.sparks, blobs.blobs);
}

TEST(ArtworkPaletteTest, EveryBuilderGivesThreeBlobsAndASpark)
{
    std::vector<ArtworkPalette> palettes;
    for (ModernTint tint : allCases<ModernTint>) {
        for (bool dark : {false, true}) {
            palettes.push_back(ArtworkPalette::window(tint, dark));
            palettes.push_back(ArtworkPalette::make(std::nullopt, tint, dark));
            // A genre without a keyword, so that the hashed hue goes through the same check as the
            // listed ones.
            palettes.push_back(ArtworkPalette::make(std::string("polka"), tint, dark));
            for (ArtworkColors colors : allCases<ArtworkColors>) {
                // Each colour mode is tried with a source tag and without one, since source mode
                // takes a different route for each.
                palettes.push_back(
                    ArtworkPalette::make({colors, std::nullopt, ModernPlayerState::SourceTag::radio, tint, dark}, 0.3));
                palettes.push_back(ArtworkPalette::make({colors, std::nullopt, std::nullopt, tint, dark}, 0.3));
            }
            EXPECT_EQ(ArtworkPalette::window(tint, dark).isLight, !dark);
        }
    }
    // -3.4 lies outside the 0 to 1 circle, to show that such a hue still gives a full palette. The
    // saturations include both sides of one half, as well as none and full.
    for (double hue : {0.0, 0.17, 0.32, 0.5, 0.99, -3.4}) {
        for (double saturation : {0.0, 0.49, 0.5, 1.0})
            palettes.push_back(ArtworkPalette::vivid(hue, saturation, true));
    }
    for (const ArtworkPalette& palette : palettes) {
        // Exactly three blobs, but only at least one spark, because greyish palettes carry a
        // single one.
        EXPECT_EQ(palette.blobs.size(), 3u);
        EXPECT_GE(palette.sparks.size(), 1u);
    }
}
