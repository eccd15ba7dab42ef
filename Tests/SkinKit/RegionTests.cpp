/*
 * Checks the way from a skin's region text to a window mask. RegionParser turns the text into
 * lists of polygons by section name, and RegionRasterizer turns polygons into one byte per pixel,
 * 0 or 255. The last two tests take hostile texts from SkinFuzzer, first to see that decoding,
 * parsing and rasterizing finish in time, then to check which values survive.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "SkinKit/Region/RegionParser.hpp"
#include "SkinKit/Region/RegionRasterizer.hpp"
#include "SkinKit/Text/PleditParser.hpp"
#include "SkinKit/Text/SkinTextDecoding.hpp"
#include "SkinKit/Text/ViscolorParser.hpp"
#include "SkinKit/Zip/SkinFuzzer.hpp"

using namespace skinkit;

namespace {

// Counts the covered pixels and fails the test on a byte other than 0 or 255. It uses EXPECT
// because gtest's ASSERT macros cannot sit in a function that returns a value.
std::size_t setPixels(const std::vector<std::uint8_t>& mask)
{
    std::size_t n = 0;
    for (std::uint8_t b : mask) {
        EXPECT_TRUE(b == 0 || b == 255);
        n += b == 255;
    }
    return n;
}

// The corner order has to match the point lists below, since polygons are compared point by point.
// In a mask x1 and y1 are exclusive: 0 to 10 covers ten pixels.
RegionPolygon square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

} // namespace

TEST(RegionParser, Sections)
{
    struct Case {
        const char* name;
        std::string text;
        SkinRegions expected;
    };
    const RegionPolygon four = square(0, 0, 275, 116);
    const std::string eight = "PointList=0,0 1,0 1,1 0,1 5,5 6,5 6,6 5,6\n";
    const std::string six = "PointList=0,0 1,0 1,1 0,1 5,5 6,5\n";
    // NumPoints cuts the points into runs, and a count moves the start even when it yields no
    // polygon: 2,4 skips two points and takes the next four. Moving back stops at the first point,
    // so -2,4 starts there. A count of 4 that runs out of points keeps the two it finds.
    // Coordinates are split at blanks and commas, then paired: with the tab they read 0, a bad
    // number, 0, 1, 1, 0, 1, which pairs to a bad point, (0,1) and (1,0).
    const Case cases[] = {
        {"whole window", "[Normal]\nNumPoints=4\nPointList=0,0 275,0 275,116 0,116\n", {{"normal", {four}}}},
        {"two counts", "[a]\nNumPoints=4,4\n" + eight, {{"a", {square(0, 0, 1, 1), square(5, 5, 6, 6)}}}},
        {"blank after comma", "[a]\nNumPoints=4, 4\n" + eight, {{"a", {square(0, 0, 1, 1), square(5, 5, 6, 6)}}}},
        {"blank only", "[a]\nNumPoints=4 4\n" + eight, {}},
        {"skip two", "[a]\nNumPoints=2,4\n" + six, {{"a", {{{1, 1}, {0, 1}, {5, 5}, {6, 5}}}}}},
        {"negative moves back", "[a]\nNumPoints=-2,4\n" + six, {{"a", {square(0, 0, 1, 1)}}}},
        {"fraction truncates", "[a]\nNumPoints=3.9\n" + six, {{"a", {{{0, 0}, {1, 0}, {1, 1}}}}}},
        {"exponent ignored", "[a]\nNumPoints=1e1\n" + six, {}},
        {"short tail", "[a]\nNumPoints=4,4\n" + six, {{"a", {square(0, 0, 1, 1), {{5, 5}, {6, 5}}}}}},
        {"invalid point keeps its place",
         "[a]\nNumPoints=4\nPointList=0,0 x,0 1,1 0,1\n",
         {{"a", {{{0, 0}, {1, 1}, {0, 1}}}}}},
        {"beyond 1e9", "[a]\nNumPoints=3\nPointList=0,0 2000000000,0 1,1 0,1\n", {{"a", {{{0, 0}, {1, 1}}}}}},
        {"tab joins two numbers", "[a]\nNumPoints=3\nPointList=0,0\t1,0 1,1 0,1\n", {{"a", {{{0, 1}, {1, 0}}}}}},
        {"no numpoints", "[a]\nPointList=0,0 1,0 1,1\n", {}},
        {"empty pointlist", "[a]\nNumPoints=3\nPointList=\n", {}},
        {"other sections appear", "[Foo]\nNumPoints=3\nPointList=0,0 1,0 1,1\n", {{"foo", {{{0, 0}, {1, 0}, {1, 1}}}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RegionParser::parse(c.text), c.expected) << c.name;
}

TEST(RegionParser, Numbers)
{
    // A number is at most one sign, then digits with at most one dot. The limit of 1e9 is
    // inclusive: 1000000000 passes and 1000000000.5 does not.
    for (const char* yes : {"12", "-3", "+4", "1.5", ".5", "5.", "007", "-0", "1000000000"})
        EXPECT_TRUE(RegionParser::jsNumber(yes)) << yes;
    for (const char* no :
         {"", "1.2.3", "+-1", "-", ".", "1-2", "1e1", " 1", "0x10", "++1", "+", "1000000000.5", "inf", "nan"})
        EXPECT_FALSE(RegionParser::jsNumber(no)) << no;
    EXPECT_EQ(RegionParser::jsNumber("+4"), 4.0);
    // The second argument is a set of separator characters, not one string. Empty pieces vanish
    // and non-breaking spaces are trimmed, but a tab stays inside its piece.
    EXPECT_EQ(RegionParser::split(" ,1,, 2 ,\u00A03\u00A0,", ", "), (std::vector<std::string_view>{"1", "2", "3"}));
    EXPECT_EQ(RegionParser::split("1\t2", ", "), (std::vector<std::string_view>{"1\t2"}));
}

TEST(RegionParser, PointsPerSectionAreCapped)
{
    std::string text = "[a]\nNumPoints=";
    // A 3 takes the triangle and the -3 after it steps back to its start, so three points could
    // make 40,000 triangles. The cap counts points over the whole section, hence
    // maxPointsPerSection / 3 polygons.
    for (int i = 0; i < 40000; ++i)
        text += "3,-3,";
    text += "\nPointList=0,0 1,0 1,1\n";
    const SkinRegions regions = RegionParser::parse(text);
    ASSERT_EQ(regions.count("a"), 1u);
    EXPECT_EQ(regions.at("a").size(), RegionParser::maxPointsPerSection / 3);

    // Here a single polygon exceeds the cap: it is cut to that length, not dropped.
    std::string many = "[b]\nNumPoints=200000\nPointList=";
    for (int i = 0; i < 100000; ++i)
        many += "1,1 ";
    const SkinRegions capped = RegionParser::parse(many);
    ASSERT_EQ(capped.at("b").size(), 1u);
    EXPECT_EQ(capped.at("b")[0].size(), RegionParser::maxPointsPerSection);
}

TEST(RegionRasterizer, Masks)
{
    struct Case {
        const char* name;
        std::vector<RegionPolygon> polygons;
        IntSize size;
        std::size_t pixels;
    };
    // The union is 100 + 100 - 25 shared pixels = 175. The half-pixel square is two pixels wide
    // with its edges on pixel centres, and must fill 2 x 2, not 3 x 3.
    const Case cases[] = {
        {"whole window", {square(0, 0, 275, 116)}, {275, 116}, 275 * 116},
        {"ten by ten", {square(0, 0, 10, 10)}, {20, 20}, 100},
        {"union of overlaps", {square(0, 0, 10, 10), square(5, 5, 15, 15)}, {20, 20}, 175},
        {"clipped", {square(-5, -5, 5, 5)}, {20, 20}, 25},
        {"wholly outside", {square(30, 30, 40, 40)}, {20, 20}, 0},
        {"two points skipped", {{{0, 0}, {10, 10}}}, {20, 20}, 0},
        {"half-pixel edges", {square(0.5, 0.5, 2.5, 2.5)}, {5, 5}, 4},
        {"empty size", {square(0, 0, 10, 10)}, {0, 10}, 0},
    };
    for (const Case& c : cases) {
        const auto mask = RegionRasterizer::mask(c.polygons, c.size);
        EXPECT_EQ(mask.size(), static_cast<std::size_t>(c.size.width * c.size.height)) << c.name;
        EXPECT_EQ(setPixels(mask), c.pixels) << c.name;
    }

    const IntSize size{20, 20};
    const auto mask = RegionRasterizer::mask({square(0, 0, 10, 10)}, size);
    EXPECT_TRUE(RegionRasterizer::contains(mask, size, {9, 9}));
    EXPECT_FALSE(RegionRasterizer::contains(mask, size, {10, 0}));
    EXPECT_FALSE(RegionRasterizer::contains(mask, size, {0, 10}));
    EXPECT_FALSE(RegionRasterizer::contains(mask, size, {-1, 0}));
    // In a 20-wide mask stored row by row, x = 20 would index pixel (0, 1), which is set, so x
    // needs its own range check.
    EXPECT_FALSE(RegionRasterizer::contains(mask, size, {20, 0}));
}

TEST(RegionRasterizer, StarKeepsItsPentagonOutside)
{
    // A pentagram drawn as one outline through every second corner.
    RegionPolygon star;
    // Steps of 144 degrees wind the outline twice round the centre, so a nonzero fill would cover
    // (50, 50) while an even-odd fill leaves it out.
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + (i * 2) * 2 * M_PI / 5;
        star.push_back({50 + 40 * std::cos(angle), 50 + 40 * std::sin(angle)});
    }
    const IntSize size{100, 100};
    const auto mask = RegionRasterizer::mask({star}, size);
    EXPECT_FALSE(RegionRasterizer::contains(mask, size, {50, 50}));
    EXPECT_TRUE(RegionRasterizer::contains(mask, size, {50, 15})); // the top point
}

// Hostile inputs parse in linear time (a backtracking engine hangs on some).
TEST(SkinTextFiles, HostileTextsParseQuickly)
{
    std::vector<std::string> texts = SkinFuzzer::hostileTexts();
    ASSERT_EQ(texts.size(), 6u);
    texts.push_back("1" + std::string(1'000'000, ' '));
    texts.push_back(std::string(32u << 20, 'x'));
    texts.push_back("[Text]\n" + std::string(32u << 20, 'x'));
    const PlaylistStyle style{RGBA::black, RGBA::white, RGBA::black, RGBA::white, "f"};
    const std::vector<RGBA> colours(24, RGBA::black);
    // Each takes a few hundred milliseconds at most (TextMatcherBenchmark has the figures); a
    // backtracking engine would take minutes, which ends this test at ctest's limit.
    for (const std::string& raw : texts) {
        const std::string text = SkinTextDecoding::decode(raw);
        const SkinRegions regions = RegionParser::parse(text);
        // The masks are thrown away; what matters is that polygons from hostile text also
        // rasterize quickly.
        for (const auto& [name, polygons] : regions)
            RegionRasterizer::mask(polygons, {275, 116});
        ViscolorParser::parse(text, colours);
        PleditParser::parse(text, style);
    }
}

TEST(SkinTextFiles, HostileTextsRead)
{
    // The comments below number the texts from 1, so text 5 is texts[4].
    const auto& texts = SkinFuzzer::hostileTexts();
    // 1: only the count 3 reads, and of its three points only (3, 4).
    EXPECT_EQ(RegionParser::parse(texts[0]), (SkinRegions{{"normal", {{{3, 4}}}}}));
    // 3: the broken point list keeps only its first line; [Equalizer] lacks a count.
    const SkinRegions third = RegionParser::parse(texts[2]);
    EXPECT_EQ(third.count("equalizer"), 0u);
    // 6: "normal = 00ff00 = trailing = more" gives 00ff00 behind the mark.
    const PlaylistStyle style{RGBA::black, RGBA::white, RGBA::black, RGBA::white, "f"};
    EXPECT_EQ(PleditParser::parse(SkinTextDecoding::decode(texts[5]), style).normal, RGBA(0, 255, 0, 255));
    // 5: every colour keeps its default, the font is 70,000 letters.
    const PlaylistStyle fifth = PleditParser::parse(texts[4], style);
    EXPECT_EQ(fifth.normal, style.normal);
    EXPECT_EQ(fifth.current, style.current);
    EXPECT_EQ(fifth.font, std::string(70000, 'W'));
}
