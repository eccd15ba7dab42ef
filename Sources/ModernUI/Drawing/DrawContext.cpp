/*
 * Draws vector shapes, gradients, images and glyphs into a QImage under a stack of graphics
 * states. Shapes are mapped to device space as they are added, then filled by CoverageFill
 * straight into the pixels when the state is plain, or else through a QPainter with clip, blend
 * mode and shadow applied. Transparency layers stack further surfaces on the base bitmap, and
 * closing one composites it under the outer state. Direct fills also record which part of the base
 * they touched. The target image is held by pointer and must outlive the context.
 */
#include "ModernUI/Drawing/DrawContext.hpp"

#include "ModernUI/Drawing/CoverageFill.hpp"
#include "ModernUI/Drawing/Outline.hpp"
#include "ModernUI/Drawing/PathElements.hpp"
#include "ModernUI/Drawing/ScenePathShapes.hpp"
#include "ModernUI/Drawing/ShadowBlur.hpp"

#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace modernui {

namespace {

// Far beyond any picture's needs; keeps a shadow's scratch images bounded.
constexpr double drawShadowBlurLimit = 256;
// In device pixels, either way: setShadow clamps both offset components to -1024...1024 before
// rounding, so the conversion to int cannot overflow.
constexpr double drawShadowOffsetLimit = 1024;

// Not changed once set: states share it through a pointer to const, and a further clip makes an
// extended copy, so a saved state still has its old clip when it is restored.
struct DrawClip {
    std::vector<QPainterPath> paths; // device space, each with its rule; the clip is their intersection
    QRectF bounds;                   // device space, holds the intersection
    // Judged by the bounding boxes, so it can stay false for paths whose boxes overlap while their
    // shapes do not.
    bool empty = false;
    // Compared with DrawSurface::clipId; 0 stands for no clip, which is why the numbering starts
    // at 1.
    std::uint64_t id = 0;
};

struct DrawShadow {
    QPoint offset; // device pixels, y down
    double blur = 0;
    QColor color;
    bool on = false;
};

// What saveGState copies and restoreGState drops. The current path is not in here, so it survives
// both. alpha is kept apart from the colours until a drawing folds it in.
struct DrawState {
    QTransform ctm;
    std::shared_ptr<const DrawClip> clip; // none: the whole surface
    QColor fill{0, 0, 0};
    QColor stroke{0, 0, 0};
    double alpha = 1;
    double lineWidth = 1;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double miterLimit = 10;
    DrawShadow shadow;
    BlendMode blend = BlendMode::normal;
    InterpolationQuality interpolation = InterpolationQuality::standard;
};

// Where drawing lands: the bitmap, or an open transparency layer. Its painter maps device space to
// the surface's pixels by a translation only.
struct DrawSurface {
    // Holds a layer's pixels; the base leaves it null and points image at the caller's bitmap.
    // Declared before painter, so that on destruction the painter ends first, while its image
    // still exists.
    QImage owned;
    QImage* image = nullptr;
    QPainter painter;
    // Device position of the image's top left pixel: (0, 0) for the base, the corner of the
    // visible area for a layer. With origin (40, 20), device point (45, 20) is pixel (5, 0).
    QPoint origin;
    // Size of the state stack when this surface opened, its own state included; restoreGState
    // stops there.
    std::size_t stateDepth = 1;
    // This and the next two mirror the painter's settings and start at what beginPainter leaves:
    // no clip, source over, antialiasing on. A change made on the painter without applyClip,
    // setMode or setAntialias would leave them wrong, and a later call that is needed would be
    // skipped.
    std::uint64_t clipId = 0;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    bool antialias = true;

    // Of the image, taken once it is set (a surface keeps its image): the fills then make no
    // calls into Qt for it.
    bool null = true;
    // Without a value the direct fills are refused and drawing goes through the painter.
    std::optional<CoverageFill::Pixels> pixels;

    // Has to run before beginPainter, which does nothing while null is still true.
    void takeImage()
    {
        null = image->isNull();
        pixels = CoverageFill::pixelsOf(*image);
    }
    QRect rect() const { return QRect(origin, image->size()); }
    bool isNull() const { return null; }
};

bool drawIsFinite(double value)
{
    return std::isfinite(value);
}

QPainter::CompositionMode drawCompositionMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal:
        return QPainter::CompositionMode_SourceOver;
    case BlendMode::copy:
        return QPainter::CompositionMode_Source;
    case BlendMode::plusLighter:
        return QPainter::CompositionMode_Plus;
    case BlendMode::clear:
        return QPainter::CompositionMode_Clear;
    }
    return QPainter::CompositionMode_SourceOver;
}

// Qt turns a clip path of four corners on the axes into a whole-pixel rectangle; a point in the
// middle of the first edge keeps it a path, so fractional edges stay antialiased.
QPainterPath drawExactClipPath(QPainterPath path)
{
    // Four elements are an open quadrilateral, five one that returns to its start. Other paths,
    // those with a curve or a second subpath included, come back unchanged.
    if (path.elementCount() < 4 || path.elementCount() > 5)
        return path;
    for (int i = 1; i < path.elementCount(); ++i) {
        if (!path.elementAt(i).isLineTo())
            return path;
    }
    QPainterPath exact;
    exact.setFillRule(path.fillRule());
    const QPointF first = path.elementAt(0);
    const QPointF second = path.elementAt(1);
    exact.moveTo(first);
    // The extra point lies on the edge, so the shape stays the same: an edge from (0.5, 0) to
    // (10.5, 0) gains (5.5, 0). The loop below starts at element 1 again, which finishes that
    // edge.
    exact.lineTo((first + second) / 2);
    for (int i = 1; i < path.elementCount(); ++i)
        exact.lineTo(path.elementAt(i));
    exact.closeSubpath();
    return exact;
}

