// The flow canvas: sizing, steps, fields and their morphs, light and images.
#include "ModernUI/Visualizer/FlowCanvas.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Visualizer/FlowRamp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

using namespace modernui;

namespace {

constexpr float flowNaN = std::numeric_limits<float>::quiet_NaN();

float flowValue(const FlowCanvas& canvas, int col, int row, int channel = 0)
{
    // Pixels lie row by row with their channels side by side: on a three-channel canvas 8 wide,
    // (2, 1) channel 1 is at (8 + 2) * 3 + 1 = 31. Nothing checks the range, so callers keep col,
    // row and channel inside the canvas.
    return canvas.pixels()[(static_cast<std::size_t>(row) * static_cast<std::size_t>(canvas.width())
                            + static_cast<std::size_t>(col))
                               * static_cast<std::size_t>(canvas.channels())
                           + static_cast<std::size_t>(channel)];
}

// Every pixel of a fresh canvas to `value`: a splat on a pixel centre lands on that pixel alone.
void flowFill(FlowCanvas& canvas, float value)
{
    // Add mode sums with what is there, so the result equals `value` only on a canvas that is
    // still dark.
    for (int row = 0; row < canvas.height(); ++row)
        for (int col = 0; col < canvas.width(); ++col)
            canvas.splat(static_cast<float>(col), static_cast<float>(row), FlowLight(value), FlowCanvas::Blend::add);
}

// A picture with a different value in every pixel and channel.
void flowFillRamp(FlowCanvas& canvas)
{
    // Channel 0 grows by 0.01 a column and 0.1 a row, channel 1 is 0.5 throughout, and channel 2
    // cycles through 0, 1 and 2. A lookup that slips by a pixel therefore shows up in a comparison
    // of copies.
    for (int row = 0; row < canvas.height(); ++row)
        for (int col = 0; col < canvas.width(); ++col)
            canvas.splat(static_cast<float>(col), static_cast<float>(row),
                         FlowLight(0.01f * static_cast<float>(col) + 0.1f * static_cast<float>(row), 0.5f,
                                   static_cast<float>(col % 3)),
                         FlowCanvas::Blend::add);
}

// Comparing across a step needs a copy, as the step swaps the buffer that pixels() looks at.
std::vector<float> flowCopy(const FlowCanvas& canvas)
{
    return {canvas.pixels().begin(), canvas.pixels().end()};
}

float flowTotal(const FlowCanvas& canvas)
{
    return std::accumulate(canvas.pixels().begin(), canvas.pixels().end(), 0.0f);
}

FlowField flowUniform(float dx, float dy)
{
    // The offsets are captured by value because the canvas keeps the field and evaluates it again
    // in later steps, long after this call has returned.
    return [dx, dy](float, float) { return FlowVector{dx, dy}; };
}

// Image word at (col, row): bytes R, G, B, A in memory, red in the low byte.
std::uint32_t flowWord(const QImage& image, int col, int row)
{
    // memcpy reads the four bytes without any demand on alignment or aliasing. Red ends up in the
    // low byte on a little-endian machine.
    std::uint32_t word = 0;
    std::memcpy(&word, image.constScanLine(row) + 4 * col, 4);
    return word;
}

} // namespace

// --- Sizing

TEST(FlowCanvas, TakesOneOrThreeChannelsAndAtLeastEightPixels)
{
    // Two channels fall back to one and a width of 4 is raised to 8. The unit is half the width, 8
    // / 2 = 4, and the height of 100 has no part in it.
    FlowCanvas canvas(2, 4, 100);
    EXPECT_EQ(canvas.channels(), 1);
    EXPECT_EQ(canvas.width(), 8);
    EXPECT_EQ(canvas.height(), 100);
    EXPECT_EQ(canvas.unit(), 4.0f);
    EXPECT_EQ(canvas.pixels().size(), 800u);
    EXPECT_EQ(FlowCanvas(3, 20, 10).channels(), 3);

    canvas.spot(0, 0, 0.5f, FlowLight(1), FlowCanvas::Blend::max);
    // Making an image clears changed(), so the check at the end can tell whether a resize set it
    // again.
    ASSERT_FALSE(canvas.image(FlowRamp({0, 0xFFFFFFFF}, 1)).isNull());
    const std::vector<float> before = flowCopy(canvas);
    const float* data = canvas.pixels().data();
    // A resize to the present size must be a no-op. The comparison is made after the minimum is
    // applied, so a width of 3 counts as 8. The same data pointer shows that the buffer was not
    // replaced, and the unset flag that a cached image stays valid.
    canvas.resize(8, 100);
    canvas.resize(3, 100); // also 8 x 100
    EXPECT_EQ(canvas.pixels().data(), data);
    EXPECT_EQ(flowCopy(canvas), before);
    EXPECT_FALSE(canvas.changed());
}

