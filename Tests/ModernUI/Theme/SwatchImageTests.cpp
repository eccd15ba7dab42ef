// The tint pickers' swatch discs, and a sheet of all of them to look at:
// <build>/Tests/ModernUI/tint-swatches.png.
#include "ModernUI/Drawing/Png.hpp"
#include "ModernUI/Theme/TintColors.hpp"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace modernui;

namespace {

int swatchAlpha(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST(SwatchImageTest, ClearInDark)
{
    const QImage image = swatchImage(ModernTint::clear, true, 14);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(28, 28));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(image.deviceIndependentSize(), QSizeF(14, 14));
    for (const QPoint corner : {QPoint(0, 0), QPoint(27, 0), QPoint(0, 27), QPoint(27, 27)})
        EXPECT_EQ(swatchAlpha(image, corner.x(), corner.y()), 0);
    // The gradient runs from the top colour (alpha 0.6) near the top left to the bottom colour
    // (alpha 0.12) near the bottom right.
    EXPECT_NEAR(swatchAlpha(image, 9, 5), 0.51 * 255, 3);
    EXPECT_NEAR(swatchAlpha(image, 19, 23), 0.19 * 255, 3);
    // The rim is white at alpha 0.3 over the disc's edge.
    const QColor rim = image.pixelColor(14, 0);
    EXPECT_GT(rim.alpha(), 0);
    EXPECT_GE(rim.red(), 250);
}

TEST(SwatchImageTest, OpaqueTintsAndOddSizes)
{
    const QImage teal = swatchImage(ModernTint::teal, false, 9.75);
    ASSERT_EQ(teal.size(), QSize(19, 19));
    const QColor centre = teal.pixelColor(9, 9);
    EXPECT_EQ(centre.alpha(), 255);
    const QColor top = teal.pixelColor(7, 3);
    const QColor bottom = teal.pixelColor(12, 16);
    // The top of the disc is the brighter accent, the bottom the deep one.
    EXPECT_GT(top.value(), bottom.value());
    for (double diameter : {0.0, 0.4, -3.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(swatchImage(ModernTint::teal, true, diameter).isNull()) << diameter;
}

TEST(SwatchImageTest, SheetOfEveryTint)
{
    constexpr int cell = 40; // pixels per swatch cell at 2x
    QImage sheet(cell * static_cast<int>(allCases<ModernTint>.size()), cell * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    for (int row = 0; row < 2; ++row) {
        const bool dark = row == 1;
        painter.fillRect(QRect(0, row * cell, sheet.width(), cell), dark ? QColor(30, 30, 34) : QColor(236, 236, 240));
        for (std::size_t column = 0; column < allCases<ModernTint>.size(); ++column) {
            QImage swatch = swatchImage(allCases<ModernTint>[column], dark, 14);
            ASSERT_FALSE(swatch.isNull());
            swatch.setDevicePixelRatio(1);
            painter.drawImage(QPoint(static_cast<int>(column) * cell + 6, row * cell + 6), swatch);
        }
    }
    painter.end();
    const std::filesystem::path folder = std::filesystem::path(VARDLE_BINARY_DIR) / "Tests" / "ModernUI";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(Png::write(sheet, folder / "tint-swatches.png"));
}
