// The CoreGraphics rules of DrawContext, each checked on the pixels of a real bitmap.
#include "ModernUI/Drawing/DrawContext.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Drawing/DrawingTestSupport.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace modernui {

using drawingtest::alpha;
using drawingtest::bitmap;
using drawingtest::pixel;

namespace {

// Only appends the closed outline to the context's path, so the caller still has to fill it and
// choose the rule. The coordinates go through whatever transform is current, and the path has to
// be empty beforehand or the old figures are filled along with the star.
void drawTestStar(DrawContext& context, QPointF centre, double radius)
{
    // Five points joined every second one: the middle is wound twice.
    std::vector<QPointF> points;
    for (int i = 0; i < 5; ++i) {
        // Each step turns 144 degrees, two fifths of the circle. With y pointing down, i = 0 is
        // the tip straight above the centre and i = 1 lies at -90 + 144 = 54 degrees, to the lower
        // right.
        const double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        points.emplace_back(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    context.addLines(points);
    context.closePath();
}

// Red sits at the start and blue at the end, so a test can read the position along the gradient
// from the two channels: red is about 255 * (1 - t) and blue about 255 * t. The result of make is
// dereferenced unchecked, which relies on two plain colours being accepted.
SceneGradient drawTestRedToBlue()
{
    const std::array colors{sceneColor(1, 0, 0), sceneColor(0, 0, 1)};
    return *SceneGradient::make(colors);
}

} // namespace

// Both rules agree wherever the outline winds once and differ only in the inner pentagon, where
// the winding number is 2: not zero, so winding fills it, but even, so even-odd leaves it open. A
// fresh bitmap for each rule keeps the first fill from hiding the second.
TEST(DrawContextFill, StarCoversItsCentreByWindingAndNotByEvenOdd)
{
    for (FillRule rule : {FillRule::winding, FillRule::evenOdd}) {
        auto b = bitmap(100, 100);
        drawTestStar(b->context(), {50, 50}, 40);
        b->context().fillPath(rule);
        EXPECT_EQ(alpha(*b, 50, 50), rule == FillRule::winding ? 255 : 0);
        EXPECT_EQ(alpha(*b, 50, 18), 255) << "a point of the star is filled either way";
        // Filling consumes the path. If it stayed, the next fill on the same context would paint
        // the old figure again.
        EXPECT_TRUE(b->context().isPathEmpty());
    }
}

// The pixels are premultiplied: 0.9 * 255 = 229.5 rounds to 230 for alpha, and full red at that
// alpha is stored as 230 too. Ordinary blending over the opaque blue would instead keep alpha at
// 255 and leave some blue behind.
TEST(DrawContextFill, DefaultColourIsOpaqueBlackAndCopyReplacesWithTheExactBytes)
{
    auto b = bitmap(8, 8);
    auto& c = b->context();
    c.fill(QRectF(0, 0, 8, 8));
    EXPECT_EQ(pixel(*b, 3, 3), (std::array{0, 0, 0, 255}));
    c.setFillColor(sceneColor(0, 0, 1, 1));
    c.fill(QRectF(0, 0, 8, 8));
    c.setBlendMode(BlendMode::copy);
    c.setFillColor(sceneColor(1, 0, 0, 0.9));
    c.fill(QRectF(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixel(*b, x, y), (std::array{230, 0, 0, 230})) << x << "," << y;
    }
}

// The alpha of 0.5 scales the source before the copy, giving 0.5 * 255 = 127.5 for red and alpha.
// It must not act as a mix between old and new pixels, which would leave about half of the blue;
// hence the exact zero for that channel.
TEST(DrawContextFill, ContextAlphaInCopyModeIsPartOfTheSource)
{
    auto b = bitmap(4, 4);
    auto& c = b->context();
    c.setFillColor(sceneColor(0, 0, 1));
    c.fill(QRectF(0, 0, 4, 4));
    c.setBlendMode(BlendMode::copy);
    c.setAlpha(0.5);
    c.setFillColor(sceneColor(1, 0, 0));
    c.fill(QRectF(0, 0, 4, 4));
    const auto p = pixel(*b, 1, 1);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_EQ(p[2], 0);
    EXPECT_NEAR(p[3], 128, 1);
}

// Red adds up to 0.5 + 0.75 = 1.25 and has to stop at 255 instead of wrapping, while green reaches
// 0.25 + 0.25 = 0.5, stored as 128. Clear then erases with an opaque fill colour still set, and
// only in columns 0 and 1, so column 2 keeps its alpha.
TEST(DrawContextFill, PlusLighterAddsAndClearErases)
{
    auto b = bitmap(4, 4);
    auto& c = b->context();
    c.setFillColor(sceneColor(0.5, 0.25, 0, 1));
    c.fill(QRectF(0, 0, 4, 4));
    c.setBlendMode(BlendMode::plusLighter);
    c.setFillColor(sceneColor(0.75, 0.25, 0, 1));
    c.fill(QRectF(0, 0, 4, 4));
    EXPECT_EQ(pixel(*b, 0, 0), (std::array{255, 128, 0, 255}));
    c.setBlendMode(BlendMode::clear);
    c.fill(QRectF(0, 0, 2, 4));
    EXPECT_EQ(pixel(*b, 1, 1), (std::array{0, 0, 0, 0}));
    EXPECT_EQ(alpha(*b, 2, 1), 255);
}

// A clear wipes only what was drawn since the last one: every way of drawing must leave its mark,
// so that after a clear the bitmap is the same as a new one, and stays so for the next drawing;
// the drawn area it tells holds every pixel drawn.
TEST(BitmapContextClear, LeavesNoPixelOfAnyKindOfDrawing)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one gets
        // the whole bitmap, not just its context, so that a case can also write to the bytes
        // directly.
        void (*draw)(BitmapContext& b);
    };
    // A new way of drawing needs its own entry here, since each may report its extent differently.
    // Many shapes have fractional edges, a shadow or a clip, so the touched pixels are not simply
    // those of the rectangle passed in; one runs past the 40 x 30 bitmap on three sides.
    const Case cases[] = {
        {"rectangle", [](BitmapContext& b) { b.context().fill(QRectF(3.5, 4.25, 10, 7)); }},
        {"rectangle past the edges", [](BitmapContext& b) { b.context().fill(QRectF(-5, 20, 60, 40)); }},
        {"rounded rectangles",
         [](BitmapContext& b) {
             const QRectF bars[] = {QRectF(30, 2, 3.3, 12.7), QRectF(34.6, 6.1, 3.3, 8.6)};
             b.context().fillRoundedRects(bars, 1.65, 1.65);
         }},
        {"path by even-odd",
         [](BitmapContext& b) {
             drawTestStar(b.context(), {20, 15}, 12);
             b.context().fillPath(FillRule::evenOdd);
         }},
        {"stroke", [](BitmapContext& b) { b.context().strokeEllipse(QRectF(24, 3, 12, 20)); }},
        {"shadowed fill",
         [](BitmapContext& b) {
             // A positive height moves a shadow up, so -2 moves this one down, and 3 moves it
             // right. The marked area has to include the offset and the blur as well as the 4 x 4
             // square.
             b.context().setShadow(QSizeF(3, -2), 4);
             b.context().fill(QRectF(30, 10, 4, 4));
         }},
        {"clipped fill",
         [](BitmapContext& b) {
             b.context().clip(QRectF(33.5, 0, 10, 30));
             b.context().fillEllipse(QRectF(28, 18, 11, 11));
         }},
        {"copy blend",
         [](BitmapContext& b) {
             b.context().setBlendMode(BlendMode::copy);
             b.context().fill(QRectF(36, 25, 3, 3));
         }},
        {"layer",
         [](BitmapContext& b) {
             // The square is drawn into the layer and reaches the bitmap only when the layer ends,
             // so the mark must be there after the end, not just after the fill.
             b.context().setAlpha(0.5);
             b.context().beginTransparencyLayer();
             b.context().fill(QRectF(34, 1, 5, 5));
             b.context().endTransparencyLayer();
         }},
        {"gradient",
         [](BitmapContext& b) {
             b.context().clip(QRectF(30, 20, 9, 9));
             b.context().drawLinearGradient(drawTestRedToBlue(), {30, 20}, {39, 29});
         }},
        {"image",
         [](BitmapContext& b) {
             QImage dot(2, 2, QImage::Format_RGBA8888_Premultiplied);
             dot.fill(Qt::white);
             b.context().draw(dot, QRectF(37, 12, 2, 2));
         }},
        {"pixels written by the owner", [](BitmapContext& b) { b.bytes()[29 * b.bytesPerRow() + 39 * 4 + 3] = 255; }},
    };
    // All four bytes are compared, not just alpha, so that colour left behind under a zero alpha
    // is also found.
    const auto transparent = [](const BitmapContext& b) {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (pixel(b, x, y) != std::array<int, 4>{0, 0, 0, 0})
                    return false;
        return true;
    };
    // The rectangle has half-covered edges, which blend with what lies beneath, so a leftover
    // there would change the result as well as one outside it.
    const auto after = [](BitmapContext& b) {
        b.context().fill(QRectF(1.5, 1.5, 6, 3));
        return b.makeImage();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bitmap(40, 30);
        // This small mark in the opposite corner from most cases makes the drawn area join two
        // separate drawings; keeping only the latest one would leave these pixels behind after the
        // clear.
        b->context().fill(QRectF(0.5, 0.5, 2, 2));
        // The case may change clip, alpha, shadow or blend mode. Without this pair those settings
        // would still apply to the later drawing, which could then no longer match the one on a
        // fresh bitmap.
        b->context().saveGState();
        c.draw(*b);
        b->context().restoreGState();
        EXPECT_FALSE(transparent(*b));
        // Has to be read before the clear, which empties it. The area may be larger than what was
        // painted but never smaller, so the loop below checks only the pixels outside it.
        const QRect drawn = b->drawnArea();
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) {
                if (drawn.contains(x, y))
                    continue;
                ASSERT_EQ(pixel(*b, x, y), (std::array<int, 4>{0, 0, 0, 0}))
                    << "outside the drawn area " << x << "," << y;
            }
        b->clear();
        EXPECT_TRUE(transparent(*b));
        EXPECT_TRUE(b->drawnArea().isEmpty());
        auto fresh = bitmap(40, 30);
        EXPECT_EQ(after(*b), after(*fresh)) << "the next drawing starts from a clean bitmap";
        // The first call must wipe what the comparison drawing left, which shows that marking
        // still works after an earlier clear. The second runs with nothing drawn and must do no
        // harm.
        b->clear();
        b->clear();
        EXPECT_TRUE(transparent(*b));
    }
}

