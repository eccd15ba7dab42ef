// Offscreen pictures of the now-playing card and the mini player, dark and light, to look at:
// <build>/Tests/ModernUI/card-shots/now-playing-<case>-dark.png and -light.png.
#include "ModernUI/Cards/NowPlayingCard.hpp"

#include "../Components/Views/ViewTime.hpp"
#include "ModernUI/Components/Artwork/ArtworkView.hpp"
#include "ModernUI/Components/Layers/ViewAlpha.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Motion/FrameClock.hpp"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <gtest/gtest.h>

#include <filesystem>

using namespace modernui;

namespace {

// An unknown name does not fail: "stopped" gives the default state, "live" the radio stream, and
// any other name the stalled track with a notice and a retry offer.
ModernPlayerState nowPlayingPictureState(const std::string& name)
{
    ModernPlayerState state;
    if (name == "stopped")
        return state;
    state.playback = ModernPlayerState::Playback::playing;
    state.title = "Midnight City Lights (Extended Mix)";
    state.subtitle = "Neon Drive Radio";
    state.genre = "Synthwave";
    state.genreKey = "synthwave";
    state.source = ModernPlayerState::SourceTag::youtube;
    state.format = "Opus 160 kbps";
    state.canSeek = true;
    state.canFavourite = true;
    state.canIdentify = true;
    state.isFavourite = true;
    state.volume = 0.7;
    if (name == "live") {
        state.isLive = true;
        state.source = ModernPlayerState::SourceTag::radio;
        // 754 seconds is 12:34. No duration is set in this branch.
        state.elapsed = 754;
        state.canSeek = false;
        state.song = ModernPlayerState::Song{"Blue Hour", std::string("Kavinsky Lane")};
    } else {
        // 137 of 412 seconds leaves 275, which is 4:35 remaining.
        state.duration = 412;
        state.elapsed = 137;
        state.showsRemaining = true;
        state.notice = ModernPlayerState::Notice::problem("The stream stalled; trying again");
        state.offersRetry = true;
    }
    return state;
}

// Renders the view at two pixels per point over a gradient, with a margin on each side. A 380 by
// 262 card gives 428 by 310 points, so an image of 856 by 620 pixels.
QImage nowPlayingPicture(QWidget& view, bool dark)
{
    const int margin = 24;
    QImage image((view.size() + QSize(2 * margin, 2 * margin)) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    // The device pixel ratio makes the painter work in points, hence half the pixel size.
    const QRectF area(0, 0, image.width() / 2.0, image.height() / 2.0);
    QLinearGradient sky(area.topLeft(), area.bottomRight());
    sky.setColorAt(0, dark ? QColor(38, 52, 84) : QColor(186, 204, 232));
    sky.setColorAt(1, dark ? QColor(70, 44, 78) : QColor(232, 196, 206));
    painter.fillRect(area, sky);
    // The window background flag is left out, so the gradient shows wherever the card itself
    // paints nothing.
    view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
    painter.end();
    return image;
}

} // namespace

TEST(NowPlayingCardPicture, DarkAndLight)
{
    viewtime::ViewTime time;
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI" / "card-shots";
    std::filesystem::create_directories(folder);
    for (const bool dark : {true, false}) {
        const SystemAppearance appearance = dark ? SystemAppearance::dark : SystemAppearance::light;
        // The literals become std::string here, so the comparisons below compare text and the file
        // name can be joined with +.
        for (const std::string name : {"stopped", "problem", "live", "mini"}) {
            const bool mini = name == "mini";
            // Each picture gets a fresh host that owns its card. The host is not shown, so the
            // card's resize event has to be sent by hand.
            QWidget host;
            host.resize(380, 262);
            auto* card = new NowPlayingCard(&host);
            card->setGeometry(0, 0, 380, mini ? 56 : 262);
            QResizeEvent resize(card->size(), QSize());
            QCoreApplication::sendEvent(card, &resize);
            card->apply(ModernPalette(ModernTint::blue, appearance));
            card->apply(nowPlayingPictureState(mini ? "live" : name), true);
            // The strip starts hidden and fully transparent, so it needs both its alpha and its
            // visibility set, and its own resize event. The full page is hidden so that only the
            // strip is drawn.
            if (mini) {
                card->content().hide();
                ViewAlpha::set(card->mini(), 1);
                card->mini().show();
                QResizeEvent miniResize(card->mini().size(), QSize());
                QCoreApplication::sendEvent(&card->mini(), &miniResize);
            }
            card->layoutIfNeeded();
            for (ArtworkView* picture : card->shownArtworks()) {
                // Matches the two pixels per point of the image, so the artwork is not drawn for
                // another screen's scale.
                picture->setBackingScaleOverride(2);
                picture->tick(std::nullopt);
            }
            // Time moves before the link fires, so that one firing carries the fades forward by
            // 1.5 seconds before the picture is taken.
            time.advance(1.5);
            card->fadeLink().fire();
            const QImage picture = nowPlayingPicture(*card, dark);
            // For example now-playing-live-dark.png. The first failed write ends the whole test.
            ASSERT_TRUE(Png::write(picture, folder / ("now-playing-" + name + (dark ? "-dark.png" : "-light.png"))));
        }
    }
}
