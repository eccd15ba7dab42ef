/*
 * Builds sprites from a width and a height with QuillScene::sprite, compares their ranges, cell
 * values and equality with fixed expectations, then examines the vector outline from
 * QuillScene::slice. Three tests loop over the size table, and a failure there names the size.
 * Both results use the same coordinates: x = 0 is the middle and y grows downwards, with the last
 * sprite row at -1, so the figure stands on y = 0.
 */
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"
#include "ModernUI/Visualizer/Scenes/QuillSprite.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

using modernui::QuillScene;
using modernui::QuillSprite;

namespace {

// The expected result for one size. Both ends of a range belong to it: -11 to 10 is 22 columns and
// -19 to -1 is 19 rows, so 34 x 36 has 418 cells. The last row is -1 for each size and needs no
// field.
struct QuillSpriteSize {
    double width, height;
    int columnLow, columnHigh, rowLow, crown;
    bool symmetric;
};

constexpr std::array<QuillSpriteSize, 4> quillSpriteSizes{{
    {34, 36, -11, 10, -19, -17, true},
    {24, 26, -8, 7, -14, -13, false},
    {26, 25, -9, 8, -14, -12, true},
    {28, 23, -9, 8, -13, -11, false},
}};

std::string quillSpriteDescribe(const QuillSpriteSize& size)
{
    return std::to_string(static_cast<int>(size.width)) + " x " + std::to_string(static_cast<int>(size.height));
}

// Rows of digits, for failure messages and the eye.
std::string quillSpritePicture(const QuillSprite& sprite)
{
    std::string text;
    // The lowest row number is the top of the figure, so counting upwards prints it upright.
    for (int y = sprite.rows.lowerBound; y <= sprite.rows.upperBound; ++y) {
        for (int x = sprite.columns.lowerBound; x <= sprite.columns.upperBound; ++x)
            text += sprite(x, y) == 0 ? '.' : static_cast<char>('0' + sprite(x, y));
        text += '\n';
    }
    return text;
}

} // namespace

TEST(QuillSprite, RangesAndCrownFollowTheSize)
{
    for (const QuillSpriteSize& size : quillSpriteSizes) {
        SCOPED_TRACE(quillSpriteDescribe(size));
        const QuillSprite sprite = QuillScene::sprite(size.width, size.height);
        EXPECT_EQ(sprite.columns, (QuillSprite::Range{size.columnLow, size.columnHigh}));
        EXPECT_EQ(sprite.rows, (QuillSprite::Range{size.rowLow, -1}));
        EXPECT_EQ(sprite.crown, size.crown) << quillSpritePicture(sprite);
        EXPECT_EQ(sprite.cells.size(),
                  static_cast<std::size_t>(sprite.columns.count()) * static_cast<std::size_t>(sprite.rows.count()));
    }
}

TEST(QuillSprite, TheSceneSizeHasItsCellCounts)
{
    const QuillSprite sprite = QuillScene::sprite(34, 36);
    std::map<int, int> counts;
    for (const std::uint8_t cell : sprite.cells)
        ++counts[cell];
    // The counts add up to 418, the 22 columns by 19 rows of this size. They pin how many cells
    // have each value, not where those cells lie.
    EXPECT_EQ(counts, (std::map<int, int>{{0, 90}, {1, 64}, {2, 58}, {3, 100}, {4, 106}}))
        << quillSpritePicture(sprite);
}

// A point on the straight sides counts as inside on both sides, so the sprite stays symmetric
// where Qt's own containment would not be.
TEST(QuillSprite, SymmetricSizesMirrorEveryCell)
{
    for (const QuillSpriteSize& size : quillSpriteSizes) {
        if (!size.symmetric)
            continue;
        SCOPED_TRACE(quillSpriteDescribe(size));
        const QuillSprite sprite = QuillScene::sprite(size.width, size.height);
        // The mirror axis runs between columns -1 and 0, so the partner of x is -x - 1: 0 pairs
        // with -1, and 10 with -11.
        for (int y = sprite.rows.lowerBound; y <= sprite.rows.upperBound; ++y)
            for (int x = sprite.columns.lowerBound; x <= sprite.columns.upperBound; ++x)
                ASSERT_EQ(sprite(x, y), sprite(-x - 1, y)) << "cell " << x << ", " << y << "\n"
                                                           << quillSpritePicture(sprite);
    }
}

