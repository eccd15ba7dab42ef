// The artwork's radial blobs filled straight into the picture come out pixel for pixel as Qt's
// banded fill of them, and anything else is left to Qt.
#include "ModernUI/Components/Layers/RadialBlobFill.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace modernui {

namespace {

struct BlobState {
    QRectF rect;       // the blob's square, in the painter's coordinates
    QTransform placed; // the painter's transform: the picture's swell about its centre
    QGradientStops stops;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

QImage blobBackground(QRandomGenerator& random, int side, double scale, bool opaque)
{
    const int pixels = static_cast<int>(side * scale);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const std::uint32_t v = random.generate();
            const int alpha = opaque ? 255 : static_cast<int>(v >> 24);
            line[x] = qPremultiply(qRgba(static_cast<int>(v & 255), static_cast<int>(v >> 8 & 255),
                                         static_cast<int>(v >> 16 & 255), alpha));
        }
    }
    image.setDevicePixelRatio(scale);
    return image;
}

BlobState randomBlob(QRandomGenerator& random, int side)
{
    BlobState state;
    const double width = side;
    const double blob = 1.3 * width * (0.85 + 0.35 * random.generateDouble());
    const QPointF centre(width * (1.4 * random.generateDouble() - 0.2), width * (1.4 * random.generateDouble() - 0.2));
    state.rect = QRectF(centre.x() - blob / 2, centre.y() - blob / 2, blob, blob);
    const double swell = 1 + 0.16 * random.generateDouble();
    state.placed = QTransform().translate(width / 2, width / 2).scale(swell, swell).translate(-width / 2, -width / 2);
    const QColor colour(static_cast<int>(random.bounded(256)), static_cast<int>(random.bounded(256)),
                        static_cast<int>(random.bounded(256)));
    const double alpha = random.bounded(2) ? 0.7 : 0.62;
    const auto at = [&](double a) {
        QColor c = colour;
        c.setAlphaF(static_cast<float>(a));
        return c;
    };
    state.stops = {{0, at(alpha)}, {0.4, at(alpha * 0.45)}, {1, at(0)}};
    return state;
}

QTransform blobBrush(const QRectF& rect)
{
    return QTransform(rect.width() / 2, 0, 0, rect.height() / 2, rect.center().x(), rect.center().y());
}

QRect blobCovered(const QPainter& painter, const QRectF& rect, const QImage& image)
{
    return painter.deviceTransform().mapRect(rect).toAlignedRect() & image.rect();
}

// What the layer painter gave before: Qt's fill of the square, band by band.
void qtBlob(QImage& image, const BlobState& state)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(state.mode);
    painter.setTransform(state.placed);
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(state.stops);
    QBrush brush(gradient);
    brush.setTransform(blobBrush(state.rect));
    QPainterPath path;
    path.addRect(state.rect);
    LayerPainter::inBands(
        painter, blobCovered(painter, state.rect, image), [&] { painter.fillPath(path, brush); },
        LayerPainter::plainBandRows);
}

bool ownBlob(QImage& image, const BlobState& state)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(state.mode);
    painter.setTransform(state.placed);
    return layerpainting::fillRadialBlob(painter, state.rect, blobBrush(state.rect), state.stops,
                                         LayerPainter::plainBandRows);
}

int differingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            differing += p[x] != q[x];
    }
    return differing;
}

} // namespace

// Source-over and screen, at scale 1 and 2, over opaque and translucent pictures of three sizes,
// with the blob anywhere in or around the picture and swollen by the bass: not one pixel apart.
TEST(RadialBlobFill, GivesQtsPixelsOverTheBlobsStates)
{
    QRandomGenerator random(159);
    struct Case {
        double scale;
        QPainter::CompositionMode mode;
        bool opaque;
    };
    const std::vector<Case> cases{
        {1, QPainter::CompositionMode_SourceOver, true},  {1, QPainter::CompositionMode_Screen, true},
        {2, QPainter::CompositionMode_SourceOver, true},  {2, QPainter::CompositionMode_Screen, true},
        {1, QPainter::CompositionMode_SourceOver, false}, {1, QPainter::CompositionMode_Screen, false},
    };
    // On the widest lanes the processor has, on AVX2's and on SSE2's.
    for (const int lanes : {16, 8, 4})
        for (const Case& c : cases) {
            layerpainting::useBlobLanesUpTo(lanes);
            for (const int side : {92, 121, 150}) {
                for (int trial = 0; trial < 12; ++trial) {
                    BlobState state = randomBlob(random, side);
                    state.mode = c.mode;
                    const QImage background = blobBackground(random, side, c.scale, c.opaque);
                    QImage expected = background.copy();
                    QImage drawn = background.copy();
                    qtBlob(expected, state);
                    ASSERT_TRUE(ownBlob(drawn, state));
                    EXPECT_EQ(differingPixels(expected, drawn), 0)
                        << "scale " << c.scale << ", mode " << c.mode << ", opaque " << c.opaque << ", side " << side
                        << ", trial " << trial << ", blob " << state.rect.x() << "," << state.rect.y() << " "
                        << state.rect.width() << ", lanes " << lanes;
                    EXPECT_NE(differingPixels(background, drawn), 0); // it did draw
                }
            }
        }
    layerpainting::useBlobLanesUpTo(16);
}

