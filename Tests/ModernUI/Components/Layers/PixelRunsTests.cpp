// A rounded layer cut in place between two pictures has the pixels of its group laid between them.
#include "ModernUI/Components/Layers/LayerPainter.hpp"

#include "ModernUI/Components/Layers/LayerCaches.hpp"
#include "ModernUI/Components/Layers/PixelRuns.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace modernui {

// A layer cut to its rounded bounds, painted in place between a picture under it and one over it,
// has the pixels of the picture, the layer's group laid on it and the picture over blitted on
// that; where it cannot be painted so it draws nothing and says so.
TEST(LayerPainter, ARoundedLayerPaintedBetweenTwoPicturesHasThePixelsOfItsGroupLaidBetweenThem)
{
    // A plate short of the right side leaves see-through pixels inside, among opaque ones in a row.
    const auto rounded = [](double plateWidth = 60) {
        // At two pixels per point the layer takes 120 x 100 pixels from (40, 40), before any
        // offset.
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(20, 20, 60, 50));
        layer->setMasksToBounds(true);
        layer->setCornerRadius(12);
        auto plate = StillLayer::make();
        // The width decides how a row ends: 60 fills the bounds, 41.25 points are 82.5 pixels and
        // end inside a pixel, and 33.5 points are 67 whole pixels.
        plate->setFrame(QRectF(0, 0, plateWidth, 50));
        plate->setBackgroundColor(QColor(40, 120, 90));
        layer->addSublayer(plate);
        auto veil = StillLayer::make(); // reaches past the bounds, half see-through
        // Spans -10 to 35 across and 25 to 65 down in bounds of 60 x 50, so the cut has to trim it
        // on the left and below. Beside a plate 33.5 wide it also stands 1.5 points alone, which
        // leaves half see-through pixels there.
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
    // Both the wash and the ellipse are see-through, and the ellipse crosses the layer's top-left
    // corner. The pixels under the cut therefore differ from place to place, and a wrong blend at
    // the rounded edge shows up in the compare.
    const QImage under = picture([](QPainter& p) {
        p.fillRect(QRectF(0, 0, 100, 100), QColor(20, 40, 160, 90));
        p.setBrush(QColor(200, 60, 60, 200));
        p.drawEllipse(QRectF(10, 10, 40, 40));
    });
    struct Over {
        const char* what;
        QImage image;
    };
    // The null image stands for no picture over the layer. The rim lies within the layer's frame,
    // while the ring runs on to 95 across and 85 down, past the layer's edges at 80 and 70, so the
    // picture over has to be laid outside the cut as well.
    const std::vector<Over> overs{
        {"nothing", QImage()},
        {"a rim inside", picture([](QPainter& p) {
             // Half a point in, with the radius less by the same half (12 - 0.5), so the stroke
             // one point wide runs from the layer's edge to one point inside it.
             p.setPen(QPen(QColor(255, 255, 255, 80), 1));
             p.drawRoundedRect(QRectF(20.5, 20.5, 59, 49), 11.5, 11.5);
         })},
        {"a ring reaching out", picture([](QPainter& p) {
             p.setPen(QPen(QColor(10, 10, 10, 160), 3));
             p.drawEllipse(QRectF(60, 50, 35, 35));
         })},
    };
    // On the widest lanes the processor has, and on SSE2's.
    for (const bool narrow : {false, true})
        for (const QPointF offset : {QPointF(), QPointF(3.5, 1)}) {
            // The switch holds for all later painting, not just for one call, so it is set back
            // after the loops. The offset (3.5, 1) is 7 and 2 pixels at this scale, so the layer
            // still starts on a whole pixel.
            layerpainting::useNarrowPixelLanesOnly(narrow);
            for (const double plateWidth : {60.0, 41.25, 33.5}) {
                for (const Over& over : overs) {
                    const auto layer = rounded(plateWidth);
                    // The reference is built in three plain steps: the picture under, the layer's
                    // group cut with the kept mask, then the picture over.
                    QImage expected = under.copy();
                    {
                        QPainter painter(&expected);
                        painter.translate(offset);
                        LayerPainter::paint(painter, *layer, 0, LayerPainter::RoundedClip::keptMask);
                        if (!over.image.isNull()) {
                            // The offset moves the layer only. The picture over belongs to the
                            // image's own corner, as it does when it is handed to
                            // paintRoundedBetween below.
                            painter.resetTransform();
                            LayerPainter::blit(painter, QPointF(), over.image);
                        }
                    }
                    QImage shown(under.size(), under.format());
                    shown.setDevicePixelRatio(2);
                    shown.fill(QColor(255, 0, 255)); // every pixel is painted over
                    {
                        // The block ends the painter before the image is compared.
                        QPainter painter(&shown);
                        painter.translate(offset);
                        ASSERT_TRUE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under, over.image))
                            << over.what;
                    }
                    // QImage compares pixel by pixel with no tolerance, so one channel off by one
                    // fails.
                    EXPECT_EQ(shown, expected) << over.what << ", offset " << offset.x() << ", plate " << plateWidth
                                               << (narrow ? ", narrow lanes" : "");
                }
            }
        }
    // Back to the widest lanes for what runs after this.
    layerpainting::useNarrowPixelLanesOnly(false);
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
    // One layer and one image serve all the repaints, so each step starts from the pixels the step
    // before it left. The veil's new colour also stays on through the moves.
    const auto layer = rounded();
    QImage shown(under.size(), under.format());
    shown.setDevicePixelRatio(2);
    shown.fill(QColor(255, 0, 255));
    // Carries the layer's place, in the image's pixels, from one paint to the next. It starts
    // empty, as nothing has been laid yet, so the first paint has to cover the magenta everywhere.
    QRect laidAt;
    // The order matters: "moved" shifts the layer 8 points right and 6 up, and "moved back" undoes
    // it. Each time the strips the layer leaves must show the picture under again.
    for (const Repaint& repaint : repaints) {
        repaint.apply(*layer);
        // Made afresh for each step, so anything left over from an earlier paint in `shown` makes
        // a difference.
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
        // The frame in pixels: (20, 20, 60, 50) gives (40, 40, 120, 100), and the moved one starts
        // at (56, 28).
        EXPECT_EQ(laidAt, QRect(layer->frame().topLeft().toPoint() * 2, layer->frame().size().toSize() * 2))
            << repaint.what;
    }
    // Each case changes one trait of the layer or the painter and leaves the rest paintable, so a
    // refusal can be put down to that trait.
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
        // A new layer for each case, so no change is carried into the next one.
        const auto layer = rounded();
        QImage shown(under.size(), under.format());
        shown.setDevicePixelRatio(2);
        shown.fill(QColor(255, 0, 255));
        const QImage untouched = shown.copy();
        {
            QPainter painter(&shown);
            // Applied once the painter is open, since two of the cases set the painter's own clip
            // and opacity.
            refusal.apply(*layer, painter);
            EXPECT_FALSE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under)) << refusal.what;
        }
        // A refusal has to come before the first pixel is written. That is what lets a caller
        // paint the layer another way into the same image.
        EXPECT_EQ(shown, untouched) << refusal.what;
    }
}

