// The rectangles and capsules that are filled without a QPainterPath: their elements are the ones
// QPainterPath holds for the same calls, and their pixels are the ones of the same shapes filled
// as a path, over a table of shapes, transforms and edge cases.
#include "ModernUI/Drawing/PathElements.hpp"

#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/DrawingTestSupport.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Drawing/ScenePathShapes.hpp"
#include "ModernUI/Visualizer/Scenes/SpectrumScene.hpp"

#include <QPainterPath>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace modernui {

namespace {

// Builds the same shapes by two routes, once through QPainterPath and once through the route that
// skips it, and demands identical results. The element tests compare lists of moves, lines and
// curves, the point-map test compares mapped coordinates, and the fill tests draw into fresh
// bitmaps and compare their bytes. There is no tolerance, so a change of rounding or of the order
// of arithmetic in one route can fail them. One table of cases serves both the first element test
// and the first pixel test, so an entry added to it must hold in both.
constexpr double pathElementsNaN = std::numeric_limits<double>::quiet_NaN();

// Rectangles are in coordinates before the transform. Each entry is run as plain rectangles and
// again as rounded ones, and the corner sizes count in the second run alone.
struct PathElementsCase {
    std::string name;
    std::vector<QRectF> rects;
    double cornerWidth = 0;
    double cornerHeight = 0;
    QTransform transform;
};

std::vector<PathElementsCase> pathElementsCases()
{
    const QTransform twice = QTransform::fromScale(2, 2);
    // Qt applies the last call first: a point is scaled, then turned by 30 degrees, then moved.
    // The edges end up slanted.
    const QTransform turned = QTransform().translate(40, 3).rotate(30).scale(1.5, 0.75);
    // Many numbers sit at the borders of a rule. The capsules' radius 2.35 is half of 4.7, so the
    // 4.7 by 4.7 one is a circle; radius 50 exceeds half of an 8 by 30 rectangle; 1e-13 is below
    // the 1e-12 that Qt's fuzzy test takes as zero. The flip maps y to 48 - y, so the rectangle of
    // negative height from 30 to 22.5 lands at 18 to 25.5. Elements must stay valid for every
    // entry, the NaN one included, so transforms that overflow the path's range belong in the test
    // for invalid points.
    return {
        {"capsules", {{3.2, 10.5, 4.7, 30.25}, {9.9, 20, 4.7, 20.75}, {16.6, 36.1, 4.7, 4.7}}, 2.35, 2.35, twice},
        {"fractional bars", {{0.3, 0.6, 5.1, 7.7}, {6.05, 2.25, 0.4, 9}}, 0, 0, QTransform()},
        {"overlapping", {{2, 2, 20, 12}, {10, 6, 20, 12}}, 4, 3, QTransform::fromTranslate(0.37, 0.81)},
        {"turned", {{1, 1, 14, 9}, {4, 12, 6, 6}}, 3, 3, turned},
        {"radii past half", {{5, 5, 8, 30}}, 50, 50, twice},
        {"zero and tiny radii", {{5, 5, 8, 8}, {20, 5, 8, 8}}, 0, 1e-13, QTransform()},
        {"flipped", {{30, 30, -12, -7.5}}, 2, 2, QTransform::fromScale(1, -1).translate(0, -48)},
        {"empty and thin", {{4, 4, 0, 10}, {8, 4, 10, 0}, {12, 4, 1e-13, 10}, {16, 4, 3, 1e-14}}, 1, 1, twice},
        {"nearly meeting", {{1e-12, 1e-12, 6, 6}, {7, 7 + 1e-13, 6 - 1e-13, 6}}, 2 + 1e-14, 2, QTransform()},
        {"not finite", {{pathElementsNaN, 3, 4, 4}, {3, 3, 4, 4}}, pathElementsNaN, 2, QTransform()},
        {"off the bitmap", {{-20, -5, 30, 20}, {40, 40, 30, 30}}, 6, 6, QTransform()},
        {"none", {}, 2, 2, QTransform()},
    };
}

void expectSameElements(const QPainterPath& path, const PathElements& elements, const std::string& name)
{
    ASSERT_TRUE(elements.isValid()) << name;
    // Compared apart from the count, because QPainterPath also calls itself empty when it holds a
    // single move.
    EXPECT_EQ(elements.isEmpty(), path.isEmpty()) << name;
    const auto held = elements.elements();
    // An untouched QPainterPath holds nothing; PathElements the same.
    if (path.elementCount() == 0) {
        EXPECT_TRUE(held.empty()) << name;
        return;
    }
    ASSERT_EQ(static_cast<int>(held.size()), path.elementCount()) << name;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element expected = path.elementAt(i);
        const QPainterPath::Element& got = held[static_cast<std::size_t>(i)];
        EXPECT_EQ(got.type, expected.type) << name << " element " << i;
        // Bits instead of ==, so that -0.0 differs from 0.0 and a NaN can match a NaN of the same
        // pattern.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.x), std::bit_cast<std::uint64_t>(expected.x)) << name << " x " << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.y), std::bit_cast<std::uint64_t>(expected.y)) << name << " y " << i;
    }
}

