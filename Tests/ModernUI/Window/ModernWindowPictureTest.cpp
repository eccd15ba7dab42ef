// Offscreen pictures of the modern window, to look at: the column with both panels open and the
// mini player, dark and light, over a desktop, written to <build>/Tests/ModernUI/modern-window-dark.png
// and modern-window-light.png.
#include "ModernUI/Window/ModernRootView.hpp"

#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Motion/MediaClock.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

using namespace modernui;

namespace {

// Renders the root view in two layouts, both panels open and mini, once per appearance, and saves
// each result as a PNG. For each picture the test applies a palette, sets the layout, ticks the
// artwork and advances a hand-driven clock before it renders. The helpers fill an image with a
// gradient first and draw the view over it, so that translucent parts have something behind them.
void paintWindowDesktop(QPainter& painter, QSizeF size, bool dark)
{
    QLinearGradient sky(QPointF(0, 0), QPointF(size.width(), size.height()));
    sky.setColorAt(0, dark ? QColor(38, 52, 84) : QColor(186, 204, 232));
    sky.setColorAt(0.55, dark ? QColor(70, 44, 78) : QColor(232, 196, 206));
    sky.setColorAt(1, dark ? QColor(20, 22, 30) : QColor(214, 226, 212));
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);
}

QImage windowPicture(ModernRootView& root, bool dark)
{
    const double scale = 2;
    QImage picture(root.size() * scale, QImage::Format_ARGB32_Premultiplied);
    // From here painters work in logical points: a 460 by 342 root gets a 920 by 684 pixel image,
    // yet the gradient is still laid out over root.size().
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    paintWindowDesktop(painter, QSizeF(root.size()), dark);
    // The painter must let go of the image here, because render() opens its own painter on it.
    painter.end();
    // DrawChildren without DrawWindowBackground keeps the root's own background from being filled
    // over the gradient.
    root.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

} // namespace

TEST(ModernWindowPicture, DarkAndLight)
{
    ManualMediaClock clock(100);
    // Installed before any view exists; the views die at the end of each pass, so the clock
    // outlives them.
    MediaClock* previous = MediaClock::replaceShared(&clock);
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const bool dark = appearance == SystemAppearance::dark;
        const std::set<ModernPanel> both{ModernPanel::equalizer, ModernPanel::stations};
        ModernRootView full(ModernGeometry::windowSize(both, false));
        full.apply(ModernPalette(ModernTint::blue, appearance));
        full.setLayout(both, false, false);
        full.nowPlaying().artwork().setPaletteKey(
            {ArtworkColors::genre, std::string("jazz"), std::nullopt, ModernTint::blue, dark});
        full.nowPlaying().artwork().setBackingScaleOverride(2);
        full.nowPlaying().artwork().tick(std::nullopt);
        clock.advance(1);
        const QImage picture = windowPicture(full, dark);
        // The probes below read device pixels, hence the factor 2: point (300, 400) is pixel (600,
        // 800).
        ASSERT_FALSE(picture.isNull());
        // The margin stays transparent over the desktop; the glass covers it inside the cards.
        EXPECT_NE(picture.pixel(2 * 300, 2 * 400), picture.pixel(2 * 10, 2 * 400));
        ASSERT_TRUE(Png::write(picture, folder / (dark ? "modern-window-dark.png" : "modern-window-light.png")));

        ModernRootView mini(ModernGeometry::windowSize({}, true));
        mini.apply(ModernPalette(ModernTint::blue, appearance));
        mini.setLayout({}, true, false);
        mini.nowPlaying().mini().artwork().setBackingScaleOverride(2);
        mini.nowPlaying().mini().artwork().tick(std::nullopt);
        clock.advance(1);
        ASSERT_TRUE(
            Png::write(windowPicture(mini, dark), folder / (dark ? "modern-mini-dark.png" : "modern-mini-light.png")));
    }
    MediaClock::replaceShared(previous);
}