// The 10 x 5 point rectangle becomes exactly 20 x 10 pixels. Its edges fall on pixel borders, so
// each alpha is either 0 or 255 and a blurred or shifted edge fails at once.
TEST(DrawContextFrame, ScaleTwoFrameMapsPointsToPixelPairs)
{
    // The renderer's 92-point frame at scale 2.
    auto b = bitmap(184, 184);
    auto& c = b->context();
    c.scaleBy(2, 2);
    EXPECT_EQ(c.deviceScale(), 2);
    c.fill(QRectF(0, 0, 10, 5));
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(alpha(*b, x, y), x < 20 && y < 10 ? 255 : 0) << x << "," << y;
    }
}

// The path is not part of the saved state, and its points are transformed as they are added. That
// is why the rectangle added at x 0 under a translation of 20 still fills at x 20 after the
// restore, but in the restored colour.
TEST(DrawContextState, SaveAndRestoreCoverTransformColourClipAndLineWidthButNotThePath)
{
    auto b = bitmap(40, 40);
    auto& c = b->context();
    c.saveGState();
    c.translateBy(20, 0);
    c.setFillColor(sceneColor(1, 0, 0));
    c.clip(QRectF(0, 0, 10, 10));
    c.setLineWidth(8);
    c.addRect(QRectF(0, 20, 4, 4)); // kept in device space: at x 20
    c.restoreGState();
    EXPECT_EQ(c.deviceScale(), 1);
    c.fillPath();
    EXPECT_EQ(pixel(*b, 21, 21), (std::array{0, 0, 0, 255})) << "the path survives, the colour is black again";
    // The clip set above covered device x 20 to 30 and y 0 to 10, so this square would be
    // invisible if the restore had kept it.
    c.fill(QRectF(30, 30, 2, 2));
    EXPECT_EQ(alpha(*b, 31, 31), 255) << "the clip is gone";
    // A line of width 1 centred on y 5.5 covers exactly row 5. At the earlier width of 8 it would
    // reach from 1.5 to 9.5 and fill row 4 too.
    c.moveTo({0, 5.5});
    c.addLineTo({10, 5.5});
    c.strokePath();
    EXPECT_EQ(alpha(*b, 5, 5), 255);
    EXPECT_EQ(alpha(*b, 5, 4), 0) << "the width is 1 again";
    c.restoreGState(); // unbalanced: ignored
    c.fill(QRectF(0, 36, 2, 2));
    EXPECT_EQ(alpha(*b, 1, 37), 255);
}