std::vector<std::uint8_t> pathElementsPixels(const BitmapContext& bitmap)
{
    const auto* bytes = bitmap.bytes();
    return {bytes, bytes + bitmap.bytesPerRow() * bitmap.height()};
}

} // namespace

TEST(PathElements, HoldsWhatQPainterPathHoldsForTheSameShapes)
{
    for (const auto& c : pathElementsCases()) {
        for (const bool rounded : {false, true}) {
            ScenePath scenePath;
            PathElements elements;
            // A case's rectangles go into one path, so what happens between two shapes, such as
            // the move after a close, is compared too.
            for (const QRectF& rect : c.rects) {
                if (rounded) {
                    scenePath.addRoundedRect(rect, c.cornerWidth, c.cornerHeight, c.transform);
                    scenepathshapes::traceRoundedRect(elements, rect, c.cornerWidth, c.cornerHeight, c.transform);
                } else {
                    scenePath.addRect(rect, c.transform);
                    scenepathshapes::traceRect(elements, rect, c.transform);
                }
            }
            expectSameElements(scenePath.painterPath(), elements, c.name + (rounded ? " rounded" : ""));
        }
    }
}

TEST(PathElements, FollowsQPainterPathsRulesForMovesLinesCurvesAndCloses)
{
    // Runs one generic lambda on both types, so PathElements must offer these calls under
    // QPainterPath's names. The expected elements come from Qt itself and are not written out by
    // hand.
    const auto both = [](auto&& calls) {
        QPainterPath path;
        PathElements elements;
        calls(path);
        calls(elements);
        return std::pair(path, elements);
    };
    const std::vector<std::pair<std::string, std::pair<QPainterPath, PathElements>>> cases = {
        {"move after move", both([](auto& p) {
             p.moveTo(QPointF(1, 2));
             // Replaces the pending move, leaving a move to (3, 4) and one line.
             p.moveTo(QPointF(3, 4));
             p.lineTo(QPointF(5, 6));
         })},
        {"line to the current point", both([](auto& p) {
             p.moveTo(QPointF(1, 2));
             p.lineTo(QPointF(1, 2 + 1e-14));
             p.lineTo(QPointF(4, 2));
         })},
        {"lines to nearly the current point, near 0 and far from it", both([](auto& p) {
             p.moveTo(QPointF(0, 5));
             // When one side is 0, QPointF's == takes a difference of up to 1e-12 as equal: -0.0
             // and 9e-13 add nothing, while 2.1e-12 makes a new point.
             p.lineTo(QPointF(-0.0, 5));
             p.lineTo(QPointF(9e-13, 5));
             p.lineTo(QPointF(2.1e-12, 5));
             // Between nonzero values the tolerance is relative, a trillionth of the smaller one.
             // Near 5 that is 5e-12, so 4e-12 is dropped here and 6e-12 on the next line is kept.
             p.lineTo(QPointF(2.1e-12, 5 + 4e-12));
             p.lineTo(QPointF(2.1e-12, 5 + 6e-12));
             p.lineTo(QPointF(-3e7, 1e6));
             // At 3e7 the allowance grows to 3e-5: this step of 2e-5 vanishes and the 5e-5 after
             // it counts. For y at 1e6 it is 1e-6, so going from 5e-7 to 2e-6 counts as well.
             p.lineTo(QPointF(-3e7 - 2e-5, 1e6));
             p.lineTo(QPointF(-3e7 - 5e-5, 1e6 + 5e-7));
             p.lineTo(QPointF(-3e7 - 5e-5, 1e6 + 2e-6));
             p.cubicTo(QPointF(-3e7 - 5e-5, 1e6 + 2e-6), QPointF(-3e7 - 5e-5, 1e6 + 2e-6), QPointF(-3e7, 1e6 + 2e-6));
         })},
        {"curve that stays put", both([](auto& p) {
             p.moveTo(QPointF(1, 2));
             // Dropped, as its three points equal the current one; the next curve ends elsewhere
             // and stays.
             p.cubicTo(QPointF(1, 2), QPointF(1, 2), QPointF(1, 2));
             p.cubicTo(QPointF(1, 2), QPointF(1, 2), QPointF(3, 2));
         })},
        {"close nearly at the start", both([](auto& p) {
             p.moveTo(QPointF(10, 20));
             p.lineTo(QPointF(30, 20));
             // Near enough to the start that the close moves this point onto exactly (10, 20)
             // instead of adding another line.
             p.lineTo(QPointF(10 + 1e-12, 20));
             p.closeSubpath();
         })},
        {"line after a close", both([](auto& p) {
             p.moveTo(QPointF(1, 1));
             p.lineTo(QPointF(5, 1));
             p.lineTo(QPointF(5, 5));
             p.closeSubpath();
             // The close has added a line back to (1, 1) and ended the subpath, so this line first
             // gets a fresh move to (1, 1).
             p.lineTo(QPointF(9, 9));
             p.cubicTo(QPointF(10, 9), QPointF(11, 10), QPointF(11, 11));
         })},
        {"line without a move", both([](auto& p) { p.lineTo(QPointF(7, 3)); })},
        {"close of nothing", both([](auto& p) {
             // Neither close adds anything: the first finds no elements, the second a lone move.
             // One element remains while isEmpty is still true.
             p.closeSubpath();
             p.moveTo(QPointF(2, 2));
             p.closeSubpath();
         })},
    };
    for (const auto& [name, made] : cases)
        expectSameElements(made.first, made.second, name);
}