TEST(QuillSprite, TheBottomRowIsOutlineAndTheInsideNeverTouchesTheOutside)
{
    for (const QuillSpriteSize& size : quillSpriteSizes) {
        SCOPED_TRACE(quillSpriteDescribe(size));
        const QuillSprite sprite = QuillScene::sprite(size.width, size.height);
        int bottomInside = 0;
        for (int x = sprite.columns.lowerBound; x <= sprite.columns.upperBound; ++x) {
            if (sprite(x, -1) != QuillSprite::empty) {
                ++bottomInside;
                EXPECT_EQ(sprite(x, -1), QuillSprite::outline) << "column " << x;
            }
        }
        // Without this, a bottom row with no filled cell would pass the loop above.
        EXPECT_GT(bottomInside, 0);
        for (int y = sprite.rows.lowerBound; y <= sprite.rows.upperBound; ++y) {
            for (int x = sprite.columns.lowerBound; x <= sprite.columns.upperBound; ++x) {
                if (sprite(x, y) < QuillSprite::face)
                    continue;
                // Diagonal neighbours count too. The block may reach past the ranges, where a read
                // gives 0, so an inside cell on the border is covered as well.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        ASSERT_NE(sprite(x + dx, y + dy), QuillSprite::empty) << "cell " << x << ", " << y << "\n"
                                                                              << quillSpritePicture(sprite);
            }
        }
    }
}

TEST(QuillSprite, EqualSizesGiveEqualSpritesAndOutsideReadsZero)
{
    QuillSprite sprite = QuillScene::sprite(34, 36);
    EXPECT_EQ(sprite, QuillScene::sprite(34, 36));
    EXPECT_NE(sprite, QuillScene::sprite(34, 37));
    // The const reference selects the reading overload. The four probes lie one step past the
    // right, left, bottom and top edge of the ranges.
    const QuillSprite& constant = sprite;
    EXPECT_EQ(constant(11, -1), 0);
    EXPECT_EQ(constant(-12, -5), 0);
    EXPECT_EQ(constant(0, 0), 0);
    EXPECT_EQ(constant(0, -20), 0);
    // A write outside the ranges changes nothing (and asserts in a debug build).
    const QuillSprite before = sprite;
    // With NDEBUG the write runs in this process and the comparison below judges it. Otherwise it
    // runs in a child process, which must die with this message.
    EXPECT_DEBUG_DEATH(sprite(11, -1) = 4, "outside its ranges");
    EXPECT_EQ(sprite, before);
}

TEST(QuillSprite, TheSliceIsAClosedWindingOutlineOfItsSize)
{
    const QPainterPath slice = QuillScene::slice(34, 36);
    EXPECT_EQ(slice.fillRule(), Qt::WindingFill);
    const QRectF bounds = slice.boundingRect();
    // The path stands on y = 0 like the sprite, and a width of 34 puts its straight sides at -17
    // and 17.
    EXPECT_DOUBLE_EQ(bounds.bottom(), 0);
    EXPECT_LT(bounds.left(), -17); // the lobes bulge past the straight sides
    EXPECT_GT(bounds.right(), 17);
    EXPECT_NEAR(bounds.top(), -36, 1.5);
    EXPECT_EQ(QPointF(slice.elementAt(0)), QPointF(slice.elementAt(slice.elementCount() - 1)));
    EXPECT_TRUE(slice.contains(QPointF(0, -18)));
    EXPECT_FALSE(slice.contains(QPointF(0, -36.5))); // the dip between the lobes
}
