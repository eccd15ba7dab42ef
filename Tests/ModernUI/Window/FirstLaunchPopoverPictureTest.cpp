// The genre popover that opens by itself on a first launch, over the modern window: lined up with
// the now-playing card and every name whole. Pictures, to look at, go to
// <build>/Tests/ModernUI/first-launch-popover-dark.png and -light.png.
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernPlayerFixture.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Popovers/GenreChoiceCell.hpp"
#include "ModernUI/Popovers/GenrePopover.hpp"
#include "ModernUI/Window/ModernRootView.hpp"
#include "ModernUI/Window/ModernWindow.hpp"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <utility>

namespace modernui {

namespace {

using FirstLaunchPopoverTest = playertest::PlayerTest;

// The catalogue's genres as a new profile sees them: nothing current, nothing played yet.
GenreChoices firstLaunchChoices()
{
    GenreChoices choices;
    // These five, with Favourites and Surprise Me, make the seven tiles the test counts. Adding or
    // removing one shifts the last genre row and the indices checked there.
    const std::pair<const char*, const char*> genres[] = {{"ambient", "Ambient"},
                                                          {"electronic", "Electronic"},
                                                          {"jazz", "Jazz"},
                                                          {"lofi", "Lofi & Chillhop"},
                                                          {"winter-lounge", "Winter Lounge"}};
    for (const auto& [key, title] : genres) {
        choices.genres.push_back(GenreChoices::Item{GenreChoices::Item::Genre{key}, std::string("genre:") + key, title,
                                                    true, false, std::nullopt, std::nullopt});
    }
    choices.favourites = {
        GenreChoices::Item::Favourites{}, "favourites", "Favourites", false, false, "No favourites yet", std::nullopt};
    choices.surprise = {
        GenreChoices::Item::Surprise{}, "surprise", "Surprise Me", true, false, std::nullopt, std::nullopt};
    return choices;
}

QRectF globalFrameOf(const QWidget& widget)
{
    // Global coordinates let widgets of different windows be compared, here the card and its
    // button with the popover.
    return {QPointF(widget.mapToGlobal(QPoint(0, 0))), QSizeF(widget.size())};
}

// The window and the popover as a desktop would show them, at device scale 2.
QImage popoverPicture(ModernPlayer& player, const QWidget& popover, bool dark)
{
    const QRect window = player.window().geometry();
    // The union keeps whatever part of the popover reaches past the window, and 12 points of
    // background are left on every side.
    const QRect area = window.united(popover.geometry()).adjusted(-12, -12, 12, 12);
    // The image has twice the area's size in pixels, and the ratio of 2 lets everything below be
    // drawn in points: an area of 400 by 600 gives 800 by 1200 pixels. The ratio has to be set
    // before the painter starts.
    QImage picture(area.size() * 2, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(2);
    QPainter painter(&picture);
    QLinearGradient sky(QPointF(0, 0), QPointF(area.width(), area.height()));
    sky.setColorAt(0, dark ? QColor(38, 52, 84) : QColor(186, 204, 232));
    sky.setColorAt(1, dark ? QColor(20, 22, 30) : QColor(214, 226, 212));
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(area.size())), sky);
    // Subtracting the area's corner turns desktop positions into picture positions: the window
    // lands at (12, 12) unless the popover reaches further left or up. DrawChildren without the
    // window background keeps the gradient visible where the widgets are translucent.
    player.root().render(&painter, window.topLeft() - area.topLeft(), QRegion(), QWidget::DrawChildren);
    // QWidget::render() is not const, hence the cast.
    const_cast<QWidget&>(popover).render(&painter, popover.geometry().topLeft() - area.topLeft(), QRegion(),
                                         QWidget::DrawChildren);
    painter.end();
    return picture;
}

} // namespace

TEST_F(FirstLaunchPopoverTest, LinesUpWithTheCardAndShowsEveryNameWhole)
{
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    for (const ModernAppearance appearance : {ModernAppearance::dark, ModernAppearance::light}) {
        const bool dark = appearance == ModernAppearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        ModernPlayer::Configuration configuration;
        configuration.appearance = appearance;
        ModernPlayer& p = shown(configuration);
        ASSERT_TRUE(p.showGenrePopover(firstLaunchChoices()));
        const QWidget* popover = p.popoverWindow();
        ASSERT_NE(popover, nullptr);
        // The popover's frame is measured only after it has been exposed, when its place on the
        // screen is settled.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover->windowHandle()));

        // Centred on the card; it is 4 points wider, so 2 stick out on each side.
        const QRectF card = globalFrameOf(p.root().nowPlaying());
        const QRectF frame(popover->geometry());
        // With the popover 4 points wider this is 2, so each edge may lie up to 3 points outside
        // the card once the 1 point of tolerance is added. A narrower popover gets 0 and has to
        // stay within the card's column.
        const double overhang = std::max(0.0, (frame.width() - card.width()) / 2);
        EXPECT_GE(frame.left(), card.left() - overhang - 1) << "left of the card's column";
        EXPECT_LE(frame.right(), card.right() + overhang + 1) << "right of the card's column";
        // Compares how far the popover sticks out on the left and on the right. Centred, that is 2
        // and 2; moved by one point it becomes 3 and 1, and the difference of 2 fails even though
        // both edge checks above still pass.
        EXPECT_LE(std::abs((card.left() - frame.left()) - (frame.right() - card.right())), 1.0) << "off-centre";
        const QRectF button = globalFrameOf(p.root().nowPlaying().genreButton());
        // A QRectF's bottom is its top plus its height, so the popover has to start right at the
        // button's lower edge, with no gap.
        EXPECT_EQ(frame.top(), std::round(button.bottom())) << "under its button";

        const GenrePopover* content = p.genrePopover();
        ASSERT_NE(content, nullptr);
        for (const GenreTile* tile : content->tiles()) {
            const QString title = QString::fromStdString(tile->title());
            const PassiveLabel& label = tile->label();
            // Two ways of losing part of a name are checked: a label whose text was shortened
            // differs from the title here, and a full text too wide for its label fails the width
            // check below.
            EXPECT_EQ(label.text().toStdString(), title.toStdString()) << "cut";
            EXPECT_LE(QFontMetricsF(label.font()).horizontalAdvance(title), label.width()) << title.toStdString();
        }
        // The short last row shares its width: two tiles side by side, as wide as Favourites.
        const auto& tiles = content->tiles();
        // An assertion that stops the test, because the tiles are indexed right after it.
        ASSERT_EQ(tiles.size(), 7U);
        // Tiles 3 and 4 are Lofi & Chillhop and Winter Lounge. The first ends at 16 + 174 = 190,
        // and the next starts 4 points later at 194.
        EXPECT_EQ(tiles[3]->frame(), QRectF(16, 70, 174, 30));
        EXPECT_EQ(tiles[4]->frame(), QRectF(194, 70, 174, 30));
        EXPECT_EQ(tiles[5]->frame().width(), tiles[3]->frame().width());

        const QImage picture = popoverPicture(p, *popover, dark);
        // Only the writing is checked; the picture is compared with nothing.
        EXPECT_TRUE(
            Png::write(picture, folder / (dark ? "first-launch-popover-dark.png" : "first-launch-popover-light.png"))
                .has_value());
        p.closeGenrePopover();
        // The light pass starts with a new player. The references and pointers taken in this pass
        // must not be used after this.
        player.reset();
    }
}

} // namespace modernui