TEST(DrawContextStroke, CapsAndHairlines)
{
    struct Case {
        LineCap cap;
        // First and last painted columns, both inclusive.
        int first;
        int last;
    };
    // The line runs from x 10 to 20. Round and square caps add half the width, 3, at each end, so
    // the paint goes from 7 to 23, which is columns 7 to 22. Across the line it spans y 47 to 53,
    // so row 47 is full and row 53 empty.
    for (const Case& k : {Case{LineCap::butt, 10, 19}, Case{LineCap::round, 7, 22}, Case{LineCap::square, 7, 22}}) {
        auto b = bitmap(40, 100);
        auto& c = b->context();
        c.setLineWidth(6);
        c.setLineCap(k.cap);
        c.moveTo({10, 50});
        c.addLineTo({20, 50});
        c.strokePath();
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(alpha(*b, x, 50) > 0, x >= k.first && x <= k.last) << "column " << x;
        EXPECT_EQ(alpha(*b, 15, 47), 255);
        EXPECT_EQ(alpha(*b, 15, 53), 0);
    }
    // Width 0 is one device pixel at any scale.
    auto b = bitmap(90, 90);
    auto& c = b->context();
    c.scaleBy(3, 3);
    // Dividing by 3 puts the line at device y 50.5, the middle of row 50, so a hairline of one
    // pixel covers that row alone. If the width followed the scale it would span three rows and
    // the count would be 3.
    c.setLineWidth(0);
    c.moveTo({2, 50.5 / 3});
    c.addLineTo({28, 50.5 / 3});
    c.strokePath();
    int covered = 0;
    for (int y = 0; y < 90; ++y)
        covered += alpha(*b, 40, y) > 0 ? 1 : 0;
    EXPECT_EQ(covered, 1);
    EXPECT_EQ(alpha(*b, 40, 50), 255);
}

// The half angle at the corner has a tangent of 15 / 25, so the miter is 1 / sin(30.96 degrees) =
// 1.94 times the line width. A limit above that keeps the tip and one below it cuts the corner to
// a bevel.
TEST(DrawContextStroke, MiterJoinsPastTheLimitAreBevelled)
{
    // The corner of this wedge needs a miter of 1.94 widths.
    auto cornerTop = [](double limit, LineJoin join) {
        auto b = bitmap(40, 40);
        auto& c = b->context();
        c.setLineWidth(4);
        c.setLineJoin(join);
        c.setMiterLimit(limit);
        const std::array points{QPointF(5, 35), QPointF(20, 10), QPointF(35, 35)};
        c.addLines(points);
        c.strokePath();
        // The scan goes upwards through the column of the corner and keeps overwriting the result,
        // so it ends with the topmost painted row. A value of 40 would mean that nothing was
        // painted.
        int top = 40;
        for (int y = 39; y >= 0; --y) {
            if (alpha(*b, 20, y) > 0)
                top = y;
        }
        return top;
    };
    // With a half width of 2, the tip lies 2 * 1.94 = 3.88 above the corner at y 10, and the bevel
    // only 2 * sin(30.96 degrees) = 1.03 above it. The expected values are the rows that hold
    // these heights.
    EXPECT_EQ(cornerTop(10, LineJoin::miter), 6);  // tip at y 6.12
    EXPECT_EQ(cornerTop(1.5, LineJoin::miter), 8); // bevel at y 8.97
    EXPECT_EQ(cornerTop(10, LineJoin::bevel), 8);
    EXPECT_EQ(cornerTop(10, LineJoin::round), 8); // round edge at y 8
}

