// Still layers in a LayerHost, and a gallery of what LayerPainter draws, written to
// <build>/Tests/ModernUI/layers.png.
#include "ModernUI/Components/Layers/LayerHost.hpp"

#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Motion/AnimationDriver.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Motion/Motion.hpp"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <string_view>
#include <numbers>
#include <vector>

namespace modernui {

namespace {

class LayerClock {
public:
    LayerClock() { previous_ = MediaClock::replaceShared(&clock); }
    ~LayerClock() { MediaClock::replaceShared(previous_); }
    ManualMediaClock clock;

private:
    MediaClock* previous_ = nullptr;
};

QImage renderedHost(LayerHost& host)
{
    QImage image(host.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    host.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

std::shared_ptr<StillLayer> squareLayer(const QRectF& frame, const QColor& color)
{
    auto layer = StillLayer::make();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// A 100-point layer drawn at twice the pixels over a dark ground, moved by `offset`.
QImage paintedAt(const StillLayer& layer, QPointF offset)
{
    QImage image(QSize(100, 100) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(QColor(30, 30, 40));
    QPainter painter(&image);
    painter.translate(offset);
    LayerPainter::paint(painter, layer, 0);
    return image;
}

} // namespace

TEST(StillLayer, ANewOpacityShowsInTheNextFrame)
{
    LayerClock time;
    LayerHost host;
    host.resize(40, 40);
    auto square = squareLayer(QRectF(0, 0, 40, 40), Qt::red);
    host.layer().addSublayer(square);
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 255);
    square->setOpacity(0.5);
    EXPECT_FALSE(host.isAnimating()); // nothing animates implicitly
    EXPECT_NEAR(qAlpha(renderedHost(host).pixel(20, 20)), 128, 1);
    square->setFrame(QRectF(0, 0, 10, 10));
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 0);
}

TEST(StillLayer, FrameGeometryFollowsTheAnchorPoint)
{
    auto layer = StillLayer::make();
    layer->setFrame(QRectF(10, 20, 30, 40));
    EXPECT_EQ(layer->position(), QPointF(25, 40));
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 30, 40));
    layer->setAnchorPoint(QPointF(0, 0));
    EXPECT_EQ(layer->frame(), QRectF(25, 40, 30, 40));
}

TEST(StillLayer, SublayersKnowTheirSuperlayerAndMove)
{
    auto a = StillLayer::make();
    auto b = StillLayer::make();
    auto child = StillLayer::make();
    a->addSublayer(child);
    EXPECT_EQ(child->superlayer(), a.get());
    b->insertSublayer(child, 0);
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(child->superlayer(), b.get());
    child->removeFromSuperlayer();
    EXPECT_EQ(child->superlayer(), nullptr);
    auto mask = StillLayer::make();
    a->setMask(mask);
    EXPECT_EQ(mask->superlayer(), nullptr);
}

TEST(LayerHost, IsDrivenWhileAnAnimationRunsAndShowsTheModelAfter)
{
    LayerClock time;
    LayerHost host;
    host.resize(40, 40);
    auto square = squareLayer(QRectF(0, 0, 40, 40), Qt::blue);
    host.layer().addSublayer(square);
    square->setOpacity(1);
    square->addAnimation("opacity", BasicAnimation(0.0, 1.0, 0.12, Motion::easeOut()));
    EXPECT_TRUE(host.isAnimating());
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 0);
    time.clock.advance(0.06);
    AnimationDriver::shared().frameClock().fire();
    EXPECT_TRUE(host.isAnimating());
    EXPECT_NEAR(qAlpha(renderedHost(host).pixel(20, 20)), 255 * Motion::easeOut().value(0.5), 2);
    time.clock.advance(0.1);
    AnimationDriver::shared().frameClock().fire();
    EXPECT_FALSE(host.isAnimating());
    EXPECT_FALSE(AnimationDriver::shared().isRunning());
    EXPECT_FALSE(square->animations().has("opacity"));
    EXPECT_EQ(qAlpha(renderedHost(host).pixel(20, 20)), 255);
}

TEST(LayerHost, ASublayerTransformScalesAboutTheCentre)
{
    LayerClock time;
    LayerHost host;
    host.resize(100, 100);
    host.layer().addSublayer(squareLayer(QRectF(0, 0, 100, 100), Qt::green));
    QTransform press;
    press.translate(50, 50).scale(0.5, 0.5).translate(-50, -50);
    host.layer().setSublayerTransform(press);
    const QImage image = renderedHost(host);
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 255);
    EXPECT_EQ(qAlpha(image.pixel(30, 30)), 255);
}

