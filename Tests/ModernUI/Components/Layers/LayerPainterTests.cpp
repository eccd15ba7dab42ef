// The layer painter's walk over a tree (groups, filters, what shows nothing), and a gallery of what
// it draws, written to <build>/Tests/ModernUI/layers.png.
#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Components/Layers/LayerPainter_p.hpp"

#include "ModernUI/Components/Chrome/GrainImage.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "Support/Scenes/SceneHarness.hpp"
#include "LayerTestSupport.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace modernui {

// A layer that makes one drawing (a gradient, a picture) with a compositing filter, or that shows
// only a pixel-aligned picture with a shadow, is drawn without an offscreen group, and looks as
// its group does. An opaque mask covering everything makes the same layer a group.
TEST(LayerPainter, OneDrawingWithAFilterOrAShadowLooksAsItsGroupWithoutOne)
{
    // Builds a picture with clear and translucent pixels, so blending errors show at many alphas.
    // Alpha runs from 180 to 249, so no speckle is fully opaque. The scale multiplies the pixel
    // size: side 70 at scale 2 gives 140 by 140 pixels.
    const auto speckles = [](int side, int scale) {
        QImage image(side * scale, side * scale, QImage::Format_RGBA8888_Premultiplied);
        // A new QImage has undefined pixels, and the loop below writes just some of them.
        image.fill(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((x * 7 + y * 13) % 5 == 0 || (x > image.width() / 3 && y > image.height() / 2))
                    image.setPixelColor(x, y, QColor(240, (x * 31) % 256, (y * 17) % 256, 180 + (x + y) % 70));
            }
        }
        return image;
    };
    // A factory rather than a layer, because the direct tree and the grouped tree each need their
    // own instance; the grouped one also receives a mask.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<StillLayer>()> make;
    };
    const std::vector<Case> cases{
        {"screen gradient",
         [] {
             auto blob = StillGradientLayer::make();
             // The fractional origin puts the gradient's edges between pixels, so the two ways of
             // drawing must agree on partly covered pixels too.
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
             // 16 pixels are stretched over 100 units, 6.25 units a pixel, so any difference in
             // how the two ways sample the picture would shift visible block edges.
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
             // 140 pixels at scale 2 are 70 units, exactly the frame, so the picture is drawn
             // without stretching; with the whole-number origin this makes the pixel-aligned case.
             scene->setContentsScale(2);
             scene->setShadowColor(QColor(90, 200, 255));
             scene->setShadowOpacity(0.5);
             scene->setShadowRadius(3.5);
             scene->setShadowOffset(QSizeF(0, 0));
             return scene;
         }},
    };
    // The filters blend with what is already painted, so both trees start from the same opaque
    // gradient.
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
        // Reaches from -100 to 200 in the layer's coordinates, far past its frame and its shadow,
        // so the mask cuts nothing away and its one effect is to force a group.
        mask->setFrame(QRectF(-100, -100, 300, 300));
        mask->setBackgroundColor(QColor(0, 0, 0));
        layer->setMask(mask);
        grouped->addSublayer(layer);
        // The second round repeats the paint with whatever the first one left behind, so pictures
        // kept between paints are compared as well.
        for (int frame = 0; frame < 2; ++frame) {
            const std::uint64_t before = LayerPainter::groupsPainted();
            const QImage drawn = paintedAt(*direct, QPointF());
            // The direct tree must add nothing to the counter. The check after the grouped paint
            // relies on this: it expects before + 1 although before was read ahead of both paints.
            EXPECT_EQ(LayerPainter::groupsPainted(), before) << c.what;
            const QImage expected = paintedAt(*grouped, QPointF());
            EXPECT_EQ(LayerPainter::groupsPainted(), before + 1) << c.what;
            // The two ways round at different steps, so channels may differ slightly; the limit is
            // 2.
            EXPECT_LE(testsupport::SceneHarness::difference(drawn, expected), 2) << c.what << ", frame " << frame;
        }
    }
}

