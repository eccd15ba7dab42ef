// What the layer painter keeps between paints for one layer, keyed by the layer's address: the
// kept rasters of gradients and shapes, the blurred shadows and the masks that cut rounded groups.
//
// How an entry expires. It belongs to the layer that made it, held weakly: a new layer at the same
// address (the old one gone) finds it emptied. Each cache holds a bounded number of entries; a
// layer new to a full cache first drops the entries of layers that have gone, then, if it is still
// full, any one entry. Within an entry the picture is made again whenever the look it was made
// from changes (each entry says what its look is). A layer not owned by a shared pointer, and a
// picture past its cache's pixel limit, is never kept.
//
// The painter's other memos (a gradient's stops, an image's clear edge or sampled copy, the
// soft-light mix, the runs of a mask or rim, the last rounded outline) are keyed by what they
// hold, not by a layer, so they cannot go stale; each is a few entries beside its user.
//
// Thread: one set of caches per painting thread (LayerCaches::ofThisThread).
#pragma once

#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTransform>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace modernui::layerpainting {

// Shapes and gradients each keep at most 48 pictures of at most 512 x 512 pixels (48 MiB); larger
// ones are painted directly.
inline constexpr std::size_t keptRasterLimit = 48;
inline constexpr double keptRasterPixels = 512.0 * 512.0;
// At most 48 shadows of at most 1024 x 1024 pixels; larger ones are blurred on every paint.
inline constexpr std::size_t shadowRasterLimit = 48;
inline constexpr double shadowRasterPixels = 1024.0 * 1024.0;
// At most 16 outline masks of at most 1024 x 1024 pixels; larger ones are made on every paint.
inline constexpr std::size_t outlineMaskLimit = 16;
inline constexpr double outlineMaskPixels = 1024.0 * 1024.0;

// A gradient whose look repeats from paint to paint (a plate, a shade, a gloss over a picture
// that moves) is kept as the pixels it filled; one that moves (a drifting blob) is filled each
// time.
struct GradientLook {
    QGradientStops stops;
    GradientType type = GradientType::axial;
    QPointF start;
    QPointF end;
    std::array<double, 4> bounds{};
    double radius = 0;
    QTransform toDevice;
    QPainter::RenderHints hints;
    bool operator==(const GradientLook&) const = default;
};

struct GradientRaster {
    std::weak_ptr<const StillLayer> owner;
    std::optional<GradientLook> look;
    QImage image; // null until the look repeats
    QPoint at;
    // The layer's stops while its colours and locations hold still, made at its `changes()`
    // count `stopsAt`: a picture's gradients ask for them on every tick.
    QGradientStops stops;
    std::optional<std::uint64_t> stopsAt;
};

// Shapes that stay the same from one frame to the next are drawn from a raster made at the same
// device position: filling an antialiased outline costs far more than drawing its pixels (the
// raster engine hands long span lists to its thread pool). A shape is kept once it was painted
// twice alike; shapes that change every frame are painted directly.
struct ShapeLook {
    QPainterPath path;
    QColor fill;
    QColor stroke;
    FillRule rule = FillRule::winding;
    double lineWidth = 0;
    LineCap cap = LineCap::butt;
    LineJoin join = LineJoin::miter;
    double strokeStart = 0;
    double strokeEnd = 1;
    std::vector<double> dashes;
    QTransform toDevice;
    QTransform base; // the device's own scale
    QPainter::RenderHints hints;
};

bool sameLook(const ShapeLook& a, const ShapeLook& b);

struct ShapeRaster {
    std::weak_ptr<const StillLayer> owner;
    ShapeLook look;
    QImage image; // null until the look repeats
    QPoint at;
};

// A layer's blurred shadow, kept until what it is made of changes: the shadow path and where
// it falls in the group, or the pixels of what the layer drew; the blur and the colour. Most
// shadows (glows, knobs, plates) stay the same while the picture beside them moves, and the blur
// is the dearest step of a group.
struct ShadowRaster {
    std::weak_ptr<const StillLayer> owner;
    std::optional<QPainterPath> path; // the shadow path, else `object` holds the drawn pixels
    QTransform toImage;
    QImage object; // what cast the shadow (its opaque part), when there is no path
    QPoint drawnAt;
    QSize groupSize;
    double blur = 0;
    QColor color;
    QImage shadow;              // groupSize + 2 x spread
    std::optional<QRect> shown; // of `shadow`: clear outside it (unknown: anywhere)
    // After a shadow laid straight was kept in vain, the next ones are not kept for a while (twice
    // as long after each further miss, up to 16 paints): contents that change on every paint (a
    // scene's frames) would have each shadow's rows copied for nothing.
    int skip = 0;
    int backoff = 0;
};

// A rounded clip as an alpha image of the group's size, kept while the outline falls on the same
// pixels.
struct OutlineMask {
    std::weak_ptr<const StillLayer> owner;
    QPainterPath outline;
    std::uint64_t outlineKey = 0; // the caller's number for `outline` (0: none)
    QTransform toImage;
    QPainter::RenderHints hints;
    QImage mask;
};

