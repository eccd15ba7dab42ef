// Offscreen pictures of the equalizer and stations cards, to look at: a dark and a light window
// with both cards over their shadows, written to <build>/Tests/ModernUI/card-shots/cards-dark.png
// and cards-light.png.
#include "ModernUI/Components/Chrome/CardShadowView.hpp"

#include "../Components/Controls/ControlTestSupport.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Cards/StationCell.hpp"
#include "ModernUI/Cards/StationsCard.hpp"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <filesystem>

namespace modernui {

namespace {

// Fills the picture with a diagonal gradient of three stops, so the cards and their shadows lie
// over changing colours instead of one flat tone.
void paintCardsDesktop(QPainter& painter, QSizeF size, bool dark)
{
    QLinearGradient sky(QPointF(0, 0), QPointF(size.width(), size.height()));
    sky.setColorAt(0, dark ? QColor(38, 52, 84) : QColor(186, 204, 232));
    sky.setColorAt(0.55, dark ? QColor(70, 44, 78) : QColor(232, 196, 206));
    sky.setColorAt(1, dark ? QColor(20, 22, 30) : QColor(214, 226, 212));
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);
}

QImage cardsPicture(SystemAppearance appearance, ManualMediaClock& clock)
{
    const ModernPalette palette(ModernTint::blue, appearance);
    QWidget root;
    // The height adds up margin, equalizer, gap, stations and margin to 620, which puts the second
    // card at 40 + 216 + 12 = 268. The width is 380 with 40 on either side.
    root.resize(460, 40 + 216 + 12 + 312 + 40);
    // Made before the cards, because Qt stacks later siblings on top and the shadows have to lie
    // beneath them.
    CardShadowView shadows(&root);
    shadows.setGeometry(root.rect());
    shadows.apply(palette);

    EqualizerCard equalizer(&root);
    equalizer.setGeometry(40, 40, 380, 216);
    equalizer.apply(palette);
    ModernPlayerState::Equalizer state;
    state.preamp = 2;
    state.bands = {6, 4.5, 2, -1, -3, -2, 1, 3.5, 5, 6.5};
    state.preset = "Bass Boost";
    equalizer.apply(state, false);

    StationsCard stations(&root);
    stations.setGeometry(40, 268, 380, 312);
    stations.apply(palette);
    using Tag = ModernPlayerState::SourceTag;
    // The rows differ on purpose: with and without a source tag, with and without the last value,
    // one with an empty second text and one with a title too long for its row.
    stations.apply({{Tag::youtube, "Night Owl Radio", "Kiko", std::nullopt},
                    {Tag::soundcloud, "Slow Tides", "Marina Vey", 3723.0},
                    {Tag::mixcloud, "Sunday Jazz Brunch with a very long title that cannot fit", "Café Lumen", 5400.0},
                    {Tag::radio, "KXLO Late Night", "", std::nullopt},
                    {std::nullopt, "Untagged Stream", "Somewhere", 187.0},
                    {Tag::youtube, "Lo-fi Beats to Study To", "Chill Desk", std::nullopt},
                    {Tag::soundcloud, "Deep Focus", "Ambient Works", 2400.0}},
                   1, "Lo-fi & Chill", true);
    // Rows count from 0, so the selected and the hovered row are neighbours and both looks show in
    // one picture.
    stations.table().selectRow(3);
    stations.table().rowView(4)->setHovered(true);

    clock.advance(0.35);
    // The shadow view fills the root from its origin, so the cards' geometry can be passed without
    // mapping. It is read after both cards are placed.
    shadows.update({{&equalizer, QRectF(equalizer.geometry()), 1}, {&stations, QRectF(stations.geometry()), 1}});

    const double scale = 2;
    // The image has 920 x 1240 pixels, but with the ratio set, painting still uses the 460 x 620
    // layout coordinates.
    QImage picture(root.size() * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    QPainter painter(&picture);
    paintCardsDesktop(painter, QSizeF(root.size()), appearance == SystemAppearance::dark);
    // An image takes one painter at a time, so this one has to end before render() opens its own.
    painter.end();
    // DrawChildren alone leaves out the root's own background, which would otherwise cover the
    // gradient.
    root.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    return picture;
}

} // namespace

// Checks only that both pictures are made and written; how they look is left to the eye. Both
// share one clock, so the light one starts at the time the dark one reached.
TEST(CardsPicture, EqualizerAndStationsDarkAndLight)
{
    testcontrols::ControlClock time;
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI" / "card-shots";
    std::filesystem::create_directories(folder);
    for (const SystemAppearance appearance : {SystemAppearance::dark, SystemAppearance::light}) {
        const QImage picture = cardsPicture(appearance, time.clock);
        ASSERT_FALSE(picture.isNull());
        const char* name = appearance == SystemAppearance::dark ? "cards-dark.png" : "cards-light.png";
        ASSERT_TRUE(Png::write(picture, folder / name));
    }
}

} // namespace modernui