// A gradient's colours at 1024 steps over 0...1, premultiplied: stops interpolated straight.
std::vector<QRgb> drawGradientTable(const QGradientStops& stops)
{
    constexpr int steps = 1024;
    std::vector<QRgb> table(steps);
    std::size_t next = 0;
    for (int i = 0; i < steps; ++i) {
        // Dividing by steps - 1 puts entry 0 at t = 0 and entry 1023 at exactly t = 1.
        const double t = static_cast<double>(i) / (steps - 1);
        // next is the first stop beyond t, and since t only grows it never has to go back. Of
        // several stops at one position the last wins from there on, which gives a hard edge. The
        // stops have to be sorted, and there must be at least one, as front() and back() are taken
        // unchecked.
        while (next < static_cast<std::size_t>(stops.size()) && stops[static_cast<qsizetype>(next)].first <= t)
            ++next;
        QColor color;
        if (next == 0) {
            color = stops.front().second;
        } else if (next == static_cast<std::size_t>(stops.size())) {
            color = stops.back().second;
        } else {
            // With stops at 0.2 and 0.6, t = 0.3 gives f = 0.25, a quarter of the way to the later
            // colour.
            const auto& [fromAt, from] = stops[static_cast<qsizetype>(next - 1)];
            const auto& [toAt, to] = stops[static_cast<qsizetype>(next)];
            const double f = toAt > fromAt ? (t - fromAt) / (toAt - fromAt) : 1.0;
            auto mix = [f](float x, float y) { return static_cast<double>(x) + (static_cast<double>(y) - x) * f; };
            color = sceneColor(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                               mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
        }
        // Premultiplied after the mixing, not before, because the shading image stores
        // premultiplied pixels while the stops are mixed straight.
        table[static_cast<std::size_t>(i)] = qPremultiply(color.rgba());
    }
    return table;
}

// The largest t within from...to at which the point lies on the circle c0 + t dc of radius
// r0 + t dr (not negative): the circle drawn last over it, as CoreGraphics draws them.
std::optional<double> drawRadialParameter(QPointF q, QPointF dc, double r0, double dr, double from, double to)
{
    // q is relative to the first centre. Squaring |q - t dc| = r0 + t dr gives a t^2 - 2 b t + c =
    // 0. For concentric circles from radius 0 to 10 and a point 5 away, a = -100, b = 0 and c =
    // 25, so the roots are -0.5 and 0.5, and 0.5 is the answer.
    const double a = QPointF::dotProduct(dc, dc) - dr * dr;
    const double b = QPointF::dotProduct(q, dc) + r0 * dr;
    const double c = QPointF::dotProduct(q, q) - r0 * r0;
    // Squaring also lets in circles of negative radius, which the last test turns away. from and
    // to may be infinite, when the gradient extends past its ends.
    auto valid = [&](double t) { return t >= from && t <= to && r0 + t * dr >= 0; };
    // The centre moves as fast as the radius changes, so the square term vanishes and a single
    // root is left. With b zero as well, no single t can be named.
    if (std::abs(a) < 1e-12) {
        if (b == 0)
            return std::nullopt;
        const double t = c / (2 * b);
        return valid(t) ? std::optional(t) : std::nullopt;
    }
    const double discriminant = b * b - a * c;
    if (discriminant < 0)
        return std::nullopt;
    const double root = std::sqrt(discriminant);
    // a can be negative, which swaps the order of the two roots, hence max and min instead of
    // relying on the sign of root.
    const double high = std::max((b + root) / a, (b - root) / a);
    const double low = std::min((b + root) / a, (b - root) / a);
    if (valid(high))
        return high;
    if (valid(low))
        return low;
    return std::nullopt;
}

// std::lround for the table positions 0...1023, without the library call.
std::size_t drawTableIndex(double position)
{
    // The cast truncates, so position must not be negative. t = 0.5 gives position 511.5 and index
    // 512; at 1023 the fraction is zero, so the index stays inside the table.
    const auto whole = static_cast<std::size_t>(position);
    return position - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

} // namespace

// Clamps each component to 0...1 and rounds it to a byte: 0.5 becomes 128 and 1/3 becomes 85.
QColor sceneColor(double red, double green, double blue, double alpha)
{
    auto byte = [](double value) {
        // Written as a negated test so that NaN, for which the comparison is false, also gives 0
        // instead of reaching the cast.
        if (!(value > 0))
            return 0;
        if (value >= 1)
            return 255;
        return static_cast<int>(value * 255 + 0.5);
    };
    return QColor(byte(red), byte(green), byte(blue), byte(alpha));
}

// Neither stack is empty once the context is built: states starts with one entry, the constructor
// pushes the base surface, and restoreGState and popLayer stop before the last one. state() and
// surface() rely on that.
struct DrawContext::Private {
    std::vector<DrawState> states{DrawState{}};
    std::vector<std::unique_ptr<DrawSurface>> surfaces;
    ScenePath path; // device space
    std::uint64_t nextClipId = 1;
    QImage spareLayer; // the last closed layer's pixels, reused by the next layer of that size
    CoverageFill coverage;
    PathElements shape; // the rectangles of a direct fill, reused
    // The outlines of a direct fill of rectangles or rounded rectangles in device space, reused.
    std::vector<std::array<QPointF, 4>> quads;
    std::vector<scenepathshapes::RoundedRectPoints> outlines;
    // Of the base surface, the pixels drawn since the last take: only direct fills tell
    // their area, any other drawing counts as the whole surface.
    DrawContext::DrawnArea drawn;
    // The last radial gradient's folded stops and their table, kept while a scene redraws it.
    QGradientStops tableStops;
    std::vector<QRgb> table;
    std::vector<double> columns; // user x of a shading's pixel columns

    // A reference into a vector: a push to states, as in saveGState or pushLayer, can move the
    // entries, so it must not be held across one.
    DrawState& state() { return states.back(); }
    DrawSurface& surface() { return *surfaces.back(); }

    // To be called right after a successful coverage fill, since lastArea() tells of the last fill
    // alone. Fills into a layer are passed over here; they count when the layer is composited
    // through paint(). The area needs no shift, as the base's origin is (0, 0).
    void drewDirect(const DrawSurface& target)
    {
        const QRect area = coverage.lastArea();
        if (&target != surfaces.front().get() || area.isEmpty())
            return;
        drawn.left = std::min(drawn.left, area.x());
        drawn.top = std::min(drawn.top, area.y());
        // right and bottom lie one past the last pixel: x = 3 with width 4 gives left 3 and right
        // 7.
        drawn.right = std::max(drawn.right, area.x() + area.width());
        drawn.bottom = std::max(drawn.bottom, area.y() + area.height());
    }

    void drewAll(const DrawSurface& base) { drawn = {0, 0, base.image->width(), base.image->height()}; }

    // Leaves the painter inactive for a null image, so users of a surface test isNull() or
    // isActive() first.
    static void beginPainter(DrawSurface& surface)
    {
        if (surface.isNull())
            return;
        surface.painter.begin(surface.image);
        surface.painter.setRenderHint(QPainter::Antialiasing, true);
        surface.painter.setTransform(QTransform::fromTranslate(-surface.origin.x(), -surface.origin.y()));
    }

    // Multiplies the state's alpha into a colour: 0.5 under a state alpha of 0.5 becomes 0.25.
    // Images, glyphs and layers use the painter's opacity instead; a drawing must do one or the
    // other, or the alpha would count twice.
    QColor folded(const QColor& color) const
    {
        const double alpha = states.back().alpha;
        if (alpha >= 1)
            return color;
        QColor out = color;
        out.setAlphaF(static_cast<float>(color.alphaF() * alpha));
        return out;
    }

    QGradientStops foldedStops(const SceneGradient& gradient) const
    {
        QGradientStops stops = gradient.stops();
        for (auto& stop : stops)
            stop.second = folded(stop.second);
        return stops;
    }

    // Device area that drawing can reach now: the surface within the clip's bounds.
    QRectF visibleRect()
    {
        QRectF visible(surface().rect());
        // The bounds are the intersected boxes of the clip paths, so the result can be larger than
        // what the clip lets through, but not smaller.
        if (const auto& clip = state().clip)
            visible &= clip->bounds;
        return visible;
    }

    // None for a transform that cannot be inverted, such as a scale by 0. Under rotation the
    // result is the box around the mapped rectangle and so covers more than it.
    std::optional<QRectF> userRect(const QRectF& deviceRect)
    {
        bool invertible = false;
        const QTransform inverse = state().ctm.inverted(&invertible);
        if (!invertible)
            return std::nullopt;
        return inverse.mapRect(deviceRect);
    }

    // Touches the painter only when the clip differs from the one last applied to this surface.
    // The paths are in device space, so the painter must have its plain translation at this point;
    // drawings that change the transform put it back for that reason.
    void applyClip(DrawSurface& target, const DrawState& g)
    {
        const std::uint64_t id = g.clip ? g.clip->id : 0;
        if (target.clipId == id)
            return;
        target.clipId = id;
        if (!g.clip) {
            target.painter.setClipping(false);
            return;
        }
        bool first = true;
        for (const QPainterPath& clipPath : g.clip->paths) {
            // The first path replaces whatever clip was set before, and the others narrow it. Each
            // brings its own fill rule, so they cannot simply be joined into one path.
            target.painter.setClipPath(clipPath, first ? Qt::ReplaceClip : Qt::IntersectClip);
            first = false;
        }
    }

    // Skips the call into Qt when the setting is already right; setMode below works the same way.
    static void setAntialias(DrawSurface& target, bool antialias)
    {
        if (target.antialias != antialias) {
            target.painter.setRenderHint(QPainter::Antialiasing, antialias);
            target.antialias = antialias;
        }
    }

    static void setMode(DrawSurface& target, QPainter::CompositionMode mode)
    {
        if (target.mode != mode) {
            target.painter.setCompositionMode(mode);
            target.mode = mode;
        }
    }

    // Runs `draw` (device coordinates on the painter it is given) with the clip, blend mode and
    // shadow in force. `deviceBounds` holds everything it paints.
    template <class Draw>
    void paint(const QRectF& deviceBounds, bool antialias, Draw&& draw)
    {
        const DrawState& g = state();
        if (g.clip && g.clip->empty)
            return;
        DrawSurface& target = surface();
        if (target.isNull())
            return;
        const QRectF visible = visibleRect();
        if (visible.isEmpty())
            return;
        // Marked before the bounds test below, so a drawing that then misses the visible area
        // still counts as the whole base.
        if (&target == surfaces.front().get())
            drewAll(target);
        // Comes before the bounds test because an object outside the visible area can still throw
        // a shadow into it.
        if (g.shadow.on) {
            paintShadowed(deviceBounds, visible, antialias, draw);
            return;
        }
        // The pixel of slack covers antialiased edges. It also gives a box of zero width or height
        // some area, without which intersects() would be false.
        if (!deviceBounds.adjusted(-1, -1, 1, 1).intersects(visible))
            return;
        applyClip(target, g);
        setMode(target, drawCompositionMode(g.blend));
        setAntialias(target, antialias);
        draw(target.painter);
    }

    // Draws the object into a scratch image, casts the shadow from those pixels, lays the object
    // over it and composites the result once, so clip and blend mode apply to both together. The
    // draw callback gets a fresh painter here, so it must not rely on settings left on the
    // surface's painter.
    template <class Draw>
    void paintShadowed(const QRectF& deviceBounds, const QRectF& visible, bool antialias, Draw&& draw)
    {
        const DrawState& g = state();
        const int margin = ShadowBlur::spread(g.shadow.blur);
        const QPoint offset = g.shadow.offset;
        // The drawing's pixels that show, or whose shadow does.
        const QRectF reach = visible.united(visible.translated(-offset).adjusted(-margin, -margin, margin, margin));
        // reach looks back from visible pixels to those that can shade them. With visible rows
        // 0...100, an offset of 10 down and a margin of 5, rows -15...95 can cast into view;
        // united with the visible ones that makes -15...100. Cutting the object to it keeps the
        // scratch image small however large the drawing is.
        const QRect objectRect = (deviceBounds.adjusted(-1, -1, 1, 1) & reach).toAlignedRect();
        if (objectRect.isEmpty())
            return;
        QImage object(objectRect.size(), QImage::Format_RGBA8888_Premultiplied);
        if (object.isNull())
            return;
        // A new QImage has undefined contents, so both scratch images are cleared before anything
        // is drawn over them.
        object.fill(0);
        {
            QPainter painter(&object);
            painter.setRenderHint(QPainter::Antialiasing, antialias);
            painter.setTransform(QTransform::fromTranslate(-objectRect.x(), -objectRect.y()));
            draw(painter);
        }
        // The shadow's place in device space: the object's box grown by the blur's spread, then
        // moved. combined spans this and the object, so positions inside it are taken relative to
        // the corner of whole.
        const QRect shadowRect = objectRect.adjusted(-margin, -margin, margin, margin).translated(offset);
        const QRect whole = shadowRect | objectRect;
        QImage combined(whole.size(), QImage::Format_RGBA8888_Premultiplied);
        if (combined.isNull())
            return;
        combined.fill(0);
        ShadowBlur::cast(object, g.shadow.blur, g.shadow.color, combined, shadowRect.topLeft() - whole.topLeft());
        {
            QPainter painter(&combined);
            painter.drawImage(objectRect.topLeft() - whole.topLeft(), object);
        }
        DrawSurface& target = surface();
        applyClip(target, g);
        setMode(target, drawCompositionMode(g.blend));
        // The copy lands on whole pixels and the soft edges are already in its alpha, so
        // antialiasing has nothing to add.
        setAntialias(target, false);
        target.painter.drawImage(QPointF(whole.topLeft()), combined);
    }

    // Tries the direct fill first and goes through paint() when that refuses. Passing antialias as
    // false asks for hard edges and rules the direct way out.
    void fillDevice(const QPainterPath& devicePath, const QBrush& brush, bool antialias = true)
    {
        if (devicePath.isEmpty() || (antialias && fillDirect(devicePath, brush)))
            return;
        // The control points' box holds the curves and is cheaper to get than the exact box;
        // paint() needs no tighter one.
        paint(devicePath.controlPointRect(), antialias,
              [&](QPainter& painter) { painter.fillPath(devicePath, brush); });
    }

    void fillDevice(const QPainterPath& devicePath) { fillDevice(devicePath, QBrush(folded(state().fill))); }

    // A plain solid fill is rasterized here rather than by Qt (see CoverageFill).
    bool fillDirect(const QPainterPath& devicePath, const QBrush& brush)
    {
        if (brush.style() != Qt::SolidPattern || !fillsDirectly())
            return false;
        DrawSurface& target = surface();
        // A refusal has to leave the pixels as they were, since fillDevice then draws the same
        // path again through the painter.
        if (!target.pixels
            || !coverage.fill(*target.pixels, target.origin, devicePath, devicePath.fillRule(),
                              qPremultiply(brush.color().rgba())))
            return false;
        drewDirect(target);
        return true;
    }

    // A clip, a shadow or a blend mode other than normal sends the drawing through paint(). A
    // layer's state inherits the clip, so fills in a layer opened under a clip go through the
    // painter as well.
    bool fillsDirectly()
    {
        const DrawState& g = state();
        return !g.clip && !g.shadow.on && g.blend == BlendMode::normal && !surface().isNull();
    }

    // The current path filled with the fill colour as fillDevice would, keeping its storage for
    // the next path. False, with nothing drawn, when it takes the general way.
    bool fillPathDirect(FillRule rule)
    {
        if (!fillsDirectly())
            return false;
        const QPainterPath& devicePath = path.painterPath();
        DrawSurface& target = surface();
        // An empty path counts as done, with nothing drawn. When the fill is refused the path is
        // left as it is, for fillPath to hand on.
        if (!devicePath.isEmpty()) {
            if (!target.pixels
                || !coverage.fill(*target.pixels, target.origin, devicePath, outline::qtFillRule(rule),
                                  qPremultiply(folded(state().fill).rgba())))
                return false;
            drewDirect(target);
        }
        path.clear();
        return true;
    }

    // What `trace` puts into an empty PathElements, filled with the fill colour by the winding
    // rule as fillDevice would fill the same shapes from a QPainterPath, without building one.
    // False, with nothing drawn, when the shapes must take the general way.
    template <class Trace>
    bool fillTracedDirect(Trace&& trace)
    {
        if (!fillsDirectly())
            return false;
        shape.clear();
        trace(shape);
        // Invalid shapes are left to the caller's ScenePath way. Empty ones need no drawing and
        // count as filled, which stops the caller from trying again.
        if (!shape.isValid())
            return false;
        if (shape.isEmpty())
            return true;
        DrawSurface& target = surface();
        if (!target.pixels
            || !coverage.fill(*target.pixels, target.origin, shape.elements(), Qt::WindingFill,
                              qPremultiply(folded(state().fill).rgba())))
            return false;
        drewDirect(target);
        return true;
    }

    // The surface a direct fill writes into, or none when the fill takes Qt's way.
    DrawSurface* directSurface()
    {
        if (!fillsDirectly())
            return nullptr;
        DrawSurface& target = surface();
        return target.pixels ? &target : nullptr;
    }

    // The rectangles filled with the fill colour as fillTracedDirect fills their traces, from
    // their corners alone. False, with nothing drawn, when they take that way.
    bool fillRectsDirect(std::span<const QRectF> rects)
    {
        DrawSurface* target = directSurface();
        if (!target)
            return false;
        quads.clear();
        scenepathshapes::withPointMap(state().ctm, [&](const auto& map) {
            for (const QRectF& rect : rects) {
                // traceRectBy's points, in its order; it traces nothing for a rectangle not finite.
                if (!scenepathshapes::isFiniteRect(rect))
                    continue;
                const QRectF r = scenepathshapes::normalizedRect(rect);
                // Mapped corner by corner, so a rotated or sheared rectangle is filled as the
                // quadrilateral it becomes. Normalizing first gives the corners one direction
                // whatever the signs of width and height; under the winding rule, overlapping
                // rectangles of opposite direction would cancel out.
                quads.push_back({map(r.topLeft()), map(r.topRight()), map(r.bottomRight()), map(r.bottomLeft())});
            }
        });
        if (!coverage.fillQuads(*target->pixels, target->origin, quads, qPremultiply(folded(state().fill).rgba())))
            return false;
        drewDirect(*target);
        return true;
    }

    // The same for rounded rectangles; square corners take the traced way.
    bool fillRoundedRectsDirect(std::span<const QRectF> rects, double cornerWidth, double cornerHeight)
    {
        DrawSurface* target = directSurface();
        if (!target)
            return false;
        outlines.clear();
        const bool outlined = scenepathshapes::withPointMap(state().ctm, [&](const auto& map) {
            for (const QRectF& rect : rects) {
                // One rectangle without points sends the whole batch the traced way. Nothing has
                // been drawn by then, so none is painted twice.
                const auto points = scenepathshapes::roundedRectPoints(rect, cornerWidth, cornerHeight, map);
                if (!points)
                    return false;
                outlines.push_back(*points);
            }
            return true;
        });
        if (!outlined
            || !coverage.fillRoundedRects(*target->pixels, target->origin, outlines,
                                          qPremultiply(folded(state().fill).rgba())))
            return false;
        drewDirect(*target);
        return true;
    }

    // The ways of fill(rects) and fillRoundedRects that the direct fills refuse, kept out of
    // the direct ones' code, which a tick runs every frame.
    [[gnu::noinline]] void fillRectsTraced(std::span<const QRectF> rects)
    {
        const QTransform& ctm = state().ctm;
        // The transform's kind is looked at once for all of them.
        const auto trace = [&](PathElements& shape) {
            scenepathshapes::withPointMap(ctm, [&](const auto& map) {
                for (const QRectF& rect : rects)
                    scenepathshapes::traceRectBy(shape, rect, map);
            });
        };
        // Tried first because it needs no QPainterPath. The ScenePath below is the last resort,
        // which brings in clip, shadow and blend mode through fillDevice.
        if (fillTracedDirect(trace))
            return;
        ScenePath shape;
        shape.addRects(rects, ctm);
        fillDevice(std::move(shape).painterPath(FillRule::winding));
    }

    [[gnu::noinline]] void fillRoundedRectsTraced(std::span<const QRectF> rects, double cornerWidth,
                                                  double cornerHeight)
    {
        const QTransform& ctm = state().ctm;
        const auto trace = [&](PathElements& shape) {
            scenepathshapes::withPointMap(ctm, [&](const auto& map) {
                for (const QRectF& rect : rects)
                    scenepathshapes::traceRoundedRectBy(shape, rect, cornerWidth, cornerHeight, map);
            });
        };
        if (fillTracedDirect(trace))
            return;
        ScenePath shape;
        shape.reserve(18 * static_cast<int>(rects.size()));
        for (const QRectF& rect : rects)
            shape.addRoundedRect(rect, cornerWidth, cornerHeight, ctm);
        // One fill for the whole batch: where rectangles overlap, a translucent colour comes out
        // no darker than elsewhere, and a shadow falls from all of them at once.
        fillDevice(std::move(shape).painterPath(FillRule::winding));
    }

    QPainterPath strokeOutline(const QPainterPath& devicePath)
    {
        const DrawState& g = state();
        // Width 0 is a hairline of one device pixel, stroked in device space and so independent of
        // the transform, even one that cannot be inverted.
        if (g.lineWidth <= 0)
            return outline::stroke(devicePath, 1.0, g.cap, g.join, g.miterLimit, 0.25);
        bool invertible = false;
        const QTransform inverse = g.ctm.inverted(&invertible);
        if (!invertible)
            return {};
        // The root of the area factor serves as a mean scale. The last argument of the stroke is
        // divided by it so that it is worth 0.25 in device space: at scale 2 it is 0.125 in user
        // space.
        const double scale = std::sqrt(std::abs(g.ctm.determinant()));
        const QPainterPath user = inverse.map(devicePath);
        return g.ctm.map(outline::stroke(user, g.lineWidth, g.cap, g.join, g.miterLimit, 0.25 / scale));
    }

    void strokeDevice(const QPainterPath& devicePath)
    {
        if (devicePath.isEmpty())
            return;
        fillDevice(strokeOutline(devicePath), QBrush(folded(state().stroke)));
    }

    // Narrows the current clip by a device path. An empty path gives an empty clip, under which
    // paint() draws nothing until the state is restored or the clip reset.
    void setClip(QPainterPath devicePath)
    {
        auto clip = std::make_shared<DrawClip>();
        const DrawState& g = state();
        const QRectF bounds = devicePath.isEmpty() ? QRectF() : devicePath.controlPointRect();
        if (g.clip) {
            *clip = *g.clip;
            clip->bounds &= bounds;
        } else {
            clip->bounds = bounds;
        }
        // Once empty, a clip stays empty however many paths are added to it.
        clip->empty = clip->empty || devicePath.isEmpty() || clip->bounds.isEmpty();
        clip->paths.push_back(drawExactClipPath(std::move(devicePath)));
        // A fresh number even for equal paths, so applyClip sets the painter anew. Restoring a
        // saved state brings back the old clip with its old number.
        clip->id = nextClipId++;
        state().clip = std::move(clip);
    }

    // Opens a transparent surface the size of the visible area, with a state of its own. The
    // copied state keeps transform, colours and clip, while alpha, shadow and blend mode start
    // plain, because popLayer applies the outer ones to the layer as a whole.
    void pushLayer()
    {
        const QRect bounds = visibleRect().toAlignedRect() & surface().rect();
        auto layer = std::make_unique<DrawSurface>();
        // The exchange empties spareLayer, so two nested layers cannot take the same image. With
        // nothing visible the layer's image stays null: drawing into it is skipped, but begin and
        // end still pair up. Both a spare and a new image need the fill below, as neither comes
        // cleared.
        if (!spareLayer.isNull() && spareLayer.size() == bounds.size())
            layer->owned = std::exchange(spareLayer, QImage());
        else if (!bounds.isEmpty())
            layer->owned = QImage(bounds.size(), QImage::Format_RGBA8888_Premultiplied);
        if (!layer->owned.isNull())
            layer->owned.fill(0);
        // The surface sits on the heap behind its unique_ptr, so this pointer into it stays good
        // when the surfaces vector grows.
        layer->image = &layer->owned;
        layer->origin = bounds.topLeft();
        states.push_back(state());
        // Taken after the push, so it counts the layer's own state: starting from one state it is
        // 2, restoreGState stops at 2, and popLayer cuts the stack back to 1.
        layer->stateDepth = states.size();
        layer->takeImage();
        beginPainter(*layer);
        surfaces.push_back(std::move(layer));
        DrawState& g = state();
        g.alpha = 1;
        g.shadow = DrawShadow{};
        g.blend = BlendMode::normal;
    }

    void popLayer()
    {
        // The base surface stays, so an end without a begin does nothing.
        if (surfaces.size() < 2)
            return;
        std::unique_ptr<DrawSurface> layer = std::move(surfaces.back());
        // Taken off before painting, so that surface() is the one beneath and paint() composites
        // into it. The layer's painter then has to end before its image is read and passed on.
        surfaces.pop_back();
        if (layer->painter.isActive())
            layer->painter.end();
        // Also drops states saved inside the layer and never restored. From here state() is the
        // outer one, whose alpha, clip, shadow and blend mode the composite uses.
        states.resize(layer->stateDepth - 1);
        if (layer->isNull())
            return;
        const QImage& pixels = layer->owned;
        const QPoint origin = layer->origin;
        const double alpha = state().alpha;
        paint(QRectF(layer->rect()), false, [&](QPainter& painter) {
            // Opacity is not among the settings a surface caches, so each callback that changes it
            // sets it back to 1.
            painter.setOpacity(alpha);
            painter.drawImage(QPointF(origin), pixels);
            painter.setOpacity(1);
        });
        spareLayer = std::move(layer->owned);
    }
};

// Leaves the contents of target as they are and draws over them, with one painter that stays open
// on it until the context is destroyed.
DrawContext::DrawContext(QImage& target)
    : d_(std::make_unique<Private>())
{
    auto base = std::make_unique<DrawSurface>();
    base->image = &target;
    base->takeImage();
    Private::beginPainter(*base);
    d_->surfaces.push_back(std::move(base));
}

DrawContext::DrawnArea DrawContext::takeDrawnArea()
{
    return std::exchange(d_->drawn, DrawnArea{});
}

// A look that leaves the area in place, where takeDrawnArea() starts it over.
DrawContext::DrawnArea DrawContext::drawnArea() const
{
    return d_->drawn;
}

// Marks the base even while a layer is open, since the area is kept for the base alone.
void DrawContext::drewAll()
{
    d_->drewAll(*d_->surfaces.front());
}

// Composites the layers still open, innermost first, so their drawing reaches the target. The base
// painter is active until the members are destroyed after this.
DrawContext::~DrawContext()
{
    while (d_->surfaces.size() > 1)
        d_->popLayer();
}

// --- State

void DrawContext::saveGState()
{
    d_->states.push_back(d_->state());
}

// Does nothing at the surface's own first state, so one restore too many inside a layer cannot
// reach the states outside it, and the stack cannot run empty.
void DrawContext::restoreGState()
{
    if (d_->states.size() > d_->surface().stateDepth)
        d_->states.pop_back();
}

// The new step acts on user points before what is already there: after scaleBy(2, 2) and
// translateBy(10, 0), the point (1, 0) goes to (11, 0) and then to (22, 0). Values that are not
// finite are ignored, as they would spoil each later mapping.
void DrawContext::translateBy(double tx, double ty)
{
    if (drawIsFinite(tx) && drawIsFinite(ty))
        d_->state().ctm.translate(tx, ty);
}

void DrawContext::scaleBy(double sx, double sy)
{
    // A scale by 1 keeps every entry as it is; the scene pass at scale 1 asks for it each frame,
    // and the call into Qt is one more cold function in the tick.
    if (sx == 1 && sy == 1)
        return;
    if (drawIsFinite(sx) && drawIsFinite(sy))
        d_->state().ctm.scale(sx, sy);
}

void DrawContext::rotateBy(double radians)
{
    if (drawIsFinite(radians))
        d_->state().ctm.rotateRadians(radians);
}

void DrawContext::concatenate(const QTransform& transform)
{
    const bool finite = drawIsFinite(transform.m11()) && drawIsFinite(transform.m12()) && drawIsFinite(transform.m21())
                        && drawIsFinite(transform.m22()) && drawIsFinite(transform.dx())
                        && drawIsFinite(transform.dy());
    // Qt's product applies the left factor first, so the new transform acts on user points before
    // the old one, in the same order as translateBy and scaleBy.
    if (finite)
        d_->state().ctm = transform * d_->state().ctm;
}

QTransform DrawContext::userSpaceToDeviceSpaceTransform() const
{
    return d_->states.back().ctm;
}

// The size of m11 alone: the x scale while the transform has no rotation or shear, and positive
// for a mirrored one too.
double DrawContext::deviceScale() const
{
    return std::abs(d_->states.back().ctm.m11());
}

void DrawContext::setFillColor(const QColor& color)
{
    // sceneColor's colours are RGB already, as toRgb would give them back: no call into Qt for them.
    d_->state().fill = color.spec() == QColor::Rgb ? color : color.toRgb();
}

void DrawContext::setStrokeColor(const QColor& color)
{
    d_->state().stroke = color.toRgb();
}

// Sets the alpha outright instead of multiplying it into the old one. The finite test is needed
// beside the clamp, which does not stop NaN.
void DrawContext::setAlpha(double alpha)
{
    if (drawIsFinite(alpha))
        d_->state().alpha = std::clamp(alpha, 0.0, 1.0);
}

// 0 is accepted and selects the hairline in strokeOutline; a negative width leaves the old one in
// place.
void DrawContext::setLineWidth(double width)
{
    if (drawIsFinite(width) && width >= 0)
        d_->state().lineWidth = width;
}

void DrawContext::setLineCap(LineCap cap)
{
    d_->state().cap = cap;
}

void DrawContext::setLineJoin(LineJoin join)
{
    d_->state().join = join;
}

void DrawContext::setMiterLimit(double limit)
{
    if (drawIsFinite(limit))
        d_->state().miterLimit = limit;
}

// Offset and blur are device values, which the current transform does not touch. An offset of
// (2.6, 1.2) is stored as (3, -1), in whole pixels with y down.
void DrawContext::setShadow(QSizeF offset, double blur, const QColor& color)
{
    if (!drawIsFinite(offset.width()) || !drawIsFinite(offset.height()) || !drawIsFinite(blur))
        return;
    auto pixels = [](double value) {
        return static_cast<int>(std::lround(std::clamp(value, -drawShadowOffsetLimit, drawShadowOffsetLimit)));
    };
    DrawShadow& shadow = d_->state().shadow;
    // CoreGraphics' device space is y up: a positive y offset moves the shadow up.
    shadow.offset = QPoint(pixels(offset.width()), -pixels(offset.height()));
    shadow.blur = std::clamp(blur, 0.0, drawShadowBlurLimit);
    shadow.color = color.toRgb();
    // A colour without alpha turns the shadow off, which also lets plain fills go the direct way
    // again.
    shadow.on = shadow.color.alpha() > 0;
}

void DrawContext::setShadow(QSizeF offset, double blur)
{
    setShadow(offset, blur, sceneColor(0, 0, 0, 1.0 / 3.0));
}

void DrawContext::clearShadow()
{
    d_->state().shadow = {};
}

void DrawContext::setBlendMode(BlendMode mode)
{
    d_->state().blend = mode;
}

// Read when an image is drawn, where none means unsmoothed and the other values count the same.
void DrawContext::setInterpolationQuality(InterpolationQuality quality)
{
    d_->state().interpolation = quality;
}

// --- Current path

void DrawContext::beginPath()
{
    d_->path.clear();
}

// Maps the point by the transform in force now, as the other path calls do; a later change of the
// transform leaves it where it is. Under a scale of 2, (1, 0) is stored as (2, 0).
void DrawContext::moveTo(QPointF point)
{
    d_->path.moveTo(point, d_->state().ctm);
}

void DrawContext::addLineTo(QPointF point)
{
    d_->path.addLineTo(point, d_->state().ctm);
}

void DrawContext::addLines(std::span<const QPointF> points)
{
    d_->path.addLines(points, d_->state().ctm);
}

void DrawContext::addQuadCurveTo(QPointF control, QPointF end)
{
    d_->path.addQuadCurveTo(control, end, d_->state().ctm);
}

void DrawContext::addCurveTo(QPointF control1, QPointF control2, QPointF end)
{
    d_->path.addCurveTo(control1, control2, end, d_->state().ctm);
}

void DrawContext::addArc(QPointF centre, double radius, double startAngle, double endAngle, bool clockwise)
{
    d_->path.addArc(centre, radius, startAngle, endAngle, clockwise, d_->state().ctm);
}

void DrawContext::addRect(const QRectF& rect)
{
    d_->path.addRect(rect, d_->state().ctm);
}

void DrawContext::addRects(std::span<const QRectF> rects)
{
    d_->path.addRects(rects, d_->state().ctm);
}

void DrawContext::reservePath(int elements)
{
    d_->path.reserve(elements);
}

void DrawContext::addRoundedRect(const QRectF& rect, double cornerWidth, double cornerHeight)
{
    d_->path.addRoundedRect(rect, cornerWidth, cornerHeight, d_->state().ctm);
}

void DrawContext::addEllipse(const QRectF& rect)
{
    d_->path.addEllipse(rect, d_->state().ctm);
}

void DrawContext::addPath(const ScenePath& path)
{
    d_->path.addPath(path, d_->state().ctm);
}

void DrawContext::closePath()
{
    d_->path.closeSubpath();
}

bool DrawContext::isPathEmpty() const
{
    return d_->path.isEmpty();
}

// --- Painting

void DrawContext::fillPath(FillRule rule)
{
    if (d_->fillPathDirect(rule))
        return;
    d_->fillDevice(std::move(d_->path).painterPath(rule));
}

void DrawContext::strokePath()
{
    d_->strokeDevice(std::move(d_->path).painterPath(FillRule::winding));
}

void DrawContext::drawPath(PathDrawingMode mode)
{
    const bool evenOdd = mode == PathDrawingMode::evenOddFill || mode == PathDrawingMode::evenOddFillStroke;
    const bool fills = mode != PathDrawingMode::stroke;
    const bool strokes = mode == PathDrawingMode::stroke || mode == PathDrawingMode::fillStroke
                         || mode == PathDrawingMode::evenOddFillStroke;
    const QPainterPath device = std::move(d_->path).painterPath(evenOdd ? FillRule::evenOdd : FillRule::winding);
    if (device.isEmpty())
        return;
    // A fill or a stroke alone goes through fillDevice and may still be drawn directly. The two
    // together need paint(), further down, with the stroke laid over the fill.
    if (!strokes) {
        d_->fillDevice(device);
        return;
    }
    const QPainterPath outlinePath = d_->strokeOutline(device);
    if (!fills) {
        d_->fillDevice(outlinePath, QBrush(d_->folded(d_->state().stroke)));
        return;
    }
    // One drawing, so that a shadow falls under both at once.
    const QBrush fillBrush(d_->folded(d_->state().fill));
    const QBrush strokeBrush(d_->folded(d_->state().stroke));
    // The bounds take in both shapes, since the outline reaches beyond the path by about half the
    // line width, and further at miters.
    d_->paint(device.controlPointRect() | outlinePath.controlPointRect(), true, [&](QPainter& painter) {
        painter.fillPath(device, fillBrush);
        painter.fillPath(outlinePath, strokeBrush);
    });
}

// Three ways, from the leanest to the most general: the corners alone, the traced elements, then a
// ScenePath through fillDevice, which copes with clip, shadow and blend mode. The first two return
// false only with nothing drawn, so the next can start afresh.
void DrawContext::fill(const QRectF& rect)
{
    if (d_->fillRectsDirect(std::span(&rect, 1)))
        return;
    const QTransform& ctm = d_->state().ctm;
    if (d_->fillTracedDirect([&](PathElements& shape) { scenepathshapes::traceRect(shape, rect, ctm); }))
        return;
    ScenePath shape;
    shape.addRect(rect, d_->state().ctm);
    d_->fillDevice(std::move(shape).painterPath(FillRule::winding));
}

void DrawContext::fill(std::span<const QRectF> rects)
{
    if (!d_->fillRectsDirect(rects))
        d_->fillRectsTraced(rects);
}

void DrawContext::fillRoundedRects(std::span<const QRectF> rects, double cornerWidth, double cornerHeight)
{
    if (!d_->fillRoundedRectsDirect(rects, cornerWidth, cornerHeight))
        d_->fillRoundedRectsTraced(rects, cornerWidth, cornerHeight);
}

// Builds a path in any case, but fillDevice may still fill it directly.
void DrawContext::fillEllipse(const QRectF& rect)
{
    ScenePath shape;
    shape.addEllipse(rect, d_->state().ctm);
    d_->fillDevice(std::move(shape).painterPath(FillRule::winding));
}

void DrawContext::stroke(const QRectF& rect)
{
    ScenePath shape;
    shape.addRect(rect, d_->state().ctm);
    d_->strokeDevice(std::move(shape).painterPath(FillRule::winding));
}

void DrawContext::strokeEllipse(const QRectF& rect)
{
    ScenePath shape;
    shape.addEllipse(rect, d_->state().ctm);
    d_->strokeDevice(std::move(shape).painterPath(FillRule::winding));
}

void DrawContext::strokeLineSegments(std::span<const QPointF> points)
{
    ScenePath shape;
    const QTransform& ctm = d_->state().ctm;
    // Takes the points in pairs: five points give segments 0-1 and 2-3, and the last is dropped.
    // Comparing i + 1 avoids size() - 1, which would wrap round for an empty span.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        shape.moveTo(points[i], ctm);
        shape.addLineTo(points[i + 1], ctm);
    }
    d_->strokeDevice(std::move(shape).painterPath(FillRule::winding));
}

