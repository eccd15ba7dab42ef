// Shadows blurred from a changing picture follow it from frame to frame.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "LayerTestSupport.hpp"

#include <QColor>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace modernui {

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
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(20, 30, 20, 15));
        layer->setContentsScale(2);
        layer->setContentsGravity(ContentsGravity::resize);
        layer->setContents(image);
        layer->setShadowColor(QColor(90, 160, 255));
        layer->setShadowOpacity(0.5);
        layer->setShadowRadius(3.5);
        layer->setShadowOffset(QSizeF(0, 0));
        return layer;
    };
    // The same paint through the engine's own blits: a system clip over the whole image keeps every
    // pixel drawable but leaves the painter's straight writes out.
    const auto throughEngine = [](const StillLayer& layer) {
        QImage image(QSize(100, 100) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(QColor(30, 30, 40));
        image.paintEngine()->setSystemClip(QRegion(image.rect()));
        QPainter painter(&image);
        EXPECT_FALSE(painter.paintEngine()->systemClip().isEmpty());
        LayerPainter::paint(painter, layer, 0);
        return image;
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
        EXPECT_EQ(shown, throughEngine(*showing(image))) << each.what;
        // The kept shadow laid whole: nothing of an earlier one is left round the new one.
        EXPECT_EQ(throughEngine(*kept), shown) << each.what;
    }
}

} // namespace modernui
