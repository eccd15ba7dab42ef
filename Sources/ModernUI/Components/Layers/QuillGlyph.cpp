/*
 * Builds small menu bar glyphs and turns them into icons. Each glyph is made at two scales, a
 * hand-set pixel map at 1x and a stroked drawing at 2x, and a second variant redraws both on a
 * wider canvas with a dot. The results are kept for the life of the process as black coverage
 * images, and colour is applied to copies only when an icon is asked for. A bitmap that can't be
 * made is passed up as an empty optional and its scale is left out, so an image may hold fewer
 * than two representations.
 */
#include "ModernUI/Components/Layers/QuillGlyph.hpp"

#include "ModernUI/Components/Platform/AppearanceProvider.hpp"
#include "ModernUI/Drawing/BitmapContext.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Visualizer/Scenes/QuillScene.hpp"

#include <QPainterPath>
#include <QPixmap>
#include <QRectF>
#include <QTransform>

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui::QuillGlyph {

namespace {

// Row 0 is the top, and each character is one pixel of the 16 x 16 bitmap filled below, so rows
// and columns must stay at 16.
constexpr std::array<std::string_view, 16> quillGlyphMap{
    "....########....", "..##........##..", ".#............#.", "#..............#",
    "##............##", "..#..........#..", "..#..#....#..#..", "..#..#....#..#..",
    "..#..........#..", "..#..#....#..#..", "..#...####...#..", "..#..........#..",
    "...##########...", ".....#....#.....", ".....#....#.....", "....##....##....",
};

std::optional<QImage> quillGlyphImage(BitmapContext& bitmap, double scale)
{
    QImage image = bitmap.makeImage();
    if (image.isNull())
        return std::nullopt;
    // The ratio makes a 32-pixel image at scale 2 measure 16 units, the same as the 1x one.
    image.setDevicePixelRatio(scale);
    return image;
}

// The 1x representation: the pixel map, "#" opaque black.
std::optional<QImage> quillGlyphPixels()
{
    auto bitmap = BitmapContext::make(16, 16);
    if (!bitmap)
        return std::nullopt;
    std::vector<QRectF> cells;
    for (std::size_t row = 0; row < quillGlyphMap.size(); ++row)
        for (std::size_t column = 0; column < quillGlyphMap[row].size(); ++column)
            if (quillGlyphMap[row][column] == '#')
                cells.emplace_back(static_cast<double>(column), static_cast<double>(row), 1, 1);
    bitmap->context().fill(cells);
    return quillGlyphImage(*bitmap, 1);
}

// The slice outline as a closed scene path.
ScenePath quillGlyphOutline(const QPainterPath& path)
{
    ScenePath out;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            out.moveTo(e);
        } else if (e.isLineTo()) {
            out.addLineTo(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            // QPainterPath stores a cubic as three elements in a row, two control points and then
            // the end, so the loop consumes two extra here.
            out.addCurveTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        }
    }
    out.closeSubpath();
    return out;
}

// The representation stroked at `scale` pixels a point over a 16-unit square. The outline is
// mapped as geometry, so the pen keeps its width.
std::optional<QImage> quillGlyphDrawn(int scale)
{
    const int n = 16 * scale;
    auto bitmap = BitmapContext::make(n, n);
    if (!bitmap)
        return std::nullopt;
    DrawContext& context = bitmap->context();
    context.scaleBy(scale, scale);
    context.setLineWidth(1.3);
    context.setLineCap(LineCap::round);
    context.setLineJoin(LineJoin::round);

    // Maps (x, y) to (0.44x + 8, 0.44y + 12.5): the slice's origin lands at (8, 12.5), on the
    // glyph's vertical centre line.
    const QTransform place(0.44, 0, 0, 0.44, 8, 12.5);
    context.addPath(quillGlyphOutline(place.map(QuillScene::slice(24, 26))));
    context.strokePath();

    // Eyes, mouth and legs mirror each other about x = 8: the left eye ends at 5.9 and the right
    // one starts at 10.1, both 2.1 away. Move one side only together with the other.
    context.fillEllipse(QRectF(4.5, 6, 1.4, 2));
    context.fillEllipse(QRectF(10.1, 6, 1.4, 2));

    context.beginPath();
    context.moveTo(QPointF(5.3, 9.3));
    context.addQuadCurveTo(QPointF(8, 11.7), QPointF(10.7, 9.3));
    context.strokePath();

    const std::array leftLeg{QPointF(5.6, 13.2), QPointF(5.6, 15.2), QPointF(4.4, 15.2)};
    const std::array rightLeg{QPointF(10.4, 13.2), QPointF(10.4, 15.2), QPointF(11.6, 15.2)};
    context.addLines(leftLeg);
    context.strokePath();
    context.addLines(rightLeg);
    context.strokePath();
    return quillGlyphImage(*bitmap, scale);
}

// A representation on the 20 x 16 canvas with the dot one unit clear of the glyph: a 3 x 3
// square at 1x, a round dot above.
std::optional<QImage> quillGlyphWithDot(const QImage& representation)
{
    // Pixels per unit, taken from the pixel width: 16 gives 1 and 32 gives 2. A width under 16
    // gives 0 and is turned away below.
    const int a = representation.width() / 16;
    auto bitmap = BitmapContext::make(20 * a, 16 * a);
    if (a < 1 || !bitmap)
        return std::nullopt;
    DrawContext& context = bitmap->context();
    context.scaleBy(a, a);
    context.draw(representation, QRectF(0, 0, 16, 16));
    // At 1x the square covers whole pixels, 17 to 20 across and 0 to 3 down, so its edges stay
    // sharp.
    if (a == 1)
        context.fill(QRectF(17, 0, 3, 3));
    else
        context.fillEllipse(QRectF(17, 0, 3, 3));
    return quillGlyphImage(*bitmap, a);
}

Image quillGlyphTemplate(QSizeF size, std::string description)
{
    Image image;
    image.isTemplate = true;
    image.accessibilityDescription = std::move(description);
    image.size = size;
    return image;
}

// Premultiplied: a tinted pixel of coverage a is (a v, a v, a v, a).
QImage quillGlyphTinted(const QImage& representation, bool light)
{
    // This format fixes the byte order as red, green, blue, alpha on every platform, which the
    // indexing below relies on.
    QImage image = representation.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (!light)
        return image;
    for (int y = 0; y < image.height(); ++y) {
        uchar* pixel = image.scanLine(y);
        // White at coverage 128 becomes (128, 128, 128, 128). Alpha is left alone, so the shape
        // and its soft edges don't change.
        for (int x = 0; x < image.width(); ++x, pixel += 4)
            pixel[0] = pixel[1] = pixel[2] = pixel[3];
    }
    return image;
}

} // namespace