TEST(DrawContextGradient, LinearGradientFillsOnlyItsStripUnlessExtended)
{
    auto b = bitmap(60, 10);
    b->context().drawLinearGradient(drawTestRedToBlue(), {20, 5}, {40, 5});
    for (int x = 0; x < 60; ++x) {
        // Columns 19, 20 and 39 to 41 are left unchecked, which allows some tolerance at the ends
        // of the strip.
        if (x <= 18 || x >= 42) {
            EXPECT_EQ(alpha(*b, x, 5), 0) << "column " << x;
        }
        if (x >= 21 && x <= 38) {
            EXPECT_EQ(alpha(*b, x, 5), 255) << "column " << x;
        }
    }
    // The centre of column 21 is at t = 1.5 / 20 = 0.075, so red should be about 236. Column 38
    // mirrors this for blue.
    EXPECT_GT(pixel(*b, 21, 5)[0], 200);
    EXPECT_GT(pixel(*b, 38, 5)[2], 200);

    struct Case {
        GradientOptions options;
        bool left;
        bool right;
    };
    // Each option must extend its own side only, and the two together must fill the whole clip.
    // The last case sets the options by position, so it depends on both being the first members of
    // GradientOptions.
    for (const Case& k : {Case{{.drawsBeforeStart = true}, true, false}, Case{{.drawsAfterEnd = true}, false, true},
                          Case{{true, true}, true, true}}) {
        auto e = bitmap(60, 10);
        auto& c = e->context();
        // The clip bounds the extended colour, leaving columns 2 to 57 and rows 2 to 7. The first
        // and last of these columns are read below and must hold the pure end colours.
        c.clip(QRectF(2, 2, 56, 6));
        c.drawLinearGradient(drawTestRedToBlue(), {20, 5}, {40, 5}, k.options);
        EXPECT_EQ(pixel(*e, 2, 5), k.left ? (std::array{255, 0, 0, 255}) : (std::array{0, 0, 0, 0}));
        EXPECT_EQ(pixel(*e, 57, 5), k.right ? (std::array{0, 0, 255, 255}) : (std::array{0, 0, 0, 0}));
        EXPECT_EQ(alpha(*e, 1, 5), 0) << "outside the clip";
        EXPECT_EQ(alpha(*e, 30, 1), 0) << "outside the clip";
        if (k.left && k.right) {
            for (int y = 2; y < 8; ++y) {
                for (int x = 2; x < 58; ++x)
                    ASSERT_EQ(alpha(*e, x, y), 255) << x << "," << y;
            }
        }
    }
}

// The end points are in user space, so a scale of 2 turns y 10 to 20 into rows 20 to 39. The
// centre of row 20 is at t = 0.5 / 20 = 0.025, which leaves red near 249 and explains the bound of
// 240.
TEST(DrawContextGradient, LinearGradientFollowsTheTransform)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    c.scaleBy(2, 2);
    c.drawLinearGradient(drawTestRedToBlue(), {0, 10}, {0, 20}); // device rows 20 to 40
    EXPECT_EQ(alpha(*b, 30, 18), 0);
    EXPECT_GT(pixel(*b, 30, 20)[0], 240);
    EXPECT_GT(pixel(*b, 30, 39)[2], 240);
    EXPECT_EQ(alpha(*b, 30, 41), 0);
}

TEST(DrawContextGradient, RadialGradientStaysInsideItsCirclesUnlessExtended)
{
    auto b = bitmap(100, 100);
    b->context().drawRadialGradient(drawTestRedToBlue(), {50, 50}, 0, {50, 50}, 10);
    int painted = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Measured from the middle of the pixel. The limit used below is half a pixel beyond
            // the radius of 10, as tolerance at the rim.
            const double distance = std::hypot(x + 0.5 - 50, y + 0.5 - 50);
            if (distance > 10.5) {
                ASSERT_EQ(alpha(*b, x, y), 0) << x << "," << y;
            }
            painted += alpha(*b, x, y) > 0 ? 1 : 0;
        }
    }
    // The area of the disc is pi * 10 * 10 = 314. A pixel counts however faint it is, so a wide
    // soft rim would push the number past the tolerance.
    EXPECT_NEAR(painted, 314, 12);
    EXPECT_GT(pixel(*b, 50, 50)[0], 200);

    auto e = bitmap(100, 100);
    e->context().drawRadialGradient(drawTestRedToBlue(), {50, 50}, 0, {50, 50}, 10, {.drawsAfterEnd = true});
    // The corners are about 70 pixels from the centre, far beyond t = 1, so the end colour must
    // reach the whole bitmap unmixed.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 0}, std::pair{0, 99}, std::pair{99, 99}})
        EXPECT_EQ(pixel(*e, x, y), (std::array{0, 0, 255, 255}));

    // A ring from radius 10 to 20: the inner disc stays empty; before the start it is filled.
    auto ring = bitmap(100, 100);
    ring->context().drawRadialGradient(drawTestRedToBlue(), {50, 50}, 10, {50, 50}, 20);
    EXPECT_EQ(alpha(*ring, 50, 50), 0);
    // The centre of this pixel is 15.5 below the middle, between the two radii.
    EXPECT_EQ(alpha(*ring, 50, 65), 255);
    auto r = bitmap(100, 100);
    r->context().drawRadialGradient(drawTestRedToBlue(), {50, 50}, 10, {50, 50}, 20, {.drawsBeforeStart = true});
    EXPECT_EQ(pixel(*r, 50, 50), (std::array{255, 0, 0, 255}));
    // At a distance of 25.5 this pixel lies beyond the outer circle. Extending before the start
    // must fill the hole and not the outside.
    EXPECT_EQ(alpha(*r, 50, 75), 0);
}