TEST(LayerOverlay, CoversItsParentAboveSubviewsWithoutTakingTheMouse)
{
    QWidget parent;
    parent.resize(80, 60);
    LayerOverlay overlay(&parent);
    QWidget later(&parent);
    EXPECT_EQ(parent.children().last(), &overlay);
    parent.show();
    parent.resize(120, 90);
    QCoreApplication::processEvents();
    EXPECT_EQ(overlay.geometry(), QRect(0, 0, 120, 90));
    EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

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

// A layer cut to its rounded bounds, painted in place between a picture under it and one over it,
// has the pixels of the picture, the layer's group laid on it and the picture over blitted on
// that; where it cannot be painted so it draws nothing and says so.
TEST(LayerPainter, ARoundedLayerPaintedBetweenTwoPicturesHasThePixelsOfItsGroupLaidBetweenThem)
{
    const auto rounded = [] {
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(20, 20, 60, 50));
        layer->setMasksToBounds(true);
        layer->setCornerRadius(12);
        auto plate = StillLayer::make();
        plate->setFrame(QRectF(0, 0, 60, 50));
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
        for (const Over& over : overs) {
            const auto layer = rounded();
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
            EXPECT_EQ(shown, expected) << over.what << ", offset " << offset.x();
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
    }
}

// A layer that makes one drawing (a gradient, a picture) with a compositing filter, or that shows
// only a pixel-aligned picture with a shadow, is drawn without an offscreen group, and looks as
// its group does. An opaque mask covering everything makes the same layer a group.
TEST(LayerPainter, OneDrawingWithAFilterOrAShadowLooksAsItsGroupWithoutOne)
{
    const auto speckles = [](int side, int scale) {
        QImage image(side * scale, side * scale, QImage::Format_RGBA8888_Premultiplied);
        image.fill(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((x * 7 + y * 13) % 5 == 0 || (x > image.width() / 3 && y > image.height() / 2))
                    image.setPixelColor(x, y, QColor(240, (x * 31) % 256, (y * 17) % 256, 180 + (x + y) % 70));
            }
        }
        return image;
    };
    struct Case {
        const char* what;
        std::function<std::shared_ptr<StillLayer>()> make;
    };
    const std::vector<Case> cases{
        {"screen gradient",
         [] {
             auto blob = StillGradientLayer::make();
             blob->setFrame(QRectF(8.3, 5.6, 80, 80));
             blob->setType(GradientType::radial);
             blob->setStartPoint(QPointF(0.5, 0.5));
             blob->setEndPoint(QPointF(1, 1));
             blob->setColors({QColor(255, 120, 40, 180), QColor(255, 120, 40, 80), QColor(255, 120, 40, 0)});
             blob->setCompositingFilter(CompositingFilter::screen);
             return blob;
         }},
        {"soft-light picture",
         [&] {
             auto grain = StillLayer::make();
             grain->setFrame(QRectF(0, 0, 100, 100));
             grain->setContents(speckles(16, 1));
             grain->setMagnificationFilter(ContentsFilter::nearest);
             grain->setOpacity(0.3);
             grain->setCompositingFilter(CompositingFilter::softLight);
             return grain;
         }},
        {"picture with a shadow",
         [&] {
             auto scene = StillLayer::make();
             scene->setFrame(QRectF(10, 12, 70, 70));
             scene->setContents(speckles(70, 2));
             scene->setContentsScale(2);
             scene->setShadowColor(QColor(90, 200, 255));
             scene->setShadowOpacity(0.5);
             scene->setShadowRadius(3.5);
             scene->setShadowOffset(QSizeF(0, 0));
             return scene;
         }},
    };
    const auto backdrop = [] {
        auto ground = StillGradientLayer::make();
        ground->setFrame(QRectF(0, 0, 100, 100));
        ground->setStartPoint(QPointF(0, 0));
        ground->setEndPoint(QPointF(1, 1));
        ground->setColors({QColor(120, 40, 160), QColor(20, 90, 120)});
        return ground;
    };
    for (const Case& c : cases) {
        const auto direct = backdrop();
        direct->addSublayer(c.make());
        const auto grouped = backdrop();
        auto layer = c.make();
        auto mask = StillLayer::make();
        mask->setFrame(QRectF(-100, -100, 300, 300));
        mask->setBackgroundColor(QColor(0, 0, 0));
        layer->setMask(mask);
        grouped->addSublayer(layer);
        for (int frame = 0; frame < 2; ++frame) {
            const std::uint64_t before = LayerPainter::groupsPainted();
            const QImage drawn = paintedAt(*direct, QPointF());
            EXPECT_EQ(LayerPainter::groupsPainted(), before) << c.what;
            const QImage expected = paintedAt(*grouped, QPointF());
            EXPECT_EQ(LayerPainter::groupsPainted(), before + 1) << c.what;
            int worst = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb p = drawn.pixel(x, y);
                    const QRgb q = expected.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                }
            }
            EXPECT_LE(worst, 2) << c.what << ", frame " << frame;
        }
    }
}

