// A rounded layer cut in place between two pictures has the pixels of its group laid between them.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace modernui {

// A layer cut to its rounded bounds, painted in place between a picture under it and one over it,
// has the pixels of the picture, the layer's group laid on it and the picture over blitted on
// that; where it cannot be painted so it draws nothing and says so.
TEST(LayerPainter, ARoundedLayerPaintedBetweenTwoPicturesHasThePixelsOfItsGroupLaidBetweenThem)
{
    // A plate short of the right side leaves see-through pixels inside, among opaque ones in a row.
    const auto rounded = [](double plateWidth = 60) {
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(20, 20, 60, 50));
        layer->setMasksToBounds(true);
        layer->setCornerRadius(12);
        auto plate = StillLayer::make();
        plate->setFrame(QRectF(0, 0, plateWidth, 50));
        plate->setBackgroundColor(QColor(40, 120, 90));
        layer->addSublayer(plate);
        auto veil = StillLayer::make(); // reaches past the bounds, half see-through
        veil->setFrame(QRectF(-10, 25, 45, 40));
        veil->setBackgroundColor(QColor(250, 230, 120, 140));
        veil->setCornerRadius(6);
        layer->addSublayer(veil);
        return layer;
    };
    const auto picture = [](const std::function<void(QPainter&)>& draw) {
        QImage image(QSize(100, 100) * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter);
        return image;
    };
    const QImage under = picture([](QPainter& p) {
        p.fillRect(QRectF(0, 0, 100, 100), QColor(20, 40, 160, 90));
        p.setBrush(QColor(200, 60, 60, 200));
        p.drawEllipse(QRectF(10, 10, 40, 40));
    });
    struct Over {
        const char* what;
        QImage image;
    };
    const std::vector<Over> overs{
        {"nothing", QImage()},
        {"a rim inside", picture([](QPainter& p) {
             p.setPen(QPen(QColor(255, 255, 255, 80), 1));
             p.drawRoundedRect(QRectF(20.5, 20.5, 59, 49), 11.5, 11.5);
         })},
        {"a ring reaching out", picture([](QPainter& p) {
             p.setPen(QPen(QColor(10, 10, 10, 160), 3));
             p.drawEllipse(QRectF(60, 50, 35, 35));
         })},
    };
    for (const QPointF offset : {QPointF(), QPointF(3.5, 1)}) {
        for (const double plateWidth : {60.0, 41.25, 33.5}) {
            for (const Over& over : overs) {
                const auto layer = rounded(plateWidth);
                QImage expected = under.copy();
                {
                    QPainter painter(&expected);
                    painter.translate(offset);
                    LayerPainter::paint(painter, *layer, 0, LayerPainter::RoundedClip::keptMask);
                    if (!over.image.isNull()) {
                        painter.resetTransform();
                        LayerPainter::blit(painter, QPointF(), over.image);
                    }
                }
                QImage shown(under.size(), under.format());
                shown.setDevicePixelRatio(2);
                shown.fill(QColor(255, 0, 255)); // every pixel is painted over
                {
                    QPainter painter(&shown);
                    painter.translate(offset);
                    ASSERT_TRUE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under, over.image)) << over.what;
                }
                EXPECT_EQ(shown, expected) << over.what << ", offset " << offset.x() << ", plate " << plateWidth;
            }
        }
    }
    // Painted again into the same image where the last paint laid it, the layer leaves the picture
    // under it round it as it was; moved elsewhere, the picture under it is laid round it again.
    struct Repaint {
        const char* what;
        std::function<void(StillLayer&)> apply;
    };
    const std::vector<Repaint> repaints{
        {"the same", [](StillLayer&) {}},
        {"a new veil", [](StillLayer& l) { l.sublayers().back()->setBackgroundColor(QColor(90, 30, 200, 100)); }},
        {"moved", [](StillLayer& l) { l.setFrame(QRectF(28, 14, 60, 50)); }},
        {"moved back", [](StillLayer& l) { l.setFrame(QRectF(20, 20, 60, 50)); }},
    };
    const auto layer = rounded();
    QImage shown(under.size(), under.format());
    shown.setDevicePixelRatio(2);
    shown.fill(QColor(255, 0, 255));
    QRect laidAt;
    for (const Repaint& repaint : repaints) {
        repaint.apply(*layer);
        QImage expected = under.copy();
        {
            QPainter painter(&expected);
            LayerPainter::paint(painter, *layer, 0, LayerPainter::RoundedClip::keptMask);
        }
        {
            QPainter painter(&shown);
            ASSERT_TRUE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under, QImage(), &laidAt));
        }
        EXPECT_EQ(shown, expected) << repaint.what;
        EXPECT_EQ(laidAt, QRect(layer->frame().topLeft().toPoint() * 2, layer->frame().size().toSize() * 2))
            << repaint.what;
    }
    struct Refusal {
        const char* what;
        std::function<void(StillLayer&, QPainter&)> apply;
    };
    const std::vector<Refusal> refusals{
        {"half opacity", [](StillLayer& l, QPainter&) { l.setOpacity(0.5); }},
        {"a filter", [](StillLayer& l, QPainter&) { l.setCompositingFilter(CompositingFilter::screen); }},
        {"a border",
         [](StillLayer& l, QPainter&) {
             l.setBorderWidth(1);
             l.setBorderColor(Qt::white);
         }},
        {"square corners", [](StillLayer& l, QPainter&) { l.setCornerRadius(0); }},
        {"a clipped painter", [](StillLayer&, QPainter& p) { p.setClipRect(QRectF(0, 0, 50, 50)); }},
        {"a painter at half opacity", [](StillLayer&, QPainter& p) { p.setOpacity(0.5); }},
    };
    for (const Refusal& refusal : refusals) {
        const auto layer = rounded();
        QImage shown(under.size(), under.format());
        shown.setDevicePixelRatio(2);
        shown.fill(QColor(255, 0, 255));
        const QImage untouched = shown.copy();
        {
            QPainter painter(&shown);
            refusal.apply(*layer, painter);
            EXPECT_FALSE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under)) << refusal.what;
        }
        EXPECT_EQ(shown, untouched) << refusal.what;
    }
}

} // namespace modernui
