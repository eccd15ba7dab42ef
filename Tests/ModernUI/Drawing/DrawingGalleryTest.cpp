// One picture with a cell per drawing rule, written to the build tree for looking at:
// <build>/Tests/ModernUI/drawing-gallery.png.
#include "ModernUI/Drawing/BitmapContext.hpp"

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace modernui {

namespace {

// Draws a sheet of samples that is judged by eye. galleryCells supplies titled callbacks, and the
// test at the end walks them in order, giving each a tile of one bitmap. A callback draws in
// coordinates that start at its own tile and may leave clips, shadows or blend modes changed,
// because the test saves the state before it and restores it after. Titles are painted last, on
// the image taken from the bitmap, and the result is saved as a PNG. The checks cover creation and
// saving, not how the samples look.
constexpr int galleryCell = 150;
constexpr int galleryLabel = 18;
constexpr int galleryColumns = 5;

const QColor galleryInk = sceneColor(0.95, 0.95, 0.97);
const QColor galleryAccent = sceneColor(0.18, 0.83, 0.75);
const QColor galleryWarm = sceneColor(1, 0.62, 0.18);

SceneGradient galleryGradient()
{
    const std::array colors{galleryAccent, sceneColor(0.3, 0.4, 1), galleryWarm};
    const std::array<double, 3> locations{0, 0.5, 1};
    return *SceneGradient::make(colors, locations);
}

// Appends the star to the current path without painting, so the caller picks the fill rule. The
// angle starts at -90 degrees, which is up because y grows downward, and advances 144 degrees a
// step, skipping a corner of the pentagon. For centre (75, 68) and radius 55 the first point is
// (75, 13). The sides cross and enclose the middle twice: a winding count of 2 fills it, while
// even-odd leaves it open.
void galleryStar(DrawContext& c, QPointF centre, double radius)
{
    std::vector<QPointF> points;
    for (int i = 0; i < 5; ++i) {
        const double angle = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
        points.emplace_back(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
    }
    c.addLines(points);
    c.closePath();
}

// A frame showing where a gradient's clip lies.
void galleryFrame(DrawContext& c, const QRectF& rect)
{
    c.saveGState();
    c.setStrokeColor(sceneColor(1, 1, 1, 0.35));
    c.setLineWidth(1);
    // Half a unit outward puts the whole line outside the rectangle: a left edge at 10 is stroked
    // along 9.5 and covers 9 to 10. On the edge itself it would smear over two half-covered
    // pixels.
    c.stroke(rect.adjusted(-0.5, -0.5, 0.5, 0.5));
    c.restoreGState();
}

struct GalleryCell {
    std::string title;
    std::function<void(DrawContext&)> draw; // in a 150 x 132 area, origin at its top left
};

// The order here is the order in the picture, row by row from the left, so an inserted entry
// shifts those after it.
std::vector<GalleryCell> galleryCells()
{
    std::vector<GalleryCell> cells;
    cells.push_back({"fill: winding", [](DrawContext& c) {
                         c.setFillColor(galleryAccent);
                         galleryStar(c, {75, 68}, 55);
                         c.fillPath();
                     }});
    cells.push_back({"fill: even-odd", [](DrawContext& c) {
                         c.setFillColor(galleryAccent);
                         galleryStar(c, {75, 68}, 55);
                         c.fillPath(FillRule::evenOdd);
                     }});
    cells.push_back({"caps butt/round/square", [](DrawContext& c) {
                         c.setStrokeColor(galleryInk);
                         c.setLineWidth(12);
                         // Butt ends stop at x = 40 and 110, while round and square ones reach
                         // half the width of 12 further, to 34 and 116. The red guides at 40 and
                         // 110 come last so that they stay visible over the lines.
                         const LineCap caps[] = {LineCap::butt, LineCap::round, LineCap::square};
                         for (int i = 0; i < 3; ++i) {
                             c.setLineCap(caps[i]);
                             c.moveTo({40, 30.0 + 35 * i});
                             c.addLineTo({110, 30.0 + 35 * i});
                             c.strokePath();
                         }
                         c.setStrokeColor(sceneColor(1, 0, 0));
                         c.setLineWidth(0);
                         c.moveTo({40, 10});
                         c.addLineTo({40, 120});
                         c.moveTo({110, 10});
                         c.addLineTo({110, 120});
                         c.strokePath();
                     }});
    cells.push_back({"joins miter/round/bevel", [](DrawContext& c) {
                         c.setStrokeColor(galleryInk);
                         c.setLineWidth(7);
                         // The legs go 20 across and 65 down, so the tip is sharp: a miter there
                         // is about 3.4 line widths long. A miter limit below that would turn the
                         // first tip into a bevel.
                         const LineJoin joins[] = {LineJoin::miter, LineJoin::round, LineJoin::bevel};
                         for (int i = 0; i < 3; ++i) {
                             c.setLineJoin(joins[i]);
                             const std::array points{QPointF(15 + 45.0 * i, 110), QPointF(35 + 45.0 * i, 45),
                                                     QPointF(55 + 45.0 * i, 110)};
                             c.addLines(points);
                             c.strokePath();
                         }
                     }});
    cells.push_back({"width 0 at 3x, width 1", [](DrawContext& c) {
                         c.setStrokeColor(galleryInk);
                         c.saveGState();
                         // The scale turns (5, 4) to (45, 8) into (15, 12) to (135, 24), which
                         // matches the second loop's lines in slope, length and spacing of 9. What
                         // is left to compare is the thickness of width 0 under a scale with that
                         // of a plain width 1.
                         c.scaleBy(3, 3);
                         c.setLineWidth(0);
                         for (int i = 0; i < 6; ++i) {
                             c.moveTo({5, 4 + 3.0 * i});
                             c.addLineTo({45, 8 + 3.0 * i});
                         }
                         c.strokePath();
                         c.restoreGState();
                         c.setLineWidth(1);
                         for (int i = 0; i < 6; ++i) {
                             c.moveTo({15, 78 + 9.0 * i});
                             c.addLineTo({135, 90 + 9.0 * i});
                         }
                         c.strokePath();
                     }});
    cells.push_back({"linear, no extension", [](DrawContext& c) {
                         // Drawn before the clip is set, since the frame lies just outside that
                         // rectangle and would be cut away after it.
                         galleryFrame(c, QRectF(10, 10, 130, 112));
                         c.clip(QRectF(10, 10, 130, 112));
                         c.drawLinearGradient(galleryGradient(), {45, 40}, {105, 90});
                     }});
    cells.push_back({"linear, both extended", [](DrawContext& c) {
                         c.clip(QRectF(10, 10, 130, 112));
                         c.drawLinearGradient(galleryGradient(), {45, 40}, {105, 90}, {true, true});
                     }});
    cells.push_back({"radial, no extension", [](DrawContext& c) {
                         galleryFrame(c, QRectF(10, 10, 130, 112));
                         // The circles share a centre, so the result is a ring and the disc inside
                         // radius 10 stays bare. It spans 30 to 120 across and 21 to 111 down,
                         // inside the frame, so no clip is needed.
                         c.drawRadialGradient(galleryGradient(), {75, 66}, 10, {75, 66}, 45);
                     }});
    cells.push_back({"radial, after end", [](DrawContext& c) {
                         c.clip(QRectF(10, 10, 130, 112));
                         c.drawRadialGradient(galleryGradient(), {75, 66}, 10, {75, 66}, 45, {.drawsAfterEnd = true});
                     }});
    cells.push_back({"radial, two circles", [](DrawContext& c) {
                         galleryFrame(c, QRectF(10, 10, 130, 112));
                         // The centres are 65 apart (60 across, 25 down) and the radii differ by
                         // 32, so neither circle contains the other and the sweep between them is
                         // cone-like instead of a ring.
                         c.drawRadialGradient(galleryGradient(), {35, 50}, 8, {95, 75}, 40);
                     }});
    cells.push_back({"shadow blur 8", [](DrawContext& c) {
                         c.setShadow({0, 0}, 8, galleryAccent);
                         c.setFillColor(galleryInk);
                         ScenePath card;
                         card.addRoundedRect(QRectF(40, 35, 70, 60), 10, 10);
                         c.addPath(card);
                         c.fillPath();
                     }});
    cells.push_back({"shadow offset (6, 8)", [](DrawContext& c) {
                         c.setShadow({6, 8}, 4, sceneColor(0, 0, 0, 0.8));
                         c.setStrokeColor(galleryWarm);
                         c.setLineWidth(8);
                         c.setLineCap(LineCap::round);
                         c.addArc({75, 72}, 38, std::numbers::pi, 0, false);
                         c.strokePath();
                     }});
    cells.push_back({"alpha 0.5: layer / none", [](DrawContext& c) {
                         c.setFillColor(galleryInk);
                         // Set before the layer opens so that it applies to the finished layer.
                         // The squares overlap in a 20 by 20 patch: in the layer it should match
                         // the rest, while the two bare fills stack up there to 1 - 0.5 * 0.5 =
                         // 0.75.
                         c.setAlpha(0.5);
                         c.beginTransparencyLayer();
                         c.fill(QRectF(10, 20, 40, 40));
                         c.fill(QRectF(30, 40, 40, 40));
                         c.endTransparencyLayer();
                         c.fill(QRectF(80, 20, 40, 40));
                         c.fill(QRectF(100, 40, 40, 40));
                     }});
    cells.push_back({"copy / plus-lighter / clear", [](DrawContext& c) {
                         c.setFillColor(sceneColor(0.3, 0.3, 1));
                         c.fill(QRectF(10, 10, 130, 112));
                         // Copy replaces colour and alpha alike, so the half-transparent red
                         // leaves a see-through disc instead of mixing with the blue.
                         c.setBlendMode(BlendMode::copy);
                         c.setFillColor(sceneColor(1, 0.2, 0.2, 0.5));
                         c.fillEllipse(QRectF(15, 20, 50, 50));
                         c.setBlendMode(BlendMode::plusLighter);
                         c.setFillColor(sceneColor(0.6, 0.6, 0));
                         c.fillEllipse(QRectF(85, 20, 50, 50));
                         c.setBlendMode(BlendMode::clear);
                         c.fillEllipse(QRectF(50, 70, 50, 45));
                     }});
    cells.push_back({"interpolation none / high", [](DrawContext& c) {
                         std::vector<std::uint32_t> words;
                         // Adding the row number i / 4 shifts each row by one and makes a
                         // checkerboard: i = 3 and i = 4 both give an odd sum. With i alone the
                         // columns would be stripes.
                         for (int i = 0; i < 16; ++i)
                             words.push_back((i + i / 4) % 2 ? 0xFFD4D42Du : 0xFF6E2A0Eu);
                         const QImage tiny = PixelWords::image(words, 4, 4);
                         c.setInterpolationQuality(InterpolationQuality::none);
                         c.draw(tiny, QRectF(8, 30, 64, 64));
                         c.setInterpolationQuality(InterpolationQuality::high);
                         c.draw(tiny, QRectF(78, 30, 64, 64));
                     }});
    cells.push_back({"arcs ccw (up) / cw (down)", [](DrawContext& c) {
                         c.setLineWidth(5);
                         c.setStrokeColor(galleryAccent);
                         // Both arcs run from angle pi to 0, from the left end to the right; the
                         // last argument alone decides whether the way leads over the top or
                         // underneath. Radii 45 and 35 at width 5 leave a gap of 5 between the
                         // ends.
                         c.addArc({75, 66}, 45, std::numbers::pi, 0, false);
                         c.strokePath();
                         c.setStrokeColor(galleryWarm);
                         c.addArc({75, 66}, 35, std::numbers::pi, 0, true);
                         c.strokePath();
                     }});
    cells.push_back({"quad, cubic, rounded", [](DrawContext& c) {
                         c.setStrokeColor(galleryInk);
                         c.setLineWidth(3);
                         c.moveTo({10, 60});
                         c.addQuadCurveTo({40, 0}, {70, 60});
                         c.moveTo({80, 60});
                         c.addCurveTo({90, 0}, {130, 100}, {140, 20});
                         c.strokePath();
                         c.setFillColor(galleryAccent);
                         ScenePath rounded;
                         rounded.addRoundedRect(QRectF(20, 75, 110, 45), 18, 12);
                         c.addPath(rounded);
                         c.fillPath();
                     }});
    cells.push_back({"clip to rect list", [](DrawContext& c) {
                         std::vector<QRectF> bars;
                         for (int i = 0; i < 9; ++i)
                             bars.emplace_back(12.5 + 14.0 * i, 12, 9.5, 108);
                         c.clip(bars);
                         // The axis spans exactly the bars' height, 12 to 12 + 108 = 120, so they
                         // are coloured to their ends without extension.
                         c.drawLinearGradient(galleryGradient(), {0, 12}, {0, 120});
                     }});
    cells.push_back({"rotate, scale 2", [](DrawContext& c) {
                         c.translateBy(75, 66);
                         c.scaleBy(2, 2);
                         c.setFillColor(galleryInk);
                         for (int i = 0; i < 12; ++i) {
                             // Keeps the angles from adding up: without it the third bar would
                             // stand at 0 + 30 + 60 = 90 degrees instead of 60. Alpha climbs from
                             // 0.25 to 0.25 + 11 / 16 = 0.9375 on the way round.
                             c.saveGState();
                             c.rotateBy(i * std::numbers::pi / 6);
                             c.setAlpha(0.25 + i / 16.0);
                             c.fill(QRectF(12, -1.5, 16, 3));
                             c.restoreGState();
                         }
                     }});
    cells.push_back({"stroked copy, ring clip", [](DrawContext& c) {
                         ScenePath wave;
                         wave.moveTo({15, 66});
                         for (int i = 0; i < 4; ++i)
                             wave.addQuadCurveTo({30.0 + 30 * i, i % 2 ? 110.0 : 22.0}, {45.0 + 30 * i, 66});
                         c.addEllipse(QRectF(10, 10, 130, 112));
                         c.addEllipse(QRectF(55, 46, 40, 40));
                         // Points in the small circle lie in both ellipses, an even count, so they
                         // drop out and the clip is a ring.
                         c.clip(FillRule::evenOdd);
                         c.setFillColor(galleryWarm);
                         c.addPath(wave.strokedCopy(10, LineCap::round, LineJoin::round, 10));
                         c.fillPath();
                     }});
    return cells;
}

} // namespace

TEST(DrawingGallery, WritesOneCellPerRule)
{
    const auto cells = galleryCells();
    // Rounds up, so that a part-filled last row gets room: 20 entries give 24 / 5 = 4 rows, 21
    // would give 5.
    const int rows = static_cast<int>((cells.size() + galleryColumns - 1) / galleryColumns);
    auto bitmap = BitmapContext::make(galleryColumns * galleryCell, rows * galleryCell);
    ASSERT_NE(bitmap, nullptr);
    DrawContext& c = bitmap->context();
    c.setFillColor(sceneColor(0.1, 0.1, 0.12));
    c.fill(QRectF(0, 0, bitmap->width(), bitmap->height()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double x = static_cast<double>(i % galleryColumns) * galleryCell;
        // The integer division picks the row before the conversion to double. Cell 7 sits in
        // column 2, row 1: x = 300, y = 150 + 18 = 168.
        const double y = static_cast<double>(i / galleryColumns) * galleryCell + galleryLabel;
        c.saveGState();
        c.setFillColor(sceneColor(0.16, 0.16, 0.19));
        c.fill(QRectF(x + 2, y, galleryCell - 4, galleryCell - galleryLabel - 2));
        // Set before translateBy, because the rectangle is in picture coordinates. It keeps
        // shadows and extended gradients out of the neighbouring tiles and title strips.
        c.clip(QRectF(x + 2, y, galleryCell - 4, galleryCell - galleryLabel - 2));
        c.translateBy(x, y);
        cells[i].draw(c);
        // Undoes the shift, the clip and whatever the callback left set; a clear blend mode or a
        // shadow would otherwise carry into the next tile.
        c.restoreGState();
    }
    // The painter below works on this image in a block of its own, so it is finished and gone
    // before Png::write reads the picture.
    QImage picture = bitmap->makeImage();
    {
        // Labels are text strips: plain QPainter.
        QPainter painter(&picture);
        QFont font;
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(220, 220, 225));
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int x = static_cast<int>(i % galleryColumns) * galleryCell;
            const int y = static_cast<int>(i / galleryColumns) * galleryCell;
            painter.drawText(QRect(x + 4, y + 2, galleryCell - 8, galleryLabel - 2), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(cells[i].title));
        }
    }
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    const auto path = folder / "drawing-gallery.png";
    ASSERT_TRUE(Png::write(picture, path));
    // A floor that catches an almost empty file.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

} // namespace modernui
