// An opaque picture blended in soft light comes out as Qt's own blend.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "Support/Scenes/SceneHarness.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPoint>
#include <QRgb>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace modernui {

// An opaque picture in soft light over opaque pixels (the artwork's grain) comes out as Qt's own
// blend of it, at any scale and filter, over pixels that are not all opaque too (a corner, or one
// pixel wherever it falls in a row); a partial opacity may round one step apart in a channel.
TEST(LayerPainter, SoftLightOfAnOpaquePictureIsQtsBlend)
{
    const auto grain = grainImage();
    ASSERT_TRUE(grain.has_value());
    ASSERT_FALSE(grain->hasAlphaChannel());
    struct Case {
        double scale;
        double opacity;
        ContentsFilter filter;
        bool clearCorner;
        QPoint clearPixel = QPoint(-1, -1); // one translucent device pixel under the picture
    };
    const std::vector<Case> cases{{1, 0.05, ContentsFilter::nearest, false},
                                  {2, 0.05, ContentsFilter::nearest, false},
                                  {1, 0.3, ContentsFilter::linear, false},
                                  {2, 1, ContentsFilter::linear, false},
                                  {1.5, 0.05, ContentsFilter::nearest, false},
                                  {2, 0.05, ContentsFilter::nearest, true},
                                  // The picture covers device columns 4-93 at scale 1 and 8-187 at scale 2: the last
                                  // pixel of a row, one in its middle, the first.
                                  {1, 0.05, ContentsFilter::nearest, false, QPoint(93, 50)},
                                  {1, 0.05, ContentsFilter::nearest, false, QPoint(47, 93)},
                                  {2, 0.05, ContentsFilter::nearest, false, QPoint(187, 12)},
                                  {2, 0.05, ContentsFilter::nearest, false, QPoint(8, 187)}};
    for (const Case& c : cases) {
        const QSize pixels(static_cast<int>(100 * c.scale), static_cast<int>(100 * c.scale));
        const auto backdrop = [&] {
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.scale);
            QPainter painter(&image);
            QLinearGradient ramp(0, 0, 100, 100);
            ramp.setColorAt(0, QColor(250, 30, 160));
            ramp.setColorAt(0.5, QColor(20, 90, 120));
            ramp.setColorAt(1, QColor(255, 255, 255));
            painter.fillRect(QRectF(0, 0, 100, 100), ramp);
            if (c.clearCorner) {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(QRectF(0, 0, 10, 10), QColor(0, 0, 0, 90));
            }
            painter.end();
            if (c.clearPixel.x() >= 0)
                image.setPixel(c.clearPixel, qPremultiply(qRgba(40, 200, 90, 120)));
            return image;
        };
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(4, 6, 90, 88));
        layer->setContents(*grain);
        layer->setContentsGravity(ContentsGravity::resize);
        layer->setMagnificationFilter(c.filter);
        layer->setMinificationFilter(c.filter);
        layer->setOpacity(c.opacity);
        layer->setCompositingFilter(CompositingFilter::softLight);
        QImage drawn = backdrop();
        {
            QPainter painter(&drawn);
            LayerPainter::paint(painter, *layer, 0);
        }
        QImage expected = backdrop();
        {
            QPainter painter(&expected);
            painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
            painter.setOpacity(c.opacity);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, c.filter == ContentsFilter::linear);
            painter.drawImage(layer->frame(), *grain);
        }
        EXPECT_LE(testsupport::SceneHarness::difference(drawn, expected), c.opacity < 1 ? 1 : 0)
            << "scale " << c.scale << ", opacity " << c.opacity << ", clear pixel " << c.clearPixel.x() << ","
            << c.clearPixel.y();
    }
}

} // namespace modernui