// Blobs whose rows begin or end past the radius, inside the picture or off it, over widths leaving
// every tail of one to fifteen pixels, with a clear or a tinted rim: each lane width gives Qt's
// pixels.
TEST(RadialBlobFill, GivesQtsPixelsWhereRowsLeaveTheRadius)
{
    struct Place {
        double x; // the blob's centre and side, in the picture's widths
        double y;
        double side;
    };
    const std::vector<Place> places{
        {0.5, 0.5, 0.6},   // wholly inside: every row starts and ends past the radius
        {-0.3, 0.5, 1.2},  // the centre left of the picture
        {1.3, 0.4, 1.3},   // right of it
        {0.5, -0.35, 1.1}, // above it: the circle's lowest rows only
        {0.9, 1.4, 1.5},   // below and right
        {0.5, 0.5, 0.09},  // a few pixels
    };
    QRandomGenerator random(1591);
    for (const int lanes : {16, 8, 4}) {
        layerpainting::useBlobLanesUpTo(lanes);
        for (const double scale : {1.0, 2.0}) {
            for (int side = 89; side < 89 + 16; ++side) {
                for (const Place& place : places) {
                    for (const bool screen : {false, true}) {
                        for (const bool tintedRim : {false, true}) {
                            BlobState state;
                            const double blob = place.side * side;
                            state.rect =
                                QRectF(place.x * side - blob / 2 + 0.37, place.y * side - blob / 2 + 0.21, blob, blob);
                            state.placed = QTransform()
                                               .translate(side / 2.0, side / 2.0)
                                               .scale(1.08, 1.08)
                                               .translate(-side / 2.0, -side / 2.0);
                            const QColor rim = tintedRim ? QColor(20, 200, 90, 40) : QColor(20, 200, 90, 0);
                            state.stops = {{0, QColor(220, 120, 40, 180)}, {0.4, QColor(220, 120, 40, 80)}, {1, rim}};
                            state.mode =
                                screen ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver;
                            const QImage background = blobBackground(random, side, scale, true);
                            QImage expected = background.copy();
                            QImage drawn = background.copy();
                            qtBlob(expected, state);
                            ASSERT_TRUE(ownBlob(drawn, state));
                            EXPECT_EQ(differingPixels(expected, drawn), 0)
                                << "lanes " << lanes << ", scale " << scale << ", side " << side << ", centre "
                                << place.x << "," << place.y << " side " << place.side << ", screen " << screen
                                << ", tinted rim " << tintedRim;
                        }
                    }
                }
            }
        }
    }
    layerpainting::useBlobLanesUpTo(16);
}

// A large picture with the whole blob inside it: three spans a row, so Qt's batches of 256 spans
// end inside rows and its fill threads share the bands, and a run fetched in two pieces steps its
// values from the second piece's first pixel. In each of these squares that moves a pixel.
TEST(RadialBlobFill, GivesQtsPixelsWhereQtsBatchesCutARow)
{
    struct Case {
        int side;
        QRectF rect;
        bool screen;
        int red;
        int green;
    };
    const std::vector<Case> cases{
        {286, QRectF(29.6933755400342, 110.08260541606326, 172.21632350489568, 172.21632350489568), false, 47, 237},
        {320, QRectF(75.44710035472373, 15.591674155532452, 241.03755640201786, 241.03755640201786), false, 104, 52},
        {326, QRectF(73.205818975464652, 72.428424616272181, 252.1354851741518, 252.1354851741518), true, 189, 192},
        {307, QRectF(90.362515203004861, 2.4777493446210039, 206.02132874510289, 206.02132874510289), true, 217, 103},
        {273, QRectF(84.661104052965683, 76.499864656894928, 171.52897249212384, 171.52897249212384), false, 123, 174},
        {287, QRectF(37.185814881756272, 21.266017685419122, 201.56798500901093, 201.56798500901093), true, 183, 236},
    };
    for (const Case& c : cases) {
        BlobState state;
        state.rect = c.rect;
        QColor strong(c.red, c.green, 90, 200);
        QColor clear(c.red, c.green, 90, 0);
        state.stops = {{0, strong}, {1, clear}};
        state.mode = c.screen ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver;
        QImage background(c.side, c.side, QImage::Format_ARGB32_Premultiplied);
        background.fill(QColor(30, 80, 120));
        QImage expected = background.copy();
        QImage drawn = background.copy();
        qtBlob(expected, state);
        ASSERT_TRUE(ownBlob(drawn, state));
        EXPECT_EQ(differingPixels(expected, drawn), 0) << "side " << c.side << ", screen " << c.screen;
    }
}

