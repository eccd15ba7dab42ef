// Shadows blurred from a changing picture follow it from frame to frame.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/LayerShadows.hpp"

#include "ModernUI/Components/Layers/PixelRuns.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "LayerTestSupport.hpp"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace modernui {

namespace {

// How a test's picture layer casts its glow: the scene's shadow, blue, radius 3.5.
struct Glow {
    QRectF frame;
    double scale = 1;
    double opacity = 0.55;
    QSizeF offset = QSizeF(0, 0);
};

std::shared_ptr<StillLayer> glowing(const QImage& image, const Glow& glow)
{
    auto layer = StillLayer::make();
    layer->setFrame(glow.frame);
    layer->setContentsScale(glow.scale);
    layer->setContentsGravity(ContentsGravity::resize);
    layer->setContents(image);
    layer->setShadowColor(QColor(90, 160, 255));
    layer->setShadowOpacity(glow.opacity);
    layer->setShadowRadius(3.5);
    layer->setShadowOffset(glow.offset);
    return layer;
}

// The layer painted through the engine's own blits, at twice the scale: a system clip over the
// whole image keeps every pixel drawable but leaves the painter's straight writes out.
QImage throughTheEngine(const StillLayer& layer)
{
    QImage image(QSize(100, 100) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(30, 30, 40));
    image.paintEngine()->setSystemClip(QRegion(image.rect()));
    QPainter painter(&image);
    EXPECT_FALSE(painter.paintEngine()->systemClip().isEmpty());
    LayerPainter::paint(painter, layer, 0);
    return image;
}

// A frame of a scene's kind: `bars` bars `pitch` apart whose heights, up to four fifths of the
// frame, change with their count; `step` spreads the heights across the bars.
QImage barsFrame(QSize size, int bars, int pitch, int step)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const int range = size.height() * 4 / 5;
    const int width = pitch / 2 + 1;
    for (int i = 0; i < bars; ++i) {
        const int height = 1 + (i * step + bars) % range;
        painter.fillRect(QRect(pitch - width + pitch * i, size.height() - height, width, height),
                         QColor(240, 200, 90, 230));
    }
    return image;
}

} // namespace

