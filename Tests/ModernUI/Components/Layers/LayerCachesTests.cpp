// What the layer painter keeps between paints (shape rasters, rounded masks, shadows) matches a
// fresh drawing on every frame and follows every change at once.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "LayerTestSupport.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui {

// Unchanged shapes are drawn from a kept picture from the second frame on: each frame must still
// match a fresh drawing, and every change must show at once.
TEST(LayerPainter, RepeatedShapesMatchAFreshDrawingAndFollowChanges)
{
    const auto ring = [](const QColor& stroke, double width) {
        auto shape = StillShapeLayer::make();
        shape->setFrame(QRectF(8, 8, 84, 84));
        ScenePath path;
        path.addRoundedRect(QRectF(2, 2, 80, 80), 18, 18);
        shape->setPath(std::move(path));
        shape->setFillColor(QColor());
        shape->setStrokeColor(stroke);
        shape->setLineWidth(width);
        return shape;
    };
    const auto frame = paintedAt;
    const auto kept = ring(Qt::white, 1.5);
    const QImage fresh = frame(*ring(Qt::white, 1.5), QPointF());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(frame(*kept, QPointF()), fresh) << "frame " << i;
    struct Change {
        const char* what;
        std::function<void(StillShapeLayer&)> apply;
        QPointF offset;
    };
    const std::vector<Change> changes{
        {"colour", [](StillShapeLayer& s) { s.setStrokeColor(QColor(255, 80, 80)); }, QPointF()},
        {"width", [](StillShapeLayer& s) { s.setLineWidth(4); }, QPointF()},
        {"moved painter", [](StillShapeLayer&) {}, QPointF(3.5, 1)},
    };
    auto twin = ring(Qt::white, 1.5);
    for (const Change& change : changes) {
        change.apply(*kept);
        change.apply(*twin);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frame(*kept, change.offset), frame(*ring(twin->strokeColor(), twin->lineWidth()), change.offset))
                << change.what << ", frame " << i;
    }
}

// Unchanged gradients are drawn from a kept picture and their stops from the last paint: each
// frame must match a fresh drawing, and a change of colours, locations or kind must show at once,
// a return to the first look too.
TEST(LayerPainter, RepeatedGradientsMatchAFreshDrawingAndFollowChanges)
{
    struct Look {
        std::vector<QColor> colors;
        std::vector<double> locations;
        GradientType type = GradientType::axial;
    };
    const auto gradient = [](const Look& look) {
        auto layer = StillGradientLayer::make();
        layer->setFrame(QRectF(6, 10, 80, 70));
        layer->setStartPoint(QPointF(0.5, 0.5));
        layer->setEndPoint(QPointF(1, 1));
        layer->setColors(look.colors);
        layer->setLocations(look.locations);
        layer->setType(look.type);
        return layer;
    };
    const Look first{{QColor(200, 40, 90), QColor(20, 60, 200, 180)}, {}};
    const std::vector<std::pair<const char*, Look>> looks{
        {"colours", {{QColor(255, 200, 0), QColor(0, 120, 60)}, {}}},
        {"a third colour", {{QColor(255, 200, 0), QColor(0, 120, 60), QColor(250, 250, 250)}, {}}},
        {"locations", {{QColor(255, 200, 0), QColor(0, 120, 60), QColor(250, 250, 250)}, {0, 0.2, 0.6}}},
        {"radial",
         {{QColor(255, 200, 0), QColor(0, 120, 60), QColor(250, 250, 250)}, {0, 0.2, 0.6}, GradientType::radial}},
        {"the first look again", first},
    };
    const auto kept = gradient(first);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(paintedAt(*kept, QPointF()), paintedAt(*gradient(first), QPointF())) << "frame " << i;
    for (const auto& [what, look] : looks) {
        kept->setColors(look.colors);
        kept->setLocations(look.locations);
        kept->setType(look.type);
        const QImage fresh = paintedAt(*gradient(look), QPointF());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(paintedAt(*kept, QPointF()), fresh) << what << ", frame " << i;
    }
}