// A tree that paints nothing at some moment (a sonar while it does not listen, lights faded out)
// is known without painting it; a fade still running, or any drawing of its own, paints.
TEST(LayerPainter, ShowsNothingOnlyWhenNoLayerDraws)
{
    struct Case {
        const char* what;
        std::function<void(StillLayer& root, StillLayer& child)> set;
        bool nothing;
    };
    const std::vector<Case> cases{
        {"empty layers", [](StillLayer&, StillLayer&) {}, true},
        {"a hidden child with a background",
         [](StillLayer&, StillLayer& child) {
             child.setBackgroundColor(QColor(200, 40, 40));
             child.setHidden(true);
         },
         true},
        {"a faded child with a background",
         [](StillLayer&, StillLayer& child) {
             child.setBackgroundColor(QColor(200, 40, 40));
             child.setOpacity(0);
         },
         true},
        {"a child fading out",
         [](StillLayer&, StillLayer& child) {
             child.setBackgroundColor(QColor(200, 40, 40));
             child.setOpacity(0);
             child.addAnimation("opacity", BasicAnimation(1.0, 0.0, 1));
         },
         false},
        {"a faded root",
         [](StillLayer& root, StillLayer& child) {
             child.setBackgroundColor(QColor(200, 40, 40));
             root.setOpacity(0);
         },
         true},
        {"a child with a background",
         [](StillLayer&, StillLayer& child) { child.setBackgroundColor(QColor(200, 40, 40)); }, false},
        {"a child with a border",
         [](StillLayer&, StillLayer& child) {
             child.setBorderWidth(1);
             child.setBorderColor(QColor(255, 255, 255, 40));
         },
         false},
        {"a child with a shadow",
         [](StillLayer&, StillLayer& child) {
             child.setShadowColor(QColor(0, 0, 0));
             child.setShadowOpacity(0.5);
         },
         false},
        {"a child with contents",
         [](StillLayer&, StillLayer& child) { child.setContents(grainImage().value_or(QImage())); }, false},
    };
    for (const Case& c : cases) {
        auto root = StillLayer::make();
        root->setFrame(QRectF(0, 0, 40, 40));
        auto child = StillLayer::make();
        child->setFrame(QRectF(5, 5, 20, 20));
        root->addSublayer(child);
        c.set(*root, *child);
        EXPECT_EQ(LayerPainter::showsNothing(*root, 0.5), c.nothing) << c.what;
        if (c.nothing) {
            // What painting leaves.
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(10, 20, 30));
            const QImage before = image;
            {
                QPainter painter(&image);
                LayerPainter::paint(painter, *root, 0.5);
            }
            EXPECT_EQ(image, before) << c.what;
        }
    }
    auto shape = StillShapeLayer::make();
    EXPECT_FALSE(LayerPainter::showsNothing(*shape, 0));
}

// An opaque picture in soft light over opaque pixels (the artwork's grain) comes out as Qt's own
// blend of it, at any scale and filter, over pixels that are not all opaque too; a partial opacity
// may round one step apart in a channel.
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
    };
    const std::vector<Case> cases{
        {1, 0.05, ContentsFilter::nearest, false},   {2, 0.05, ContentsFilter::nearest, false},
        {1, 0.3, ContentsFilter::linear, false},     {2, 1, ContentsFilter::linear, false},
        {1.5, 0.05, ContentsFilter::nearest, false}, {2, 0.05, ContentsFilter::nearest, true}};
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
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb p = drawn.pixel(x, y);
                const QRgb q = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        }
        EXPECT_LE(worst, c.opacity < 1 ? 1 : 0) << "scale " << c.scale << ", opacity " << c.opacity;
    }
}