// A tree that paints nothing at some moment (a sonar while it does not listen, lights faded out)
// is known without painting it; a fade still running, or any drawing of its own, paints.
TEST(LayerPainter, ShowsNothingOnlyWhenNoLayerDraws)
{
    // The setter receives both layers, so a case can change the child, the root or both; the flag
    // is the answer expected from showsNothing.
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
             // The background would draw if the layer were visible, so the case proves that the
             // hidden flag is honoured and not just that there is nothing to draw.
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
             // The layer's own opacity is already 0, as after a fade out has been started. The
             // running animation alone makes the answer false, so a check of the plain value would
             // drop the fade.
             child.addAnimation("opacity", BasicAnimation(1.0, 0.0, 1));
         },
         false},
        {"a faded root",
         [](StillLayer& root, StillLayer& child) {
             child.setBackgroundColor(QColor(200, 40, 40));
             // The child keeps full opacity and a background; it vanishes because the root's
             // opacity applies to everything beneath it.
             root.setOpacity(0);
         },
         true},
        {"a child with a background",
         [](StillLayer&, StillLayer& child) { child.setBackgroundColor(QColor(200, 40, 40)); }, false},
        {"a child with a border",
         [](StillLayer&, StillLayer& child) {
             child.setBorderWidth(1);
             // An alpha of 40 out of 255 is faint, but still counts as drawing.
             child.setBorderColor(QColor(255, 255, 255, 40));
         },
         false},
        {"a child with a shadow",
         [](StillLayer&, StillLayer& child) {
             child.setShadowColor(QColor(0, 0, 0));
             // The child has no background, border or contents here, so the shadow settings alone
             // are enough for the answer to be false.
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
        // Just a true answer is checked against real painting, because a caller may then skip the
        // paint, and that must lose nothing. A false answer costs no more than a paint that could
        // have been spared.
        if (c.nothing) {
            // What painting leaves.
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(QColor(10, 20, 30));
            // QImage shares its pixels until one copy is written to, so this keeps the untouched
            // picture while the painter changes the other.
            const QImage before = image;
            {
                // The inner scope ends the painter before the image is compared.
                QPainter painter(&image);
                LayerPainter::paint(painter, *root, 0.5);
            }
            EXPECT_EQ(image, before) << c.what;
        }
    }
    auto shape = StillShapeLayer::make();
    // No path has been set on this shape layer, yet the answer is false: a shape layer counts as
    // drawing without a look at its path.
    EXPECT_FALSE(LayerPainter::showsNothing(*shape, 0));
}