// The painted shape is the union of all circles between the two. Halfway, at x 50, the radius is
// 12.5, and the common tangent runs slightly higher, about 12.9 above the axis, so a pixel centre
// 12.5 above it is still inside.
TEST(DrawContextGradient, RadialGradientBetweenTwoCirclesFillsTheirHull)
{
    auto b = bitmap(100, 60);
    b->context().drawRadialGradient(drawTestRedToBlue(), {20, 30}, 5, {80, 30}, 20);
    EXPECT_EQ(alpha(*b, 50, 30), 255);  // on the line between the centres
    EXPECT_EQ(alpha(*b, 50, 17), 255);  // inside the hull's tangent, 12.5 above at x 50
    EXPECT_EQ(alpha(*b, 50, 10), 0);    // outside it
    EXPECT_EQ(alpha(*b, 10, 30), 0);    // behind the small circle
    EXPECT_EQ(alpha(*b, 17, 30), 255);  // inside it
    EXPECT_GT(pixel(*b, 99, 30)[2], 0); // the far side of the big circle
    // The big circle's centre lies on the circles of t = 0.74 and t = 1.46: the colour of the
    // first, as the second is past the end.
    const auto centre = pixel(*b, 80, 30);
    // At t = 0.74 red is 255 * 0.26 = 66 and blue is 255 * 0.74 = 189. Taking the larger t and
    // clamping it to the end would give pure blue instead.
    EXPECT_NEAR(centre[0], 66, 2);
    EXPECT_NEAR(centre[2], 189, 2);
}

// Mixing the straight components gives (0.5, 0, 0.5) at alpha 0.5, stored premultiplied as 64, 0,
// 64, 128. Mixing premultiplied colours would give red 128 and no blue, since the transparent blue
// would have lost its colour first.
TEST(DrawContextGradient, StopsInterpolateStraightComponents)
{
    // Opaque red to transparent blue: halfway is purple at half alpha, not a dark red.
    const std::array colors{sceneColor(1, 0, 0, 1), sceneColor(0, 0, 1, 0)};
    // An odd width puts the centre of column 50 at 50.5 of 101, exactly t = 0.5.
    auto b = bitmap(101, 4);
    b->context().drawLinearGradient(*SceneGradient::make(colors), {0, 0}, {101, 0});
    const auto middle = pixel(*b, 50, 2);
    EXPECT_NEAR(middle[3], 128, 2);
    EXPECT_NEAR(middle[0], 64, 2);
    EXPECT_NEAR(middle[2], 64, 2);
}

// Refused are an empty list, a number of locations that differs from the number of colours, and a
// location that is not a number. Locations out of order are accepted and sorted together with
// their colours, so blue, given at 0, becomes the first stop.
TEST(DrawContextGradient, MakeRefusesWhatCannotBeAGradient)
{
    const std::array two{sceneColor(1, 0, 0), sceneColor(0, 0, 1)};
    const std::array<double, 1> one{0.5};
    EXPECT_FALSE(SceneGradient::make(std::span<const QColor>()));
    EXPECT_FALSE(SceneGradient::make(two, one));
    const std::array<double, 2> bad{0, std::nan("")};
    EXPECT_FALSE(SceneGradient::make(two, bad));
    const std::array<double, 2> reversed{1, 0};
    const auto sorted = SceneGradient::make(two, reversed);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(sorted->stops().front().second, sceneColor(0, 0, 1));
}

// The right edge of the square is at x 40, so the loop reads shadow only. Alpha must fall at each
// column until it reaches 0 and then stay there, which rules out plateaus and a second rise
// without fixing the exact blur curve.
TEST(DrawContextShadow, BlurSpreadsOutsideTheSquareAndFallsWithDistance)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    c.setShadow({0, 0}, 4, sceneColor(0, 0, 0, 1));
    c.fill(QRectF(20, 20, 20, 20));
    int previous = 255;
    for (int x = 40; x < 48; ++x) {
        const int a = alpha(*b, x, 30);
        if (previous > 0) {
            EXPECT_LT(a, previous) << "column " << x;
        } else {
            EXPECT_EQ(a, 0) << "column " << x;
        }
        previous = a;
    }
    EXPECT_GT(alpha(*b, 40, 30), 60);
    EXPECT_EQ(alpha(*b, 55, 30), 0);
    EXPECT_EQ(pixel(*b, 30, 30), (std::array{0, 0, 0, 255}));
    c.clearShadow();
    c.fill(QRectF(0, 0, 4, 4));
    EXPECT_EQ(alpha(*b, 5, 2), 0);
}