// A picture's shadow, blurred from the picture itself, follows it from frame to frame (a scene's
// glow, cast on every tick into the pixels of the last one): nothing of an earlier picture stays.
TEST(LayerPainter, AShadowFromAChangingPictureMatchesAFreshDrawingOfEachPicture)
{
    struct Picture {
        const char* what;
        std::vector<QRect> blocks; // in the picture's 40 x 30 pixels
        std::uint64_t blurs;
    };
    const std::vector<Picture> pictures{
        {"all of it", {QRect(0, 0, 40, 30)}, 1},
        {"a corner", {QRect(2, 3, 6, 5)}, 1},
        {"nothing", {}, 0},
        {"two bars", {QRect(5, 10, 4, 20), QRect(30, 4, 4, 26)}, 1},
        {"the other corner", {QRect(30, 22, 10, 8)}, 1},
        {"the same corner", {QRect(30, 22, 10, 8)}, 0},
        {"all of it again", {QRect(0, 0, 40, 30)}, 1},
        {"a tall block", {QRect(10, 5, 6, 9)}, 1},
        // The same pixels where it still draws, from the same corner: a new shadow all the same.
        {"the block's top", {QRect(10, 5, 6, 4)}, 1},
    };
    const auto picture = [](const std::vector<QRect>& blocks) {
        QImage image(40, 30, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (const QRect& block : blocks)
            painter.fillRect(block, QColor(240, 200, 90, 220));
        return image;
    };
    const auto showing = [](const QImage& image) {
        return glowing(image, {.frame = QRectF(20, 30, 20, 15), .scale = 2, .opacity = 0.5});
    };
    const auto kept = showing(picture({}));
    paintedAt(*kept, QPointF());
    for (const Picture& each : pictures) {
        const QImage image = picture(each.blocks);
        kept->setContents(image);
        const std::uint64_t blurs = LayerPainter::shadowsBlurred();
        const std::uint64_t groups = LayerPainter::groupsPainted();
        const QImage shown = paintedAt(*kept, QPointF());
        EXPECT_EQ(LayerPainter::shadowsBlurred() - blurs, each.blurs) << each.what;
        EXPECT_EQ(LayerPainter::groupsPainted(), groups) << each.what; // straight under the picture
        EXPECT_EQ(shown, paintedAt(*showing(image), QPointF())) << each.what;
        EXPECT_EQ(shown, throughTheEngine(*showing(image))) << each.what;
        // The kept shadow laid whole: nothing of an earlier one is left round the new one.
        EXPECT_EQ(throughTheEngine(*kept), shown) << each.what;
    }
}

// The glow under a scene's picture is blurred and laid straight into the picture row by row with
// the picture's own rows over it: each case has the pixels of the engine's path (the shadow cast
// into an image of its own, blitted, then the picture drawn through the engine), painted once and
// again with the same picture (the kept shadow), for both of a scene's pixel formats.
TEST(LayerPainter, AShadowLaidStraightWithItsPictureHasThePixelsOfTheEnginesBlits)
{
    std::mt19937 noise(5);
    const auto premultipliedNoise = [&](int a) {
        const auto channel = [&] { return a == 0 ? 0 : static_cast<int>(noise() % static_cast<unsigned>(a + 1)); };
        return qRgba(channel(), channel(), channel(), a);
    };
    struct Picture {
        std::string what;
        std::function<void(QImage&)> draw;
    };
    const std::vector<Picture> pictures{
        {"smoothed bars",
         [](QImage& image) {
             QPainter painter(&image);
             painter.setRenderHint(QPainter::Antialiasing);
             painter.scale(image.width() / 20.0, image.width() / 20.0);
             for (int i = 0; i < 6; ++i)
                 painter.fillRect(QRectF(1.3 + 3.2 * i, 13 - 2.1 * i, 2.05, 2.1 * i + 1.6),
                                  QColor(240, 200 - 20 * i, 90, 255 - 30 * i));
         }},
        {"see-through noise in the middle",
         [&](QImage& image) {
             for (int y = image.height() / 5; y < image.height() * 4 / 5; ++y)
                 for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                     image.setPixel(x, y, premultipliedNoise(static_cast<int>(noise() % 256)));
         }},
        {"opaque and clear runs",
         [&](QImage& image) {
             for (int y = 0; y < image.height(); y += 2)
                 for (int x = (y * 3) % 7; x < image.width(); x += 5)
                     image.setPixel(x, y, premultipliedNoise(255));
         }},
        {"one pixel in each corner",
         [](QImage& image) {
             image.setPixel(0, 0, qRgba(200, 10, 10, 255));
             image.setPixel(image.width() - 1, image.height() - 1, qRgba(5, 60, 120, 140));
         }},
        {"nothing", [](QImage&) {}},
    };
    struct Place {
        QRectF frame;
        QSizeF offset;
    };
    const std::vector<Place> places{
        {QRectF(30, 30, 20, 15), QSizeF(0, 0)},  {QRectF(30, 30, 20, 15), QSizeF(0, 3)},
        {QRectF(30, 30, 20, 15), QSizeF(2, -1)}, {QRectF(-6, -4, 20, 15), QSizeF(0, 0)},
        {QRectF(44, 52, 20, 15), QSizeF(1, 2)},
    };
    QImage opaqueUnder(QSize(60, 60) * 2, QImage::Format_ARGB32_Premultiplied);
    QImage seeThroughUnder = opaqueUnder;
    for (int y = 0; y < opaqueUnder.height(); ++y) {
        for (int x = 0; x < opaqueUnder.width(); ++x) {
            opaqueUnder.setPixel(x, y, premultipliedNoise(255));
            seeThroughUnder.setPixel(x, y, premultipliedNoise(static_cast<int>(noise() % 256)));
        }
    }
    // On the widest lanes the processor has, and on SSE2's.
    for (const bool narrow : {false, true})
        for (const QImage::Format format :
             {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
            layerpainting::useNarrowPixelLanesOnly(narrow);
            for (const int scale : {1, 2}) {
                for (const Picture& picture : pictures) {
                    QImage image(QSize(20, 15) * scale, format);
                    image.fill(Qt::transparent);
                    picture.draw(image);
                    for (const Place& place : places) {
                        const auto showing = [&] {
                            return glowing(image,
                                           {.frame = place.frame, .scale = double(scale), .offset = place.offset});
                        };
                        for (const QImage* under : {&opaqueUnder, &seeThroughUnder}) {
                            const auto onto = [&](const StillLayer& layer, bool throughEngine) {
                                QImage target = under->copy(QRect(QPoint(), QSize(60, 60) * scale));
                                target.setDevicePixelRatio(scale);
                                if (throughEngine)
                                    target.paintEngine()->setSystemClip(QRegion(target.rect()));
                                QPainter painter(&target);
                                LayerPainter::paint(painter, layer, 0);
                                return target;
                            };
                            const auto straight = showing();
                            const auto engine = showing();
                            const QImage expected = onto(*engine, true);
                            const std::string where =
                                picture.what + ", " + std::to_string(scale) + "x, at " + std::to_string(place.frame.x())
                                + " offset " + std::to_string(place.offset.width()) + ","
                                + std::to_string(place.offset.height())
                                + (format == QImage::Format_RGBA8888_Premultiplied ? ", RGBA" : "")
                                + (under == &opaqueUnder ? ", opaque under" : "") + (narrow ? ", narrow lanes" : "");
                            const std::uint64_t blurs = LayerPainter::shadowsBlurred();
                            EXPECT_EQ(onto(*straight, false), expected) << where;
                            EXPECT_EQ(onto(*straight, false), expected) << where << ", again";
                            EXPECT_LE(LayerPainter::shadowsBlurred() - blurs, 1u) << where;
                        }
                    }
                }
            }
        }
    layerpainting::useNarrowPixelLanesOnly(false);
}

// A shadow laid straight with a picture that changes on every paint (a scene's frames) and then
// holds still: while the frames change the shadows are not kept for a while after each miss, and
// every paint has the pixels of a fresh layer's, across the paints that keep and those that do
// not; the still picture is laid from a kept shadow again within the longest wait.
TEST(LayerPainter, AShadowLaidStraightAfterChangingFramesIsKeptAgainOnceThePictureHoldsStill)
{
    const auto frameOf = [](int bars) { return barsFrame(QSize(20, 15), bars, 3, 5); };
    const auto showing = [](const QImage& image) { return glowing(image, {.frame = QRectF(20, 20, 20, 15)}); };
    const auto onto = [](const StillLayer& layer) {
        QImage target(60, 60, QImage::Format_ARGB32_Premultiplied);
        target.fill(QColor(30, 60, 90));
        QPainter painter(&target);
        LayerPainter::paint(painter, layer, 0);
        return target;
    };
    const auto kept = showing(frameOf(1));
    onto(*kept);
    std::vector<QImage> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(frameOf(2 + i % 5)); // a new picture each paint, some of the same pixels
    for (int i = 0; i < 20; ++i)
        frames.push_back(frames.back()); // then one picture again and again
    std::uint64_t lastBlurs = 1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        kept->setContents(frames[i]);
        const std::uint64_t blurs = LayerPainter::shadowsBlurred();
        ASSERT_EQ(onto(*kept), onto(*showing(frames[i]))) << "paint " << i;
        lastBlurs = LayerPainter::shadowsBlurred() - blurs - 1; // the fresh layer's own blur
    }
    EXPECT_EQ(lastBlurs, 0u) << "the still picture is still blurred on every paint";
}

// A shadow laid straight from frames that change on every paint, then drawn through the engine's
// path, after a paint that kept its shadow or one in the wait that keeps none: the engine's shadow
// of the last frame again and of a new one is a fresh layer's (nothing of a shadow kept earlier,
// whose image the wait holds on to, is laid for a frame it was not cast from).
TEST(LayerPainter, AShadowThroughTheEngineAfterChangingFramesHasAFreshLayersPixels)
{
    const auto frameOf = [](int bars) { return barsFrame(QSize(40, 30), bars, 5, 7); };
    const auto showing = [](const QImage& image) {
        return glowing(image, {.frame = QRectF(20, 30, 20, 15), .scale = 2});
    };
    std::vector<QImage> frames;
    for (int i = 0; i < 40; ++i)
        frames.push_back(frameOf(1 + i % 7));
    // Straight paints before the engine's: the first keeps its shadow, the next misses and waits,
    // and later ones fall before, in and after the longer waits.
    for (const std::size_t paints : {1, 2, 3, 4, 6, 9, 18, 35}) {
        const auto kept = showing(frames.front());
        for (std::size_t i = 0; i < paints; ++i) {
            kept->setContents(frames[i]);
            paintedAt(*kept, QPointF());
        }
        EXPECT_EQ(throughTheEngine(*kept), throughTheEngine(*showing(frames[paints - 1])))
            << paints << " paints, the last frame";
        kept->setContents(frames[paints]);
        EXPECT_EQ(throughTheEngine(*kept), throughTheEngine(*showing(frames[paints])))
            << paints << " paints, a new frame";
    }
}

// A picture whose owner told the part it drew in (a scene's frame) has the shadow and pixels of
// the same picture untold, whether the part is its drawn pixels' bounds or more, straight or
// through the engine's path, frame after frame into the kept shadow.
TEST(LayerPainter, AShadowOfAPictureToldWhereItDrewHasThePixelsOfTheSamePictureUntold)
{
    struct Frame {
        const char* what;
        std::vector<QRectF> bars; // smoothed, in the picture's 40 x 30 pixels
        QRect told;               // empty: the drawn pixels' bounds
    };
    const std::vector<Frame> frames{
        {"bars, their bounds", {QRectF(3.3, 10.6, 4.1, 19.4), QRectF(20.5, 4.2, 4.1, 25.8)}, QRect()},
        {"bars, a looser part", {QRectF(3.7, 12.6, 4.1, 17.4), QRectF(20.5, 6.2, 4.1, 23.8)}, QRect(2, 5, 25, 25)},
        {"the same bars again", {QRectF(3.7, 12.6, 4.1, 17.4), QRectF(20.5, 6.2, 4.1, 23.8)}, QRect(2, 5, 25, 25)},
        {"bars at the edges, a part past them",
         {QRectF(0, 0.4, 3.2, 29.6), QRectF(36.9, 8, 3.1, 22)},
         QRect(-5, -5, 50, 40)},
        {"a faint bar, the whole", {QRectF(11.25, 14.75, 0.5, 0.5)}, QRect(0, 0, 40, 30)},
        {"nothing, nothing told", {}, QRect()},
        {"nothing, a part told", {}, QRect(8, 8, 10, 10)},
        {"a bar, its bounds", {QRectF(15.6, 3.3, 4.1, 20.1)}, QRect()},
    };
    const auto showing = [](const QImage& image) {
        return glowing(image, {.frame = QRectF(20, 30, 20, 15), .scale = 2, .offset = QSizeF(0, 1)});
    };
    const auto kept = showing(QImage());
    for (const Frame& frame : frames) {
        QImage image(40, 30, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            for (const QRectF& bar : frame.bars)
                painter.fillRect(bar, QColor(240, 200, 90, 230));
        }
        const QImage untold = image.copy();
        const QRect bounds = layerpainting::shownBounds(image);
        layerpainting::tellDrawnPart(image, frame.told.isEmpty() ? bounds : frame.told);
        kept->setContents(image);
        const QImage expected = paintedAt(*showing(untold), QPointF());
        EXPECT_EQ(paintedAt(*kept, QPointF()), expected) << frame.what;
        EXPECT_EQ(paintedAt(*kept, QPointF()), expected) << frame.what << ", again";
        EXPECT_EQ(paintedAt(*showing(image), QPointF()), expected) << frame.what << ", a new layer";
        EXPECT_EQ(throughTheEngine(*showing(image)), throughTheEngine(*showing(untold))) << frame.what << ", engine";
    }
}

} // namespace modernui