TEST(LayerPainter, Gallery)
{
    constexpr int cell = 120;
    constexpr int columns = 4;
    const double now = 0;
    const QColor teal(40, 200, 180);
    const QColor violet(120, 90, 255);
    const QColor amber(255, 170, 40);
    // The cells are factories, called one at a time in the paint loop, so each layer tree lives
    // just as long as its own paint. Their order decides their place in the gallery, and the pixel
    // checks at the end depend on it: append new cells rather than inserting them.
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
        // The blob reaches 20 units past the top left of the base, so the base has to cut it at
        // its rounded corners.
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
        // The first and last colours are clear, so the sweep fades out on both sides of the seam
        // where its end meets its start. Five colours pair with the five locations below.
        halo->setColors({QColor(255, 80, 80, 0), QColor(255, 80, 80), QColor(80, 255, 160), QColor(80, 140, 255),
                         QColor(80, 140, 255, 0)});
        halo->setLocations({0, 0.35, 0.65, 0.95, 1});
        auto ring = StillShapeLayer::make();
        ring->setFrame(QRectF(0, 0, 90, 90));
        ScenePath circle;
        circle.addEllipse(QRectF(4, 4, 82, 82));
        ring->setPath(circle);
        // An invalid colour means no fill, so just the stroke is opaque in the mask and the middle
        // of the halo is cut away; the pixel check on this cell's centre relies on it.
        ring->setFillColor(QColor());
        ring->setStrokeColor(Qt::white);
        // The line is centred on the ellipse, 3 units to either side, so the ring runs from 1 to
        // 89 and stays inside the 90-unit frame.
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
        // The shadow path repeats the card's size and radius. With the offset of 6 below, its
        // lower edge lands at 14 + 80 + 6 = 100 in the cell, which is where the later check looks
        // for darkening.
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
        // In the track's coordinates: 4 units are left above, below and to the right of the knob
        // (4 + 32 + 4 = 40 high, 32 + 32 + 4 = 68 wide).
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
        // Both shapes share one outline and differ in stroke. The track is added first, so the
        // ring is drawn over it.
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
        // Without a grain image the cell falls back to an empty picture, and the rest of the
        // gallery is still painted.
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
        // The squares overlap from 36 to 64. Amber is added last and covers teal inside the group
        // before the group fades, so the overlap must end up the same colour as amber alone;
        // fading the squares one by one would let teal show through.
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
        // The card's outline lies inside the full square, so its area is enclosed twice. Under the
        // even-odd rule that makes it a hole, and the mask keeps just what lies outside the card.
        ScenePath cut;
        cut.addRect(QRectF(0, 0, 120, 120));
        cut.addRoundedRect(QRectF(24, 20, 72, 72), 14, 14);
        cutout->setPath(cut);
        cutout->setFillRule(FillRule::evenOdd);
        holder->setMask(cutout);
        return holder;
    });

    // Division rounded up, so that a last row that is not full still gets its space: ten cells in
    // four columns give (10 + 3) / 4 = 3 rows.
    const int rows = static_cast<int>((cells.size() + columns - 1) / columns);
    QImage gallery(columns * cell * 2, rows * cell * 2, QImage::Format_ARGB32_Premultiplied);
    // The image has two pixels per unit, 960 by 720 for a grid of 480 by 360, and the ratio lets
    // the painter below work in units.
    gallery.setDevicePixelRatio(2);
    gallery.fill(QColor(52, 54, 62));
    QPainter painter(&gallery);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        painter.save();
        // The remainder gives the column and the whole division the row: cell 9 lands in column 1,
        // row 2, at (120, 240).
        painter.translate(static_cast<double>(i % columns) * cell, static_cast<double>(i / columns) * cell);
        // The plain tile leaves a gap of 2 units around it. Its colour is the reference that the
        // checks below compare untouched pixels with.
        painter.fillRect(QRectF(2, 2, cell - 4, cell - 4), QColor(64, 66, 76));
        LayerPainter::paint(painter, *cells[i](), now);
        painter.restore();
    }
    // Finishes painting before the pixels are read and the image is written out.
    painter.end();

    // QImage::pixel counts device pixels whatever the ratio is, so a position in units is doubled
    // first.
    const auto pixel = [&](int x, int y) { return QColor(gallery.pixel(2 * x, 2 * y)); };
    // The masked halo leaves its centre alone; the card's shadow darkens below it, not inside.
    EXPECT_EQ(pixel(2 * cell + 60, 60), QColor(64, 66, 76));
    // The card ends at 14 + 80 = 94, so a point at 100 lies 6 units below it, in its shadow.
    EXPECT_LT(pixel(3 * cell + 60, 100).lightness(), QColor(64, 66, 76).lightness() - 8);
    EXPECT_EQ(pixel(3 * cell + 60, 50), QColor(245, 245, 250));
    // The cutout keeps the shadow outside the card and clears the card's area.
    EXPECT_EQ(pixel(cell + 60, cell * 2 + 55), QColor(64, 66, 76));
    // This card ends at 20 + 72 = 92 in its cell; 100 is 8 units below, within reach of the shadow
    // that is moved down by 8.
    EXPECT_LT(pixel(cell + 60, cell * 2 + 100).lightness(), QColor(64, 66, 76).lightness() - 8);
    // The opacity group blends the overlap once.
    EXPECT_EQ(pixel(cell * 3 + 60, cell + 60), pixel(cell * 3 + 100, cell + 100));

    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    // Creates the missing parents too and accepts a folder that already exists, so repeated runs
    // overwrite the picture.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Png::write(gallery, folder / "layers.png"));
}

namespace {

// A premultiplied pixel of any alpha, clear and opaque ones often.
QRgb noisePixel(std::mt19937& noise)
{
    // One pixel in eight is made clear and one in eight opaque, since those are the values that
    // blending code tends to treat on their own; the rest get a random alpha.
    const int pick = static_cast<int>(noise() % 8);
    const int alpha = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<int>(noise() % 256);
    // In premultiplied form no channel may exceed the alpha, so the draw is limited to 0 up to
    // alpha; with alpha 100 the remainder of 101 gives 0 to 100. A clear pixel gets zeros without
    // drawing from the generator.
    const auto channel = [&] { return alpha == 0 ? 0 : static_cast<int>(noise() % static_cast<unsigned>(alpha + 1)); };
    return qRgba(channel(), channel(), channel(), alpha);
}

// Advances the caller's generator, so successive calls give different pictures while a fixed seed
// keeps the whole sequence repeatable. The pixels start undefined and are filled one by one.
QImage noiseImage(QSize size, std::mt19937& noise)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        // The format stores 32 bits a pixel, the size of a QRgb, so a row can be written as an
        // array of them.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = noisePixel(noise);
    }
    return image;
}

} // namespace