// A number no cache generation had before, for a cache made or emptied of an entry.
std::uint64_t newCacheGeneration();

// At most `limit` entries, each with the weak `owner` of the layer it was made for. The layer
// remembers where its entry lies (in its paint memo's slot `slot`) while no entry of the cache is
// dropped: a picture's layers find theirs on every tick.
template <class Entry>
class LayerCache {
public:
    LayerCache(std::size_t limit, std::size_t slot)
        : limit_(limit)
        , slot_(slot)
    {
    }

    // The entry of `layer`, as the top of this file says: emptied when a layer that has gone left
    // it, made room for when the cache is full. The entry a living layer was given is its own: no
    // other layer has its address.
    Entry& entry(const StillLayer& layer)
    {
        StillLayer::PaintMemo::KeptEntry& remembered = layer.paintMemo().kept[slot_];
        if (remembered.generation == generation_)
            return *static_cast<Entry*>(remembered.entry);
        auto found = entries_.find(&layer);
        if (found != entries_.end() && found->second.owner.lock().get() != &layer)
            found->second = Entry{};
        if (found == entries_.end()) {
            if (entries_.size() >= limit_) {
                std::erase_if(entries_, [](const auto& kept) { return kept.second.owner.expired(); });
                if (entries_.size() >= limit_)
                    entries_.erase(entries_.begin());
                generation_ = newCacheGeneration();
            }
            found = entries_.emplace(&layer, Entry{}).first;
        }
        remembered = {generation_, &found->second};
        return found->second;
    }

private:
    std::size_t limit_;
    std::size_t slot_;
    std::uint64_t generation_ = newCacheGeneration();
    std::unordered_map<const StillLayer*, Entry> entries_;
};

struct LayerCaches {
    LayerCache<GradientRaster> gradients{keptRasterLimit, 0};
    LayerCache<ShapeRaster> shapes{keptRasterLimit, 1};
    LayerCache<ShadowRaster> shadows{shadowRasterLimit, 2};
    LayerCache<OutlineMask> outlineMasks{outlineMaskLimit, 3};

    static LayerCaches& ofThisThread();
};

// The painter's device transform without its own transform: device pixels, not the device's
// ratio (a widget drawn through QWidget::render paints on the caller's device).
QTransform deviceBase(QPainter& painter);
// Whether the painter draws with the raster engine on an ARGB32 premultiplied image without a
// system clip: what of blitsPlainly holds while the painter stays on its device.
bool drawsOnPlainImage(QPainter& painter);
// While one lives, deviceBase(painter) answers from what it found at its start, without the
// painter's save and restore, and so does drawsOnPlainImage for blitsPlainly: for a painter whose
// device and redirection stay (the world transform may change) through a paint that asks on
// every layer.
class KnownDeviceBase {
public:
    explicit KnownDeviceBase(QPainter& painter);
    // With the base and drawsOnPlainImage found earlier for this painter on this device.
    KnownDeviceBase(QPainter& painter, const QTransform& base, bool plainImage);
    ~KnownDeviceBase();
    KnownDeviceBase(const KnownDeviceBase&) = delete;
    KnownDeviceBase& operator=(const KnownDeviceBase&) = delete;

private:
    const QPainter* previous_;
    QTransform previousBase_;
    bool previousPlainImage_;
};
// Whether a device base keeps rasters: an upright, unmirrored scale, the same both ways.
bool isUpright(const QTransform& base);
// Whether a shared pointer owns the layer: only then are its pixels kept.
bool isOwned(const StillLayer& layer);
// A kept raster's pixels: `draw` painted once into `area` of the device, with `at` its top-left.
// Answers false, keeping nothing, for an empty area or one of more than `limit` pixels (those are
// painted directly each time).
bool keepPixels(QImage& image, QPoint& at, const QRect& area, double limit, const QTransform& toDevice,
                QPainter::RenderHints hints, double ratio, const std::function<void(QPainter&)>& draw);
// Whether the engine would lay a picture of device pixel ratio `ratio` pixel for pixel in
// source-over, without a clip or opacity, on an ARGB32 premultiplied image.
bool blitsPlainly(QPainter& painter, const QTransform& base, double ratio);
// Where the engine would lay a kept raster whose top-left is device pixel `at` pixel for pixel,
// source-over without a clip or opacity, on an ARGB32 premultiplied image: that image pixel; else
// none.
std::optional<QPoint> plainBlitAt(QPainter& painter, const QTransform& base, QPoint at, const QImage& image);
// Draws a kept raster whose top-left is device pixel `at`.
void blitKept(QPainter& painter, const QTransform& base, QPoint at, const QImage& image);
// The mask that cuts `layer`'s group (of `size`) to `outline`, kept while the outline falls on
// the same pixels. A caller that numbers its outlines (`outlineKey`, unique in the process for
// each outline made, 0 for none) has one of the same number taken as the same path unwalked.
const QImage& outlineMask(const StillLayer& layer, const QPainterPath& outline, const QTransform& toImage, QSize size,
                          QPainter::RenderHints hints, std::uint64_t outlineKey = 0);

} // namespace modernui::layerpainting