QIcon Image::icon() const
{
    // The appearance is read at the time of the call; an icon already handed out keeps its tint,
    // so ask again after a change.
    return icon(AppearanceProvider::shared().desktopAppearance(nullptr));
}

QIcon Image::icon(SystemAppearance appearance) const
{
    QIcon result;
    // A dark appearance gets the white tint, a light one the black pixels as drawn.
    for (const QImage& representation : representations)
        result.addPixmap(QPixmap::fromImage(quillGlyphTinted(representation, isDark(appearance))));
    result.setIsMask(true);
    return result;
}

const Image& menuBar()
{
    // Built on the first call and then shared; a scale that failed then is not tried again.
    static const Image image = [] {
        Image made = quillGlyphTemplate(QSizeF(16, 16), "Quillbox");
        if (auto pixels = quillGlyphPixels())
            made.representations.push_back(std::move(*pixels));
        if (auto drawn = quillGlyphDrawn(2))
            made.representations.push_back(std::move(*drawn));
        return made;
    }();
    return image;
}

const Image& menuBarWithDot()
{
    static const Image image = [] {
        Image made = quillGlyphTemplate(QSizeF(20, 16), "Quillbox, update ready");
        // Drawn afresh rather than taken from the plain glyph's image, with 1x first, so that the
        // dot is added to each at its own scale.
        std::array<std::optional<QImage>, 2> plain{quillGlyphPixels(), quillGlyphDrawn(2)};
        for (const auto& representation : plain) {
            if (!representation)
                continue;
            if (auto dotted = quillGlyphWithDot(*representation))
                made.representations.push_back(std::move(*dotted));
        }
        return made;
    }();
    return image;
}

} // namespace modernui::QuillGlyph