TEST(PathElements, PointsQPainterPathRefusesMakeThemInvalid)
{
    PathElements elements;
    // 4 * 1e130 is finite but beyond the range QPainterPath accepts for a coordinate, so this
    // reaches the size limit without a NaN.
    scenepathshapes::traceRect(elements, QRectF(0, 0, 4, 4), QTransform::fromScale(1e130, 1));
    EXPECT_FALSE(elements.isValid());
    elements.clear();
    EXPECT_TRUE(elements.isValid());
    EXPECT_TRUE(elements.isEmpty());
}

// The shapes through fill(rects), fill(rect) and fillRoundedRects against the same shapes added
// to the current path and filled, over coloured pixels, bare and under a shadow (which takes the
// general way for both).
// The shapes' point maps give QTransform::map's very bits, whatever the kind of transform.
TEST(ScenePathShapes, PointMapsMapEveryPointAsQTransformMapsIt)
{
    // Covers the kinds of transform: none, move, scale, both, rotation and, with 0.001 in the
    // third place, perspective, where the result is divided by 0.001 * x + 1. Leaving out a term
    // that seems to do nothing can still change bits, as -0.0 + 0.0 is 0.0.
    const QTransform transforms[] = {
        QTransform(),
        QTransform::fromTranslate(0.37, -12.81),
        QTransform::fromScale(2, 2),
        QTransform::fromScale(1.5, -0.75),
        QTransform::fromTranslate(3.1, 7.9).scale(2, 2),
        QTransform().scale(1.0 / 3, 7.0 / 11).translate(-0.1, 1e-9),
        QTransform().translate(40, 3).rotate(30).scale(1.5, 0.75),
        QTransform(1, 0, 0.001, 0, 1, 0, 4, 5, 1),
    };
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits become a fraction from 0 up to but not including 1. The seed is fixed,
        // so a failing point comes up again on the next run.
        const double unit = static_cast<double>(state >> 11) * 0x1.0p-53;
        // Centres the fraction on 0 and multiplies it by a power of two from 2^-12 to 2^27, so
        // values of both signs run from tiny ones up to 2^26, about 67 million.
        return (unit - 0.5) * std::ldexp(1.0, static_cast<int>(state % 40) - 12);
    };
    for (const QTransform& transform : transforms) {
        scenepathshapes::withPointMap(transform, [&](const auto& map) {
            for (int i = 0; i < 20000; ++i) {
                const QPointF p(next(), next());
                const QPointF expected = transform.map(p);
                const QPointF mapped = map(p);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(mapped.x()), std::bit_cast<std::uint64_t>(expected.x()))
                    << transform.type() << " " << p.x() << "," << p.y();
                ASSERT_EQ(std::bit_cast<std::uint64_t>(mapped.y()), std::bit_cast<std::uint64_t>(expected.y()))
                    << transform.type() << " " << p.x() << "," << p.y();
            }
        });
    }
}

