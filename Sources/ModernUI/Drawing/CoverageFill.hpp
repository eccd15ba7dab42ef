// Antialiased fills of one solid colour straight into an RGBA8888 premultiplied image, on the
// calling thread. Qt's raster engine splits every batch of a hundred or more spans over its
// thread pool; the thin rings, bars and ribbons of the scenes make thousands of short spans, and
// the hand-off then costs several times the fill itself. Coverage is the exact area of each pixel
// inside the path, as Qt's and CoreGraphics' rasterizers compute it, so edges look the same.
//
// Thread: one thread at a time per object; it keeps its scratch from fill to fill.
#pragma once

#include "ModernUI/Drawing/ScenePathShapes.hpp"

#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>
#include <QPointF>
#include <QRgb>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace modernui {

class CoverageFill {
public:
    // A writable RGBA8888 premultiplied image's pixels, taken once for many fills: each of QImage's
    // calls is a trip into Qt's code, which a cold tick pays for.
    struct Pixels {
        std::uint8_t* bits = nullptr;
        int width = 0;
        int height = 0;
        qsizetype bytesPerLine = 0;
    };
    // None unless the image is RGBA8888 premultiplied (a null image is none).
    static std::optional<Pixels> pixelsOf(QImage& image);

    // Paints `premultiplied` over `image` where `devicePath` covers it, by the path's fill rule.
    // Device pixel `origin` is the image's pixel (0, 0). False, with nothing drawn, when the image
    // is not RGBA8888 premultiplied or a point is not finite: the caller then fills another way.
    bool fill(QImage& image, QPoint origin, const QPainterPath& devicePath, QRgb premultiplied);
    // The same by `rule` instead of the path's own.
    bool fill(QImage& image, QPoint origin, const QPainterPath& devicePath, Qt::FillRule rule, QRgb premultiplied);
    // The same for a path's elements as QPainterPath holds them (see PathElements).
    bool fill(QImage& image, QPoint origin, std::span<const QPainterPath::Element> elements, Qt::FillRule rule,
              QRgb premultiplied);
    // The same into pixels taken by pixelsOf, which must still be the image's.
    bool fill(const Pixels& pixels, QPoint origin, const QPainterPath& devicePath, Qt::FillRule rule,
              QRgb premultiplied);
    bool fill(const Pixels& pixels, QPoint origin, std::span<const QPainterPath::Element> elements, Qt::FillRule rule,
              QRgb premultiplied);

    // Rounded rectangles and four-cornered shapes straight from their points: the same pixels as
    // fill() by the winding rule of the elements a PathElements holds after the calls
    // scenepathshapes::traceRoundedRectBy makes for each outline (a move, then a line and a curve a
    // side, and a close), or after a move to a quad's first corner, lines to the others and a close,
    // without making them. False, with nothing drawn, for a point those calls would refuse or one
    // they would move (a close that snaps, a quad's corner on the one before, a curve that stays on
    // its start): those take fill() of the elements.
    bool fillRoundedRects(const Pixels& pixels, QPoint origin,
                          std::span<const scenepathshapes::RoundedRectPoints> outlines, QRgb premultiplied);
    bool fillQuads(const Pixels& pixels, QPoint origin, std::span<const std::array<QPointF, 4>> quads,
                   QRgb premultiplied);

    // The image's pixels the last fill that returned true may have changed (empty if none).
    QRect lastArea() const { return lastArea_; }

private:
    struct Extent;
    template <class ElementAt>
    bool fillElements(const Pixels& target, QPoint origin, int count, const ElementAt& elementAt, bool evenOdd,
                      QRgb premultiplied);
    // What an extent's points open: none when one was refused (the call fails), no pixel (nothing
    // to draw), or the cells of an area, `shift` then set as openArea sets it.
    enum class Opened { refused, nothing, area };
    Opened openExtent(const Pixels& target, QPoint origin, Extent& extent, QPointF& shift);
    // Sets up the cells for a path of `count` elements whose points lie within the bounds; false when
    // it touches no pixel. `shift` is then what every point is taken less by.
    bool openArea(const Pixels& target, QPoint origin, double left, double top, double right, double bottom, int count,
                  QPointF& shift);
    // Makes the scratch hold an area of `cells` cells and the current width and height; the
    // first fills of a size only.
    [[gnu::cold]] void growArea(std::size_t cells);
    // Blends the colour by the cells' coverage and clears them.
    void blendArea(const Pixels& target, bool evenOdd, QRgb premultiplied);
    void addLine(QPointF from, QPointF to);
    [[gnu::cold]] void addCut(QPointF from, QPointF to);
    void addInside(QPointF from, QPointF to);
    void addCurve(QPointF p0, QPointF p1, QPointF p2, QPointF p3);
    // Sets curvePieces_ for a curve of this bend (its larger second difference, squared).
    void countCurvePieces(double bend);

    std::vector<float> cells_; // signed area deltas, stride_ a row; all 0 between fills
    std::vector<int> firsts_;  // of each row, the first and last cell a line touched
    std::vector<int> lasts_;
    std::vector<float> sums_;                         // one row's running sums
    std::vector<float> previousCells_;                // the row before's cells, while a fill blends
    std::vector<std::uint8_t> coverages_;             // one row's, before it is blended
    std::vector<std::array<double, 4>> curveWeights_; // of each step of a curve in curvePieces_
    std::vector<std::uint8_t> sides_;                 // of each rounded rectangle, a bit for each side with a line
    int curvePieces_ = 0;
    // The bends counted so far that gave curvePieces_ (empty while low > high).
    double curveBendLow_ = std::numeric_limits<double>::infinity();
    double curveBendHigh_ = -std::numeric_limits<double>::infinity();
    QRect lastArea_;
    int x0_ = 0; // the area's first pixel
    int y0_ = 0;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};

} // namespace modernui
