// The shadows under the cards: the layers each update leaves, their styles, the picture the
// view paints compared with the generic layer painter's, and the plates the cards' glass draws.
#include "ModernUI/Components/Chrome/CardShadowView.hpp"

#include "ModernUI/Components/Chrome/GlassCard.hpp"

#include "ModernUI/Components/Layers/LayerPainter.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "Support/PaintCounter.hpp"

#include <QEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace modernui {

namespace {

// Stand-ins for card widgets: only their addresses count.
struct ShadowCards {
    QWidget nowPlaying;
    QWidget equalizer;
    QWidget stations;
};

QImage shadowRender(CardShadowView& view, double scale)
{
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

QImage shadowLayerRender(CardShadowView& view, double scale)
{
    QImage image(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    LayerPainter::paint(painter, view.layer(), MediaClock::shared().now());
    return image;
}

int shadowLargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max(
                {largest, std::abs(qAlpha(left[x]) - qAlpha(right[x])), std::abs(qRed(left[x]) - qRed(right[x]))});
        }
    }
    return largest;
}

} // namespace

TEST(CardShadowView, AnUnchangedUpdateChangesNothing)
{
    ShadowCards cards;
    QWidget window;
    window.resize(460, 600);
    CardShadowView view(&window);
    view.setGeometry(window.rect());
    view.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    PaintCounter counter;
    view.installEventFilter(&counter);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const std::vector<CardShadowView::Card> list = {{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1},
                                                    {&cards.equalizer, QRectF(40, 314, 380, 216), 1}};
    view.update(list);
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 30000));
    // Settled: no paint is still on its way.
    QTest::qWait(30);
    const int paints = counter.paints;
    const ScenePath cutout = view.cutout().path();
    view.update(list);
    QTest::qWait(30);
    EXPECT_EQ(counter.paints, paints);
    EXPECT_EQ(view.cutout().path().painterPath(), cutout.painterPath());

    // The same cards in a new size lay the holder out again.
    window.resize(500, 640);
    view.setGeometry(window.rect());
    view.update(list);
    EXPECT_EQ(view.holder().frame(), QRectF(0, 0, 500, 640));
    EXPECT_EQ(view.cutout().frame(), QRectF(0, 0, 500, 640));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(CardShadowView, LayersFollowPresenceAndHeight)
{
    ShadowCards cards;
    CardShadowView view;
    view.resize(460, 900);
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 0.0005f},
                 {&cards.equalizer, QRectF(40, 314, 380, 0.4), 1},
                 {&cards.stations, QRectF(40, 330, 380, 312), 1}});

    const auto* fading = view.layersFor(&cards.nowPlaying);
    ASSERT_NE(fading, nullptr);
    EXPECT_DOUBLE_EQ(fading->ambient->opacity(), double(0.0005f));
    EXPECT_DOUBLE_EQ(fading->contact->opacity(), double(0.0005f));
    EXPECT_EQ(fading->plate->opacity(), 0);

    const auto* flat = view.layersFor(&cards.equalizer);
    ASSERT_NE(flat, nullptr);
    EXPECT_FALSE(flat->ambient->path().isEmpty());
    ASSERT_TRUE(flat->ambient->shadowPath());
    EXPECT_FALSE(flat->contact->shadowPath()->isEmpty());
    EXPECT_EQ(flat->plate->opacity(), 1);

    const ScenePath& cutout = view.cutout().path();
    EXPECT_EQ(view.cutout().fillRule(), FillRule::evenOdd);
    EXPECT_EQ(view.holder().mask().get(), &view.cutout());
    EXPECT_FALSE(cutout.contains(QPointF(200, 150), FillRule::evenOdd));  // inside a card: cut away
    EXPECT_TRUE(cutout.contains(QPointF(200, 314.2), FillRule::evenOdd)); // the 0.4-high card is not cut
    EXPECT_TRUE(cutout.contains(QPointF(10, 10), FillRule::evenOdd));
    EXPECT_TRUE(cutout.contains(QPointF(-190, -190), FillRule::evenOdd)); // 200 beyond the bounds
    EXPECT_FALSE(cutout.contains(QPointF(-210, 10), FillRule::evenOdd));

    // The shadow path's radius: min(28, w / 2, h / 2); the plate's: min(h / 2, 30).
    EXPECT_FALSE(view.layersFor(&cards.stations)->ambient->path().contains(QPointF(41, 331)));
    EXPECT_TRUE(view.layersFor(&cards.stations)->ambient->path().contains(QPointF(49, 339)));
    EXPECT_DOUBLE_EQ(view.layersFor(&cards.stations)->plate->cornerRadius(), 30);
    EXPECT_DOUBLE_EQ(flat->plate->cornerRadius(), 0.2);
    EXPECT_EQ(view.layersFor(&cards.stations)->plate->frame(), QRectF(40, 330, 380, 312));
}