TEST(DrawContextFill, RectanglesAndCapsulesPaintWhatTheirPathPaints)
{
    for (const auto& c : pathElementsCases()) {
        for (const bool rounded : {false, true}) {
            for (const bool shadowed : {false, true}) {
                const std::string name = c.name + (rounded ? " rounded" : "") + (shadowed ? " shadowed" : "");
                const auto draw = [&](bool asPath) {
                    auto bitmap = drawingtest::bitmap(64, 48);
                    DrawContext& context = bitmap->context();
                    context.setFillColor(sceneColor(0.2, 0.4, 0.9, 0.5));
                    // Painted before the transform is added, so it covers the whole bitmap and the
                    // shapes blend with colour everywhere.
                    context.fill(QRectF(0, 0, 64, 48));
                    context.concatenate(c.transform);
                    if (shadowed)
                        context.setShadow(QSizeF(1, -2), 3, sceneColor(0, 0, 0, 0.4));
                    context.setFillColor(sceneColor(0.9, 0.8, 0.1, 0.9));
                    if (asPath) {
                        for (const QRectF& rect : c.rects) {
                            if (rounded)
                                context.addRoundedRect(rect, c.cornerWidth, c.cornerHeight);
                            else
                                context.addRect(rect);
                        }
                        // One fill for the lot, so an overlap is painted once, at alpha 0.9. A
                        // route that painted the rectangles one by one would cover it with 1 - 0.1
                        // * 0.1 = 0.99 and fail.
                        context.fillPath();
                    } else if (rounded) {
                        context.fillRoundedRects(c.rects, c.cornerWidth, c.cornerHeight);
                    } else if (c.rects.size() == 1) {
                        context.fill(c.rects.front());
                    } else {
                        context.fill(c.rects);
                    }
                    return pathElementsPixels(*bitmap);
                };
                EXPECT_EQ(draw(false), draw(true)) << name;
            }
        }
    }
}