void DrawContext::drawLinearGradient(const SceneGradient& gradient, QPointF start, QPointF end, GradientOptions options)
{
    const QPointF axis = end - start;
    const double length = std::hypot(axis.x(), axis.y());
    // An end point that is not finite makes the length not finite either, so end needs no test of
    // its own. Equal points leave no direction to shade along.
    if (!drawIsFinite(start.x()) || !drawIsFinite(start.y()) || !drawIsFinite(length) || length <= 0)
        return;
    const QRectF visible = d_->visibleRect();
    const auto user = d_->userRect(visible);
    if (visible.isEmpty() || !user)
        return;
    const QTransform& ctm = d_->state().ctm;
    QPainterPath region;
    // With both ends extended the whole visible area is painted; visible is in device space
    // already and needs no mapping.
    if (options.drawsBeforeStart && options.drawsAfterEnd) {
        region.addRect(visible);
    } else {
        // The strip between the perpendiculars through the ends, long and wide enough to hold the
        // visible area where an option extends it.
        const QPointF along = axis / length;
        const QPointF across(-along.y(), along.x());
        double lowest = 0;
        double highest = 0;
        double widest = 0;
        for (QPointF corner : {user->topLeft(), user->topRight(), user->bottomLeft(), user->bottomRight()}) {
            const QPointF offset = corner - start;
            // t counts in axis lengths from start, while widest is a distance in user units, as
            // across has length 1.
            const double t = QPointF::dotProduct(offset, along) / length;
            lowest = std::min(lowest, t);
            highest = std::max(highest, t);
            widest = std::max(widest, std::abs(QPointF::dotProduct(offset, across)));
        }
        const double from = options.drawsBeforeStart ? lowest - 1 : 0;
        // For an axis from x = 0 to 10 and a visible area reaching x = 100, highest is 10 and to
        // becomes 11, which ends the strip at x = 110. The max keeps the strip past the end point
        // when the visible area stops short of it.
        const double to = options.drawsAfterEnd ? std::max(highest, 1.0) + 1 : 1;
        const double half = widest + 1;
        const QPointF corners[] = {start + axis * from + across * half, start + axis * to + across * half,
                                   start + axis * to - across * half, start + axis * from - across * half};
        ScenePath strip;
        strip.addLines(corners, ctm);
        strip.closeSubpath();
        region = std::move(strip).painterPath(FillRule::winding);
    }
    QLinearGradient shading(start, end);
    shading.setStops(d_->foldedStops(gradient));
    // Padding repeats the end colours beyond both ends; region alone decides whether they show.
    shading.setSpread(QGradient::PadSpread);
    // Colour components and alpha are mixed separately, as drawGradientTable does for radial
    // gradients; Qt's default mixes premultiplied colours instead.
    shading.setInterpolationMode(QGradient::ComponentInterpolation);
    QBrush brush(shading);
    // region is in device space but start and end are in user space, so the brush's transform
    // carries the shading across.
    brush.setTransform(ctm);
    d_->fillDevice(region, brush, false);
}

