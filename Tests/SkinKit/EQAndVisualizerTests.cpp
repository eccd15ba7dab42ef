/*
 * Checks the arithmetic behind the equalizer sliders and graph, then the pixels of the graph and
 * the visualizer. Drawing tests paint into small bitmaps and read single pixels back. For the
 * visualizer, a palette whose red channel is the colour index lets a pixel name the entry that
 * painted it. Expected values lean on rounding, clamping and the choice of row, so a small change
 * in a formula shows up here.
 */
#include <gtest/gtest.h>

#include "SkinKit/Render/EQGeometry.hpp"
#include "SkinKit/Render/VisualizerRenderer.hpp"

using namespace skinkit;

TEST(EQGeometry, Sliders)
{
    // Values 0 to 100 spread over frames 0 to 27; 50 falls on 13.5 and is expected as 14.
    EXPECT_EQ(EQSliderGeometry::frame(50), 14);
    EXPECT_EQ(EQSliderGeometry::frame(100), 27);
    EXPECT_EQ(EQSliderGeometry::frame(-1), 0);
    EXPECT_EQ(EQSliderGeometry::frameOffset(15), IntPoint(15, 65));
    // Offsets count down from the top, so the highest value has offset 0 and the lowest 51. The
    // inverse clamps positions outside that range.
    EXPECT_EQ(EQSliderGeometry::thumbOffset(50), 25);
    EXPECT_EQ(EQSliderGeometry::thumbOffset(100), 0);
    EXPECT_EQ(EQSliderGeometry::thumbOffset(0), 51);
    EXPECT_EQ(EQSliderGeometry::value(60), 0);
    EXPECT_EQ(EQSliderGeometry::value(-3), 100);
    // The scale is 0.24 dB a step around 50. 53 gives 3 * 0.24 = 0.72, but 52, which would be
    // 0.48, snaps to 0.
    EXPECT_EQ(EQSliderGeometry::decibels(52), 0);
    EXPECT_DOUBLE_EQ(EQSliderGeometry::decibels(53), 0.72);
    EXPECT_EQ(EQSliderGeometry::decibels(std::nan("")), -12);
    EXPECT_EQ(EQSliderGeometry::valueForDecibels(6), 75);
    EXPECT_EQ(EQSliderGeometry::valueForDecibels(15), 100);
    EXPECT_EQ(EQSliderGeometry::valueForDecibels(-12), 0);
}

TEST(EQGeometry, GraphRows)
{
    // Row 0 is the top: 52.8 gives 18 - 9.504 = 8.496, so row 8, and 75 gives 4.5, so row 5.
    // preampRow runs the other way and puts 75 on row 14.
    EXPECT_EQ(EQGraph::row(52.8), 8);
    EXPECT_EQ(EQGraph::row(150), 0);
    EXPECT_EQ(EQGraph::row(-5), 18);
    EXPECT_EQ(EQGraph::row(75), 5);
    EXPECT_EQ(EQGraph::preampRow(75), 14);
    EXPECT_EQ(EQGraph::preampRow(50), 9);

    EXPECT_EQ(EQGraph::curveRows(std::vector<double>(10, 50)), std::vector<std::int64_t>(109, 9));
    // With nine bands instead of ten the result is the flat middle line, whatever the values.
    EXPECT_EQ(EQGraph::curveRows(std::vector<double>(9, 100)), std::vector<std::int64_t>(109, 9));

    std::vector<double> bands(10, 50);
    bands[0] = 100;
    const auto rows = EQGraph::curveRows(bands);
    ASSERT_EQ(rows.size(), 109u);
    // The curve is smooth, not straight between bands: after falling from row 0 it dips to row 10,
    // one below the level of the other bands, before it returns to 9.
    const std::vector<std::int64_t> start{0, 1, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 9, 9, 10, 10, 10, 10, 10, 10, 9};
    EXPECT_EQ(std::vector<std::int64_t>(rows.begin(), rows.begin() + 21), start);

    // Swings between the extremes push a smooth curve past its points, so rows must be held within
    // 0 to 18.
    std::vector<double> zigzag;
    for (int i = 0; i < 10; ++i)
        zigzag.push_back(i % 2 ? 0 : 100);
    for (std::int64_t r : EQGraph::curveRows(zigzag))
        EXPECT_TRUE(r >= 0 && r <= 18);
}

TEST(EQGeometry, Draw)
{
    const RGBA line(9, 9, 9, 255);
    Bitmap sheet(113, 1, line);
    const std::vector<RGBA> colors(19, RGBA(1, 2, 3, 255));
    Bitmap preampOnly(113, 19);
    // Eighteen colours are one short of the 19 graph rows, yet the preamp line still appears on
    // row 9.
    EQGraph::draw(std::vector<double>(10, 50), 50, std::vector<RGBA>(18, RGBA::white),
                  EQGraph::PreampLine{sheet, {0, 0, 113, 1}}, preampOnly, {0, 0});
    EXPECT_EQ(preampOnly.pixel(0, 9), line);
    EXPECT_EQ(preampOnly.pixel(10, 8), RGBA::clear);

    Bitmap curve(113, 19);
    // The 109 curve columns start 2 pixels in, so they cover x 2 to 110.
    EQGraph::draw(std::vector<double>(10, 50), 50, colors, std::nullopt, curve, {0, 0});
    EXPECT_EQ(curve.pixel(2, 9), colors[9]);
    EXPECT_EQ(curve.pixel(110, 9), colors[9]);
    EXPECT_EQ(curve.pixel(1, 9), RGBA::clear);
    EXPECT_EQ(curve.pixel(111, 9), RGBA::clear);
}