// More gradients than their cache holds, painted round after round while some go and new ones
// come (at addresses the old ones may have had): each keeps finding its own kept picture, never
// one dropped to make room or left by another layer.
TEST(LayerPainter, KeptGradientsOfMoreLayersThanTheCacheHoldsStayTheirOwn)
{
    const auto gradient = [](int n) {
        auto layer = StillGradientLayer::make();
        layer->setFrame(QRectF(6, 10, 80, 70));
        layer->setStartPoint(QPointF(0.5, 0.5));
        layer->setEndPoint(QPointF(1, 1));
        layer->setColors({QColor(4 * n % 256, 90, 200 - 3 * n % 200), QColor(20, 3 * n % 256, 60, 180)});
        return layer;
    };
    constexpr int count = 60; // past the 48 a cache keeps
    std::vector<std::shared_ptr<StillGradientLayer>> layers;
    std::vector<int> looks;
    std::vector<QImage> fresh;
    for (int n = 0; n < count + 40; ++n)
        fresh.push_back(paintedAt(*gradient(n), QPointF()));
    for (int n = 0; n < count; ++n) {
        layers.push_back(gradient(n));
        looks.push_back(n);
    }
    for (int round = 0; round < 4; ++round) {
        for (int k = 0; k < count; ++k) {
            const int i = round % 2 == 0 ? k : (k * 7) % count;
            for (int paint = 0; paint < 2; ++paint)
                EXPECT_EQ(paintedAt(*layers[static_cast<std::size_t>(i)], QPointF()),
                          fresh[static_cast<std::size_t>(looks[static_cast<std::size_t>(i)])])
                    << "round " << round << ", layer " << i << ", paint " << paint;
        }
        for (int i = round % 3; i < count; i += 5 + round) {
            const int look = count + (i + 11 * round) % 40;
            layers[static_cast<std::size_t>(i)].reset();
            layers[static_cast<std::size_t>(i)] = gradient(look);
            looks[static_cast<std::size_t>(i)] = look;
        }
    }
}

// A rounded clip drawn as a kept mask looks like the clip path: the same pixels inside and
// outside the outline (only its antialiased edge may differ), and it follows the outline and the
// painter when they move.
TEST(LayerPainter, AKeptRoundedMaskCutsLikeTheClipPathAndFollowsChanges)
{
    const auto picture = [](double radius) {
        auto clip = StillLayer::make();
        clip->setFrame(QRectF(10, 12, 120, 100));
        clip->setMasksToBounds(true);
        clip->setCornerRadius(radius);
        clip->setBorderWidth(1);
        clip->setBorderColor(QColor(255, 255, 255, 120));
        auto base = StillGradientLayer::make();
        base->setFrame(QRectF(0, 0, 120, 100));
        base->setColors({QColor(200, 40, 90), QColor(40, 90, 200)});
        clip->addSublayer(base);
        clip->addSublayer(squareLayer(QRectF(-30, 60, 90, 90), QColor(250, 220, 40, 180))); // past the corner
        return clip;
    };
    const auto frame = [](const StillLayer& layer, LayerPainter::RoundedClip clips, QPointF offset) {
        QImage image(QSize(150, 130), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 30, 40));
        QPainter painter(&image);
        painter.translate(offset);
        LayerPainter::paint(painter, layer, 0, clips);
        return image;
    };
    // Channels that differ by more than 2 away from the outline's edge.
    const auto farFromEdge = [](const QImage& a, const QImage& b, const StillLayer& layer, QPointF offset) {
        const QRectF bounds = layer.frame().translated(offset);
        const double r = layer.cornerRadius();
        const QPainterPath inner = LayerPainter::roundedBounds(bounds.adjusted(1.5, 1.5, -1.5, -1.5), r - 1.5);
        const QPainterPath outer = LayerPainter::roundedBounds(bounds.adjusted(-1.5, -1.5, 1.5, 1.5), r + 1.5);
        int wrong = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QPointF centre(x + 0.5, y + 0.5);
                if (!inner.contains(centre) && outer.contains(centre))
                    continue;
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                    || std::abs(qBlue(p) - qBlue(q)) > 2 || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                    ++wrong;
            }
        }
        return wrong;
    };
    using LayerPainter::RoundedClip;
    const auto kept = picture(14);
    for (int i = 0; i < 3; ++i) {
        const QImage masked = frame(*kept, RoundedClip::keptMask, QPointF());
        EXPECT_EQ(farFromEdge(masked, frame(*kept, RoundedClip::path, QPointF()), *kept, QPointF()), 0) << i;
        EXPECT_EQ(masked.pixel(12, 110), qRgb(30, 30, 40)) << "the square is cut at the corner";
    }
    struct Change {
        const char* what;
        double radius;
        QPointF offset;
    };
    for (const Change& change : {Change{"radius", 30, QPointF()}, Change{"moved painter", 30, QPointF(7.5, 3)}}) {
        kept->setCornerRadius(change.radius);
        const auto fresh = picture(change.radius);
        EXPECT_EQ(farFromEdge(frame(*kept, RoundedClip::keptMask, change.offset),
                              frame(*fresh, RoundedClip::path, change.offset), *kept, change.offset),
                  0)
            << change.what;
    }
}