void DrawContext::drawRadialGradient(const SceneGradient& gradient, QPointF startCentre, double startRadius,
                                     QPointF endCentre, double endRadius, GradientOptions options)
{
    if (!drawIsFinite(startCentre.x()) || !drawIsFinite(startCentre.y()) || !drawIsFinite(endCentre.x())
        || !drawIsFinite(endCentre.y()) || !drawIsFinite(startRadius) || !drawIsFinite(endRadius))
        return;
    // A negative radius counts as 0, and with both at 0 there is no circle to draw.
    const double r0 = std::max(startRadius, 0.0);
    const double r1 = std::max(endRadius, 0.0);
    const QRectF visible = d_->visibleRect();
    if (visible.isEmpty() || (r0 == 0 && r1 == 0))
        return;
    const QTransform& ctm = d_->state().ctm;
    bool invertible = false;
    const QTransform inverse = ctm.inverted(&invertible);
    QRectF reach = visible;
    // With either end extended, circles beyond it can reach anywhere in view, so the area then
    // stays the whole visible one.
    if (!options.drawsBeforeStart && !options.drawsAfterEnd) {
        const QRectF discs = QRectF(startCentre - QPointF(r0, r0), QSizeF(2 * r0, 2 * r0))
                             | QRectF(endCentre - QPointF(r1, r1), QSizeF(2 * r1, 2 * r1));
        reach &= ctm.mapRect(discs);
    }
    const QRect area = reach.toAlignedRect() & visible.toAlignedRect();
    if (!invertible || area.isEmpty())
        return;
    // Not cleared, because the loop below writes each pixel, the transparent ones included.
    QImage shading(area.size(), QImage::Format_RGBA8888_Premultiplied);
    if (shading.isNull())
        return;
    // Each pixel centre takes the colour of the last circle through it (pixel-exact ends, no
    // antialiasing, as CoreGraphics' shadings).
    QGradientStops stops = d_->foldedStops(gradient);
    // The stops are compared after folding, so a new state alpha rebuilds the table just as new
    // colours do. Table and stops must be replaced together, or a later gradient would match stops
    // whose table is gone.
    if (d_->table.empty() || stops != d_->tableStops) {
        d_->table = drawGradientTable(stops);
        d_->tableStops = std::move(stops);
    }
    const std::vector<QRgb>& table = d_->table;
    const QPointF dc = endCentre - startCentre;
    const double dr = r1 - r0;
    // An infinite limit admits circles beyond that end; their t is clamped to 0...1 further down,
    // so they take the end colour.
    const double from = options.drawsBeforeStart ? -std::numeric_limits<double>::infinity() : 0.0;
    const double to = options.drawsAfterEnd ? std::numeric_limits<double>::infinity() : 1.0;
    // Without rotation or shear a pixel's user x depends on its column alone and y on its row.
    const bool separable = inverse.type() <= QTransform::TxScale;
    std::vector<double>& columns = d_->columns;
    columns.resize(static_cast<std::size_t>(area.width()));
    // The 0.5 samples at the pixel's centre. Mapping once for each column and row spares a
    // transform per pixel. The columns are filled in any case, but read only when separable is
    // true.
    for (int x = 0; x < area.width(); ++x)
        columns[static_cast<std::size_t>(x)] = inverse.map(QPointF(area.x() + x + 0.5, area.y() + 0.5)).x();
    for (int y = 0; y < area.height(); ++y) {
        std::uint8_t* line = shading.scanLine(y);
        const double rowY = inverse.map(QPointF(area.x() + 0.5, area.y() + y + 0.5)).y();
        for (int x = 0; x < area.width(); ++x) {
            const QPointF device(area.x() + x + 0.5, area.y() + y + 0.5);
            const QPointF user = separable ? QPointF(columns[static_cast<std::size_t>(x)], rowY) : inverse.map(device);
            const auto t = drawRadialParameter(user - startCentre, dc, r0, dr, from, to);
            const QRgb color = t ? table[drawTableIndex(std::clamp(*t, 0.0, 1.0) * 1023)] : 0;
            // The image format keeps its bytes as red, green, blue, alpha on any platform, while
            // QRgb is a number whose byte order follows the machine, hence the split into
            // components.
            std::uint8_t* pixel = line + 4 * x;
            pixel[0] = static_cast<std::uint8_t>(qRed(color));
            pixel[1] = static_cast<std::uint8_t>(qGreen(color));
            pixel[2] = static_cast<std::uint8_t>(qBlue(color));
            pixel[3] = static_cast<std::uint8_t>(qAlpha(color));
        }
    }
    // The table already holds the state's alpha, so no opacity is set here.
    d_->paint(QRectF(area), false, [&](QPainter& painter) { painter.drawImage(area.topLeft(), shading); });
}

