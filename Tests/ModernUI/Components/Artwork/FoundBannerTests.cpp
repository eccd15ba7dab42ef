/*
 * Presents a found song in a banner laid over a card and follows it through entrance, resting
 * time, hover, dismissal and exit. A test makes its ViewTime before the banner and then steps the
 * time by hand, so moments on either side of a deadline can be checked without waiting. Showing
 * and visible are separate states: a dismissed banner stops showing and reports it at once, but
 * stays visible until its exit ends. Other tests cover the glint burst, clicks, palette colours
 * and the fade as drawn pixels, and the last one writes pictures.
 */
#include "ModernUI/Components/Artwork/FoundBanner.hpp"

#include "../Controls/ControlTestSupport.hpp"
#include "ModernUI/Components/Artwork/CoverArtView.hpp"
#include "ModernUI/Components/Layers/StillLayer.hpp"
#include "ModernUI/Motion/Animation.hpp"
#include "../Views/ViewShots.hpp"
#include "../Views/ViewTime.hpp"

#include <QPainter>

#include <gtest/gtest.h>

namespace modernui {

namespace {

// Passing std::nullopt gives a song without an artist, which the banner must show and announce
// differently.
ModernPlayerState::Song foundSong(std::optional<std::string> artist = std::string("Artist"))
{
    ModernPlayerState::Song song;
    song.title = "Title";
    song.artist = std::move(artist);
    return song;
}

// A card with a banner over its title area.
struct BannerOnCard {
    // The palette is applied here, before any present, so each test starts with a coloured but
    // still hidden banner.
    BannerOnCard()
    {
        card.resize(420, 200);
        banner = new FoundBanner(&card);
        testcontrols::place(*banner, QRect(20, 20, 380, 64));
        banner->apply(ModernPalette(ModernTint::blue, SystemAppearance::dark));
    }
    QWidget card;
    // Owned by the card as its Qt parent; it dies with the card and must not be deleted here.
    FoundBanner* banner = nullptr;
};

// Reads the opacity as animated at the given moment, with the layer's set value as the fallback
// when no animation runs.
double bannerAlpha(const FoundBanner& banner, double now)
{
    return banner.layer().presented<double>("opacity", banner.layer().opacity(), now);
}

} // namespace

TEST(FoundBanner, TextsAndAccessibility)
{
    viewtime::ViewTime time;
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(banner.kicker().string(), "FOUND IT");
    banner.present(foundSong());
    EXPECT_EQ(banner.titleLabel().string(), "Title");
    EXPECT_EQ(banner.artistLabel().string(), "Artist");
    EXPECT_EQ(banner.accessibleLabel(), QString::fromUtf8("Found: Artist \u2013 Title"));
    EXPECT_EQ(banner.accessibleRole(), AccessibleRole::button);
    // Presents over a banner that is already up: the old artist must be cleared, and the label
    // must lose the dash along with the name.
    banner.present(foundSong(std::nullopt));
    EXPECT_EQ(banner.artistLabel().string(), "");
    EXPECT_EQ(banner.accessibleLabel(), "Found: Title");
    EXPECT_EQ(banner.kicker().string(), "FOUND IT");
}

TEST(FoundBanner, DismissesAfterSevenSecondsUnlessHovered)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    int dismissed = 0;
    banner.onDismiss = [&] { ++dismissed; };
    banner.present(foundSong());
    EXPECT_FALSE(banner.isHidden());
    time.advance(6.9);
    EXPECT_TRUE(banner.isShowing());
    // 6.9 + 0.15 = 7.05 s, just past the deadline, while the check before it was just short of it.
    time.advance(0.15);
    EXPECT_FALSE(banner.isShowing());
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(banner.isHidden()) << "fading out";
    // Enough for the exit to finish. Only then is the widget hidden and its transform back to
    // identity, so the next showing does not start displaced.
    time.advance(0.35);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_TRUE(banner.layer().sublayerTransform().isIdentity());