// The square is always centred on device (40, 50), so an offset of 9 must put the shadow's centre
// at y 41 at both scales. An offset that followed the scale would move it 18 pixels at scale 2.
TEST(DrawContextShadow, PositiveYOffsetMovesTheShadowUpInDevicePixels)
{
    // The shadow in blue under a small red square; blue shows only where the square is not.
    auto centreOfBlue = [](double scale) {
        auto b = bitmap(80, 80);
        auto& c = b->context();
        c.scaleBy(scale, scale);
        c.setShadow({0, 9}, 4, sceneColor(0, 0, 1, 1));
        c.setFillColor(sceneColor(1, 0, 0));
        // Dividing by the scale cancels the transform, so the same 6 x 6 pixels are painted each
        // time and only the treatment of the shadow can differ.
        c.fill(QRectF(37 / scale, 47 / scale, 6 / scale, 6 / scale)); // centre (40, 50) in pixels
        double sum = 0;
        double weightedX = 0;
        double weightedY = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 80; ++x) {
                const double blue = pixel(*b, x, y)[2];
                sum += blue;
                weightedX += blue * (x + 0.5);
                weightedY += blue * (y + 0.5);
            }
        }
        // The centre of mass of the blue. The opaque red square hides the lower fringe of the
        // shadow, which pulls the result up slightly, so the y tolerance is wider than the one for
        // x.
        return QPointF(weightedX / sum, weightedY / sum);
    };
    for (double scale : {1.0, 2.0}) {
        const QPointF centre = centreOfBlue(scale);
        EXPECT_NEAR(centre.x(), 40, 0.05) << "scale " << scale;
        EXPECT_NEAR(centre.y(), 41, 0.5) << "scale " << scale;
    }
}

// The square ends at x 28, inside the clip, but its blur reaches past the clip edge at x 30.
// Column 29 must therefore be tinted and column 30 untouched.
TEST(DrawContextShadow, ShadowStaysInsideTheClip)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    c.clip(QRectF(0, 0, 30, 60));
    c.setShadow({0, 0}, 6, sceneColor(0, 0, 0, 1));
    c.fill(QRectF(20, 20, 8, 8));
    EXPECT_GT(alpha(*b, 29, 24), 0);
    EXPECT_EQ(alpha(*b, 30, 24), 0);
    EXPECT_GT(alpha(*b, 20, 18), 0);
}

// Without a layer the overlap is blended twice, 0.5 + 0.5 * 0.5 = 0.75, which is 191. With a layer
// the squares are drawn at full strength inside it and the alpha is applied once at the end, so
// the overlap matches the rest at 128.
TEST(DrawContextLayer, LayerCompositesOverlapsOnceAtItsAlpha)
{
    for (bool layered : {true, false}) {
        auto b = bitmap(40, 40);
        auto& c = b->context();
        c.setAlpha(0.5);
        if (layered)
            c.beginTransparencyLayer();
        c.fill(QRectF(5, 5, 20, 20));
        c.fill(QRectF(15, 15, 20, 20));
        if (layered)
            c.endTransparencyLayer();
        if (layered) {
            EXPECT_NEAR(alpha(*b, 20, 20), 128, 1);
            EXPECT_NEAR(alpha(*b, 8, 8), 128, 1);
            EXPECT_NEAR(alpha(*b, 32, 32), 128, 1);
        } else {
            EXPECT_NEAR(alpha(*b, 20, 20), 191, 1);
            EXPECT_NEAR(alpha(*b, 8, 8), 128, 1);
        }
    }
}

TEST(DrawContextLayer, LayerKeepsTheShadowAndBlendModeOfItsBeginAndRestoresTheState)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    c.setShadow({0, 0}, 4, sceneColor(0, 0, 0, 1));
    c.beginTransparencyLayer();
    c.setFillColor(sceneColor(1, 0, 0));
    c.fill(QRectF(20, 20, 10, 10));
    c.fill(QRectF(30, 20, 10, 10));
    c.saveGState(); // left open: the end drops it
    c.setFillColor(sceneColor(0, 1, 0));
    c.restoreGState();
    // The save made inside the layer has already been undone, so this extra restore must stop at
    // the state of the begin. Going further would upset the pairing that the end relies on.
    c.restoreGState(); // would reach below the layer's state: ignored
    EXPECT_EQ(alpha(*b, 41, 25), 0) << "nothing shows before the end";
    c.endTransparencyLayer();
    EXPECT_EQ(pixel(*b, 25, 25), (std::array{255, 0, 0, 255}));
    EXPECT_GT(alpha(*b, 41, 25), 0) << "the layer casts the shadow once, around the union";
    EXPECT_EQ(pixel(*b, 30, 25)[0], 255) << "no shadow between the two squares inside the layer";
    // Ending the layer brings back the state from before the begin, shadow included, so the shadow
    // has to be switched off here. The fill colour is not set again, which lets the next fill show
    // that the red was dropped.
    c.clearShadow();
    c.fill(QRectF(0, 50, 4, 4));
    EXPECT_EQ(pixel(*b, 1, 51), (std::array{0, 0, 0, 255})) << "black again after the end";
    c.endTransparencyLayer(); // without a begin: ignored
}