TEST(FlowCanvas, ResizeResamplesBilinearlyAndSetsTheUnit)
{
    FlowCanvas canvas(3, 16, 12);
    flowFill(canvas, 0.5f);
    canvas.resize(24, 20);
    EXPECT_EQ(canvas.unit(), 12.0f);
    ASSERT_EQ(canvas.pixels().size(), 24u * 20u * 3u);
    // An even picture stays even right up to the border, so resampling does not mix in darkness
    // from outside, as a step's lookup does.
    for (const float v : canvas.pixels())
        ASSERT_FLOAT_EQ(v, 0.5f);
    EXPECT_TRUE(canvas.changed());

    // A left-to-right ramp halved keeps its ends and its middle.
    FlowCanvas line(1, 16, 8);
    for (int col = 0; col < 16; ++col)
        for (int row = 0; row < 8; ++row)
            line.splat(static_cast<float>(col), static_cast<float>(row), FlowLight(static_cast<float>(col)),
                       FlowCanvas::Blend::add);
    line.resize(8, 8);
    // New column c looks at old position (c + 0.5) * 2 - 0.5: column 0 reads 0.5 and column 7
    // reads 14.5. As each old column holds its own number, the value read is the position.
    EXPECT_FLOAT_EQ(flowValue(line, 0, 3), 0.5f); // between old columns 0 and 1
    EXPECT_FLOAT_EQ(flowValue(line, 7, 3), 14.5f);
}

TEST(FlowCanvas, ResizeCompletesAPendingFieldIntoNext)
{
    FlowCanvas canvas(1, 40, 40);
    canvas.setField(flowUniform(0.1f, 0));
    canvas.morph(flowUniform(0.25f, 0), 10);
    // One step fills height / 8 = 5 rows of the new table, which leaves the morph half prepared
    // when the resize comes.
    canvas.step(1, 1, 0, 0, 0, {});
    ASSERT_TRUE(canvas.pending());
    EXPECT_EQ(canvas.pending()->rows, 5);
    const float morph = canvas.morph();

    // Tables hold displacements in pixels for one size, so a resize has to rebuild them. It fills
    // the waiting field completely instead of row by row, and the blend carries on from the
    // progress it had.
    canvas.resize(48, 48);
    EXPECT_FALSE(canvas.pending());
    ASSERT_TRUE(canvas.next());
    EXPECT_EQ(canvas.morph(), morph);
    ASSERT_EQ(canvas.next()->x.size(), 48u * 48u);
    // Entries are minus the displacement times the unit, since a step looks back to where the
    // light came from. The unit is now 48 / 2 = 24, so 0.25 becomes -6 and 0.1 becomes -2.4.
    for (const float v : canvas.next()->x)
        ASSERT_FLOAT_EQ(v, -0.25f * 24);
    for (const float v : canvas.backX())
        ASSERT_FLOAT_EQ(v, -0.1f * 24);
}

// --- Steps

TEST(FlowCanvas, AStepWithoutAmountChangesNothing)
{
    // Besides zero, negative and non-finite amounts, a tiny positive one such as 0.0001 is treated
    // as no step at all.
    for (const float amount : {0.0f, -1.0f, flowNaN, 0.0001f, -std::numeric_limits<float>::infinity()}) {
        FlowCanvas canvas(1, 8, 8);
        flowFillRamp(canvas);
        canvas.setField(flowUniform(0.3f, 0.1f));
        // Taken for its side effect: it clears changed(), which a fresh and filled canvas would
        // otherwise still report.
        ASSERT_FALSE(canvas.image(FlowRamp({0, 0xFFFFFFFF}, 1)).isNull());
        const std::vector<float> before = flowCopy(canvas);
        const float* data = canvas.pixels().data();
        // Keep, fade, shift and the rest are all set to values that would visibly alter the
        // picture, so an untouched copy proves that the step left before using them.
        canvas.step(amount, 0.5f, 0.1f, 0.3f, 0.2f, {0.1f, 0.1f});
        EXPECT_EQ(canvas.pixels().data(), data) << amount;
        EXPECT_EQ(flowCopy(canvas), before) << amount;
        EXPECT_FALSE(canvas.changed()) << amount;
        // The recorded last step also says 0, so carried() would leave a point where it is.
        EXPECT_EQ(canvas.last().amount, 0.0f) << amount;
    }
}

TEST(FlowCanvas, AnAmountAboveFourActsAsFour)
{
    FlowCanvas large(3, 16, 16);
    FlowCanvas four(3, 16, 16);
    for (FlowCanvas* canvas : {&large, &four}) {
        flowFillRamp(*canvas);
        // A field, fade, keep and shift all depend on the amount, so exact equality shows that one
        // limited amount feeds every part of the step.
        canvas->setField([](float x, float y) { return FlowVector{-y * 0.05f, x * 0.05f}; });
    }
    large.step(10, 0.9f, 0.01f, 0.02f, 0.03f, {0.01f, 0});
    four.step(4, 0.9f, 0.01f, 0.02f, 0.03f, {0.01f, 0});
    EXPECT_EQ(flowCopy(large), flowCopy(four));
    EXPECT_EQ(large.last().amount, 4.0f);
}

TEST(FlowCanvas, AStillStepKeepsEveryValueExactly)
{
    FlowCanvas canvas(3, 13, 9);
    flowFillRamp(canvas);
    const std::vector<float> before = flowCopy(canvas);
    const float* data = canvas.pixels().data();
    // With keep 1 and no movement each lookup falls exactly on a pixel centre, so the values must
    // match bit for bit, not just nearly. Even then the step writes into the second buffer and
    // swaps, so a pointer taken from pixels() before a step no longer points at the current
    // picture.
    canvas.step(1.7f, 1, 0, 0, 0, {});
    EXPECT_NE(canvas.pixels().data(), data); // swapped, not reallocated
    EXPECT_EQ(flowCopy(canvas), before);
    EXPECT_TRUE(canvas.changed());
}