// A rounded layer whose first sublayer is a gradient, painted in place into an image that holds
// other pixels, has the pixels of its group over the picture under it, and a picture over it
// blitted on that: where the gradient is opaque and fills the bounds on whole pixels the old
// pixels are painted over, elsewhere cleared.
TEST(LayerPainter, ARoundedLayerOverAGradientPaintedBetweenLeavesNothingOfTheOldPixels)
{
    struct Case {
        const char* what;
        QRectF gradient; // in the layer's bounds, 60 x 50
        // The start colour of the gradient; its alpha alone decides whether the gradient is
        // opaque, as the end colour is.
        QColor first;
        // The gradient's own corner radius, apart from the 12 of the layer that holds it.
        double radius;
        QPointF offset;
        double scale;
    };
    const QColor opaque(30, 90, 200);
    // The first three fill the bounds with opaque colour on whole pixels. The others each break
    // that in one way: half a point at scale 1 puts the edges inside pixels, 59.5 points at scale
    // 2 are 119 of 120 pixels, alpha 250 lets a little through, and the gradient has round
    // corners. Those corners of 4 lie wholly in what the layer's radius of 12 cuts away.
    const std::vector<Case> cases{
        {"filling the bounds", QRectF(0, 0, 60, 50), opaque, 0, QPointF(), 2},
        {"at scale 1", QRectF(0, 0, 60, 50), opaque, 0, QPointF(), 1},
        {"moved by whole points", QRectF(0, 0, 60, 50), opaque, 0, QPointF(3, 1), 1},
        {"moved by half a point", QRectF(0, 0, 60, 50), opaque, 0, QPointF(0.5, 0), 1},
        {"short of the edge", QRectF(0, 0, 59.5, 50), opaque, 0, QPointF(), 2},
        {"see-through", QRectF(0, 0, 60, 50), QColor(30, 90, 200, 250), 0, QPointF(), 2},
        {"with round corners", QRectF(0, 0, 60, 50), opaque, 4, QPointF(), 2},
    };
    for (const Case& each : cases) {
        auto layer = StillLayer::make();
        layer->setFrame(QRectF(20, 20, 60, 50));
        layer->setMasksToBounds(true);
        layer->setCornerRadius(12);
        auto gradient = StillGradientLayer::make();
        gradient->setFrame(each.gradient);
        gradient->setStartPoint(QPointF(0, 0));
        gradient->setEndPoint(QPointF(1, 1));
        gradient->setColors({each.first, QColor(220, 120, 40)});
        gradient->setCornerRadius(each.radius);
        layer->addSublayer(gradient);
        auto veil = StillLayer::make();
        veil->setFrame(QRectF(-10, 25, 45, 40));
        veil->setBackgroundColor(QColor(250, 230, 120, 140));
        // The half see-through veil comes second, so the gradient stays the first sublayer and the
        // veil is blended onto it.
        layer->addSublayer(veil);
        QImage under(QSize(100, 100) * static_cast<int>(each.scale), QImage::Format_ARGB32_Premultiplied);
        under.setDevicePixelRatio(each.scale);
        under.fill(QColor(20, 40, 160, 90));
        // A rim over the cut corners and along the edges, as the artwork's: laid in the same pass
        // as the cut where the layer is opaque.
        QImage rim(under.size(), under.format());
        rim.setDevicePixelRatio(each.scale);
        rim.fill(Qt::transparent);
        {
            // Drawn without the case's offset: when the layer moves, the rim stays where it is and
            // no longer follows the cut edge.
            QPainter painter(&rim);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(255, 255, 255, 46), 1));
            painter.drawRoundedRect(QRectF(20.5, 20.5, 59, 49), 11.5, 11.5);
        }
        // On the widest lanes the processor has, and on SSE2's.
        for (const bool narrow : {false, true})
            for (const QImage& over : {QImage(), rim}) {
                layerpainting::useNarrowPixelLanesOnly(narrow);
                QImage expected = under.copy();
                {
                    QPainter painter(&expected);
                    painter.translate(each.offset);
                    LayerPainter::paint(painter, *layer, 0, LayerPainter::RoundedClip::keptMask);
                    if (!over.isNull()) {
                        // As the rim lies at the image's corner, the layer's offset must not move
                        // it.
                        painter.resetTransform();
                        LayerPainter::blit(painter, QPointF(), over);
                    }
                }
                QImage shown(under.size(), under.format());
                shown.setDevicePixelRatio(each.scale);
                // The same seed each time, so a failing case meets the same old pixels when it is
                // run again.
                std::mt19937 noise(7);
                for (int y = 0; y < shown.height(); ++y) {
                    // Noise instead of one flat colour, so that old pixels showing through
                    // anywhere spoil the compare. Premultiplying keeps each channel within its
                    // alpha, as the image format requires.
                    auto* line = reinterpret_cast<QRgb*>(shown.scanLine(y));
                    for (int x = 0; x < shown.width(); ++x)
                        line[x] = qPremultiply(static_cast<QRgb>(noise()));
                }
                // Painted twice: first over the noise, then over its own result. A paint that
                // blended onto what was there would count the see-through parts double the second
                // time.
                for (int paint = 0; paint < 2; ++paint) {
                    QPainter painter(&shown);
                    painter.translate(each.offset);
                    ASSERT_TRUE(LayerPainter::paintRoundedBetween(painter, *layer, 0, under, over)) << each.what;
                }
                EXPECT_EQ(shown, expected)
                    << each.what << (over.isNull() ? "" : ", under a rim") << (narrow ? ", narrow lanes" : "");
            }
        layerpainting::useNarrowPixelLanesOnly(false);
    }
}