namespace {

std::vector<RGBA> palette(std::size_t count)
{
    std::vector<RGBA> colors;
    for (std::size_t i = 0; i < count; ++i)
        colors.emplace_back(static_cast<std::uint8_t>(i), 0, 0, 255);
    return colors;
}

// The colour index painted at a point (the palette's red channel), or -1 for untouched.
int at(const Bitmap& b, std::int64_t x, std::int64_t y)
{
    const RGBA c = b.pixel(x, y);
    return c.a == 0 ? -1 : c.r;
}

} // namespace

TEST(VisualizerRenderer, Spectrum)
{
    const IntRect area{0, 0, 76, 16};
    Bitmap b(76, 16);
    // A bar of 0 with a peak of 5 leaves only the peak mark, at row 16 - 5 = 11 in colour 23.
    // Around it, colour 1 dots sit on even columns and odd rows.
    VisualizerRenderer::draw({VisualizerFrame::Mode::spectrum, {0}, {5}, {}}, palette(24), b, area);
    for (std::int64_t y = 0; y < 16; ++y) {
        for (std::int64_t x = 0; x < 3; ++x)
            EXPECT_EQ(at(b, x, y), y == 11 ? 23 : (x % 2 == 0 && y % 2 == 1 ? 1 : 0)) << x << "," << y;
    }

    Bitmap none(76, 16);
    // Neither a palette one colour short nor the off mode may touch the bitmap, not even with
    // background.
    VisualizerRenderer::draw({VisualizerFrame::Mode::spectrum, {16}, {}, {}}, palette(23), none, area);
    VisualizerRenderer::draw({VisualizerFrame::Mode::off, {16}, {}, {}}, palette(24), none, area);
    EXPECT_EQ(none, Bitmap(76, 16));

    Bitmap full(76, 16);
    // Bars of 20 are cut to the height of 16. Colour follows the row, from 2 at the top to 17 at
    // the bottom.
    VisualizerRenderer::draw({VisualizerFrame::Mode::spectrum, std::vector<std::int64_t>(19, 20), {}, {}}, palette(24),
                             full, area);
    for (std::int64_t y = 0; y < 16; ++y) {
        EXPECT_EQ(at(full, 0, y), 2 + y);
        EXPECT_EQ(at(full, 3, y), y % 2 ? 0 : 0); // fourth column keeps the background (odd column: no dot)
    }

    Bitmap one(76, 16);
    VisualizerRenderer::draw({VisualizerFrame::Mode::spectrum, {1}, {}, {}}, palette(24), one, area);
    EXPECT_EQ(at(one, 0, 15), 17);
    EXPECT_EQ(at(one, 0, 14), 0);
}

TEST(VisualizerRenderer, Oscilloscope)
{
    Bitmap b(76, 16);
    VisualizerRenderer::draw({VisualizerFrame::Mode::oscilloscope, {}, {}, {0, 15}}, palette(24), b, {0, 0, 76, 16});
    EXPECT_EQ(at(b, 0, 0), 21);
    EXPECT_EQ(at(b, 0, 1), 1); // a dot: the first column sets one pixel
    // From sample 0 to sample 15 the line joins both ends, so column 1 is filled from top to
    // bottom.
    const int expected[] = {21, 21, 20, 20, 19, 19, 18, 18, 19, 19, 20, 20, 21, 21, 22, 22};
    for (std::int64_t y = 0; y < 16; ++y)
        EXPECT_EQ(at(b, 1, y), expected[y]) << y;
}

TEST(VisualizerRenderer, Shade)
{
    const IntRect area{0, 0, 38, 5};
    Bitmap b(38, 5);
    VisualizerRenderer::drawShade({VisualizerFrame::Mode::spectrum, {16, 8, 1}, {}, {}}, palette(24), b, area);
    // Sixteen levels shrink to five rows: 8 becomes 2.5 and lights three, while 1 becomes about
    // 0.3 and lights none.
    const int bar16[] = {4, 8, 11, 14, 17};
    const int bar8[] = {0, 0, 11, 14, 17};
    for (std::int64_t y = 0; y < 5; ++y) {
        EXPECT_EQ(at(b, 0, y), bar16[y]);
        EXPECT_EQ(at(b, 2, y), bar8[y]);
        EXPECT_EQ(at(b, 4, y), 0);
        EXPECT_EQ(at(b, 1, y), 0);
    }

    Bitmap s(38, 5);
    // Columns 0, 1 and 2 show samples 0, 2 and 4, so every second sample is passed over; column 3
    // has none and stays background.
    VisualizerRenderer::drawShade({VisualizerFrame::Mode::oscilloscope, {}, {}, {15, 0, 0, 0, 7}}, palette(24), s,
                                  area);
    EXPECT_EQ(at(s, 0, 4), 18);
    EXPECT_EQ(at(s, 1, 0), 18);
    EXPECT_EQ(at(s, 2, 2), 18);
    EXPECT_EQ(at(s, 3, 0), 0);
}

TEST(VisualizerFrame, Json)
{
    // Absent keys take their defaults, but a present key with an unknown mode or the wrong type
    // rejects the whole frame.
    EXPECT_EQ(VisualizerFrame::fromJson(nlohmann::json::object()), VisualizerFrame());
    const VisualizerFrame frame{VisualizerFrame::Mode::off, {1}, {2}, {3}};
    EXPECT_EQ(VisualizerFrame::fromJson(frame.toJson()), frame);
    EXPECT_FALSE(VisualizerFrame::fromJson(nlohmann::json{{"mode", "Off"}}).has_value());
    EXPECT_FALSE(VisualizerFrame::fromJson(nlohmann::json{{"bars", "x"}}).has_value());
}