// A tick's picture laid over the kept underlay in one pass leaves the store, pixel for pixel, as
// restoring the underlay and blitting the picture through a painter on the store do; the
// picture's copy takes exactly the rows written.
// A layer is placed on every tick: one that animates nothing keeps its matrix, and one that moves
// only by its position skips the steps that move it by nothing. Either way the matrix is the one
// every presented value gives, bit for bit (negative zeros, a position within Qt's fuzz of the
// origin), and follows the layer's changes.
TEST(LayerPainter, APlacedLayersMatrixIsTheOneItsPresentedValuesGive)
{
    // A clock that stands still, so the time at which animations are added and the time asked
    // about below keep a fixed distance.
    ManualMediaClock clock(50);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    const auto bits = [](const QTransform& m) {
        return std::vector<double>{m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()};
    };
    // Compares bytes because == takes -0.0 and 0.0 for equal and would hide a lost sign. The type
    // is compared too, since QTransform chooses its mapping steps by it.
    const auto same = [&](const QTransform& a, const QTransform& b) {
        const auto x = bits(a);
        const auto y = bits(b);
        return std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0 && a.type() == b.type();
    };
    // Chosen for shortcuts that could go wrong: signed zeros, 1e-13, which qFuzzyIsNull takes for
    // zero, offsets on one axis alone, and sizes far apart in scale.
    const std::vector<QPointF> positions{{0, 0},        {-0.0, 0},   {-0.0, 5},    {1e-13, -1e-13}, {1e-13, 3},
                                         {40.25, 17.5}, {-3.1, 0.7}, {1e7, -2e-5}, {0.3, 0.1}};
    const std::vector<QPointF> anchors{{0.5, 0.5}, {0, 0}, {1, 0.25}};
    // The second and third rectangles do not start at the origin, so the matrix has to account for
    // the bounds' own offset as well as the anchor.
    const std::vector<QRectF> boundsList{QRectF(0, 0, 80, 60), QRectF(-40, -30, 80, 60), QRectF(0.1, -0.0, 0.2, 0.7)};
    // Covers a layer without animations, one that moves by its position alone, one that animates
    // something else besides, and one that is also turned, where the matrix is no longer a mere
    // shift.
    enum class Motion { none, position, positionAndOpacity, turned };
    for (const Motion motion : {Motion::none, Motion::position, Motion::positionAndOpacity, Motion::turned}) {
        for (const QPointF& position : positions) {
            for (const QPointF& anchor : anchors) {
                for (const QRectF& bounds : boundsList) {
                    SCOPED_TRACE(testing::Message() << static_cast<int>(motion) << " at " << position.x() << ","
                                                    << position.y() << " anchor " << anchor.x() << "," << anchor.y()
                                                    << " bounds " << bounds.x() << "," << bounds.y());
                    const auto layer = StillLayer::make();
                    layer->setBounds(bounds);
                    layer->setAnchorPoint(anchor);
                    // In the animated cases the layer's own position is a decoy, (9, 9): using it
                    // in place of the animated one gives a wrong matrix for each position in the
                    // list.
                    layer->setPosition(motion == Motion::none ? position : QPointF(9, 9));
                    if (motion == Motion::turned)
                        layer->setTransform(QTransform().rotate(30));
                    if (motion != Motion::none) {
                        KeyframeAnimation held;
                        // Two equal frames played without interpolation hold the position still,
                        // so the tiny values and signed zeros are not blurred by arithmetic
                        // between frames.
                        held.setKeyframes(std::vector<AnimatedValue>{position, position});
                        held.calculation = KeyframeAnimation::Calculation::discrete;
                        held.duration = 10;
                        layer->addAnimation("position", std::move(held));
                    }
                    if (motion == Motion::positionAndOpacity)
                        layer->addAnimation("opacity", BasicAnimation(0.0, 1.0, 10));
                    // One second into animations that last ten, so they are running when the
                    // matrix is asked for.
                    const double now = clock.now() + 1;
                    // The second pass asks again with nothing changed, when a matrix kept from the
                    // first may be used.
                    for (int paint = 0; paint < 2; ++paint)
                        EXPECT_TRUE(same(layerpainting::layerToSuperlayer(*layer, bounds, now),
                                         layerpainting::placement(*layer, bounds, now)));
                    // Moved, the layer's kept matrix follows.
                    layer->setPosition(layer->position() + QPointF(2.5, -1));
                    // Swapping the coordinates changes the anchor just for (1, 0.25); the other
                    // two are symmetric. With those and a running position animation the presented
                    // values stay as they were, and the matrix has to stay right in that case too.
                    layer->setAnchorPoint(QPointF(anchor.y(), anchor.x()));
                    EXPECT_TRUE(same(layerpainting::layerToSuperlayer(*layer, bounds, now),
                                     layerpainting::placement(*layer, bounds, now)));
                    // These bounds are passed in without being set on the layer, so a kept matrix
                    // must be matched against the argument and not against the layer's own changes
                    // alone.
                    const QRectF moved = bounds.translated(1, 0);
                    EXPECT_TRUE(same(layerpainting::layerToSuperlayer(*layer, moved, now),
                                     layerpainting::placement(*layer, moved, now)));
                }
            }
        }
    }
    // The shared clock must stop pointing at the local one before that goes out of scope.
    MediaClock::replaceShared(previous);
}

