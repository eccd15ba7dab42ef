/*
 * Compares the palette derived from the theme with fixed tables for the 24 visualizer and 19
 * equalizer graph colours, then builds a second palette from a changed theme to see which colours
 * keep its alpha.
 */
#include "SkinKit/Generator/VardleDarkTheme.hpp"

#include <gtest/gtest.h>

using namespace skinkit;

TEST(VardleDarkTheme, PaletteEqualsTheTable)
{
    const std::uint32_t viscolors[24] = {0x050908, 0x0E1A19, 0xCCFBF1, 0xB1F1E6, 0x95E7DB, 0x7ADDD0,
                                         0x5FD3C5, 0x44C9B9, 0x28BFAE, 0x14B7A5, 0x13B3A1, 0x12AE9E,
                                         0x11AA9A, 0x10A597, 0x10A193, 0x0F9D8F, 0x0E988C, 0x0D9488,
                                         0x14B8A6, 0x12A091, 0x0F877B, 0x0D6F66, 0x0A5650, 0xF0FDFA};
    const std::uint32_t graph[19] = {0x5EEAD4, 0x56E4CF, 0x4EDFCA, 0x45D9C5, 0x3DD4C0, 0x35CEBA, 0x2DC9B5,
                                     0x24C3B0, 0x1CBEAB, 0x14B8A6, 0x13B4A3, 0x12B09F, 0x12AC9C, 0x11A899,
                                     0x10A495, 0x0FA092, 0x0F9C8F, 0x0E988B, 0x0D9488};
    const auto& palette = VardleDarkTheme::palette();
    ASSERT_EQ(palette.viscolors.size(), 24u);
    ASSERT_EQ(palette.eqGraphColors.size(), 19u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(palette.viscolors[std::size_t(i)], RGBA::hex(viscolors[i])) << i;
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(palette.eqGraphColors[std::size_t(i)], RGBA::hex(graph[i])) << i;
    EXPECT_EQ(palette.playlistStyle, (PlaylistStyle{VardleDarkTheme::tealBright, RGBA::white, RGBA::hex(0x050908),
                                                    RGBA::hex(0x0F3D39), "Arial"}));
    // The shared palette is a single object: a second call has to return the same address as the
    // reference taken above, not an equal copy.
    EXPECT_EQ(&VardleDarkTheme::palette(), &palette);
}

TEST(VardleDarkTheme, TranslucentEndsPassThroughOnlyWhereNotInterpolated)
{
    SkinTheme theme = VardleDarkTheme::theme();
    theme.lcd = theme.lcd.withAlpha(10);
    theme.peak = theme.peak.withAlpha(20);
    theme.spectrumTop = theme.spectrumTop.withAlpha(30);
    VardleDarkTheme::Palette palette(theme);
    // Index 0 keeps the alpha of lcd (10) and index 23 that of peak (20), while index 2 has the
    // colour of spectrumTop at alpha 255, although the theme gave it 30.
    EXPECT_EQ(palette.viscolors[0].a, 10);
    EXPECT_EQ(palette.viscolors[23].a, 20);
    EXPECT_EQ(palette.viscolors[2], theme.spectrumTop.withAlpha(255));
    EXPECT_EQ(VardleDarkTheme::theme().name, "Quillbox Dark");
}