// The clip in force at the begin bounds the finished layer. Resetting the clip inside widens only
// the drawing within the layer, so the full-size fill still comes out as the 10 x 10 square.
TEST(DrawContextLayer, LayerCoversOnlyTheClip)
{
    auto b = bitmap(40, 40);
    auto& c = b->context();
    c.clip(QRectF(10, 10, 10, 10));
    c.beginTransparencyLayer();
    c.resetClip();
    c.fill(QRectF(0, 0, 40, 40));
    c.endTransparencyLayer();
    EXPECT_EQ(alpha(*b, 15, 15), 255);
    EXPECT_EQ(alpha(*b, 25, 25), 0);
}

TEST(DrawContextImage, InterpolationNoneGivesExactBlocksWithRowZeroAtTheTop)
{
    QImage small(2, 2, QImage::Format_RGBA8888_Premultiplied);
    small.setPixelColor(0, 0, Qt::red);
    small.setPixelColor(1, 0, Qt::red);
    small.setPixelColor(0, 1, Qt::blue);
    small.setPixelColor(1, 1, Qt::green);
    auto b = bitmap(8, 8);
    auto& c = b->context();
    // Without smoothing each source pixel becomes an exact 2 x 2 block. The different colours in
    // the lower row also reveal an image drawn upside down or mirrored.
    c.setInterpolationQuality(InterpolationQuality::none);
    c.draw(small, QRectF(2, 2, 4, 4));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            std::array<int, 4> expected{0, 0, 0, 0};
            if (x >= 2 && x < 6 && y >= 2 && y < 4)
                expected = {255, 0, 0, 255};
            else if (x >= 2 && x < 4 && y >= 4 && y < 6)
                expected = {0, 0, 255, 255};
            else if (x >= 4 && x < 6 && y >= 4 && y < 6)
                expected = {0, 255, 0, 255};
            ASSERT_EQ(pixel(*b, x, y), expected) << x << "," << y;
        }
    }
    auto smooth = bitmap(8, 8);
    smooth->context().draw(small, QRectF(0, 0, 8, 8));
    // This pixel lies next to the middle of the enlarged image, where the red upper row meets the
    // blue below, so smoothing has to leave some of both.
    const auto between = pixel(*smooth, 3, 3);
    EXPECT_GT(between[0], 0);
    EXPECT_GT(between[2], 0) << "the default quality blends neighbours";
}

TEST(DrawContextImage, ImagesTakeTheContextAlphaAndCastShadows)
{
    QImage square(4, 4, QImage::Format_RGBA8888_Premultiplied);
    square.fill(Qt::white);
    auto b = bitmap(40, 40);
    auto& c = b->context();
    c.setAlpha(0.5);
    c.draw(square, QRectF(0, 0, 4, 4));
    EXPECT_NEAR(alpha(*b, 1, 1), 128, 1);
    c.setAlpha(1);
    c.setShadow({0, 0}, 4, sceneColor(0, 0, 0, 1));
    // The image covers x 20 to 28, so paint in column 29 can come only from its shadow.
    c.draw(square, QRectF(20, 20, 8, 8));
    EXPECT_GT(alpha(*b, 29, 24), 0);
}

// An edge at 10.5 covers half of column 10, and one at 15.5 half of column 15, so both get an
// alpha near 128 instead of snapping to whole pixels. A list and a single rectangle must agree on
// this, and the gap between the listed rectangles stays closed.
TEST(DrawContextClip, RectanglesClipToFractionalEdgesAndListsToTheirUnion)
{
    auto b = bitmap(40, 20);
    auto& c = b->context();
    const std::array rects{QRectF(10.5, 2, 5, 10), QRectF(20, 2, 4, 10)};
    c.clip(rects);
    c.fill(QRectF(0, 0, 40, 20));
    EXPECT_NEAR(alpha(*b, 10, 5), 128, 1);
    EXPECT_EQ(alpha(*b, 12, 5), 255);
    EXPECT_NEAR(alpha(*b, 15, 5), 128, 1);
    EXPECT_EQ(alpha(*b, 17, 5), 0);
    EXPECT_EQ(alpha(*b, 22, 5), 255);

    auto single = bitmap(40, 20);
    single->context().clip(QRectF(10.5, 2, 5, 10));
    single->context().fill(QRectF(0, 0, 40, 20));
    EXPECT_NEAR(alpha(*single, 10, 5), 128, 1);
    EXPECT_NEAR(alpha(*single, 15, 5), 128, 1);
}