// A blob's outline is only measured on each tick: its extent is the path's bounding rectangle bit
// for bit, far edges rounded as the path's points are, for rectangles and rounded ones alike.
TEST(LayerPainter, AnOutlinesExtentIsItsPathsBoundingRectangle)
{
    struct Case {
        QRectF rect;
        double radius;
    };
    // Besides plain sizes the list has a negative radius, one larger than the height allows, empty
    // and negative sizes and a NaN, since the shortcut has to agree with the path on odd input as
    // well.
    const std::vector<Case> cases{
        {QRectF(0, 0, 100, 60), 0},
        {QRectF(0.1, 0.7, 0.2, 0.1), 0}, // far edges that do not round back to the size
        {QRectF(-37.3, 12.9, 155.55, 70.05), 0},
        {QRectF(1e9 + 0.3, -1e-7, 1e-3, 1e9), 0}, // far edges far from the size's scale
        {QRectF(-0.5, -0.25, 0.75, 0.5), -3},
        {QRectF(3.3, 4.4, 50.1, 0.3), 2}, // a radius past half the height: rounded still
        {QRectF(3.3, 4.4, 50.1, 20.7), 6.5},
        {QRectF(2, 2, 0, 9), 0}, // empty ones as the path has them
        {QRectF(2, 2, -5, 9), 0},
        {QRectF(std::nan(""), 0, 4, 4), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x() << "," << c.rect.y() << " " << c.rect.width() << "x"
                                        << c.rect.height() << " r" << c.radius);
        // The path stores its points, so its width is the far edge minus the near one, with the
        // rounding of both steps: from 0.1 with width 0.2 it is 0.1 + 0.2 - 0.1 =
        // 0.20000000000000004, not 0.2. The extent has to reproduce that.
        const QRectF path = LayerPainter::roundedBounds(c.rect, c.radius).boundingRect();
        const QRectF extent = LayerPainter::roundedBoundsExtent(c.rect, c.radius);
        // The four numbers are copied out to be compared as 32 raw bytes: a NaN is unequal to
        // itself under ==, and zeros of different sign would pass.
        const double a[] = {path.x(), path.y(), path.width(), path.height()};
        const double b[] = {extent.x(), extent.y(), extent.width(), extent.height()};
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0)
            << extent.x() << "," << extent.y() << " " << extent.width() << "x" << extent.height();
    }
}

