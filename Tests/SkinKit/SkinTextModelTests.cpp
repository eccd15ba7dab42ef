/*
 * Checks the path from arbitrary Unicode text to what a small bitmap font can show. Text is
 * reduced to simpler characters, measured and drawn with the built-in pixel font, or mapped to the
 * characters of a skin's font with a flag when some remain that it lacks. Transliteration is
 * compared with ICU's own tool where that is installed. The last test covers the arithmetic of a
 * scrolling title, which repeats after a fixed number of steps.
 */
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "SkinKit/Generator/Canvas.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Text/MarqueeModel.hpp"
#include "SkinKit/Text/SkinFontText.hpp"

using namespace skinkit;

TEST(PixelFont, Normalize)
{
    struct Case {
        const char* text;
        const char* normalized;
    };
    // Replacement goes by character, not by byte: four Cyrillic letters give four question marks,
    // and a four-byte emoji gives one. The ß grows to two letters, so the result can be longer
    // than the input.
    const Case cases[] = {
        {"Café ß", "CAFE SS"},
        {"\u201Cna\u00EFve \u2013 ok\u201D", "\"NAIVE - OK\""},
        {"\u041A\u0438\u043D\u043E", "????"},
        {"\U0001F600", "?"},
        {"\u00C5", "A"},
        {"a\tb\nc", "A B C"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelFont::normalize(c.text), c.normalized) << c.text;
}

TEST(PixelFont, GlyphsAndWidths)
{
    EXPECT_EQ(PixelFont::glyphs().size(), 68u);
    EXPECT_EQ(PixelFont::rows("\u00C5")[0], ".##.");
    // Case is not folded at this level: a lower-case a gets the glyph of the question mark, so
    // text has to be normalised first.
    EXPECT_EQ(PixelFont::rows("a"), PixelFont::rows("?"));
    EXPECT_EQ(PixelFont::compactRows("I"), (PixelFont::Rows{"#", "#", "#", "#", "#"}));
    EXPECT_EQ(PixelFont::compactRows(" ")[0], "....");
    EXPECT_EQ(PixelFont::compactRows("T")[0], "###");
    EXPECT_EQ(PixelFont::compactRows("\u2026")[4], "#.#.#");
    struct Case {
        const char* text;
        std::int64_t width;
    };
    // A width is the sum of the glyphs plus one column between neighbours, with none at the end.
    // Two spaces give 4 + 1 + 4 = 9, and LIST gives 4 + 1 + 4 + 3 plus 3 gaps = 15.
    const Case cases[] = {{"", 0},     {"I", 1},    {"  ", 9},    {"\u00E9", 4}, {"SEL", 14},
                          {"ALL", 14}, {"URL", 14}, {"LIST", 15}, {"MISC", 16},  {"KBPS", 19}};
    for (const Case& c : cases)
        EXPECT_EQ(PixelFont::compactWidth(c.text), c.width) << c.text;
    // The regular font has a fixed advance of five columns: 2 × 5 = 10.
    EXPECT_EQ(PixelFont::width("ab"), 10);
}

TEST(Canvas, Drawing)
{
    const RGBA red(255, 0, 0, 255);
    Canvas canvas(8, 6);
    // This copy is the reference for the next two fills. One has no width and the other a fully
    // transparent colour, and neither may change a pixel.
    const Bitmap blank = canvas.bitmap;
    canvas.fill(0, 0, 0, 5, red);
    canvas.fill(0, 0, 5, 5, RGBA(1, 2, 3, 0));
    EXPECT_EQ(canvas.bitmap, blank);

    canvas.compactText("AI", 0, 0, red);
    for (std::int64_t x = 0; x < 8; ++x) {
        bool inked = false;
        for (std::int64_t y = 0; y < 6; ++y)
            inked = inked || canvas.bitmap.pixel(x, y) == red;
        EXPECT_EQ(inked, x <= 3 || x == 5) << x;
    }

    Canvas clipped(4, 6);
    clipped.glyph("H", -2, 0, red); // columns 2 and 3 of "#..#" fall inside: only column 3 inks
    EXPECT_EQ(clipped.bitmap.pixel(1, 0), red);
    EXPECT_EQ(clipped.bitmap.pixel(0, 0), RGBA::clear);

    Canvas blend(1, 1);
    // Half-transparent red over opaque blue mixes to about 128 red and 127 blue, and the result
    // stays opaque. The bounds of 100 leave room for rounding.
    blend.fill(0, 0, 1, 1, RGBA(0, 0, 255, 255));
    blend.fill(0, 0, 1, 1, RGBA(255, 0, 0, 128));
    EXPECT_EQ(blend.bitmap.pixel(0, 0).a, 255);
    EXPECT_GT(blend.bitmap.pixel(0, 0).r, 100);
    EXPECT_GT(blend.bitmap.pixel(0, 0).b, 100);
}

TEST(SkinFontText, Map)
{
    const auto cafe = SkinFontText::map("Café ß");
    // Characters are kept as separate strings, since one may take several bytes. Accents are
    // dropped, case is lowered and ß becomes two entries.
    EXPECT_EQ(cafe.characters, (std::vector<std::string>{"c", "a", "f", "e", " ", "s", "s"}));
    EXPECT_FALSE(cafe.needsFallback);

    const auto quotes = SkinFontText::map("\u201CA\u2013B\u2019\u201D");
    EXPECT_EQ(quotes.text(), "\"a-b'\"");
    EXPECT_FALSE(quotes.needsFallback);

    const auto cyrillic = SkinFontText::map("\u041A\u0438\u043D\u043E");
    // Letters the font lacks are lowered and kept, not replaced by a question mark, so the caller
    // can still draw them by other means when the flag is set.
    EXPECT_EQ(cyrillic.text(), "\u043A\u0438\u043D\u043E");
    EXPECT_TRUE(cyrillic.needsFallback);

    EXPECT_FALSE(SkinFontText::map("a~b|").needsFallback);
    EXPECT_EQ(SkinFontText::map("a~b|").text(), "a~b|");
    EXPECT_EQ(SkinFontText::map("\u00C5\u00D6").text(), "ao");
}

TEST(SkinFontText, Deburr)
{
    struct Case {
        const char* text;
        const char* deburred;
    };
    // Letters that have no plain base letter are spelled out, such as Æ as Ae, and case is kept. A
    // combining mark is dropped after a letter but kept when it stands alone. Cyrillic passes
    // through untouched.
    const Case cases[] = {
        {"\u00E9\u00F1\u00C5", "enA"},
        {"\u00C6\u00DF\u0141\u0149", "AessL'n"},
        {"\u00D7", " "},
        {"\u0301", "\u0301"},
        {"\r\n", "\r\n"},
        {"\u041A\u0438", "\u041A\u0438"},
        {"e\u0301\u20D0", "e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkinFontText::deburr(c.text), c.deburred) << c.text;
    // Short text is padded on the left; text that is too long loses its start, so the last
    // characters stay visible.
    EXPECT_EQ(SkinFontText::rightAligned("1:23", 5), " 1:23");
    EXPECT_EQ(SkinFontText::rightAligned("12345678", 5), "45678");
    EXPECT_EQ(SkinFontText::rightAligned("abc", 0), "");
}

// Results depend on the ICU version, so compare simple texts with ICU's own command-line tool.
TEST(SkinFontText, TransliterateMatchesUconv)
{
    const QString uconv = QStandardPaths::findExecutable("uconv");
    if (uconv.isEmpty())
        GTEST_SKIP() << "uconv (icu-devtools) is not installed";
    for (const char* text : {"\u041A\u0438\u043D\u043E", "\u0391\u03B8\u03AE\u03BD\u03B1", "Caf\u00E9", "plain"}) {
        QProcess process;
        process.start(uconv, {"-x", "Any-Latin"});
        process.write(text);
        // The tool reads until its input ends, so without closing the channel it would wait and
        // the test would run into the timeout.
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(10000));
        // Our transliteration also strips accents, so the tool's output has to go through the same
        // step before the two can match.
        const std::string expected = SkinFontText::deburr(process.readAllStandardOutput().toStdString());
        EXPECT_EQ(SkinFontText::transliterate(text), expected) << text;
        EXPECT_EQ(SkinFontText::transliterate(text), expected) << "memoised " << text;
    }
    EXPECT_EQ(SkinFontText::transliterate("\u041A\u0438\u043D\u043E"), "Kino");
}

TEST(MarqueeModel, Arithmetic)
{
    const std::string title30(30, 'x'), title31(31, 'x'), title40(40, 'x');
    // A title of up to 30 characters is padded to 31. A longer one becomes 2 × 31 + 7 = 69, room
    // for two copies with 7 characters between them.
    EXPECT_EQ(MarqueeModel::loopText(title30).size(), 31u);
    EXPECT_EQ(MarqueeModel::loopText(title31).size(), 69u);
    // Padding counts characters, not bytes: 4 characters and 27 spaces make 31, though the é takes
    // two bytes.
    EXPECT_EQ(MarqueeModel::loopText("Caf\u00E9"), "Caf\u00E9" + std::string(27, ' '));
    EXPECT_FALSE(MarqueeModel::isLong(30));
    EXPECT_TRUE(MarqueeModel::isLong(31));
    // A step lasts 0.22 and counts only once complete. Negative time and NaN give step 0, so they
    // cannot lead to a wild offset.
    EXPECT_EQ(MarqueeModel::step(0.219), 0);
    EXPECT_EQ(MarqueeModel::step(0.22), 1);
    EXPECT_EQ(MarqueeModel::step(-3), 0);
    EXPECT_EQ(MarqueeModel::step(std::nan("")), 0);
    // The loop for 40 characters is 40 + 7 = 47 steps of 5 pixels, 235 in all. Step 48 therefore
    // equals step 1, and step -1 wraps to 46 × 5 = 230. The last argument shifts by single pixels:
    // -1 wraps to 234.
    EXPECT_EQ(MarqueeModel::stepOffset(title40, 47, 0), 0);
    EXPECT_EQ(MarqueeModel::stepOffset(title40, 48, 0), 5);
    EXPECT_EQ(MarqueeModel::stepOffset(title40, -1, 0), 230);
    EXPECT_EQ(MarqueeModel::stepOffset(title40, 0, -1), 234);
    // A title that fits does not move, whatever the step or shift.
    EXPECT_EQ(MarqueeModel::stepOffset(30, 12, 7), 0);
    // The result takes the sign of the divisor, where the built-in % would give -2; the wrapping
    // of negative offsets above needs this.
    EXPECT_EQ(MarqueeModel::mod(-7, 5), 3);
}
