// Draws a StillLayer tree with its presentation values at a media time: backgrounds, gradients,
// shapes, text, contents (with gravity, filters and fade transitions), sublayers, borders, masks,
// shadows (blurred as the drawing context blurs them) and the screen and soft-light compositing
// filters. A layer with a shadow, a mask, a compositing filter, or an opacity below 1 over
// sublayers is drawn as one group in an offscreen image the size of what it covers.
//
// The painter's transform places the layer's superlayer space (for a LayerHost: the widget's
// points); the layer is drawn at its position in it. The painter's state is left as it was.
// Thread: any one thread at a time (the main thread for widgets), as QPainter allows.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QTransform>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace modernui {

class StillLayer;

namespace LayerPainter {

// How a layer that masks to its rounded bounds cuts its sublayers. `path` clips the painter to
// the outline. `keptMask` draws the layer as a group cut by an alpha mask that is kept between
// paints: the raster engine hands every fill through a clip path of more than 96 spans to its
// thread pool, which for a picture painted on every display tick costs more than the drawing.
enum class RoundedClip { path, keptMask };

void paint(QPainter& painter, const StillLayer& layer, double now, RoundedClip clips = RoundedClip::path);
// Paints `under`, over it `layer` (a layer that cuts its sublayers to its rounded bounds) and
// over that `over` (or nothing, when null) into the painter's image: the pixels of painting
// `under`, then paint(..., RoundedClip::keptMask), then blitting `over`; but the layer draws
// straight into the image and one pass cuts it and lays it between the two, without the group
// image and the blends that cut it and lay it on. Answers false, drawing nothing, unless the
// painter draws on an ARGB32 premultiplied image of `under`'s size and format (`over`'s too)
// without a clip, at full opacity in source-over, and the layer needs its group only for the cut.
//
// `underOutside`, when given, is where the last such paint into this image over this same `under`
// laid the layer (null or empty after any other paint): the image still holds `under` round it,
// which is then not copied again when the layer lies there once more. It is set to where the
// layer now lies.
//
// `kept`, when given, names a run of the layer's sublayers whose pixels follow from those beneath
// them and from their own properties alone (a grain and a shade over the gradients): while those
// pixels come out the same, and the run's layers neither change nor animate, the run's last result
// is laid again instead of drawn.
struct KeptSublayers {
    const StillLayer* first = nullptr;
    const StillLayer* last = nullptr;
    // What the run was drawn over and what it left, and of which layers.
    QImage before;
    QImage after;
    QTransform transform;
    std::vector<std::uint64_t> changes;
    bool valid = false;
    // After a miss the run is drawn without keeping it for a while (twice as long after each
    // further miss, up to 64 paints): where the gradients change on most paints (the blobs drift
    // on every tick while music plays), the copies cost more than the hits save.
    int skip = 0;
    int backoff = 0;
};
// The painter such a paint straight into an image draws the layer's body with, kept open from
// paint to paint on a view of the part of the image it fills: a painter's begin (its engine's
// state, its font) costs more than some of the layers it then draws. Its owner keeps it no longer
// than the image (reset() before the image goes).
struct KeptGroup {
    QImage view;
    std::unique_ptr<QPainter> painter; // destroyed before the view
    QPainter::RenderHints hints;
    QTransform base;         // the painter's device base, found when it began
    bool plainImage = false; // whether it draws on a plain ARGB32 premultiplied image, found when it began
    // Where the rounded layer was last laid and how, kept while what it follows from holds: the
    // layer's and its first sublayer's own values (their change and placement counts, neither
    // animating), the world transform's bits and the image's scale and size.
    struct Placement {
        std::uint64_t layer = 0; // the layers' serial numbers (0: none)
        std::uint64_t first = 0;
        std::uint64_t changes = 0;
        std::uint64_t placements = 0;
        std::uint64_t firstChanges = 0;
        std::uint64_t firstPlacements = 0;
        std::array<double, 9> world{};
        double ratio = 0;
        QSize size;
        bool lays = false; // whether the layer is laid between at all
        QRectF bounds;
        QRect area;
        QTransform toImage;
        bool opaque = false;
        double radius = 0;
    };
    Placement placement;
    void reset()
    {
        painter.reset();
        view = QImage();
    }
};
bool paintRoundedBetween(QPainter& painter, const StillLayer& layer, double now, const QImage& under,
                         const QImage& over = QImage(), QRect* underOutside = nullptr, KeptSublayers* kept = nullptr);
// The same straight into `image` under the world transform `transform` (and no render hints),
// without a painter: for a picture composed on every tick.
bool paintRoundedBetween(QImage& image, const QTransform& transform, const StillLayer& layer, double now,
                         const QImage& under, const QImage& over = QImage(), QRect* underOutside = nullptr,
                         KeptSublayers* kept = nullptr, KeptGroup* group = nullptr);
// Whether painting `layer` at `now` leaves every pixel as it was: it is hidden or fully faded, or
// draws nothing of its own and neither do its sublayers (an idle sonar, lights faded out).
bool showsNothing(const StillLayer& layer, double now);

// Device pixels a point for a picture kept while it is drawn through a moving transform: the
// painter's scale rounded up to a whole number, so that a small zoom does not remake it. The
// painter's device is no guide: under QWidget::render it may report a ratio of 1 at any scale.
double keptScale(const QPainter& painter);

// How many shadows this thread's painting has blurred. A layer's shadow is kept and blurred again
// only when its shape, the pixels that cast it, its blur or its colour change; after a shadow laid
// straight with its picture was kept in vain, the next few are not kept (a scene's frames change
// on every tick).
std::uint64_t shadowsBlurred();
// How many layers this thread's painting has drawn as a group in an offscreen image.
std::uint64_t groupsPainted();

// A layer's bounds with its corner radius (at most half the shorter side), as its background and
// masksToBounds clip have them.
QPainterPath roundedBounds(const QRectF& rect, double radius);
// The same outline laid into `path`, emptied first: a path drawn on every tick keeps its elements'
// memory instead of allocating it again.
void setRoundedBounds(QPainterPath& path, const QRectF& rect, double radius);
// roundedBounds(rect, radius).boundingRect(), bit for bit, without making the path where the
// outline is a plain rectangle (a blob's bounds on every tick).
QRectF roundedBoundsExtent(const QRectF& rect, double radius);

// The raster engine hands a fill of more than 96 spans (a blit taller than 96 rows, a turned
// picture of some 30 rows) to its thread pool in pieces; for a picture of a layer's size the
// hand-off costs more than the drawing. These keep such drawings on the calling thread.
//
// Draws `image` pixel for pixel with its top-left at `at`: the painter holds no transform but the
// device's scale, and the image's device pixel ratio is the device's.
void blit(QPainter& painter, QPointF at, const QImage& image);
// Draws what of `picture` (whose device pixel ratio is set, its top-left at `at` in the painter's
// coordinates) lies in `region`, rectangle by rectangle in bands of 64 rows: a widget repainting
// several small areas at once has a clip of several rectangles, and one blit through it hands its
// rows to the pool.
void blitRegion(QPainter& painter, const QRegion& region, const QImage& picture, QPointF at = QPointF());
// What copying `under` into `device` (the store's pixels) and blitRegion of `picture` over it leave
// there, in one pass per row and without a painter: the store's pixel p takes `under`'s pixel
// p - `underAt` and `picture`'s p - `at` (all ARGB32 premultiplied; `device` inside the three).
// The picture's rows are copied into `copy` (the picture's size) as well, where it is given.
void blitOverKept(QImage& store, const QRect& device, const QImage& under, QPoint underAt, const QImage& picture,
                  QPoint at, QImage* copy = nullptr);

// Sets every pixel of `area` (device pixels, cut to the image) to `pixel` as it is, unblended.
void fillPixels(QImage& image, const QRect& area, QRgb pixel);
// Runs `draw` once per band of `rows` rows of `area` (device pixels: QPainter::deviceTransform()),
// clipped to the band. Bands of 16 rows keep outlines with many spans a row (rounded corners,
// strokes) below the pool's threshold; an upright rectangle or picture, at most three spans a row,
// stays below it in bands of 32.
constexpr int bandRows = 16;
constexpr int plainBandRows = 32;
void inBands(QPainter& painter, const QRect& area, const std::function<void()>& draw, int rows = bandRows);

} // namespace LayerPainter

} // namespace modernui