TEST(FlowCanvas, KeepsByKeepToTheAmountAndFadesByTheAmount)
{
    struct Case {
        float value;
        float keep;
        float fadeBy;
        float expected;
    };
    // The step has amount 2, so a value becomes value * keep^2 - fadeBy * 2. For 1, 0.5 and 0.1
    // that is 0.25 - 0.2 = 0.05. The fade comes after the keep: 0.5 falls to 0.125, and taking 0.2
    // away stops at 0.
    const Case cases[] = {
        {1, 0.5f, 0, 0.25f},       {3, 0.5f, 0, 0.75f}, {1, 0.5f, 0.1f, 0.25f - 0.2f},
        {0.5f, 0.5f, 0.1f, 0},     // never below 0
        {2, 2.0f, 0.1f, 2 - 0.2f}, // keep above 1 counts as 1
        {2, -1.0f, 0, 0},          // keep below 0 counts as 0
    };
    for (const Case& c : cases) {
        FlowCanvas canvas(1, 8, 8);
        flowFill(canvas, c.value);
        canvas.step(2, c.keep, c.fadeBy, 0, 0, {});
        for (const float v : canvas.pixels())
            ASSERT_FLOAT_EQ(v, c.expected) << c.value << " keep " << c.keep << " fade " << c.fadeBy;
    }
}

TEST(FlowCanvas, ASampleAtMinusOneOrBeyondIsDark)
{
    // Width 8: unit 4, so a shift of 0.25 moves the lookup one pixel left: column 0 samples at -1.
    FlowCanvas canvas(3, 8, 8);
    flowFill(canvas, 1);
    // The lookup for column 0 lies a full pixel outside and gets no share of the picture, while
    // columns 1 to 7 read whole pixels and stay exactly 1.
    canvas.step(1, 1, 0, 0, 0, {0.25f, 0});
    for (int row = 0; row < 8; ++row) {
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(flowValue(canvas, 0, row, ch), 0.0f);
        for (int col = 1; col < 8; ++col)
            EXPECT_EQ(flowValue(canvas, col, row), 1.0f);
    }

    // Just inside -1 the pixel still takes its share of column 0.
    FlowCanvas inside(1, 8, 8);
    flowFill(inside, 1);
    // A shift of 0.24 is 0.96 pixel, so column 0 looks at -0.96 and takes 0.04 of its old value.
    // Light fades out over the last pixel instead of stopping hard.
    inside.step(1, 1, 0, 0, 0, {0.24f, 0});
    EXPECT_GT(flowValue(inside, 0, 3), 0.0f);
    EXPECT_LT(flowValue(inside, 0, 3), 0.1f);

    // Far outside, and on the other sides.
    FlowCanvas away(1, 8, 8);
    flowFill(away, 1);
    // -3 is 12 pixels the other way, so even column 0 looks at 12, past the right edge of an
    // 8-pixel canvas.
    away.step(1, 1, 0, 0, 0, {-3, 0});
    EXPECT_EQ(flowTotal(away), 0.0f);
}

TEST(FlowCanvas, CarriesThePictureAlongTheField)
{
    // A field of 0.25 units to the right over unit 8 moves light 2 pixels right.
    FlowCanvas canvas(1, 16, 16);
    canvas.setField(flowUniform(0.25f, 0));
    canvas.splat(5, 7, FlowLight(1), FlowCanvas::Blend::add);
    // The move is a whole number of pixels, so the light arrives undivided and the single pixel
    // can be compared exactly.
    canvas.step(1, 1, 0, 0, 0, {});
    EXPECT_EQ(flowValue(canvas, 7, 7), 1.0f);
    EXPECT_FLOAT_EQ(flowTotal(canvas), 1.0f);
}

// --- Fields

TEST(FlowCanvas, SetFieldFillsEveryTableAtOnce)
{
    FlowCanvas canvas(1, 12, 10);
    // There is no old field to blend from, so nothing is left pending. Only the next morph, which
    // has one, starts a fill.
    canvas.morph(flowUniform(1, 1), 5); // without a field this is setField
    EXPECT_FALSE(canvas.pending());
    canvas.morph(flowUniform(0.5f, 0), 5);
    ASSERT_TRUE(canvas.pending());
    // Setting a field drops the morph that is under way, both its half-filled table and its
    // progress.
    canvas.setField([](float x, float y) { return FlowVector{x, 2 * y}; });
    EXPECT_FALSE(canvas.pending());
    EXPECT_FALSE(canvas.next());
    EXPECT_EQ(canvas.morph(), 0.0f);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 12; ++col) {
            // Fields are asked at pixel centres, in units of half the width on both axes. For 12 x
            // 10 the unit is 6, so x runs from -5.5 / 6 to 5.5 / 6 but y only from -4.5 / 6 to 4.5
            // / 6.
            const float x = (static_cast<float>(col) + 0.5f - 6) / 6;
            const float y = (static_cast<float>(row) + 0.5f - 5) / 6;
            const auto i = static_cast<std::size_t>(row * 12 + col);
            // These are exact comparisons, so the expressions need to round as the canvas does.
            // Regrouping the products could break them by one last digit.
            EXPECT_EQ(canvas.backX()[i], -x * 6);
            EXPECT_EQ(canvas.backY()[i], -(2 * y) * 6);
        }
    }
}

