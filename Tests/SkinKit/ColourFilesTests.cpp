/*
 * Checks how the text of two skin colour files becomes values, and what stays in place when a line
 * can't be read. The viscolor tests parse over 24 defaults and look at which slots changed; the
 * pledit tests read single colours, then whole sections over a base style, which the last test
 * takes through JSON. Fallback colours have an alpha below 255 while parsed ones are opaque, so
 * the two can't be confused.
 */
#include <gtest/gtest.h>

#include "SkinKit/Text/PleditParser.hpp"
#include "SkinKit/Text/ViscolorParser.hpp"

using namespace skinkit;

namespace {

// Red equals the slot index, so a test can tell which default it got back.
std::vector<RGBA> defaults()
{
    std::vector<RGBA> colours;
    for (int i = 0; i < 24; ++i)
        colours.emplace_back(static_cast<std::uint8_t>(i), 1, 2, 128);
    return colours;
}

// Line i has red 100 + i, so a colour in the result shows which line filled it.
std::string lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(100 + i) + ",0,0\n";
    return text;
}

PlaylistStyle defaultStyle()
{
    return {RGBA(1, 1, 1, 10), RGBA(2, 2, 2, 20), RGBA(3, 3, 3, 30), RGBA(4, 4, 4, 40), "Default Font"};
}

} // namespace

TEST(ViscolorParser, Lines)
{
    struct Case {
        const char* line;
        RGBA colour;
    };
    // Separators may be commas, blanks or nothing at all: "123" gives 1, 2 and 3. A fourth number
    // is ignored.
    const Case cases[] = {
        {"0,0,0 // background", RGBA(0, 0, 0, 255)},
        {"24 33 43", RGBA(24, 33, 43, 255)},
        {"24, 33 ,43", RGBA(24, 33, 43, 255)},
        {"  1,2,3,4", RGBA(1, 2, 3, 255)},
        {"256,1000,00009", RGBA(255, 255, 0, 255)},
        {"1,2,3\r", RGBA(1, 2, 3, 255)},
        {"123", RGBA(1, 2, 3, 255)},
        {"\u0661,2,3", RGBA(255, 2, 3, 255)}, // an Arabic-Indic one matches but does not read
    };
    for (const Case& c : cases) {
        auto result = ViscolorParser::parse(c.line, defaults());
        EXPECT_EQ(result[0], c.colour) << c.line;
        EXPECT_EQ(result[1], defaults()[1]) << c.line;
    }
}

TEST(ViscolorParser, Slots)
{
    EXPECT_EQ(ViscolorParser::parse("", defaults()), defaults());
    EXPECT_EQ(ViscolorParser::parse("nothing here\n\n", defaults()), defaults());

    auto sixteen = ViscolorParser::parse(lines(16), defaults());
    EXPECT_EQ(sixteen[15], RGBA(115, 0, 0, 255));
    EXPECT_EQ(sixteen[16], defaults()[16]);
    // The last six of thirty lines have no slot; slot 23 holds 100 + 23.
    auto thirty = ViscolorParser::parse(lines(30), defaults());
    EXPECT_EQ(thirty.size(), 24u);
    EXPECT_EQ(thirty[23], RGBA(123, 0, 0, 255));

    // Comment and blank lines use up no slot, so 7,8,9 lands in slot 0.
    auto commented = ViscolorParser::parse("// colours\n\n7,8,9\r\n10 11 12\r\n", defaults());
    EXPECT_EQ(commented[0], RGBA(7, 8, 9, 255));
    EXPECT_EQ(commented[1], RGBA(10, 11, 12, 255));
    EXPECT_EQ(commented[2], defaults()[2]);
}

TEST(PleditParser, Colours)
{
    struct Case {
        const char* text;
        std::optional<RGBA> colour;
    };
    // Three digits are doubled, so 0F0 becomes 00FF00; of eight digits the last two are dropped
    // and don't become alpha.
    const Case cases[] = {
        {"#0F0", RGBA(0, 255, 0, 255)},
        {"0F0", RGBA(0, 255, 0, 255)},
        {"#00FF00", RGBA(0, 255, 0, 255)},
        {"#00ff00 // green", RGBA(0, 255, 0, 255)},
        {"#FF00FF80", RGBA(255, 0, 255, 255)},
        {"##00FF00", std::nullopt},
        {"#12345", std::nullopt},
        {"#abcd", std::nullopt},
        {"0x00FF00", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#12", std::nullopt},
        {"#0F0 x", std::nullopt},
        {"#00FF0\u0301", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PleditParser::parseColor(c.text), c.colour) << c.text;
}

TEST(PleditParser, Styles)
{
    const PlaylistStyle base = defaultStyle();
    EXPECT_EQ(PleditParser::parse("", base), base);
    // Normal stands before the header, so it belongs to no section and the base survives.
    EXPECT_EQ(PleditParser::parse("Normal=#00FF00\n[Text]\n", base), base);

    const PlaylistStyle read = PleditParser::parse(
        "[TEXT]\nNORMAL=#00FF00\nCurrent=#FFF\nNORMALBG=#000000\nSelectedBG=#0000FF\nFont=Arial Narrow\n", base);
    EXPECT_EQ(read, PlaylistStyle(RGBA(0, 255, 0, 255), RGBA(255, 255, 255, 255), RGBA(0, 0, 0, 255),
                                  RGBA(0, 0, 255, 255), "Arial Narrow"));

    // Each bad value falls back to its own base field: five digits, an empty quoted font, a colour
    // word.
    const PlaylistStyle bad = PleditParser::parse("[Text]\nNormal=#12345\nFont=\"\"\nCurrent=red\n", base);
    EXPECT_EQ(bad, base);
}

TEST(PlaylistStyle, Json)
{
    const PlaylistStyle style = defaultStyle();
    const nlohmann::json json = style.toJson();
    EXPECT_EQ(PlaylistStyle::fromJson(json), style);
    for (const char* key : {"normal", "current", "normalBackground", "selectedBackground", "font"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_EQ(PlaylistStyle::fromJson(missing), std::nullopt) << key;
    }
    nlohmann::json wrong = json;
    wrong["font"] = 3;
    EXPECT_EQ(PlaylistStyle::fromJson(wrong), std::nullopt);
}