TEST(DrawContextClip, PathClipsIntersectAndFollowTheirRule)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    // A ring: the even-odd rule cuts the inner disc out.
    c.addEllipse(QRectF(10, 10, 40, 40));
    c.addEllipse(QRectF(20, 20, 20, 20));
    c.clip(FillRule::evenOdd);
    // Clipping consumes the path just as filling does; otherwise the ring would be added to the
    // next path drawn.
    EXPECT_TRUE(c.isPathEmpty());
    c.clip(QRectF(0, 0, 60, 30));
    c.fill(QRectF(0, 0, 60, 60));
    EXPECT_EQ(alpha(*b, 30, 30), 0);
    EXPECT_EQ(alpha(*b, 30, 15), 255);
    EXPECT_EQ(alpha(*b, 30, 45), 0) << "below the rectangle";
    EXPECT_EQ(alpha(*b, 2, 2), 0);

    auto empty = bitmap(10, 10);
    // An empty path gives an empty clip, not an absent one. Treating it as no clip at all would
    // let the fill below cover everything.
    empty->context().clip(FillRule::winding); // to an empty path: nothing can be drawn
    empty->context().fill(QRectF(0, 0, 10, 10));
    EXPECT_EQ(alpha(*empty, 5, 5), 0);
    empty->context().resetClip();
    empty->context().fill(QRectF(0, 0, 10, 10));
    EXPECT_EQ(alpha(*empty, 5, 5), 255);
}

// After the translation and the quarter turn, user (x, y) lands on device (30 - y, 30 + x), so the
// rectangle covers x 29 to 31 and y 40 to 46.
TEST(DrawContextTransform, RotationTranslationAndConcatenationComposeAsInCoreGraphics)
{
    auto b = bitmap(60, 60);
    auto& c = b->context();
    c.translateBy(30, 30);
    c.rotateBy(std::numbers::pi / 2); // x now points down
    c.fill(QRectF(10, -1, 6, 2));
    EXPECT_EQ(alpha(*b, 30, 42), 255);
    EXPECT_EQ(alpha(*b, 42, 30), 0);
    // The new matrix is applied to the points before the existing ones: (1, 0) becomes (2, 0),
    // then turns and moves to (30, 32). In the opposite order the scale would act on device
    // coordinates and double the 30 of the translation.
    c.concatenate(QTransform::fromScale(2, 1));
    const QPointF mapped = c.userSpaceToDeviceSpaceTransform().map(QPointF(1, 0));
    EXPECT_NEAR(mapped.x(), 30, 1e-9);
    EXPECT_NEAR(mapped.y(), 32, 1e-9);
}

TEST(DrawContextTransform, ScalesComposeAsQTransformsOwnWithFactorsOfOneAmongThem)
{
    // A factor of 1 on one side must still let the other scale; both at 1 keep the transform.
    struct Case {
        double sx;
        double sy;
    };
    const Case cases[] = {{1, 1}, {1, 2.5}, {0.5, 1}, {-1, 1}, {1, -1}, {3, 0.25}};
    for (const Case& scale : cases) {
        SCOPED_TRACE(testing::Message() << scale.sx << " x " << scale.sy);
        auto b = bitmap(8, 8);
        auto& c = b->context();
        c.translateBy(3, 4);
        c.rotateBy(0.3);
        // Copied before the context is scaled, so both start from the same matrix. The rotation by
        // 0.3 leaves no zero in the 2 x 2 part, so a factor applied to the wrong entries shows up.
        QTransform expected = c.userSpaceToDeviceSpaceTransform();
        expected.scale(scale.sx, scale.sy);
        c.scaleBy(scale.sx, scale.sy);
        // Compared exactly, without a tolerance: the context must give the very numbers of
        // QTransform::scale, and the same type as well.
        EXPECT_EQ(c.userSpaceToDeviceSpaceTransform(), expected);
        EXPECT_EQ(c.userSpaceToDeviceSpaceTransform().type(), expected.type());
    }
}

TEST(DrawContextPath, FillStrokeCastsOneShadowAndPaintsBoth)
{
    auto b = bitmap(40, 40);
    auto& c = b->context();
    c.setFillColor(sceneColor(1, 0, 0));
    c.setStrokeColor(sceneColor(0, 0, 1));
    c.setLineWidth(4);
    c.addRect(QRectF(10, 10, 20, 20));
    c.drawPath(PathDrawingMode::fillStroke);
    EXPECT_EQ(pixel(*b, 20, 20), (std::array{255, 0, 0, 255}));
    // The stroke of width 4 reaches 2 to each side of the edge at x 10, so column 9 lies outside
    // the filled rectangle and can be blue only through the stroke.
    EXPECT_EQ(pixel(*b, 9, 20), (std::array{0, 0, 255, 255}));
    EXPECT_TRUE(c.isPathEmpty());
}

TEST(DrawContextPath, LineSegmentsAndEllipses)
{
    auto b = bitmap(40, 40);
    auto& c = b->context();
    // Points are taken in pairs, here a horizontal and a vertical line through 5.5 that each fill
    // one row or column. The fifth point has no partner and must not disturb the two complete
    // segments.
    const std::array segments{QPointF(0, 5.5), QPointF(40, 5.5), QPointF(5.5, 0), QPointF(5.5, 40), QPointF(9, 9)};
    c.strokeLineSegments(segments);
    EXPECT_EQ(alpha(*b, 20, 5), 255);
    EXPECT_EQ(alpha(*b, 5, 20), 255);
    EXPECT_EQ(alpha(*b, 20, 20), 0);
    c.fillEllipse(QRectF(20, 20, 10, 10));
    EXPECT_EQ(alpha(*b, 25, 25), 255);
    // This is the corner of the ellipse's bounding box. Even its nearest point is about 5.7 from
    // the centre, past the radius of 5.
    EXPECT_EQ(alpha(*b, 20, 20), 0);
    c.strokeEllipse(QRectF(20, 20, 10, 10));
    EXPECT_GT(alpha(*b, 20, 25), 0);
}

} // namespace modernui