TEST(FlowCanvas, MorphFillsRowsThenBlendsThenSwitches)
{
    FlowCanvas canvas(1, 8, 100);
    canvas.setField(flowUniform(0.1f, 0));
    canvas.morph(flowUniform(0.2f, 0), 4);
    // An eighth of the height is filled per step: 100 / 8 gives 12 in whole numbers.
    EXPECT_EQ(canvas.rowsPerStep(), 12);
    EXPECT_EQ(canvas.morphSteps(), 4.0f);
    // Eight steps fill 96 rows. Until the table is whole the old one alone is used, here -0.1 * 4
    // = -0.4, so a half-filled table does not reach the picture.
    for (int s = 1; s <= 8; ++s) {
        canvas.step(1, 1, 0, 0, 0, {});
        ASSERT_TRUE(canvas.pending());
        EXPECT_EQ(canvas.pending()->rows, 12 * s);
        EXPECT_FLOAT_EQ(canvas.backX()[0], -0.4f); // the old field still in use
    }
    // The ninth step fills the last 4 rows and turns pending into next. Blending begins only with
    // the step after it, hence a progress of 0.
    canvas.step(1, 1, 0, 0, 0, {});
    EXPECT_FALSE(canvas.pending());
    ASSERT_TRUE(canvas.next());
    EXPECT_EQ(canvas.morph(), 0.0f);
    // Progress grows by amount / morphSteps, here 1 / 4. These fractions are exact in binary,
    // which is why EXPECT_EQ will do.
    for (const float expected : {0.25f, 0.5f, 0.75f}) {
        canvas.step(1, 1, 0, 0, 0, {});
        ASSERT_TRUE(canvas.next());
        EXPECT_EQ(canvas.morph(), expected);
    }
    // On reaching 1 the new table takes the place of the old one, -0.2 * 4 = -0.8, and field()
    // answers with the new function.
    canvas.step(1, 1, 0, 0, 0, {});
    EXPECT_FALSE(canvas.next());
    EXPECT_EQ(canvas.morph(), 0.0f);
    for (const float v : canvas.backX())
        ASSERT_FLOAT_EQ(v, -0.8f);
    EXPECT_FLOAT_EQ(canvas.field()(0, 0).dx, 0.2f);

    FlowCanvas small(1, 8, 20);
    small.setField(flowUniform(0.1f, 0));
    small.morph(flowUniform(0.2f, 0), 0); // at least 1
    // 20 / 8 would be 2 rows, but at least 4 are filled per step.
    EXPECT_EQ(small.rowsPerStep(), 4);
    EXPECT_EQ(small.morphSteps(), 1.0f);
    small.step(1, 1, 0, 0, 0, {});
    EXPECT_EQ(small.pending()->rows, 4);
}

TEST(FlowCanvas, ASecondMorphBakesTheBlendFirst)
{
    FlowCanvas canvas(1, 16, 16); // unit 8, 4 rows a step
    canvas.setField(flowUniform(0.1f, 0));
    canvas.morph(flowUniform(0.3f, 0), 4);
    // Four steps of 4 rows fill all 16, and none of them advances the blend.
    for (int s = 0; s < 4; ++s)
        canvas.step(1, 1, 0, 0, 0, {});
    ASSERT_TRUE(canvas.next());
    // An amount of 2 out of 4 steps brings the blend to one half.
    canvas.step(2, 1, 0, 0, 0, {});
    ASSERT_EQ(canvas.morph(), 0.5f);

    // There is only one table to blend towards. The present mixture is therefore written into the
    // back table before the new morph starts from row 0, so the motion goes on from where it stood
    // instead of jumping.
    canvas.morph(flowUniform(-1, 0), 10);
    EXPECT_FALSE(canvas.next());
    ASSERT_TRUE(canvas.pending());
    EXPECT_EQ(canvas.pending()->rows, 0);
    EXPECT_EQ(canvas.morph(), 0.0f);
    EXPECT_EQ(canvas.morphSteps(), 10.0f);
    for (const float v : canvas.backX())
        ASSERT_FLOAT_EQ(v, -1.6f); // halfway from -0.8 to -2.4
}

TEST(FlowCanvas, AFieldGivingNaNCountsAsNoDisplacement)
{
    FlowCanvas canvas(1, 10, 10);
    flowFillRamp(canvas);
    const std::vector<float> before = flowCopy(canvas);
    // Infinity is covered as well as NaN, one in each component. Both become 0 while the tables
    // are filled, so neither the step nor carried() meets a non-finite lookup.
    canvas.setField([](float, float) { return FlowVector{flowNaN, std::numeric_limits<float>::infinity()}; });
    for (std::size_t i = 0; i < canvas.backX().size(); ++i) {
        ASSERT_EQ(canvas.backX()[i], 0.0f);
        ASSERT_EQ(canvas.backY()[i], 0.0f);
    }
    canvas.step(1, 1, 0, 0, 0, {});
    EXPECT_EQ(flowCopy(canvas), before);
    EXPECT_EQ(canvas.carried({0.2f, 0.3f}).x, 0.2f);
}