void DrawContext::draw(const QImage& image, const QRectF& rect)
{
    // isEmpty() also turns away rectangles of negative width or height, so these draw nothing
    // instead of a mirrored image.
    if (image.isNull() || !drawIsFinite(rect.x()) || !drawIsFinite(rect.y()) || !drawIsFinite(rect.width())
        || !drawIsFinite(rect.height()) || rect.isEmpty())
        return;
    const DrawState& g = d_->state();
    const QTransform ctm = g.ctm;
    const double alpha = g.alpha;
    const bool smooth = g.interpolation != InterpolationQuality::none;
    d_->paint(ctm.mapRect(rect), true, [&](QPainter& painter) {
        const QTransform base = painter.transform();
        // The left factor acts first: ctm takes user space to device space, then base shifts to
        // the surface's pixels. base is put back at the end because the same painter serves later
        // drawings, which count on device coordinates.
        painter.setTransform(ctm * base);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        painter.setOpacity(alpha);
        painter.drawImage(rect, image);
        painter.setOpacity(1);
        painter.setTransform(base);
    });
}

void DrawContext::drawGlyph(const QRawFont& font, std::uint32_t glyph, QPointF origin)
{
    if (!font.isValid() || !drawIsFinite(origin.x()) || !drawIsFinite(origin.y()))
        return;
    // paint() uses this box to skip glyphs out of view and to size the shadow's scratch images. A
    // glyph without ink, such as a space, has an empty box and is skipped.
    const QRectF box = font.boundingRect(glyph).translated(origin);
    if (box.isEmpty() || !drawIsFinite(box.width()) || !drawIsFinite(box.height()))
        return;
    const DrawState& g = d_->state();
    const QTransform ctm = g.ctm;
    const double alpha = g.alpha;
    const QColor fill = g.fill;
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes({glyph});
    // The origin goes into the run's position, hence the zero point in drawGlyphRun below; given
    // in both places it would count twice.
    run.setPositions({origin});
    d_->paint(ctm.mapRect(box), true, [&](QPainter& painter) {
        const QTransform base = painter.transform();
        painter.setTransform(ctm * base);
        painter.setOpacity(alpha);
        // Qt paints glyph runs with the pen, so the fill colour goes there.
        painter.setPen(fill);
        painter.drawGlyphRun(QPointF(0, 0), run);
        painter.setOpacity(1);
        painter.setTransform(base);
    });
}

// --- Clipping

void DrawContext::clip(FillRule rule)
{
    d_->setClip(std::move(d_->path).painterPath(rule));
}

void DrawContext::clip(const QRectF& rect)
{
    ScenePath shape;
    shape.addRect(rect, d_->state().ctm);
    d_->setClip(std::move(shape).painterPath(FillRule::winding));
}

// The rectangles form one clip path together, so drawing shows wherever any of them lies; separate
// clip(rect) calls would leave just their overlap.
void DrawContext::clip(std::span<const QRectF> rects)
{
    ScenePath shape;
    shape.addRects(rects, d_->state().ctm);
    d_->setClip(std::move(shape).painterPath(FillRule::winding));
}

// Acts on the current state alone: restoreGState brings a saved clip back. Inside a layer, drawing
// is still bounded by the layer's image, and by the outer clip when the layer is composited.
void DrawContext::resetClip()
{
    d_->state().clip.reset();
}

// --- Transparency layers

void DrawContext::beginTransparencyLayer()
{
    d_->pushLayer();
}

void DrawContext::endTransparencyLayer()
{
    d_->popLayer();
}

} // namespace modernui