TEST(LayerPainter, Gallery)
{
    constexpr int cell = 120;
    constexpr int columns = 4;
    const double now = 0;
    const QColor teal(40, 200, 180);
    const QColor violet(120, 90, 255);
    const QColor amber(255, 170, 40);
    std::vector<std::function<std::shared_ptr<StillLayer>()>> cells;

    cells.push_back([&] { // axial gradient with rounded corners
        auto g = StillGradientLayer::make();
        g->setFrame(QRectF(10, 10, 100, 100));
        g->setColors({teal, violet});
        g->setStartPoint({0, 0});
        g->setEndPoint({1, 1});
        g->setCornerRadius(24);
        return g;
    });
    cells.push_back([&] { // radial blob, screen-blended over an axial base
        auto base = StillGradientLayer::make();
        base->setFrame(QRectF(10, 10, 100, 100));
        base->setColors({QColor(30, 40, 90), QColor(90, 20, 60)});
        base->setMasksToBounds(true);
        base->setCornerRadius(16);
        auto blob = StillGradientLayer::make();
        blob->setType(GradientType::radial);
        blob->setFrame(QRectF(-20, -20, 110, 110));
        blob->setStartPoint({0.5, 0.5});
        blob->setEndPoint({1, 1});
        QColor a = amber;
        a.setAlphaF(0.7f);
        QColor b = amber;
        b.setAlphaF(0.3f);
        QColor c = amber;
        c.setAlphaF(0);
        blob->setColors({a, b, c});
        blob->setLocations({0, 0.4, 1});
        blob->setCompositingFilter(CompositingFilter::screen);
        base->addSublayer(blob);
        return std::shared_ptr<StillLayer>(base);
    });
    cells.push_back([&] { // conic ring masked by a stroked circle (the listening halo)
        auto halo = StillGradientLayer::make();
        halo->setType(GradientType::conic);
        halo->setFrame(QRectF(15, 15, 90, 90));
        halo->setStartPoint({0.5, 0.5});
        halo->setEndPoint({0.5, 0});
        halo->setColors({QColor(255, 80, 80, 0), QColor(255, 80, 80), QColor(80, 255, 160), QColor(80, 140, 255),
                         QColor(80, 140, 255, 0)});
        halo->setLocations({0, 0.35, 0.65, 0.95, 1});
        auto ring = StillShapeLayer::make();
        ring->setFrame(QRectF(0, 0, 90, 90));
        ScenePath circle;
        circle.addEllipse(QRectF(4, 4, 82, 82));
        ring->setPath(circle);
        ring->setFillColor(QColor());
        ring->setStrokeColor(Qt::white);
        ring->setLineWidth(6);
        halo->setMask(ring);
        halo->setTransform(QTransform().rotate(30));
        return std::shared_ptr<StillLayer>(halo);
    });
    cells.push_back([&] { // a card with an ambient shadow from its shadow path and a border
        auto card = StillLayer::make();
        card->setFrame(QRectF(20, 14, 80, 80));
        card->setBackgroundColor(QColor(245, 245, 250));
        card->setCornerRadius(18);
        card->setCornerCurve(CornerCurve::continuous);
        card->setBorderWidth(1);
        card->setBorderColor(QColor(0, 0, 0, 40));
        ScenePath outline;
        outline.addRoundedRect(QRectF(0, 0, 80, 80), 18, 18);
        card->setShadowPath(outline);
        card->setShadowColor(Qt::black);
        card->setShadowOpacity(0.5);
        card->setShadowRadius(8);
        card->setShadowOffset({0, 6});
        return card;
    });
    cells.push_back([&] { // a knob whose shadow comes from what it draws
        auto track = StillGradientLayer::make();
        track->setFrame(QRectF(26, 50, 68, 40));
        track->setColors({teal.darker(140), teal});
        track->setStartPoint({0, 0.5});
        track->setEndPoint({1, 0.5});
        track->setCornerRadius(20);
        auto knob = StillLayer::make();
        knob->setFrame(QRectF(32, 4, 32, 32));
        knob->setCornerRadius(16);
        knob->setBackgroundColor(Qt::white);
        knob->setShadowOpacity(0.35);
        knob->setShadowRadius(2.5);
        knob->setShadowOffset({0, 1});
        track->addSublayer(knob);
        return std::shared_ptr<StillLayer>(track);
    });
    cells.push_back([&] { // a progress ring: round caps, a third of the circle
        auto holder = StillLayer::make();
        holder->setFrame(QRectF(20, 20, 80, 80));
        holder->setBackgroundColor(violet);
        holder->setCornerRadius(40);
        auto track = StillShapeLayer::make();
        auto ring = StillShapeLayer::make();
        ScenePath circle;
        circle.addEllipse(QRectF(8, 8, 64, 64));
        for (const auto& shape : {track, ring}) {
            shape->setFrame(QRectF(0, 0, 80, 80));
            shape->setPath(circle);
            shape->setFillColor(QColor());
            shape->setLineWidth(5);
            holder->addSublayer(shape);
        }
        track->setStrokeColor(QColor(255, 255, 255, 56));
        ring->setStrokeColor(QColor(255, 255, 255, 242));
        ring->setLineCap(LineCap::round);
        ring->setStrokeEnd(0.33);
        return holder;
    });
    cells.push_back([&] { // film grain, soft-light over a gradient, cut to a rounded square
        auto clip = StillGradientLayer::make();
        clip->setFrame(QRectF(10, 10, 100, 100));
        clip->setColors({amber, violet});
        clip->setCornerRadius(20);
        clip->setMasksToBounds(true);
        auto grain = StillLayer::make();
        grain->setFrame(QRectF(0, 0, 100, 100));
        grain->setContents(grainImage().value_or(QImage()));
        grain->setMagnificationFilter(ContentsFilter::nearest);
        grain->setCompositingFilter(CompositingFilter::softLight);
        grain->setOpacity(0.8);
        clip->addSublayer(grain);
        return std::shared_ptr<StillLayer>(clip);
    });
    cells.push_back([&] { // an opacity group: overlapping squares fade as one
        auto group = StillLayer::make();
        group->setFrame(QRectF(10, 10, 100, 100));
        group->setOpacity(0.5);
        group->addSublayer(squareLayer(QRectF(0, 0, 64, 64), teal));
        group->addSublayer(squareLayer(QRectF(36, 36, 64, 64), amber));
        return group;
    });
    cells.push_back([&] { // text with a tail ellipsis, centred
        auto text = StillTextLayer::make();
        text->setFrame(QRectF(8, 44, 104, 30));
        text->setString("Breakfast Band at dawn");
        text->setFontSize(16);
        text->setAlignment(TextAlignment::center);
        text->setTruncation(TextTruncation::end);
        text->setForegroundColor(Qt::white);
        return text;
    });
    cells.push_back([&] { // an even-odd cutout over shadows (the card shadow view)
        auto holder = StillLayer::make();
        holder->setFrame(QRectF(0, 0, 120, 120));
        auto ambient = StillShapeLayer::make();
        ambient->setFrame(QRectF(0, 0, 120, 120));
        ScenePath card;
        card.addRoundedRect(QRectF(24, 20, 72, 72), 14, 14);
        ambient->setPath(card);
        ambient->setShadowPath(card);
        ambient->setShadowOpacity(0.6);
        ambient->setShadowRadius(10);
        ambient->setShadowOffset({0, 8});
        holder->addSublayer(ambient);
        auto cutout = StillShapeLayer::make();
        cutout->setFrame(QRectF(0, 0, 120, 120));
        ScenePath cut;
        cut.addRect(QRectF(0, 0, 120, 120));
        cut.addRoundedRect(QRectF(24, 20, 72, 72), 14, 14);
        cutout->setPath(cut);
        cutout->setFillRule(FillRule::evenOdd);
        holder->setMask(cutout);
        return holder;
    });

    const int rows = static_cast<int>((cells.size() + columns - 1) / columns);
    QImage gallery(columns * cell * 2, rows * cell * 2, QImage::Format_ARGB32_Premultiplied);
    gallery.setDevicePixelRatio(2);
    gallery.fill(QColor(52, 54, 62));
    QPainter painter(&gallery);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        painter.save();
        painter.translate(static_cast<double>(i % columns) * cell, static_cast<double>(i / columns) * cell);
        painter.fillRect(QRectF(2, 2, cell - 4, cell - 4), QColor(64, 66, 76));
        LayerPainter::paint(painter, *cells[i](), now);
        painter.restore();
    }
    painter.end();

    const auto pixel = [&](int x, int y) { return QColor(gallery.pixel(2 * x, 2 * y)); };
    // The masked halo leaves its centre alone; the card's shadow darkens below it, not inside.
    EXPECT_EQ(pixel(2 * cell + 60, 60), QColor(64, 66, 76));
    EXPECT_LT(pixel(3 * cell + 60, 100).lightness(), QColor(64, 66, 76).lightness() - 8);
    EXPECT_EQ(pixel(3 * cell + 60, 50), QColor(245, 245, 250));
    // The cutout keeps the shadow outside the card and clears the card's area.
    EXPECT_EQ(pixel(cell + 60, cell * 2 + 55), QColor(64, 66, 76));
    EXPECT_LT(pixel(cell + 60, cell * 2 + 100).lightness(), QColor(64, 66, 76).lightness() - 8);
    // The opacity group blends the overlap once.
    EXPECT_EQ(pixel(cell * 3 + 60, cell + 60), pixel(cell * 3 + 100, cell + 100));

    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(gallery, folder / "layers.png"));
}

} // namespace modernui