TEST(FlowCanvas, CarriedFollowsTheLastStep)
{
    FlowCanvas canvas(1, 32, 32);
    // Before the first step there is no movement to follow, so a point comes back as it went in.
    EXPECT_EQ(canvas.carried({0.3f, -0.2f}).x, 0.3f);
    EXPECT_EQ(canvas.carried({0.3f, -0.2f}).y, -0.2f);

    canvas.step(0.5f, 1, 0, 0, 0, {0.2f, -0.1f});
    // The shift is scaled by the amount: half of (0.2, -0.1) takes (0.3, -0.2) to (0.4, -0.25).
    const FlowPoint moved = canvas.carried({0.3f, -0.2f});
    EXPECT_FLOAT_EQ(moved.x, 0.3f + 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(moved.y, -0.2f - 0.1f * 0.5f);

    // With a field, a turn and a zoom, a spot's light lands where carried says.
    FlowCanvas turning(1, 96, 96);
    turning.setField([](float x, float y) { return FlowVector{0.05f + 0.02f * y, 0.03f * x}; });
    const FlowPoint start{0.3f, -0.25f};
    // A radius of 0.03 is about 1.4 pixels at unit 48. So small a spot keeps its centre of light
    // close to the carried point, even though the field bends it a little.
    turning.spot(start.x, start.y, 0.03f, FlowLight(1), FlowCanvas::Blend::add);
    // Keep 1 and fade 0 leave the light alone, so only the movement shifts its centre.
    turning.step(1, 1, 0, 0.3f, 0.1f, {0.04f, 0.02f});
    double sum = 0, sx = 0, sy = 0;
    for (int row = 0; row < 96; ++row) {
        for (int col = 0; col < 96; ++col) {
            const double v = flowValue(turning, col, row);
            sum += v;
            // Turns a pixel index back into field units and weighs it by the light there, so that
            // sx / sum is the centre of light. The tolerance of 0.01 is about half a pixel.
            sx += v * ((col + 0.5 - 48) / 48);
            sy += v * ((row + 0.5 - 48) / 48);
        }
    }
    const FlowPoint carried = turning.carried(start);
    EXPECT_NEAR(sx / sum, carried.x, 0.01);
    EXPECT_NEAR(sy / sum, carried.y, 0.01);
}

// --- Light

TEST(FlowCanvas, ASpotOfNoRadiusLightsWithinHalfAPixel)
{
    // Width 8, unit 4: x = -0.125 is pixel column 3 exactly.
    FlowCanvas canvas(1, 8, 8);
    // A field coordinate becomes a pixel by x * unit + width / 2 - 0.5, so -0.125 * 4 + 4 - 0.5 =
    // 3.
    canvas.spot(-0.125f, -0.125f, 0, FlowLight(1), FlowCanvas::Blend::max);
    EXPECT_EQ(flowValue(canvas, 3, 3), 1.0f);
    EXPECT_EQ(flowTotal(canvas), 1.0f);

    FlowCanvas off(1, 8, 8);
    // The spot sits at 3.25, so column 4 is 0.75 pixel away. That is beyond half a pixel and it
    // stays dark, which leaves column 3 as the whole total.
    off.spot(-0.0625f, -0.125f, 0, FlowLight(1), FlowCanvas::Blend::max); // column 3.25
    EXPECT_FLOAT_EQ(flowValue(off, 3, 3), 0.5625f);                       // (1 - 0.25)^2
    EXPECT_FLOAT_EQ(flowTotal(off), 0.5625f);

    // Clipped at the edges, and nothing at all far away or for NaN.
    FlowCanvas edge(1, 8, 8);
    // The corner (-1, -1) is pixel (-0.5, -0.5), so with a radius of 1.2 pixels the spot still
    // reaches (0, 0).
    edge.spot(-1, -1, 0.3f, FlowLight(1), FlowCanvas::Blend::add);
    // Coordinates of this size do not fit an int, and their squares overflow a float to infinity.
    // The bounds and the distance have to cope with both, and with NaN, without lighting the
    // middle of the canvas.
    edge.spot(1e30f, 5, 0.3f, FlowLight(1), FlowCanvas::Blend::add);
    edge.spot(flowNaN, 0, flowNaN, FlowLight(1), FlowCanvas::Blend::add);
    edge.spot(-1e30f, -1e30f, 1e30f, FlowLight(1), FlowCanvas::Blend::add);
    EXPECT_GT(flowValue(edge, 0, 0), 0.0f);
    EXPECT_EQ(flowValue(edge, 4, 4), 0.0f);
}

TEST(FlowCanvas, SplatsSpreadBilinearlyByTheBlend)
{
    FlowCanvas canvas(3, 8, 8);
    // Column 2 gets 0.75 and column 3 gets 0.25, and rows 4 and 5 get half each. So (2, 4) takes
    // 0.75 * 0.5 = 0.375 of the first channel, and (2, 5) takes the same share of 2, which is
    // 0.75.
    canvas.splat(2.25f, 4.5f, {1, 2, 0}, FlowCanvas::Blend::add);
    EXPECT_FLOAT_EQ(flowValue(canvas, 2, 4, 0), 0.375f);
    EXPECT_FLOAT_EQ(flowValue(canvas, 3, 4, 0), 0.125f);
    EXPECT_FLOAT_EQ(flowValue(canvas, 2, 5, 1), 0.75f);
    EXPECT_FLOAT_EQ(flowValue(canvas, 3, 5, 1), 0.25f);
    // Max is decided channel by channel: 0.3 loses to the 0.375 in channel 0 but wins over the
    // dark channel 2.
    canvas.splat(2, 4, FlowLight(0.3f), FlowCanvas::Blend::max);
    EXPECT_FLOAT_EQ(flowValue(canvas, 2, 4, 0), 0.375f);
    EXPECT_FLOAT_EQ(flowValue(canvas, 2, 4, 2), 0.3f);

    FlowCanvas edge(1, 8, 8);
    // The one pixel inside gets 0.5 * 0.5 of the light. The shares that fall outside are lost, not
    // moved to the edge.
    edge.splat(-0.5f, 7.5f, FlowLight(1), FlowCanvas::Blend::add); // only (0, 7) is inside
    EXPECT_FLOAT_EQ(flowValue(edge, 0, 7), 0.25f);
    EXPECT_FLOAT_EQ(flowTotal(edge), 0.25f);
    ASSERT_FALSE(edge.image(FlowRamp({0, 0xFFFFFFFF}, 1)).isNull());
    // At exactly -1 or 8 the nearest edge pixel would get a share of 0. A splat that lights
    // nothing must not set changed(), or the cached image would be rebuilt for no reason.
    for (const FlowPoint p :
         {FlowPoint{-1, 3}, FlowPoint{3, -1}, FlowPoint{8, 3}, FlowPoint{3, 8}, FlowPoint{flowNaN, 3}})
        edge.splat(p.x, p.y, FlowLight(1), FlowCanvas::Blend::add);
    EXPECT_FLOAT_EQ(flowTotal(edge), 0.25f);
    EXPECT_FALSE(edge.changed());
}

TEST(FlowCanvas, AOnePointPathSplatsOnce)
{
    FlowCanvas canvas(1, 8, 8);
    const FlowPoint point[] = {{0.125f, 0.0625f}}; // pixel (4, 3.75)
    // A width of 3 would lay several lanes for a line, but a single point has no direction to set
    // them across, so it gives one splat of the full light.
    canvas.path(point, FlowLight(1), false, FlowCanvas::Blend::add, 3);
    FlowCanvas splat(1, 8, 8);
    splat.splat(4, 3.75f, FlowLight(1), FlowCanvas::Blend::add);
    EXPECT_EQ(flowCopy(canvas), flowCopy(splat));

    FlowCanvas none(1, 8, 8);
    ASSERT_FALSE(none.image(FlowRamp({0, 0xFFFFFFFF}, 1)).isNull());
    // An empty path is allowed even when closed, and it leaves the cached image valid.
    none.path({}, FlowLight(1), true, FlowCanvas::Blend::add, 3);
    EXPECT_FALSE(none.changed());
}

TEST(FlowCanvas, AClosedPathDrawsTheClosingSegment)
{
    const std::vector<FlowPoint> triangle{{-0.5f, -0.5f}, {0.5f, -0.4f}, {0.1f, 0.6f}};
    FlowCanvas closed(1, 32, 32);
    closed.path(triangle, FlowLight(1), true, FlowCanvas::Blend::add, 1);
    FlowCanvas sides(1, 32, 32);
    for (std::size_t i = 0; i < 3; ++i) {
        // The index wraps, so the third side runs from the last point back to the first. The sums
        // match exactly because each segment is laid on its own, with no special treatment where
        // two meet.
        const FlowPoint side[] = {triangle[i], triangle[(i + 1) % 3]};
        sides.path(side, FlowLight(1), false, FlowCanvas::Blend::add, 1);
    }
    EXPECT_EQ(flowCopy(closed), flowCopy(sides));

    FlowCanvas open(1, 32, 32);
    open.path(triangle, FlowLight(1), false, FlowCanvas::Blend::add, 1);
    // The closing side is about 1.25 of 3.34 units, so the open path holds roughly 62 % of the
    // light, well under the 80 % allowed.
    EXPECT_LT(flowTotal(open), flowTotal(closed) * 0.8f);
    // Pixel (12, 16) lies on the closing side, from pixel (17.1, 25.1) to (7.5, 7.5).
    EXPECT_EQ(flowValue(open, 12, 16), 0.0f);
    EXPECT_GT(flowValue(closed, 12, 16), 0.0f);
}

TEST(FlowCanvas, SkipsSegmentsTooLongOrNotFinite)
{
    // 8 x 8: the limit is 4 x 16 = 64 pixels, 16 field units.
    FlowCanvas canvas(1, 8, 8);
    // 16.2 units at unit 4 are 64.8 pixels, just over the limit, while the 15.8 units further down
    // are 63.2 and get drawn.
    const FlowPoint tooLong[] = {{-8.1f, 0}, {8.1f, 0}};
    canvas.path(tooLong, FlowLight(1), false, FlowCanvas::Blend::max, 1);
    // The middle point spoils both segments that touch it, so nothing remains to draw.
    const FlowPoint notFinite[] = {{0, 0}, {flowNaN, 0}, {0, 0.1f}};
    canvas.path(notFinite, FlowLight(1), false, FlowCanvas::Blend::max, 1);
    EXPECT_EQ(flowTotal(canvas), 0.0f);

    const FlowPoint justShort[] = {{-7.9f, 0.125f}, {7.9f, 0.125f}};
    canvas.path(justShort, FlowLight(1), false, FlowCanvas::Blend::max, 1);
    // A sample 0.3 pixel off a centre gives that pixel 1 - 0.3 = 0.7 of the light, and 0.69 leaves
    // room for rounding.
    for (int col = 0; col < 8; ++col)
        EXPECT_GE(flowValue(canvas, col, 4), 0.69f); // a sample within 0.3 pixel of every centre
}

TEST(FlowCanvas, AWidePathLaysParallelLanes)
{
    // A horizontal line on pixel row 16 of a 32 x 32 canvas (unit 16).
    const FlowPoint line[] = {{-0.46875f, 0.03125f}, {0.28125f, 0.03125f}};
    const auto drawn = [&](float width, FlowCanvas::Blend blend) {
        FlowCanvas canvas(1, 32, 32);
        canvas.path(line, FlowLight(1), false, blend, width);
        return canvas;
    };
    const FlowCanvas thin = drawn(1, FlowCanvas::Blend::add);
    const FlowCanvas wide = drawn(3, FlowCanvas::Blend::add);
    // Four lanes at -1, -1/3, 1/3 and 1 pixel, each at min(2/3, 1) of the light.
    EXPECT_NEAR(flowTotal(wide), flowTotal(thin) * 4 * 2 / 3, 1e-3);
    EXPECT_FLOAT_EQ(flowTotal(drawn(1.2f, FlowCanvas::Blend::add)), flowTotal(thin)); // still one lane
    const auto rowTotal = [](const FlowCanvas& canvas, int row) {
        float sum = 0;
        for (int col = 0; col < 32; ++col)
            sum += flowValue(canvas, col, row);
        return sum;
    };
    // The outer lanes lie exactly on rows 15 and 17, so no share spills into the rows beyond.
    EXPECT_EQ(rowTotal(wide, 14), 0.0f);
    EXPECT_EQ(rowTotal(wide, 18), 0.0f);
    // Row 15 takes one whole lane and a third of the next, row 16 two thirds from each inner lane.
    // Both come to 4/3 lanes, so the line is evenly bright across its width.
    EXPECT_NEAR(rowTotal(wide, 15), rowTotal(wide, 16), 1e-3);
    EXPECT_NEAR(rowTotal(wide, 17), rowTotal(wide, 16), 1e-3);

    // In max mode the lanes keep the whole light: the outer lanes fall on rows 15 and 17.
    const FlowCanvas lighter = drawn(3, FlowCanvas::Blend::max);
    EXPECT_EQ(flowValue(lighter, 8, 15), 1.0f);
    EXPECT_EQ(flowValue(lighter, 8, 17), 1.0f);
    // With add the spacing of samples does not change the light laid per pixel of length.
    EXPECT_NEAR(rowTotal(thin, 16), 12.6f, 0.5f);
}

// --- Images

TEST(FlowCanvas, ImageThroughARampIsCachedUntilAChange)
{
    // Entries are ready-made image words that are copied as they are. The 2 is the light at which
    // the last one is reached, so the index is int(light * 3 / 2).
    const FlowRamp ramp({0x00000000, 0x40102030, 0x80406080, 0xFFFFFFFF}, 2);
    FlowCanvas canvas(3, 8, 8);
    canvas.splat(0, 0, {0.7f, 0, 0}, FlowCanvas::Blend::add);
    canvas.splat(1, 0, {0, 0, 1.4f}, FlowCanvas::Blend::add);
    canvas.splat(2, 0, {0, 5, 0}, FlowCanvas::Blend::add);
    const QImage first = canvas.image(ramp);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(first.size(), QSize(8, 8));
    EXPECT_EQ(flowWord(first, 0, 0), 0x40102030u); // int(0.7 x 3 / 2) = 1
    EXPECT_EQ(flowWord(first, 1, 0), 0x80406080u); // the largest channel: int(2.1) = 2
    EXPECT_EQ(flowWord(first, 2, 0), 0xFFFFFFFFu); // held to the last
    EXPECT_EQ(flowWord(first, 3, 0), 0u);
    EXPECT_FALSE(canvas.changed());

    // cacheKey names the pixel data that copies of a QImage share, so an equal key means that the
    // image was handed out again and not rebuilt.
    EXPECT_EQ(canvas.image(ramp).cacheKey(), first.cacheKey());
    const QImage other = canvas.image(FlowRamp({0, 0xFFFFFFFF}, 1));
    EXPECT_NE(other.cacheKey(), first.cacheKey());
    const QImage again = canvas.image(ramp);
    EXPECT_NE(again.cacheKey(), first.cacheKey()); // the cache holds the last image only
    // Dimming by 1 leaves every value as it was, yet it counts as a change and forces a new image
    // with the same pixels.
    canvas.dim(1);
    EXPECT_TRUE(canvas.changed());
    const QImage dimmed = canvas.image(ramp);
    EXPECT_NE(dimmed.cacheKey(), again.cacheKey());
    EXPECT_EQ(flowWord(dimmed, 0, 0), 0x40102030u);
}

TEST(FlowCanvas, TintsNeedThreeChannelsAndATint)
{
    const RGB tints[] = {RGB(1, 0, 0), RGB(0, 1, 0), RGB(0, 0, 1)};
    FlowCanvas one(1, 8, 8);
    one.spot(0, 0, 0.5f, FlowLight(1), FlowCanvas::Blend::add);
    // A lit one-channel canvas still has no image through tints, so callers have to check for
    // null.
    EXPECT_TRUE(one.image(tints, false).isNull());
    FlowCanvas three(3, 8, 8);
    EXPECT_TRUE(three.image(std::span<const RGB>(), false).isNull());
    // A refused image does not clear the flag, so the change still waits for the next image that
    // succeeds.
    EXPECT_TRUE(three.changed());
}

TEST(FlowCanvas, TintsEaseEachColourLevel)
{
    // Expected byte for table entry i: brightness rises steeply and levels off, with entry 255 at
    // about 192 and the last, 1023, at 254. The result is a 32-bit unsigned so that shifting it by
    // 24 is well defined.
    const auto eased = [](double scale, int i) {
        return static_cast<std::uint32_t>(std::round(scale * 255 * (1 - std::exp(-5.6 * i / 1023))));
    };
    const RGB tints[] = {RGB(1, 0, 0), RGB(0, 1, 0), RGB(0, 0, 1)};
    FlowCanvas canvas(3, 8, 8);
    // A level becomes an index by int(level * 1023 / 4), so 1 gives 255 and from 4 upwards the
    // table's last entry is used.
    canvas.splat(0, 0, {1, 0, 0}, FlowCanvas::Blend::add);    // red level 1: index 255
    canvas.splat(1, 0, {0, 0, 9}, FlowCanvas::Blend::add);    // blue level 9: saturated at 1023
    canvas.splat(2, 0, {0, 0.5f, 0}, FlowCanvas::Blend::add); // green: index int(127.875)
    const QImage image = canvas.image(tints, false);
    ASSERT_FALSE(image.isNull());
    // Alpha is the eased value of the strongest colour, which keeps the word valid as a
    // premultiplied pixel.
    EXPECT_EQ(flowWord(image, 0, 0), eased(1, 255) | eased(1, 255) << 24);
    EXPECT_EQ(flowWord(image, 1, 0), eased(1, 1023) << 16 | eased(1, 1023) << 24);
    EXPECT_EQ(flowWord(image, 2, 0), eased(1, 127) << 8 | eased(1, 127) << 24);
    EXPECT_EQ(flowWord(image, 3, 0), 0u);
    EXPECT_EQ(canvas.image(tints, false).cacheKey(), image.cacheKey());

    const QImage ink = canvas.image(tints, true);
    EXPECT_NE(ink.cacheKey(), image.cacheKey());
    // Ink scales colour by 0.45 and alpha by 0.9, so it covers the ground more than it shines. The
    // flag is part of what the cache compares.
    EXPECT_EQ(flowWord(ink, 0, 0), eased(0.45, 255) | eased(0.9, 255) << 24);

    // One tint serves all three channels.
    const RGB single[] = {RGB(0.5, 0.25, 1)};
    FlowCanvas mixed(3, 8, 8);
    // The three channels add up to 3, times the tint (0.5, 0.25, 1). The indices are 383, 191 and
    // 767, and alpha follows blue, the largest.
    mixed.splat(0, 0, {1, 1, 1}, FlowCanvas::Blend::add); // levels 1.5, 0.75, 3
    const QImage once = mixed.image(single, false);
    EXPECT_EQ(flowWord(once, 0, 0), eased(1, 383) | eased(1, 191) << 8 | eased(1, 767) << 16 | eased(1, 767) << 24);
}

TEST(FlowCanvas, PacksPremultipliedWordsRedLow)
{
    struct Case {
        float r, g, b, a;
        std::uint32_t word;
    };
    // Each part is held to 0 to 1, with NaN as 0, then colours are multiplied by alpha and
    // rounded: red 1 at alpha 0.5 is 127.5, stored as 0x80. An alpha of 2 counts as 1, and a NaN
    // alpha clears the whole word.
    const Case cases[] = {
        {1, 0, 0, 0.5f, 0x80000080}, {0.5f, 0.5f, 0.5f, 2, 0xFF808080}, {flowNaN, 2, -1, 1, 0xFF00FF00},
        {1, 1, 1, flowNaN, 0},       {0.2f, 0.4f, 0.6f, 1, 0xFF996633},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlowCanvas::pack(c.r, c.g, c.b, c.a), c.word) << c.r << " " << c.a;
}

TEST(FlowCanvas, PixelSizeFollowsTheDeviceScaleUpToMaxScale)
{
    auto bitmap = BitmapContext::make(16, 16);
    ASSERT_TRUE(bitmap);
    // Only the context's scale matters, not its 16 x 16 size. At scale 1 a maximum of 4 does not
    // enlarge anything.
    const auto plain = FlowCanvas::pixelSize(QSizeF(100, 50), bitmap->context(), 4);
    EXPECT_EQ(plain.width, 100);
    EXPECT_EQ(plain.height, 50);
    bitmap->context().scaleBy(2, 2);
    struct Case {
        QSizeF size;
        double maxScale;
        int width, height;
    };
    // Sizes are multiplied by the smaller of the device scale, now 2, and maxScale. 3 points give
    // 6 pixels and are raised to 8, as is a negative size, and 10.25 gives 20.5 and rounds to 21.
    // A huge size is held to the largest int before conversion, which would otherwise be
    // undefined.
    const Case cases[] = {
        {{100, 50}, 1, 100, 50},
        {{100, 50}, 4, 200, 100},
        {{3, 3}, 4, 8, 8},
        {{10.25, 20}, 2, 21, 40}, // halves away from zero
        {{-5, 1e300}, 2, 8, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        const auto size = FlowCanvas::pixelSize(c.size, bitmap->context(), c.maxScale);
        EXPECT_EQ(size.width, c.width) << c.size.width();
        EXPECT_EQ(size.height, c.height) << c.size.height();
    }
}
