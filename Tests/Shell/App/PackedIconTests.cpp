#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "Shell/App/PackedIcon.hpp"
#include "Shell/App/PackedIconEngine.hpp"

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

// The icon over the packed bitmaps gives what Qt's own icon of the unpacked bitmaps gives: the
// sizes a taskbar reads, and each pixmap asked for, of a bitmap's size (the window icons), between
// them, below and above them, in the normal and the disabled look.
TEST(PackedIconEngine, GivesWhatAnIconOfTheUnpackedBitmapsGives)
{
    const shell::IconImage image{translucent(512, QImage::Format_RGBA8888_Premultiplied, 1),
                                 translucent(256, QImage::Format_RGBA8888_Premultiplied, 1)};
    QIcon own;
    for (const QImage& bitmap : image)
        own.addPixmap(QPixmap::fromImage(bitmap));
    const QIcon packed = shell::PackedIconEngine::icon(shell::PackedIcon(image));

    EXPECT_FALSE(packed.isNull());
    EXPECT_EQ(packed.availableSizes(), own.availableSizes());
    EXPECT_TRUE(packed.availableSizes(QIcon::Disabled).isEmpty());
    struct Case {
        QSize size;
        QIcon::Mode mode;
    };
    const Case cases[] = {{{512, 512}, QIcon::Normal},   {{256, 256}, QIcon::Normal},   {{300, 300}, QIcon::Normal},
                          {{64, 64}, QIcon::Normal},     {{1024, 1024}, QIcon::Normal}, {{48, 32}, QIcon::Normal},
                          {{256, 256}, QIcon::Disabled}, {{64, 64}, QIcon::Disabled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " mode " << int(c.mode));
        EXPECT_EQ(packed.actualSize(c.size, c.mode), own.actualSize(c.size, c.mode));
        const QImage got = packed.pixmap(c.size, c.mode).toImage();
        const QImage expected = own.pixmap(c.size, c.mode).toImage();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  expected.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    // A copy of the icon (each window holds one) draws the same.
    const QIcon copy = packed;
    EXPECT_EQ(copy.pixmap(QSize(256, 256)).toImage(), packed.pixmap(QSize(256, 256)).toImage());

    EXPECT_TRUE(shell::PackedIconEngine::icon(shell::PackedIcon()).isNull());
}