// Colour tables of every shape the widest fetch meets: one colour fading out (counted from its
// falls), a fade too steep for that, a hue that changes and a colour that comes back in (both
// looked up): each lane width gives Qt's pixels.
TEST(RadialBlobFill, GivesQtsPixelsForEveryKindOfStops)
{
    struct Stops {
        const char* name;
        QGradientStops stops;
    };
    const QColor amber(230, 140, 30);
    const auto at = [&](double alpha) {
        QColor c = amber;
        c.setAlphaF(static_cast<float>(alpha));
        return c;
    };
    const std::vector<Stops> kinds{
        {"fading", {{0, at(0.9)}, {0.4, at(0.4)}, {1, at(0)}}},
        {"steep", {{0, at(1)}, {0.3, at(1)}, {0.33, at(0)}, {1, at(0)}}},
        {"hue", {{0, QColor(230, 140, 30, 200)}, {0.5, QColor(30, 90, 230, 120)}, {1, QColor(30, 90, 230, 0)}}},
        {"returning", {{0, at(0.2)}, {0.5, at(0.8)}, {1, at(0)}}},
    };
    QRandomGenerator random(1592);
    for (const int lanes : {16, 8, 4}) {
        layerpainting::useBlobLanesUpTo(lanes);
        for (const Stops& kind : kinds) {
            for (const bool screen : {false, true}) {
                BlobState state = randomBlob(random, 92);
                state.stops = kind.stops;
                state.mode = screen ? QPainter::CompositionMode_Screen : QPainter::CompositionMode_SourceOver;
                const QImage background = blobBackground(random, 92, 1, true);
                QImage expected = background.copy();
                QImage drawn = background.copy();
                qtBlob(expected, state);
                ASSERT_TRUE(ownBlob(drawn, state));
                EXPECT_EQ(differingPixels(expected, drawn), 0)
                    << kind.name << ", lanes " << lanes << ", screen " << screen;
            }
        }
    }
    layerpainting::useBlobLanesUpTo(16);
}

// A clip, a partial opacity, a brush origin, another blend, a turned or mirrored painter, another pixel format or
// a sliver of a rectangle: nothing drawn, so the layer painter fills it with Qt.
TEST(RadialBlobFill, LeavesToQtWhatItDoesNotMatch)
{
    QRandomGenerator random(7);
    const BlobState state = randomBlob(random, 92);
    const QImage background = blobBackground(random, 92, 1, true);
    const auto tried = [&](const std::function<void(QPainter&)>& setUp, QImage::Format format, const QRectF& rect) {
        QImage image = background.convertToFormat(format);
        const QImage before = image.copy();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(state.placed);
        setUp(painter);
        const bool drawn =
            layerpainting::fillRadialBlob(painter, rect, blobBrush(rect), state.stops, LayerPainter::plainBandRows);
        painter.end();
        EXPECT_EQ(image, before);
        return drawn;
    };
    const auto argb = QImage::Format_ARGB32_Premultiplied;
    EXPECT_FALSE(tried([](QPainter& p) { p.setClipRect(QRect(0, 0, 40, 40)); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter& p) { p.setOpacity(0.5); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter& p) { p.setBrushOrigin(3, 0); }, argb, state.rect));
    EXPECT_FALSE(
        tried([](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Multiply); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter& p) { p.rotate(10); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter& p) { p.scale(-1, 1); }, argb, state.rect));
    EXPECT_FALSE(tried([](QPainter&) {}, QImage::Format_RGBA8888_Premultiplied, state.rect));
    EXPECT_FALSE(tried([](QPainter&) {}, argb, QRectF(10.2, 10, 1.5, 60)));
}

} // namespace modernui