    // A resting pointer keeps it up; it goes within 1.5 s after the pointer leaves.
    banner.present(foundSong());
    testcontrols::sendEnter(banner, QPointF(100, 30));
    // Well past the 7 s limit, so only the hover can be keeping the banner up.
    time.advance(10);
    EXPECT_TRUE(banner.isShowing());
    testcontrols::sendLeave(banner);
    // Just over the 1.5 s allowed after the pointer leaves; the full 7 s does not start again.
    time.advance(1.55);
    EXPECT_FALSE(banner.isShowing());
    EXPECT_EQ(dismissed, 2);
}

TEST(FoundBanner, DismissOncePerShowingAndPresentDuringExit)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    int dismissed = 0;
    banner.onDismiss = [&] { ++dismissed; };
    banner.dismiss(true);
    EXPECT_EQ(dismissed, 0) << "a hidden banner does nothing";
    banner.present(foundSong());
    banner.dismiss(true);
    // The exit from the first call is still running, so this one must not report a second
    // dismissal.
    banner.dismiss(true);
    EXPECT_EQ(dismissed, 1);
    time.advance(0.1);
    banner.present(foundSong());
    // Carries the time past the point where the interrupted exit would have ended. If that ending
    // still took effect, it would hide the banner that was presented again in the meantime.
    time.advance(0.5);
    EXPECT_FALSE(banner.isHidden()) << "the finishing exit does not hide it";
    EXPECT_TRUE(banner.isShowing());
    EXPECT_DOUBLE_EQ(bannerAlpha(banner, time.now()), 1);
    // Without animation the banner is hidden before the call returns, yet the dismissal is still
    // reported.
    banner.dismiss(false);
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(banner.layer().opacity(), 0);
}

TEST(FoundBanner, EntersWithSpringPopAndBurst)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(false);
    // A fixed seed makes the random parts of the burst the same on each run.
    GlintEmitter::setSeed(7);
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    banner.present(foundSong());
    EXPECT_TRUE(banner.layer().animations().has("sublayerTransform")) << "enter";
    EXPECT_NE(dynamic_cast<const SpringAnimation*>(banner.layer().animations().animation("sublayerTransform")),
              nullptr);
    EXPECT_TRUE(banner.cover().layer().animations().has("sublayerTransform")) << "pop";
    // No time has passed since present, so the whole burst is laid out in advance: 19 + 15 + 15 +
    // 11 = 60.
    EXPECT_EQ(banner.glints().glintCount(), 60U);
    EXPECT_EQ(banner.glints().releasedPerCell(), (std::vector<std::size_t>{19, 15, 15, 11}));
    EXPECT_EQ(banner.glints().birthRate(), 1);
    ASSERT_NE(banner.glintHost(), nullptr);
    EXPECT_EQ(banner.glintHost()->parentWidget(), &held.card) << "the glints fly over the card";
    // The centre of the cover in the card's coordinates: the banner starts at 20, the cover is
    // inset by 7, and half of its 50 is 25, which makes 52 both ways.
    EXPECT_EQ(banner.glints().position(), QPointF(20 + 7 + 25, 20 + 7 + 25));
    time.advance(0.3);
    // The burst has stopped releasing by 0.3 s, but the glints already released are still counted
    // and fly on.
    EXPECT_EQ(banner.glints().birthRate(), 0);
    EXPECT_EQ(banner.glints().glintCount(), 60U);
    // The enter pose: scaled to 0.92 about the centre and 28 to the right.
    const auto* enter =
        dynamic_cast<const SpringAnimation*>(banner.layer().animations().animation("sublayerTransform"));
    ASSERT_NE(enter, nullptr);
    const QTransform start = std::get<QTransform>(*enter->from);
    EXPECT_NEAR(start.m11(), 0.92, 1e-12);
    // (190, 32) is the centre of the 380 by 64 banner. Scaling about it leaves it in place, so the
    // 28 found here is the slide alone.
    EXPECT_NEAR(start.map(QPointF(190, 32)).x(), 190 + 28, 1e-9);
}

