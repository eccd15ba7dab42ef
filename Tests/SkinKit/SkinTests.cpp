/*
 * Checks how a finished skin answers questions about sprites, digits and colours. Each test builds
 * skins from plain bitmaps through the loader, sometimes with another skin as fallback, then asks
 * for a result and looks at its origin, rectangle or colour. The common rule is that the skin's
 * own sheets are tried first, including a second sheet that can stand in for the usual one. After
 * them comes the fallback, and last a fixed default or no value.
 */
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Image/BMPWriter.hpp"

#include <gtest/gtest.h>

using namespace skinkit;

namespace {

// The bitmaps are encoded and passed through the real loader, so sheets get their names from file
// names just as in an archive.
Skin build(const std::vector<std::pair<std::string, Bitmap>>& sheets, const Skin* fallback = nullptr)
{
    std::vector<SkinFile> files;
    for (const auto& [name, bitmap] : sheets)
        files.push_back({name + ".bmp", BMPWriter::encode(bitmap)});
    return SkinLoader::build(SkinArchive::fromFiles(files), "t", 0, fallback, ZipLimits::skin,
                             std::chrono::steady_clock::now());
}

} // namespace

TEST(Skin, OwnStandBySheetsWinOverTheFallback)
{
    // The fallback has the sheets normally used, balance and eq_ex, while the skin has only volume
    // and eqmain, which can stand in for them.
    Skin fallback = build({{"balance", Bitmap(47, 433, RGBA::white)}, {"eq_ex", Bitmap(275, 82, RGBA::white)}});
    Skin skin = build({{"volume", Bitmap(68, 433, RGBA::black)}, {"eqmain", Bitmap(275, 315, RGBA::black)}}, &fallback);
    auto thumb = skin.resolve(Sprite::mainBalanceThumb);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->origin, SkinOrigin::skin);
    // The rectangle ends at row 422 + 11 = 433, exactly the height of the sheet. Width 68 proves
    // that it was cut from volume, as the fallback's balance is 47 wide.
    EXPECT_EQ(thumb->rect, IntRect(15, 422, 14, 11));
    EXPECT_EQ(thumb->sheet.width(), 68);
    auto maximize = skin.resolve(Sprite::eqMaximizeButtonActive);
    EXPECT_EQ(maximize->origin, SkinOrigin::skin);
    EXPECT_EQ(maximize->rect, IntRect(254, 152, 9, 9));
    EXPECT_EQ(skin.resolve(Sprite::eqMaximizeButtonActiveFallback)->origin, SkinOrigin::skin);

    // With neither balance nor volume of its own, this skin must take the thumb from the fallback.
    Skin bare = build({{"main", Bitmap(275, 116)}}, &fallback);
    auto fromFallback = bare.resolve(Sprite::mainBalanceThumb);
    EXPECT_EQ(fromFallback->origin, SkinOrigin::fallback);
    EXPECT_EQ(fromFallback->rect, IntRect(15, 422, 14, 11));
    EXPECT_FALSE(build({{"main", Bitmap(275, 116)}}).resolve(Sprite::mainBalanceThumb));
    EXPECT_TRUE(bare.sheet("main"));
    // Lookup is case-sensitive, and sheets are kept under lower-case names.
    EXPECT_FALSE(bare.sheet("MAIN"));
}

TEST(Skin, DigitSetsAndDigits)
{
    Skin numsEx = build({{"nums_ex", Bitmap(108, 13)}});
    // The skin's own numbers sheet beats nums_ex in the fallback. A skin with neither takes the
    // fallback's set, and with no fallback the answer is still numbers.
    Skin own = build({{"numbers", Bitmap(99, 13)}}, &numsEx);
    EXPECT_EQ(own.digitSet(), DigitSet::numbers);
    Skin neither = build({{"main", Bitmap(1, 1)}}, &numsEx);
    EXPECT_EQ(neither.digitSet(), DigitSet::numsEx);
    // Digits out of range are clamped: -1 gives 0 and 10 gives 9.
    EXPECT_EQ(neither.digit(-1), Sprite::digit0Ex);
    EXPECT_EQ(neither.digit(10), Sprite::digit9Ex);
    Skin none = build({{"main", Bitmap(1, 1)}});
    EXPECT_EQ(none.digitSet(), DigitSet::numbers);
    EXPECT_EQ(none.digit(4), Sprite::digit4);
}

TEST(Skin, EqualizerGraphColours)
{
    EXPECT_EQ(build({{"main", Bitmap(1, 1)}}).eqGraphColors(), std::vector<RGBA>(19, RGBA::white));
    // The sheet is cut short at 300 rows. Colours are read down one column of the source
    // rectangle, and rows past the bottom edge come out clear instead of failing, so the list
    // keeps its 19 entries.
    Bitmap eqmain(275, 300, RGBA(5, 6, 7, 255));
    Skin skin = build({{"eqmain", eqmain}});
    auto colors = skin.eqGraphColors();
    ASSERT_EQ(colors.size(), 19u);
    auto rect = source(Sprite::eqGraphLineColors).rect;
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(colors[std::size_t(i)], rect.y + i < 300 ? RGBA(5, 6, 7, 255) : RGBA::clear) << i;
}

TEST(Skin, TextGlyphsAndColours)
{
    Bitmap text(155, 18, RGBA(0, 0, 0, 255));
    // Two green pixels inside the cell of the letter a, on black paper, give the ink colour
    // something to be found by.
    text.setPixel(3, 1, RGBA(0, 200, 0, 255));
    text.setPixel(4, 1, RGBA(0, 200, 0, 255));
    Skin skin = build({{"text", text}});
    // The glyph lookup does not fold case, so the caller must pass lower-case text.
    EXPECT_FALSE(skin.textGlyph("A"));
    auto a = skin.textGlyph("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->rect, IntRect(0, 0, 5, 6));
    EXPECT_FALSE(build({{"main", Bitmap(1, 1)}}).textGlyph("a"));
    EXPECT_EQ(skin.textColors(), (TextColors{RGBA(0, 200, 0, 255), RGBA(0, 0, 0, 255)}));

    // The last column of this sheet is 151. The next check clears a pixel in column 152 and is
    // refused too, so the paper colour needs that area to exist and to be opaque.
    EXPECT_FALSE(Skin::textColorsOf(Bitmap(152, 6, RGBA::white)));
    Bitmap clearPaper(155, 6, RGBA::white);
    clearPaper.setPixel(152, 2, RGBA::clear);
    EXPECT_FALSE(Skin::textColorsOf(clearPaper));
    // With a single colour there is no ink to find, and both colours come out as the paper, not as
    // a failure.
    EXPECT_EQ(Skin::textColorsOf(Bitmap(155, 6, RGBA(9, 9, 9, 255))),
              (TextColors{RGBA(9, 9, 9, 255), RGBA(9, 9, 9, 255)}));
    EXPECT_EQ(build({{"main", Bitmap(1, 1)}}).textColors(), (TextColors{RGBA::white, RGBA::black}));
}
