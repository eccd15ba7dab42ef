// The drawing context of the modern window's pictures (scenes, renderer, sheets, swatches,
// artwork stills), with CoreGraphics' rules over Qt's painter, so that no caller needs QPainter
// for them. Made only by a BitmapContext, which owns it.
//
// Device space is Qt's: the origin at the top-left pixel, y down, one unit a pixel. User space is
// device space through the current transform (scaleBy(2, 2) for points at 2x). What CoreGraphics
// means is kept: fills use the non-zero winding rule unless asked otherwise; strokes default to
// width 1, butt caps, miter joins and miter limit 10, and width 0 is one device pixel; gradients
// stop at their ends unless the options extend them; shadows, transparency layers, blend modes,
// interpolation and arcs behave as there. Edges are antialiased; gradients' own ends are not
// (a device pixel is painted when its centre lies inside), as in CoreGraphics.
//
// The current path is kept in device space: points are mapped by the transform in force when
// they are added, and saving or restoring the state does not touch it. Filling, stroking or
// clipping to it empties it. The shapes and lines drawn by fill(rect), fillEllipse, stroke(rect),
// strokeEllipse and strokeLineSegments leave it alone.
//
// Thread: one thread at a time, the one that uses its BitmapContext (the main thread in the
// player). Nothing is shared between contexts.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"

#include <QColor>
#include <QImage>
#include <QRawFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <limits>
#include <memory>
#include <span>

namespace modernui {

enum class BlendMode {
    normal,
    // The source replaces the pixel, alpha included, where the shape covers it.
    copy,
    // Source plus destination, each channel capped at full.
    plusLighter,
    // The covered pixels become transparent.
    clear,
};

enum class InterpolationQuality {
    standard, // CoreGraphics' default: smooth
    none,     // nearest pixel, for pixel art
    low,
    medium,
    high,
};

struct GradientOptions {
    bool drawsBeforeStart = false; // pad with the first colour before the start
    bool drawsAfterEnd = false;    // pad with the last colour after the end
};

enum class PathDrawingMode {
    fill,
    evenOddFill,
    stroke,
    fillStroke,
    evenOddFillStroke,
};

// An sRGB colour from components in 0...1 (clamped; NaN counts as 0), each rounded to the nearest
// byte, so that alpha 0.9 is the byte 230 as in CoreGraphics.
QColor sceneColor(double red, double green, double blue, double alpha = 1.0);

class DrawContext {
public:
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;
    ~DrawContext();

    // --- Graphics state: transform, clip, colours, alpha, line parameters, shadow, blend mode and
    // interpolation, saved and restored as one stack. A restore without its save is ignored; so is
    // one that would reach below the state saved by an open transparency layer.
    void saveGState();
    void restoreGState();

    // Each changes user space before the current transform, as CoreGraphics does.
    void translateBy(double tx, double ty);
    void scaleBy(double sx, double sy);
    void rotateBy(double radians); // (1, 0) turns towards (0, 1) for positive angles
    void concatenate(const QTransform& transform);
    QTransform userSpaceToDeviceSpaceTransform() const;
    // |m11| of the user-to-device transform: device pixels per point.
    double deviceScale() const;

    void setFillColor(const QColor& color);   // default opaque black
    void setStrokeColor(const QColor& color); // default opaque black
    void setAlpha(double alpha);              // 0...1, multiplies everything drawn; default 1
    void setLineWidth(double width);          // user space; 0 is one device pixel; negative ignored
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    // Offset and blur are device pixels, untouched by the transform; a positive y offset moves the
    // shadow up. The blur is a Gaussian of sigma = blur / 2 over the drawn alpha. Every later fill,
    // stroke, gradient, image and layer casts it until cleared. Offsets are rounded to whole pixels.
    void setShadow(QSizeF offset, double blur, const QColor& color);
    void setShadow(QSizeF offset, double blur); // black at alpha 1/3
    void clearShadow();
    void setBlendMode(BlendMode mode);
    void setInterpolationQuality(InterpolationQuality quality);

    // --- The current path (points in user space).
    void beginPath();
    void moveTo(QPointF point);
    void addLineTo(QPointF point);
    void addLines(std::span<const QPointF> points);
    void addQuadCurveTo(QPointF control, QPointF end);
    void addCurveTo(QPointF control1, QPointF control2, QPointF end);
    void addArc(QPointF centre, double radius, double startAngle, double endAngle, bool clockwise);
    void addRect(const QRectF& rect);
    void addRects(std::span<const QRectF> rects);
    void addRoundedRect(const QRectF& rect, double cornerWidth, double cornerHeight);
    void addEllipse(const QRectF& rect);
    void addPath(const ScenePath& path);
    void closePath();
    bool isPathEmpty() const;
    void reservePath(int elements); // see ScenePath::reserve

    // --- Painting.
    void fillPath(FillRule rule = FillRule::winding);
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fill(const QRectF& rect);
    void fill(std::span<const QRectF> rects); // their union, each pixel painted once
    // The union of the rounded rectangles (see addRoundedRect), as one path filled by the winding
    // rule; the current path is left alone.
    void fillRoundedRects(std::span<const QRectF> rects, double cornerWidth, double cornerHeight);
    void fillEllipse(const QRectF& rect);
    void stroke(const QRectF& rect);
    void strokeEllipse(const QRectF& rect);
    void strokeLineSegments(std::span<const QPointF> points); // pairs; an odd last point is ignored

    // The whole clip is painted with the gradient, limited as the options say: a linear gradient to
    // the strip between the perpendiculars through start and end, a radial one to the circles
    // between the start and end circle (within their convex hull; a start circle inside the end
    // circle stays empty unless drawsBeforeStart). Where circles overlap the later one shows.
    void drawLinearGradient(const SceneGradient& gradient, QPointF start, QPointF end, GradientOptions options = {});
    void drawRadialGradient(const SceneGradient& gradient, QPointF startCentre, double startRadius, QPointF endCentre,
                            double endRadius, GradientOptions options = {});

    // The image's row 0 at the rect's top; smooth unless the interpolation quality is none.
    void draw(const QImage& image, const QRectF& rect);
    // One glyph of the font with its baseline origin at `origin`, y down as the font's outlines
    // are: a colour glyph in its own colours, any other in the fill colour.
    void drawGlyph(const QRawFont& font, std::uint32_t glyph, QPointF origin);

    // --- Clipping: each call intersects the clip; rectangles clip exactly, never to whole pixels.
    void clip(FillRule rule = FillRule::winding); // to the current path, which it empties
    void clip(const QRectF& rect);
    void clip(std::span<const QRectF> rects); // to their union
    void resetClip();

    // --- Transparency layers: begin saves the state and opens a cleared layer over the clip's
    // bounds, where drawing starts with alpha 1, no shadow and the normal blend mode. End composites
    // the layer once with the alpha, shadow and blend mode of the state at begin, and restores
    // that state. An end without a begin is ignored.
    void beginTransparencyLayer();
    void endTransparencyLayer();

private:
    friend class BitmapContext;
    explicit DrawContext(QImage& target);
    // Columns left...right - 1 of rows top...bottom - 1: the target's pixels drawing may have
    // changed since the last take, outside which the target is as the owner left it (empty when
    // right <= left). Owners that write the pixels themselves call drewAll().
    struct DrawnArea {
        int left = std::numeric_limits<int>::max();
        int top = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min();
        int bottom = std::numeric_limits<int>::min();
    };
    DrawnArea takeDrawnArea();
    DrawnArea drawnArea() const;
    void drewAll();

    struct Private;
    std::unique_ptr<Private> d_;
};

} // namespace modernui