// The bounds of what an image shows, found row by row from its edges, are those of every pixel
// whose alpha is not 0.
TEST(LayerPainter, TheShownBoundsOfAnImageHoldEveryPixelWithAlpha)
{
    const auto everyPixel = [](const QImage& image) {
        // Starts as a null rectangle, and uniting that with the first pixel gives just that pixel.
        // For a clear image it stays null, so shownBounds has to answer with an equal null
        // rectangle.
        QRect bounds;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0)
                    bounds |= QRect(x, y, 1, 1);
            }
        }
        return bounds;
    };
    struct Case {
        const char* what;
        QSize size;
        std::vector<QPoint> pixels;
    };
    // The widths 1, 7, 21, 33 and 50 are not multiples of four, the pixels in an SSE2 register, so
    // their rows end in a rest: 33 is eight fours and one more, and the pixel at 32 sits in that
    // rest. In "wider below than above" the left edge goes from 24 to 17 to 3 and the right one
    // from 24 to 41, so a search that settled on the first row found would come out too narrow.
    const std::vector<Case> cases{
        {"nothing", QSize(40, 30), {}},
        {"one pixel", QSize(1, 1), {QPoint(0, 0)}},
        {"the top-left corner", QSize(40, 30), {QPoint(0, 0)}},
        {"the bottom-right corner", QSize(40, 30), {QPoint(39, 29)}},
        {"a pixel in a short row", QSize(7, 3), {QPoint(5, 1)}},
        {"both edges of a row", QSize(33, 9), {QPoint(0, 4), QPoint(32, 4)}},
        {"a diagonal", QSize(21, 21), {QPoint(20, 0), QPoint(10, 10), QPoint(0, 20)}},
        {"wider below than above", QSize(50, 12), {QPoint(24, 2), QPoint(17, 6), QPoint(41, 9), QPoint(3, 11)}},
        {"a gap between", QSize(64, 40), {QPoint(9, 3), QPoint(60, 38)}},
    };
    // On the widest lanes the processor has, and on SSE2's.
    for (const bool narrow : {false, true}) {
        layerpainting::useNarrowPixelLanesOnly(narrow);
        for (const Case& each : cases) {
            QImage image(each.size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // Black at alpha 1 is the faintest pixel that still counts: it has no colour to be
            // found by, only its alpha.
            for (const QPoint& pixel : each.pixels)
                image.setPixel(pixel, qRgba(0, 0, 0, 1));
            EXPECT_EQ(layerpainting::shownBounds(image), everyPixel(image)) << each.what << (narrow ? ", narrow" : "");
        }
    }
    layerpainting::useNarrowPixelLanesOnly(false);
    std::mt19937 noise(3);
    // Odd rounds run on the narrow lanes and even ones on the widest. The fixed seed makes a
    // round's number enough to find its image again.
    for (int round = 0; round < 400; ++round) {
        layerpainting::useNarrowPixelLanesOnly(round % 2 == 1);
        // Widths of 1 to 70 and heights of 1 to 20, so that many kinds of row end come up.
        QImage image(1 + static_cast<int>(noise() % 70), 1 + static_cast<int>(noise() % 20),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // From none to four pixels, so clear images come up too; two pixels may fall on the same
        // place, which changes nothing in the bounds.
        const int count = static_cast<int>(noise() % 5);
        for (int i = 0; i < count; ++i) {
            const QPoint at(static_cast<int>(noise() % static_cast<unsigned>(image.width())),
                            static_cast<int>(noise() % static_cast<unsigned>(image.height())));
            // The alpha runs from 1 to 255 and never is 0, so a pixel set here belongs to the
            // bounds.
            image.setPixel(at, qRgba(200, 100, 50, 1 + static_cast<int>(noise() % 255)));
        }
        EXPECT_EQ(layerpainting::shownBounds(image), everyPixel(image)) << "round " << round;
    }
    layerpainting::useNarrowPixelLanesOnly(false);
}

// A kept picture laid straight into an image has the pixels the engine's blit gives it: rows left
// clear, rows of one colour (opaque or see-through), opaque rows and mixed ones, at scale 1 and 2,
// inside the image and past each of its edges, over see-through and opaque pixels.
TEST(LayerPainter, AKeptPictureLaidStraightIntoAnImageHasThePixelsOfTheEnginesBlit)
{
    std::mt19937 noise(11);
    const auto noisy = [&](QSize size, bool opaque) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const int a = opaque ? 255 : static_cast<int>(noise() % 256);
                // A channel is drawn from 0 up to the alpha, as a premultiplied pixel may not hold
                // more: at alpha 10 it is at most 10.
                const auto channel = [&] {
                    return a == 0 ? 0 : static_cast<int>(noise() % static_cast<unsigned>(a + 1));
                };
                image.setPixel(x, y, qRgba(channel(), channel(), channel(), a));
            }
        }
        return image;
    };
    // A kept gradient has a clear pixel round what it fills.
    const auto gradient = [](QSize size, QPointF from, QPointF to, std::vector<std::pair<double, QColor>> stops,
                             int margin = 0) {
        // Built in the format the blit tests use throughout, and cleared first because the fill
        // below may leave a margin.
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QLinearGradient fill(from, to);
        for (const auto& [at, colour] : stops)
            fill.setColorAt(at, colour);
        QPainter painter(&image);
        // The margin shrinks the fill on all four sides, so with 1 the first and last rows are
        // clear and each row between begins and ends with a clear pixel. The gradient's own points
        // stay where they were.
        painter.fillRect(image.rect().adjusted(margin, margin, -margin, -margin), fill);
        return image;
    };
    const QSize size(70, 40);
    struct Picture {
        const char* what;
        QImage image;
    };
    // The direction of a gradient decides the kind of rows. Straight down, a row has one colour;
    // the shade's first 18 rows (0.45 of 40) are clear, and so are the gloss's from 22 on. From
    // (0, 0) to (40, 40) the colour follows x + y, so a row repeats the one above it one pixel to
    // the left; along the 70 x 40 diagonal no such whole step fits.
    std::vector<Picture> pictures{
        {"a shade clear above",
         gradient(size, QPointF(0, 0), QPointF(0, 40), {{0.45, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 82)}})},
        {"a gloss clear below", gradient(size, QPointF(0, 0), QPointF(0, 22),
                                         {{0, QColor(255, 255, 255, 66)}, {1, QColor(255, 255, 255, 0)}})},
        {"an opaque diagonal plate",
         gradient(size, QPointF(0, 0), QPointF(70, 40), {{0, QColor(20, 90, 160)}, {1, QColor(200, 40, 90)}})},
        {"an opaque plate at 45 degrees",
         gradient(size, QPointF(0, 0), QPointF(40, 40), {{0, QColor(20, 90, 160)}, {1, QColor(200, 40, 90)}})},
        {"opaque rows of one colour",
         gradient(size, QPointF(0, 0), QPointF(0, 40), {{0, QColor(20, 90, 160)}, {1, QColor(200, 40, 90)}})},
        {"a shade with a clear edge",
         gradient(size, QPointF(0, 0), QPointF(0, 40), {{0.45, QColor(0, 0, 0, 0)}, {1, QColor(0, 0, 0, 82)}}, 1)},
        {"a plate with a clear edge",
         gradient(size, QPointF(0, 0), QPointF(0, 40), {{0, QColor(20, 90, 160)}, {1, QColor(200, 40, 90)}}, 1)},
        {"a plate at 45 degrees with a clear edge",
         gradient(size, QPointF(0, 0), QPointF(40, 40), {{0, QColor(20, 90, 160)}, {1, QColor(200, 40, 90)}}, 1)},
        {"a diagonal with a clear edge",
         gradient(size, QPointF(0, 0), QPointF(70, 40), {{0, QColor(20, 90, 160, 250)}, {1, QColor(200, 40, 90)}}, 2)},
        {"see-through noise", noisy(size, false)},
        {"opaque noise", noisy(size, true)},
    };
    {
        QImage sparse = noisy(size, false);
        // Each third row, from the first, is made wholly clear, so clear rows stand between mixed
        // ones.
        for (int y = 0; y < size.height(); y += 3)
            std::fill_n(reinterpret_cast<QRgb*>(sparse.scanLine(y)), size.width(), 0u);
        pictures.push_back({"noise with clear rows", sparse});
    }
    // In pixels, for a picture of 70 x 40 in an image of 110 x 70. The first two lie inside; the
    // next ones pass the left, top, right, top-left and bottom edges, as 47 + 70 = 117 and 36 + 40
    // = 76 show. The last is wholly outside, where nothing may change.
    const std::vector<QPoint> places{QPoint(0, 0),   QPoint(13, 7),    QPoint(-9, 5), QPoint(30, -11),
                                     QPoint(47, 21), QPoint(-20, -15), QPoint(3, 36), QPoint(200, 5)};
    const QImage under = noisy(QSize(110, 70), false);
    const QImage opaqueUnder = noisy(QSize(110, 70), true);
    // On the widest lanes the processor has, and on SSE2's.
    for (const bool narrow : {false, true})
        for (const double scale : {1.0, 2.0}) {
            layerpainting::useNarrowPixelLanesOnly(narrow);
            for (const Picture& picture : pictures) {
                // A copy, so that the scale set on it does not stay with the picture in the list.
                QImage kept = picture.image;
                kept.setDevicePixelRatio(scale);
                for (const QPoint& at : places) {
                    // The same picture over see-through and over opaque pixels, since blending has
                    // to get the alpha below it right as well as the colours.
                    for (const QImage* below : {&under, &opaqueUnder}) {
                        QImage expected = *below;
                        expected.setDevicePixelRatio(scale);
                        QImage shown = expected.copy();
                        {
                            QPainter painter(&expected);
                            // The blit takes points and the places are pixels: 13 pixels at scale
                            // 2 are 6.5 points. Both ways thus put the picture on the same whole
                            // pixel.
                            LayerPainter::blit(painter, QPointF(at) / scale, kept);
                        }
                        {
                            QPainter painter(&shown);
                            painter.translate(5, 3); // a world transform the kept picture ignores
                            const QTransform base = layerpainting::deviceBase(painter);
                            // Asserted first, as the compare below is meant for a picture that may
                            // be laid straight into the image, even at places past its edges.
                            ASSERT_TRUE(layerpainting::plainBlitAt(painter, base, at, kept)) << picture.what;
                            layerpainting::blitKept(painter, base, at, kept);
                        }
                        EXPECT_EQ(shown, expected)
                            << picture.what << " at " << at.x() << "," << at.y() << ", scale " << scale
                            << (below == &under ? "" : ", over opaque pixels") << (narrow ? ", narrow lanes" : "");
                    }
                }
            }
        }
    // Leaves the widest lanes on for whatever paints next.
    layerpainting::useNarrowPixelLanesOnly(false);
}

} // namespace modernui