// Runs two routes from the same store, underlay and picture: a reference that copies the
// underlay's rows and then blits with a painter, and blitOverKept in one pass. Both start from a
// copy of the store, whose noise around the view would reveal a write outside the area.
TEST(LayerPainter, BlitOverKeptLeavesTheStoreAsRestoringAndBlittingThroughAPainterDoes)
{
    struct Case {
        const char* name;
        int scale;
        QRect area; // the view's coordinates
    };
    // With the origin at (13, 9) the view ends at (77, 55) in a store of 120 by 80, so there are
    // pixels on all four sides that must stay untouched.
    const QSize view(64, 46);
    const QPoint origin(13, 9); // the view in the window
    const std::vector<Case> cases{
        {"whole at 1", 1, QRect(QPoint(), view)},  {"part at 1", 1, QRect(7, 5, 31, 23)},
        {"corner at 1", 1, QRect(50, 30, 14, 16)}, {"whole at 2", 2, QRect(QPoint(), view)},
        {"part at 2", 2, QRect(3, 11, 45, 9)},     {"corner at 2", 2, QRect(0, 0, 13, 15)},
    };
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 noise(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = origin * c.scale;
        QImage store = noiseImage(QSize(120, 80) * c.scale, noise);
        store.setDevicePixelRatio(c.scale);
        QImage shown(view * c.scale, QImage::Format_ARGB32_Premultiplied);
        // A recognisable value that marks pixels nobody has written; the copy taken next is what
        // those outside the area are compared with.
        shown.fill(0x12345678);
        const QImage shownBefore = shown.copy();
        // Each tick a new underlay (the glass under the picture changed) and a new picture: a
        // rounded card of a gradient, opaque and then translucent, with noise over it, clear past its
        // corners.
        for (int tick = 0; tick < 3; ++tick) {
            SCOPED_TRACE(tick);
            const QImage under = noiseImage(view * c.scale, noise);
            QImage picture = noiseImage(view * c.scale, noise);
            {
                QImage card(view * c.scale, QImage::Format_ARGB32_Premultiplied);
                card.fill(Qt::transparent);
                QPainter painter(&card);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.scale(c.scale, c.scale);
                QLinearGradient fill(0, 0, view.width(), view.height());
                fill.setColorAt(0, QColor(30, 90, 200, 255));
                fill.setColorAt(0.5, QColor(120, 60, 160, 255));
                // The far end gets alpha 90, 140 and 190 on the three ticks, so the blending is
                // tried at several strengths.
                fill.setColorAt(1, QColor(220, 40, 120, 90 + 50 * tick));
                painter.setBrush(fill);
                painter.setPen(Qt::NoPen);
                // The right edge falls at 63.5, between pixels at scale 1, while the bottom falls
                // on 45, so both soft and sharp edges occur.
                painter.drawRoundedRect(QRectF(0.5, 0.5, view.width() - 1, view.height() - 1.5), 12, 12);
                // SourceAtop keeps the alpha of what is already there: the noise tints the card
                // and leaves the corners outside it clear.
                painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
                // The noise is already in device pixels, so the scale has to go before it is drawn
                // one to one.
                painter.resetTransform();
                painter.setOpacity(0.4);
                painter.drawImage(0, 0, picture);
                painter.end();
                picture = card;
            }
            // Set after the noise has been drawn from and the card has taken its place; blitRegion
            // then sees a picture measured in the view's units.
            picture.setDevicePixelRatio(c.scale);
            // The same area in device pixels: (3, 11) with 45 by 9 at scale 2 becomes (6, 22) with
            // 90 by 18.
            const QRect device(c.area.topLeft() * c.scale, c.area.size() * c.scale);

            QImage painted = store.copy();
            // QRect::bottom is the last row inside the rectangle, hence <=. The underlay is
            // addressed from the view's corner and the store from the window's, so the origin is
            // added on the store's side alone; a pixel takes 4 bytes.
            for (int y = device.top(); y <= device.bottom(); ++y)
                std::memcpy(painted.scanLine(at.y() + y) + static_cast<qsizetype>(at.x() + device.left()) * 4,
                            under.constScanLine(y) + static_cast<qsizetype>(device.left()) * 4,
                            static_cast<std::size_t>(device.width()) * 4);
            {
                // The direct frames' painter: an image over the store's pixels from the view's origin.
                uchar* bits = painted.bits() + at.y() * painted.bytesPerLine() + static_cast<qsizetype>(at.x()) * 4;
                // Wraps the memory of the painted image without copying it, so painting here
                // changes that image. It keeps the full row length, so rows still line up, and its
                // size is reduced by the origin, so it ends where the image does.
                QImage part(bits, painted.width() - at.x(), painted.height() - at.y(), painted.bytesPerLine(),
                            painted.format());
                part.setDevicePixelRatio(c.scale);
                QPainter painter(&part);
                painter.setClipRect(c.area);
                LayerPainter::blitRegion(painter, QRegion(c.area), picture);
            }
            QImage written = store.copy();
            // The target area is given in the store's pixels, hence the shift by the view's
            // position; the underlay and the picture both come with the point where their own
            // corner lies.
            LayerPainter::blitOverKept(written, device.translated(at), under, at, picture, at, &shown);
            ASSERT_EQ(written, painted);
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    // Inside the area the copy must hold the picture itself, not the blended
                    // result. Outside it the first fill must survive the later ticks too, since
                    // the area is the same on each.
                    const QRgb expected = device.contains(x, y) ? picture.pixel(x, y) : shownBefore.pixel(x, y);
                    ASSERT_EQ(shown.pixel(x, y), expected) << x << "," << y;
                }
            }
            // The next tick starts from this result, so the new underlay has to replace the old
            // blend completely.
            store = written;
        }
    }
}