// A shadow is blurred once and drawn from the kept blur while nothing it depends on changes;
// every frame must still match a fresh drawing, and each change blurs it once more.
TEST(LayerPainter, KeptShadowsMatchAFreshDrawingAndAreBlurredOnlyWhenTheyChange)
{
    struct Look {
        QRectF frame{20, 20, 60, 40};
        QColor shadow{40, 90, 200};
        double opacity = 0.6;
        double radius = 8;
        QColor fill{250, 250, 250, 200};
    };
    // A glow cast by its shadow path, and a plate whose shadow comes from what it draws.
    const auto glow = [](const Look& look) {
        auto layer = StillLayer::make();
        layer->setFrame(look.frame);
        ScenePath path;
        path.addRoundedRect(QRectF(QPointF(), look.frame.size()).adjusted(4, 4, -4, -4), 10, 10);
        layer->setShadowPath(std::move(path));
        layer->setShadowColor(look.shadow);
        layer->setShadowOpacity(look.opacity);
        layer->setShadowRadius(look.radius);
        layer->setShadowOffset(QSizeF(0, 4));
        return layer;
    };
    const auto plate = [](const Look& look) {
        auto layer = StillLayer::make();
        layer->setFrame(look.frame);
        layer->setBackgroundColor(look.fill);
        layer->setCornerRadius(12);
        layer->setShadowColor(look.shadow);
        layer->setShadowOpacity(look.opacity);
        layer->setShadowRadius(look.radius);
        return layer;
    };
    const auto frame = paintedAt;
    struct Change {
        const char* what;
        std::function<void(Look&)> apply;
        QPointF offset;
    };
    const std::vector<Change> changes{
        {"unchanged", [](Look&) {}, QPointF()},
        {"colour", [](Look& l) { l.shadow = QColor(220, 60, 60); }, QPointF()},
        {"opacity", [](Look& l) { l.opacity = 0.3; }, QPointF()},
        {"radius", [](Look& l) { l.radius = 14; }, QPointF()},
        {"size", [](Look& l) { l.frame.setWidth(50); }, QPointF()},
        {"what it draws", [](Look& l) { l.fill = QColor(250, 250, 250, 120); }, QPointF()},
        {"moved painter", [](Look&) {}, QPointF(3.5, 1)},
    };
    for (const auto& make : {std::function(glow), std::function(plate)}) {
        Look look;
        const auto kept = make(look);
        frame(*kept, QPointF());
        for (const Change& change : changes) {
            change.apply(look);
            const auto fresh = make(look);
            kept->setFrame(fresh->frame());
            kept->setShadowPath(fresh->shadowPath());
            kept->setShadowColor(fresh->shadowColor());
            kept->setShadowOpacity(fresh->shadowOpacity());
            kept->setShadowRadius(fresh->shadowRadius());
            kept->setBackgroundColor(fresh->backgroundColor());
            const QImage expected = frame(*fresh, change.offset);
            const std::uint64_t blurs = LayerPainter::shadowsBlurred();
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(frame(*kept, change.offset), expected) << change.what << ", frame " << i;
            // The glow's path does not change with what the layer draws; the plate's shadow does.
            const bool changesShadow = std::string_view(change.what) != "unchanged"
                                       && !(kept->shadowPath() && std::string_view(change.what) == "what it draws");
            EXPECT_EQ(LayerPainter::shadowsBlurred() - blurs, changesShadow ? 1u : 0u) << change.what;
        }
    }
}

} // namespace modernui
