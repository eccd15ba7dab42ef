#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Shell/App/PackedIcon.hpp"

namespace {

QImage translucent(int side, QImage::Format format, qreal ratio)
{
    QImage image(side, side, format);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(200, 80, 30, 120));
        painter.drawEllipse(QRectF(side * 0.1, side * 0.2, side * 0.7, side * 0.6));
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace

TEST(PackedIcon, UnpacksTheSamePixelsFormatsAndRatios)
{
    // Widths whose rows are padded and not, two formats, and a null bitmap kept in its place.
    const shell::IconImage image{translucent(512, QImage::Format_RGBA8888_Premultiplied, 4),
                                 translucent(37, QImage::Format_ARGB32_Premultiplied, 1.5), QImage(),
                                 translucent(5, QImage::Format_Grayscale8, 1)};
    const shell::IconImage back = shell::PackedIcon(image).unpack();
    ASSERT_EQ(back.size(), image.size());
    for (std::size_t i = 0; i < image.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].isNull(), image[i].isNull());
        EXPECT_EQ(back[i].format(), image[i].format());
        EXPECT_EQ(back[i].devicePixelRatio(), image[i].devicePixelRatio());
        EXPECT_EQ(back[i], image[i]);
    }
    EXPECT_TRUE(shell::PackedIcon().empty());
    EXPECT_TRUE(shell::PackedIcon().unpack().empty());
}