TEST(FoundBanner, ReduceMotionOnlyFades)
{
    viewtime::ViewTime time;
    testcontrols::ReducedMotion motion(true);
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    banner.present(foundSong());
    EXPECT_FALSE(banner.layer().animations().has("sublayerTransform"));
    EXPECT_TRUE(banner.cover().layer().animations().isEmpty());
    EXPECT_EQ(banner.glints().glintCount(), 0U);
    time.advance(0.1);
    EXPECT_LT(bannerAlpha(banner, time.now()), 1);
    time.advance(0.15);
    EXPECT_DOUBLE_EQ(bannerAlpha(banner, time.now()), 1) << "in over 0.22 s";
    banner.dismiss(true);
    EXPECT_FALSE(banner.layer().animations().has("sublayerTransform")) << "no slide";
    // The fade out takes 0.3 s: at 0.25 s something is still visible, and 0.1 s later the banner
    // must be gone.
    time.advance(0.25);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_GT(bannerAlpha(banner, time.now()), 0);
    time.advance(0.1);
    EXPECT_TRUE(banner.isHidden()) << "out over 0.3 s";
}

// Fading, the banner is drawn as one picture: the plate does not show through the cover, so over
// the opaque cover the frame's alpha is the banner's alpha.
TEST(FoundBanner, FadesAsOnePicture)
{
    viewtime::ViewTime time;
    // Reduced motion leaves only the fade, so the cover is not scaled or shifted and can be
    // sampled at its resting place.
    testcontrols::ReducedMotion motion(true);
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    banner.present(foundSong());
    time.advance(0.1);
    const double alpha = bannerAlpha(banner, time.now());
    // Near 0 or 1 a fade in one piece and a fade part by part look alike, so the check needs an
    // alpha in between.
    ASSERT_GT(alpha, 0.2);
    ASSERT_LT(alpha, 0.8);
    QImage fading(held.card.size() * 2, QImage::Format_ARGB32_Premultiplied);
    fading.setDevicePixelRatio(2);
    fading.fill(Qt::transparent);
    {
        QPainter painter(&fading);
        // Drawing only the children leaves out the card's own background, so the alpha in the
        // image comes from the banner alone. The block ends the painter before the pixels are
        // read.
        held.card.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // Both points are in card units and doubled for the image's pixel ratio of 2; a cover centred
    // at 52 is sampled at pixel 104.
    const QPoint cover = (QRectF(banner.cover().geometry()).center() + QPointF(banner.pos())).toPoint() * 2;
    const QPoint plate = QPoint(banner.x() + banner.contentRect().right() - 20, banner.y() + banner.height() / 2) * 2;
    // At an alpha of 0.5 this expects about 128. A plate and a cover faded separately would add up
    // to 1 - 0.5 * 0.5 = 0.75, about 191.
    EXPECT_NEAR(qAlpha(fading.pixel(cover)), 255 * alpha, 3);
    // The plate alone is a little translucent.
    EXPECT_LT(qAlpha(fading.pixel(plate)), qAlpha(fading.pixel(cover)));
    EXPECT_GT(qAlpha(fading.pixel(plate)), 255 * alpha * 0.9);
}

TEST(FoundBanner, ClicksAndColours)
{
    viewtime::ViewTime time;
    BannerOnCard held;
    FoundBanner& banner = *held.banner;
    int clicks = 0;
    banner.onClick = [&](QPointF) { ++clicks; };
    EXPECT_FALSE(testcontrols::sendMouse(banner, QEvent::MouseButtonPress, QPointF(50, 30))) << "hidden";
    banner.present(foundSong());
    EXPECT_FALSE(testcontrols::sendMouse(banner, QEvent::MouseButtonPress, QPointF(-10, 30)))
        << "the shadow's overhang takes no click";
    EXPECT_TRUE(testcontrols::sendMouse(banner, QEvent::MouseButtonPress, QPointF(50, 30)));
    testcontrols::sendMouse(banner, QEvent::MouseButtonRelease, QPointF(50, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(banner.isShowing()) << "a click does not dismiss";
    // The first call returns the action, the second runs it; it must end in the same onClick as
    // the mouse.
    EXPECT_TRUE(banner.accessiblePress()());
    EXPECT_EQ(clicks, 2);

    const ModernPalette light(ModernTint::teal, SystemAppearance::light);
    // A palette change while the banner is up must reach all its parts, including the placeholder
    // of the cover inside it.
    banner.apply(light);
    EXPECT_EQ(banner.plate().backgroundColor(), QColor::fromRgbF(1, 1, 1, 0.96F));
    EXPECT_DOUBLE_EQ(banner.plate().shadowOpacity(), 0.3);
    EXPECT_EQ(banner.plate().shadowColor(), light.accentDeep.cgColor());
    EXPECT_EQ(banner.tint().colors(), (std::vector<QColor>{light.accent.cgColor(0.2), light.accent.cgColor(0.02)}));
    EXPECT_EQ(banner.kicker().foregroundColor(), light.accent.cgColor());
    EXPECT_EQ(banner.cover().placeholder().colors().back(), light.accentDeep.cgColor());
    const auto cells = FoundBanner::glintCells(light);
    ASSERT_EQ(cells.size(), 4U);
    const auto hues = light.listeningHues();
    // The order matters: the counts per cell in the burst test follow it, so the last cell, with
    // its rate of 40, is the one that releases 11.
    EXPECT_EQ(cells[0].color, QColor::fromRgbF(1, 1, 1, 1));
    EXPECT_EQ(cells[1].color, hues[1].cgColor());
    EXPECT_EQ(cells[2].color, hues[2].cgColor());
    EXPECT_EQ(cells[3].color, hues[0].cgColor());
    EXPECT_EQ(cells[3].birthRate, 40);
}

TEST(FoundBanner, GlintImage)
{
    const auto& image = FoundBanner::glintImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(24, 24));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image->pixel(12, 12), 0xFFFFFFFFU);
    EXPECT_EQ(qAlpha(image->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image->pixel(23, 23)), 0);
    EXPECT_EQ(qAlpha(image->pixel(12, 7)), 255) << "a point of the star";
    // Births are rate times duration, rounded down: 70 * 0.28 = 19.6 gives 19, and 40 * 0.28 =
    // 11.2 gives 11.
    EXPECT_EQ(GlintEmitter::births(70, 0.28), 19U);
    EXPECT_EQ(GlintEmitter::births(40, 0.28), 11U);
    EXPECT_EQ(GlintEmitter::births(0, 0.28), 0U);
}

TEST(FoundBanner, Pictures)
{
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        viewtime::ViewTime time;
        testcontrols::ReducedMotion motion(false);
        GlintEmitter::setSeed(3);
        QWidget card;
        card.resize(420, 2 * 100);
        card.setAutoFillBackground(false);
        const ModernPalette palette(ModernTint::blue, appearance);
        auto* resting = new FoundBanner(&card);
        testcontrols::place(*resting, QRect(20, 18, 380, 64));
        resting->apply(palette);
        resting->present(foundSong(std::string("Nightly Tides")));
        auto* bursting = new FoundBanner(&card);
        testcontrols::place(*bursting, QRect(20, 118, 380, 64));
        bursting->apply(palette);
        ModernPlayerState::Song song = foundSong(std::nullopt);
        song.title = "A title too long for the banner, cut at its tail as it should be";
        // Lets the first banner finish its entrance before the second one appears. At the grab it
        // has been up for 2.3 s, still well within its 7 s.
        time.advance(2);
        bursting->present(song);
        // Catches the second banner just after its burst, with glints in the picture.
        time.advance(0.3);
        const QImage image = viewshots::grab(card, appearance);
        EXPECT_TRUE(viewshots::write(image, "found-banner", appearance));
    }
}

} // namespace modernui