// The spectrum's rows of bars, reflections and caps at every fraction of a pixel, and capsules and
// rounded bars of many sizes and radii next to each other, against the same shapes as one path:
// neighbours that share a pixel column, bars shorter than their corners and bars of one row's
// height all paint the path's bytes.
TEST(DrawContextFill, RowsOfBarsAtEveryFractionPaintWhatTheirPathPaints)
{
    struct Row {
        std::vector<QRectF> rects;
        double radius = 0; // 0: plain rectangles
    };
    std::vector<Row> rows;
    const auto layout = SpectrumScene::layout(QSizeF(92, 92), 19);
    const double bar = layout.barWidth;
    // 16 by 11 offsets with three rows each give 528 rows. Steps of 1/11 are not exact in binary,
    // unlike those of 1/16.
    for (int fx = 0; fx < 16; ++fx) {
        for (int fy = 0; fy < 11; ++fy) {
            const QPointF offset(fx / 16.0, fy / 11.0);
            Row capsules{{}, bar / 2};
            Row reflections;
            Row caps;
            for (int i = 0; i < 19; ++i) {
                // Levels run from 0 to 1 in steps of 1/22. As 7 and 23 share no factor, the 19
                // bars of a row get different levels.
                const double level = ((i * 7 + fx * 3 + fy) % 23) / 22.0;
                // At least as tall as wide, so level 0 gives a circle of radius bar / 2.
                const double h = std::max(layout.plot.height() * level, bar);
                const double x = layout.plot.x() + layout.step * i + offset.x();
                capsules.rects.emplace_back(x, layout.baseline - h + offset.y(), bar, h);
                reflections.rects.emplace_back(x, layout.baseline + 1.2 + offset.y(), bar, std::min(h * 0.11, 4.7));
                caps.rects.emplace_back(x, layout.baseline - h - 3.1 - level + offset.y(), bar,
                                        std::max(bar * 0.45, 1.0));
            }
            rows.push_back(std::move(capsules));
            rows.push_back(std::move(reflections));
            rows.push_back(std::move(caps));
        }
    }
    for (const double width : {1.1, 2.49, 3.0, 6.5}) {
        for (const double radius : {0.3, 1.0, width / 2, 2.5, 7.0}) {
            Row row{{}, radius};
            for (int i = 0; i < 12; ++i) {
                // Heights repeat every four bars. The 0.9 is shorter than two corners of radius 1
                // would need, and radius 7 is more than half of the widest bar, so the corners
                // have to be cut down.
                const double h = std::array{width, 1.5 * width, 0.9, 20.3}[static_cast<std::size_t>(i % 4)];
                row.rects.emplace_back(2.3 + i * (width + 1.07 + i / 13.0), 40.7 - h - i / 7.0, width, h);
            }
            rows.push_back(std::move(row));
        }
    }
    for (const double scale : {1.0, 2.0}) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Row& row = rows[r];
            const auto draw = [&](bool asPath) {
                auto bitmap = drawingtest::bitmap(184, 184);
                DrawContext& context = bitmap->context();
                context.setFillColor(sceneColor(0.2, 0.4, 0.9, 0.5));
                // Painted before the scale, as a band, so the bitmap offers both bare and coloured
                // pixels to blend with.
                context.fill(QRectF(0, 60, 184, 30));
                context.scaleBy(scale, scale);
                context.setFillColor(sceneColor(0.9, 0.8, 0.1, 0.9));
                if (asPath) {
                    for (const QRectF& rect : row.rects) {
                        if (row.radius > 0)
                            context.addRoundedRect(rect, row.radius, row.radius);
                        else
                            context.addRect(rect);
                    }
                    context.fillPath();
                } else if (row.radius > 0) {
                    context.fillRoundedRects(row.rects, row.radius, row.radius);
                } else {
                    context.fill(row.rects);
                }
                return pathElementsPixels(*bitmap);
            };
            // Stops at the first mismatch. Below 528, r / 3 is fx * 11 + fy and r % 3 is the kind:
            // row 100 gives 33 and 1, which means fx 3, fy 0, reflections.
            ASSERT_EQ(draw(false), draw(true)) << "row " << r << " at scale " << scale;
        }
    }
}

TEST(DrawContextFill, FilledRectanglesLeaveTheCurrentPathAlone)
{
    auto bitmap = drawingtest::bitmap(20, 20);
    DrawContext& context = bitmap->context();
    context.addRect(QRectF(2, 2, 4, 4));
    const QRectF bars[] = {QRectF(10, 10, 4, 4)};
    context.fillRoundedRects(bars, 1, 1);
    context.fill(bars);
    EXPECT_FALSE(context.isPathEmpty());
    context.fillPath();
    // (3, 3) lies in the rectangle added first and outside the bars, so its alpha shows that the
    // path outlived both fills. No fill colour is set, so 255 also relies on the default one being
    // opaque.
    EXPECT_EQ(drawingtest::alpha(*bitmap, 3, 3), 255);
    EXPECT_TRUE(context.isPathEmpty());
}

} // namespace modernui