TEST(CardShadowView, OverlappingCardsShowShadowInTheOverlap)
{
    ShadowCards cards;
    CardShadowView view;
    view.resize(460, 700);
    view.apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1}, {&cards.equalizer, QRectF(40, 200, 380, 216), 1}});
    const ScenePath& cutout = view.cutout().path();
    EXPECT_TRUE(cutout.contains(QPointF(200, 250), FillRule::evenOdd));  // in both cards
    EXPECT_FALSE(cutout.contains(QPointF(200, 100), FillRule::evenOdd)); // in the first only
    EXPECT_FALSE(cutout.contains(QPointF(200, 350), FillRule::evenOdd)); // in the second only

    const QImage picture = shadowRender(view, 2);
    const QRgb overlap = picture.pixel(400, 500);
    const QRgb single = picture.pixel(400, 200);
    EXPECT_GT(qAlpha(overlap), 100); // the black fills and shadows show through the opaque overlap
    EXPECT_LT(qAlpha(single), 10);   // only the plate
    EXPECT_LE(shadowLargestDifference(picture, shadowLayerRender(view, 2)), 6);
}

TEST(CardShadowView, ALeavingCardFadesAndComesBackWithItsLayers)
{
    ShadowCards cards;
    CardShadowView view;
    view.resize(460, 900);
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1}, {&cards.equalizer, QRectF(40, 314, 380, 216), 1}});
    const CardShadowView::CardLayers before = *view.layersFor(&cards.equalizer);
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1}});
    EXPECT_EQ(before.ambient->opacity(), 0);
    EXPECT_EQ(before.contact->opacity(), 0);
    EXPECT_EQ(before.plate->opacity(), 0);
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1}, {&cards.equalizer, QRectF(40, 314, 380, 216), 1}});
    const CardShadowView::CardLayers* after = view.layersFor(&cards.equalizer);
    EXPECT_EQ(after->ambient, before.ambient);
    EXPECT_EQ(after->contact, before.contact);
    EXPECT_EQ(after->plate, before.plate);
    EXPECT_EQ(after->ambient->opacity(), 1);
    EXPECT_EQ(view.holder().sublayers().size(), 4u);

    // Plates sit at the bottom of the root layer, each below the earlier ones.
    const auto& root = view.layer().sublayers();
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[0], after->plate);
    EXPECT_EQ(root[1], view.layersFor(&cards.nowPlaying)->plate);
    EXPECT_EQ(root[2].get(), &view.holder());
    EXPECT_EQ(view.layersFor(&cards.stations), nullptr);
}

TEST(CardShadowView, StylesAmbientAndContactShadowsFromThePalette)
{
    ShadowCards cards;
    CardShadowView view;
    view.resize(460, 900);
    view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1}});
    const CardShadowView::CardLayers* layers = view.layersFor(&cards.nowPlaying);
    EXPECT_EQ(layers->ambient->shadowOpacity(), 0); // unstyled until a palette comes
    struct Case {
        SystemAppearance appearance;
        double ambient;
        double contact;
    };
    for (const Case& c : {Case{SystemAppearance::dark, 0.36, 0.22}, Case{SystemAppearance::light, 0.17, 0.10}}) {
        view.apply(ModernPalette(ModernTint::red, c.appearance));
        EXPECT_EQ(layers->ambient->shadowRadius(), 13);
        EXPECT_EQ(layers->ambient->shadowOffset(), QSizeF(0, 9));
        EXPECT_NEAR(layers->ambient->shadowOpacity(), c.ambient, 1e-6);
        EXPECT_EQ(layers->ambient->fillColor(), QColor(0, 0, 0));
        EXPECT_EQ(layers->ambient->shadowColor(), QColor(0, 0, 0));
        EXPECT_EQ(layers->contact->shadowRadius(), 2.5);
        EXPECT_EQ(layers->contact->shadowOffset(), QSizeF(0, 1));
        EXPECT_NEAR(layers->contact->shadowOpacity(), c.contact, 1e-6);
        EXPECT_EQ(layers->contact->fillColor(), QColor(0, 0, 0));
        EXPECT_EQ(layers->plate->backgroundColor(), CardShadowView::plateColor());
    }
    EXPECT_NEAR(CardShadowView::plateColor().redF(), 0.5, 1e-3);
    EXPECT_NEAR(CardShadowView::plateColor().alphaF(), 0.02, 1e-3);
    EXPECT_EQ(layers->plate->cornerCurve(), CornerCurve::continuous);
}

