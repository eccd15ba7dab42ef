// An opaque picture blended in soft light comes out as Qt's own blend.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/SoftLightBlend.hpp"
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
#include <cstdint>
#include <random>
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

// A grey picture (the grain) is blended from one byte a pixel: the same pixels as the blend of
// its full pixels, which a picture with one pixel that is not grey still takes, everywhere but at
// that pixel; for widths that end in a part of eight pixels, at several scales and opacities.
TEST(LayerPainter, SoftLightOfAGreyPictureHasThePixelsOfItsFullBlend)
{
    std::mt19937 noise(9);
    struct Case {
        QSize picture;
        QRectF frame;
        double scale;
        double opacity;
    };
    const std::vector<Case> cases{{QSize(96, 96), QRectF(4, 6, 90, 88), 1, 0.05},
                                  {QSize(96, 96), QRectF(4, 6, 90, 88), 2, 0.05},
                                  {QSize(13, 7), QRectF(1, 2, 61, 29), 1, 0.3},
                                  {QSize(40, 30), QRectF(0, 0, 45, 37), 1.5, 0.05},
                                  {QSize(40, 30), QRectF(3, 1, 51, 33), 2, 1}};
    for (const Case& c : cases) {
        QImage grey(c.picture, QImage::Format_RGB32);
        for (int y = 0; y < grey.height(); ++y) {
            for (int x = 0; x < grey.width(); ++x) {
                const int v = static_cast<int>(noise() % 256);
                grey.setPixel(x, y, qRgb(v, v, v));
            }
        }
        QImage tinted = grey.copy();
        tinted.setPixel(0, 0, qRgb(10, 200, 30));
        const QSize pixels = (QSizeF(100, 100) * c.scale).toSize();
        QImage backdrop(pixels, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x)
                backdrop.setPixel(x, y, 0xff000000u | (noise() & 0xffffffu));
        }
        backdrop.setDevicePixelRatio(c.scale);
        const auto blended = [&](const QImage& picture) {
            auto layer = StillLayer::make();
            layer->setFrame(c.frame);
            layer->setContents(picture);
            layer->setContentsGravity(ContentsGravity::resize);
            layer->setMagnificationFilter(ContentsFilter::nearest);
            layer->setOpacity(c.opacity);
            layer->setCompositingFilter(CompositingFilter::softLight);
            QImage drawn = backdrop.copy();
            QPainter painter(&drawn);
            LayerPainter::paint(painter, *layer, 0);
            return drawn;
        };
        QImage fromGrey = blended(grey);
        QImage fromFull = blended(tinted);
        // Where the tinted pixel fell.
        const QRect tintedAt = QTransform::fromScale(c.scale, c.scale)
                                   .mapRect(QRectF(c.frame.topLeft(), QSizeF(c.frame.width() / c.picture.width(),
                                                                             c.frame.height() / c.picture.height())))
                                   .toAlignedRect()
                                   .adjusted(-1, -1, 1, 1);
        for (QImage* image : {&fromGrey, &fromFull}) {
            const QRect cleared = tintedAt & image->rect();
            for (int y = cleared.top(); y <= cleared.bottom(); ++y)
                for (int x = cleared.left(); x <= cleared.right(); ++x)
                    image->setPixel(x, y, 0);
        }
        EXPECT_EQ(fromGrey, fromFull) << "scale " << c.scale << ", opacity " << c.opacity << ", picture "
                                      << c.picture.width() << "x" << c.picture.height();
        EXPECT_NE(fromGrey, backdrop) << "scale " << c.scale; // something was blended
    }
}

// At a partial opacity every pair of destination and source channels takes Qt's full blend mixed
// with the destination as Qt mixes an opacity (its 256ths of 255, rounded per channel), from a
// grey picture and from a tinted one; low opacities (the grain's) read the mix as steps from the
// destination, which must give the same bytes.
TEST(LayerPainter, SoftLightAtAPartialOpacityMixesQtsFullBlendForEveryPairOfChannels)
{
    constexpr int width = 259; // every destination level, and a tail past the last eight
    QImage backdrop(width, 256, QImage::Format_ARGB32_Premultiplied);
    QImage grey(width, 256, QImage::Format_RGB32);
    QImage tinted(width, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < width; ++x) {
            const int d = x % 256;
            backdrop.setPixel(x, y, qRgb(d, (d + 85) % 256, (d + 170) % 256));
            grey.setPixel(x, y, qRgb(y, y, y));
            tinted.setPixel(x, y, qRgb(255 - y, y, (y * 3 + x) % 256));
        }
    }
    for (const bool narrow : {false, true})
        for (const QImage* picture : {&grey, &tinted}) {
            layerpainting::useNarrowSoftLightLanesOnly(narrow);
            QImage full = backdrop.copy();
            {
                QPainter painter(&full);
                painter.setCompositionMode(QPainter::CompositionMode_SoftLight);
                painter.drawImage(0, 0, *picture);
            }
            for (const double opacity : {0.02, 0.05, 0.1, 0.3, 0.7}) {
                auto layer = StillLayer::make();
                layer->setFrame(QRectF(0, 0, width, 256));
                layer->setContents(*picture);
                layer->setMagnificationFilter(ContentsFilter::nearest);
                layer->setMinificationFilter(ContentsFilter::nearest);
                layer->setOpacity(opacity);
                layer->setCompositingFilter(CompositingFilter::softLight);
                QImage drawn = backdrop.copy();
                {
                    QPainter painter(&drawn);
                    LayerPainter::paint(painter, *layer, 0);
                }
                const auto a = static_cast<std::uint32_t>((255 * std::lround(opacity * 256)) >> 8);
                const auto mixed = [a](std::uint32_t blended, std::uint32_t d) {
                    const std::uint32_t t = blended * a + d * (255 - a);
                    return (t + ((t >> 8) & 0xff) + 0x80) >> 8;
                };
                int wrong = 0;
                for (int y = 0; y < 256; ++y) {
                    for (int x = 0; x < width; ++x) {
                        const QRgb d = backdrop.pixel(x, y);
                        const QRgb f = full.pixel(x, y);
                        const QRgb expected = qRgb(static_cast<int>(mixed(qRed(f), qRed(d))),
                                                   static_cast<int>(mixed(qGreen(f), qGreen(d))),
                                                   static_cast<int>(mixed(qBlue(f), qBlue(d))));
                        wrong += drawn.pixel(x, y) != expected;
                    }
                }
                EXPECT_EQ(wrong, 0) << "opacity " << opacity << (picture == &grey ? ", grey" : ", tinted")
                                    << (narrow ? ", narrow lanes" : "");
            }
            layerpainting::useNarrowSoftLightLanesOnly(false);
        }
}

} // namespace modernui