// A rounded layer laid on every tick into one image through one kept group follows every change of
// what places it: its own values, its first sublayer's, the world transform and the image. Each
// tick has the pixels of a twin of the layer painted over the picture under it (a twin: nothing
// the painter keeps for one layer serves the other).
TEST(LayerPainter, ARoundedLayerLaidOnEveryTickFollowsEachChangeOfWhatPlacesIt)
{
    // Built twice with the same values, so that the tree under test and its twin share no layer
    // and therefore nothing kept for one.
    struct Tree {
        std::shared_ptr<StillLayer> layer = StillLayer::make();
        // An opaque plate that fills the bounds on whole pixels: the group's old pixels need no
        // clearing.
        std::shared_ptr<StillGradientLayer> plate = StillGradientLayer::make();
        std::shared_ptr<StillLayer> veil = StillLayer::make();
        Tree()
        {
            layer->setFrame(QRectF(20, 16, 60, 50));
            layer->setMasksToBounds(true);
            layer->setCornerRadius(12);
            plate->setFrame(QRectF(0, 0, 60, 50));
            plate->setColors({QColor(40, 120, 90), QColor(200, 90, 40)});
            layer->addSublayer(plate);
            // Reaches past the left and the bottom of the bounds (x from -10, y up to 65 of 50),
            // so the rounded corner there has something to cut.
            veil->setFrame(QRectF(-10, 25, 45, 40));
            veil->setBackgroundColor(QColor(250, 230, 120, 140));
            layer->addSublayer(veil);
        }
    };
    ManualMediaClock clock(0);
    MediaClock* previous = MediaClock::replaceShared(&clock);
    // The steps below capture these values by reference and change them, so they must be declared
    // first and outlive the steps.
    QTransform world = QTransform::fromTranslate(4, 2);
    double ratio = 1;
    double now = 0;
    // A step runs twice a tick, once for the tree and once for its twin. Steps that change the
    // shared values must therefore assign them, not add to them, or the change would happen twice.
    struct Step {
        const char* what;
        std::function<void(Tree&)> apply;
    };
    // The order matters: what a step sets lasts until a later one changes it, which is why many
    // come in pairs, a change and its return. The radius of 20, for example, stays through the
    // moves and the new scale until the corners are made square.
    const std::vector<Step> steps{
        {"the first tick", [](Tree&) {}},
        {"the same again", [](Tree&) {}},
        {"a see-through plate",
         [](Tree& t) {
             // A translucent colour lets old pixels in the group shine through unless they are
             // cleared first; the next step goes back to the case that needs no clearing.
             t.plate->setColors({QColor(40, 120, 90, 120), QColor(200, 90, 40)});
         }},
        {"an opaque plate",
         [](Tree& t) {
             t.plate->setColors({QColor(40, 120, 90), QColor(200, 90, 40)});
         }},
        {"the plate short of the right", [](Tree& t) { t.plate->setBounds(QRectF(0, 0, 41.5, 50)); }},
        {"the plate filling it", [](Tree& t) { t.plate->setBounds(QRectF(0, 0, 60, 50)); }},
        {"the plate moved", [](Tree& t) { t.plate->setPosition(QPointF(33, 25)); }},
        {"the plate back", [](Tree& t) { t.plate->setPosition(QPointF(30, 25)); }},
        {"the plate hidden", [](Tree& t) { t.plate->setHidden(true); }},
        {"the plate shown", [](Tree& t) { t.plate->setHidden(false); }},
        {"a plain first sublayer", [](Tree& t) { t.layer->insertSublayer(t.veil, 0); }},
        {"the plate first again", [](Tree& t) { t.layer->insertSublayer(t.plate, 0); }},
        {"rounder corners", [](Tree& t) { t.layer->setCornerRadius(20); }},
        {"the layer moved", [](Tree& t) { t.layer->setPosition(QPointF(52, 40)); }},
        {"the layer grown", [](Tree& t) { t.layer->setBounds(QRectF(0, 0, 64, 50)); }},
        {"the world moved", [&](Tree&) { world = QTransform::fromTranslate(7, 2); }},
        {"the world by a bit", [&](Tree&) { world = QTransform::fromTranslate(7, 2.0000001); }},
        {"twice the scale", [&](Tree&) { ratio = 2; }},
        {"half faded", [](Tree& t) { t.layer->setOpacity(0.5); }},
        {"shown again", [](Tree& t) { t.layer->setOpacity(1); }},
        {"a filter", [](Tree& t) { t.layer->setCompositingFilter(CompositingFilter::screen); }},
        {"no filter", [](Tree& t) { t.layer->setCompositingFilter(CompositingFilter::normal); }},
        {"square corners", [](Tree& t) { t.layer->setCornerRadius(0); }},
        {"round corners", [](Tree& t) { t.layer->setCornerRadius(12); }},
        {"fading in",
         [&](Tree& t) {
             // The clock is set before the fade is added, so the fade starts at 10 and 10.5 lies
             // in the middle of its one second.
             clock.set(10);
             now = 10.5;
             t.layer->addAnimation("opacity", BasicAnimation(0.5, 1.0, 1));
         }},
        {"faded in and pruned", // which changes no count
         [&](Tree& t) {
             // The fade ended at 11, so at 12 pruning has a finished animation to drop.
             now = 12;
             t.layer->pruneAnimations(now);
         }},
    };
    // The pixel size grows with the scale, 100 by 90 becoming 200 by 180 at 2, and the ratio keeps
    // the size in units the same. The colour is translucent, so the blend with what lies under the
    // layer is tested as well.
    const auto underAt = [](double scale) {
        QImage under(QSize(100, 90) * scale, QImage::Format_ARGB32_Premultiplied);
        under.setDevicePixelRatio(scale);
        under.fill(QColor(20, 40, 160, 90));
        return under;
    };
    Tree tree;
    Tree twin;
    QImage under = underAt(ratio);
    QImage shown;
    QRect laidAt;
    // Lives across the ticks together with the image and the place last laid; the three describe
    // one another and are dropped together.
    LayerPainter::KeptGroup group;
    for (const Step& step : steps) {
        step.apply(tree);
        step.apply(twin);
        // At a new scale the kept pixels have the wrong size, so the group, the image and the
        // recorded place all start afresh.
        if (under.devicePixelRatio() != ratio) {
            group.reset();
            under = underAt(ratio);
            shown = QImage();
            laidAt = QRect();
        }
        if (shown.isNull()) {
            shown = QImage(under.size(), under.format());
            shown.setDevicePixelRatio(ratio);
            // A glaring fill makes pixels that were not written stand out in the comparison with
            // the expected picture.
            shown.fill(QColor(255, 0, 255));
        }
        // Where it is laid between, the layer's group painted over the picture under it.
        QImage refused(under.size(), under.format());
        // Just the answer is used: it tells whether the twin can be laid this way, and the tree
        // must answer the same. The pixels written here are not read, so the image needs no fill.
        const bool laid = LayerPainter::paintRoundedBetween(refused, world, *twin.layer, now, under);
        // A deep copy, so painting the twin over it leaves the underlay itself as it was for the
        // other route and for later ticks.
        QImage expected = under.copy();
        {
            QPainter painter(&expected);
            painter.setTransform(world);
            LayerPainter::paint(painter, *twin.layer, now, LayerPainter::RoundedClip::keptMask);
        }
        EXPECT_EQ(
            LayerPainter::paintRoundedBetween(shown, world, *tree.layer, 0, under, QImage(), &laidAt, nullptr, &group),
            laid)
            << step.what;
        if (laid) {
            // Compares the whole image, so pixels outside the layer's new place must show the
            // plain underlay again after it has moved or shrunk.
            EXPECT_EQ(shown, expected) << step.what;
        } else {
            // What a refusal leaves is the caller's to paint: a new image (the group goes first).
            group.reset();
            // An empty image makes the next tick create and fill a new one; the recorded place
            // goes too, since it described the old image.
            shown = QImage();
            laidAt = QRect();
        }
    }
    // Lets go of the kept group while the layers and the test's clock are still in place.
    group.reset();
    MediaClock::replaceShared(previous);
}

} // namespace modernui