TEST(CardShadowView, PaintsWhatTheLayersDescribe)
{
    ShadowCards cards;
    CardShadowView view;
    view.resize(460, 894);
    // A card's two shadows are kept as one picture, so a half-present card's antialiased edge
    // pixels (under the card's rim) differ by a few levels from two separate layers.
    for (const auto& [presence, tolerance] : {std::pair{1.0f, 4}, std::pair{0.5f, 16}}) {
        for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
            view.apply(ModernPalette(ModernTint::teal, appearance));
            view.update({{&cards.nowPlaying, QRectF(40, 40, 380, 262), 1},
                         {&cards.equalizer, QRectF(40, 314, 380, 216), presence},
                         {&cards.stations, QRectF(40, 542, 380, 312), 1}});
            for (const double scale : {1.0, 2.0}) {
                const QImage picture = shadowRender(view, scale);
                EXPECT_LE(shadowLargestDifference(picture, shadowLayerRender(view, scale)), tolerance) << scale;
                // Below a card the ambient shadow shows; inside, only the faint plate.
                EXPECT_GT(qAlpha(picture.pixel(static_cast<int>(230 * scale), static_cast<int>(306 * scale))), 10);
                EXPECT_LE(qAlpha(picture.pixel(static_cast<int>(230 * scale), static_cast<int>(150 * scale))), 6);
            }
        }
    }
}

// Where a card covers its plate whole, the card's glass draws the plate beneath itself, so a
// repaint inside the card need not paint this view. The window shows what the views gave apart
// (another compositing order, within rounding) at scale 1 and 2; once the glass is hidden, or the
// cards meet, the view paints the plate there itself again.
TEST(CardShadowView, TheCardsGlassDrawsThePlateUnderItselfAsTheViewsDidApart)
{
    QWidget window;
    window.resize(460, 560);
    CardShadowView view(&window);
    view.setGeometry(window.rect());
    GlassCard first(QRect(40, 40, 380, 262), &window);
    GlassCard second(QRect(40, 314, 380, 216), &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto render = [&window](double scale) {
        QImage image(window.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        window.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    const std::vector<CardShadowView::Card> apart{{&first, QRectF(first.geometry()), 1},
                                                  {&second, QRectF(second.geometry()), 1}};
    std::vector<CardShadowView::Card> through = apart;
    through[0].glass = &first;
    through[1].glass = &second;
    const int plateAlpha = qAlpha(qPremultiply(CardShadowView::plateColor().rgba()));
    ASSERT_GT(plateAlpha, 0);

    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const ModernPalette palette(ModernTint::teal, appearance);
        view.apply(palette);
        first.apply(palette);
        second.apply(palette);
        for (const double scale : {1.0, 2.0}) {
            view.update(through);
            const QRegion drawn = view.platesDrawnByCards();
            // The picture and the live bar of the now-playing card lie inside; the corners do not.
            EXPECT_TRUE((QRegion(56, 56, 92, 92) - drawn).isEmpty());
            EXPECT_TRUE((QRegion(56, 169, 348, 6) - drawn).isEmpty());
            EXPECT_TRUE(drawn.contains(QPoint(230, 420)));
            EXPECT_FALSE(drawn.contains(QPoint(41, 41)));
            EXPECT_FALSE(drawn.contains(QPoint(230, 306)));
            const QImage byGlass = render(scale);
            view.update(apart);
            EXPECT_TRUE(view.platesDrawnByCards().isEmpty());
            EXPECT_LE(shadowLargestDifference(byGlass, render(scale)), 2) << scale;
        }
    }

    view.update(through);
    auto& surface = const_cast<QWidget&>(first.clip());
    surface.hide();
    EXPECT_FALSE(view.platesDrawnByCards().contains(QPoint(230, 150)));
    EXPECT_TRUE(view.platesDrawnByCards().contains(QPoint(230, 420)));
    EXPECT_EQ(qAlpha(shadowRender(view, 1).pixel(230, 150)), plateAlpha);
    surface.show();
    EXPECT_TRUE(view.platesDrawnByCards().contains(QPoint(230, 150)));

    // Cards that meet while they move keep their plates in this view.
    through[1].frame = QRectF(40, 250, 380, 216);
    second.setGeometry(40, 250, 380, 216);
    view.update(through);
    EXPECT_TRUE(view.platesDrawnByCards().isEmpty());
    EXPECT_EQ(qAlpha(shadowRender(view, 1).pixel(230, 150)), plateAlpha);
}

} // namespace modernui
