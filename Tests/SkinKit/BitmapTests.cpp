/*
 * Checks a straight-alpha RGBA colour and a copy-on-write bitmap: colour text, mixing and strict
 * JSON first, then pixel access, clipping, blending, masking, hashing and the exchange with QImage
 * and PNG. Many expected pixels come from a gradient, whose colours show which source position
 * they were read from. Copies share storage until one is written, so a test can keep a plain copy
 * as its record of the state before a change.
 */
#include "SkinKit/Image/Bitmap.hpp"

#include "Core/FileDigest.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

using namespace skinkit;

namespace {

// Every pixel a distinct colour: (x, y, x + y, 255).
Bitmap gradient(int width, int height)
{
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.setPixel(x, y, RGBA(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x + y), 255));
    return bitmap;
}

} // namespace

TEST(RGBA, HexAndDescriptions)
{
    // The top byte is not used as alpha: 0xAAFF8000 drops AA and gives an opaque colour.
    // description() adds "@" and the alpha when the alpha is not 255.
    RGBA orange = RGBA::hex(0xAAFF8000);
    EXPECT_EQ(orange, RGBA(255, 128, 0, 255));
    EXPECT_EQ(orange.hexString(), "#FF8000");
    EXPECT_EQ(orange.description(), "#FF8000");
    EXPECT_EQ(orange.withAlpha(0).description(), "#FF8000@0");
    EXPECT_EQ(RGBA(255, 0, 0, 128).description(), "#FF0000@128");
    EXPECT_EQ(RGBA::clear.description(), "#000000@0");
    EXPECT_EQ(RGBA::white.hexString(), "#FFFFFF");
}

TEST(RGBA, MixClampsAndRoundsHalvesAway)
{
    RGBA a(10, 0, 200, 7);
    RGBA b(11, 255, 100, 99);
    // The weight is held to 0..1, so -1 gives a's colour and 2 gives b's, and the alpha stays a's
    // 7 throughout. At 0.5 red is 10.5 and rounds to 11, and green is 127.5 and rounds to 128.
    EXPECT_EQ(a.mixed(b, -1), a);
    EXPECT_EQ(a.mixed(b, 2), RGBA(11, 255, 100, 7));
    EXPECT_EQ(a.mixed(b, 0.5), RGBA(11, 128, 150, 7));
    EXPECT_EQ(RGBA::black.mixed(RGBA::white, 0.5), RGBA(128, 128, 128, 255));
}

TEST(RGBA, JsonIsStrict)
{
    EXPECT_EQ(RGBA::fromJson(nlohmann::json::parse(R"({"r":1,"g":2,"b":3,"a":4})")), RGBA(1, 2, 3, 4));
    // A missing channel, a value outside 0..255 or a fraction refuses the whole colour; nothing is
    // clamped or filled in.
    EXPECT_FALSE(RGBA::fromJson(nlohmann::json::parse(R"({"r":1,"g":2,"b":3})")));
    EXPECT_FALSE(RGBA::fromJson(nlohmann::json::parse(R"({"r":256,"g":0,"b":0,"a":0})")));
    EXPECT_FALSE(RGBA::fromJson(nlohmann::json::parse(R"({"r":-1,"g":0,"b":0,"a":0})")));
    EXPECT_FALSE(RGBA::fromJson(nlohmann::json::parse(R"({"r":1.5,"g":0,"b":0,"a":0})")));
    EXPECT_EQ(RGBA::fromJson(RGBA(9, 8, 7, 6).toJson()), RGBA(9, 8, 7, 6));
}

TEST(Bitmap, LayoutAndOutsideAccess)
{
    Bitmap bitmap(2, 2);
    bitmap.setPixel(1, 0, RGBA(1, 2, 3, 4));
    bitmap.setPixel(0, 1, RGBA(5, 6, 7, 8));
    // Rows follow one another with four bytes to a pixel: (1, 0) starts at byte 4, and (0, 1) at
    // (1 * 2 + 0) * 4 = 8.
    EXPECT_EQ(bitmap.pixels()[4], 1);
    EXPECT_EQ(bitmap.pixels()[8], 5);
    Bitmap before = bitmap;
    bitmap.setPixel(-1, 0, RGBA::white);
    bitmap.setPixel(2, 0, RGBA::white);
    EXPECT_EQ(bitmap, before);
    EXPECT_EQ(bitmap.pixel(-1, 0), RGBA::clear);
    EXPECT_EQ(bitmap.pixel(2, 0), RGBA::clear);

    Bitmap empty(0, 5, RGBA::white);
    EXPECT_TRUE(empty.pixels().empty());
    EXPECT_TRUE(empty.toQImage().isNull());
    EXPECT_FALSE(empty.pngData());
}

TEST(Bitmap, CopiesShareUntilWritten)
{
    Bitmap a(3, 3, RGBA::white);
    Bitmap b = a;
    EXPECT_EQ(a.pixels().data(), b.pixels().data());
    b.setPixel(0, 0, RGBA::black);
    EXPECT_EQ(a.pixel(0, 0), RGBA::white);
    EXPECT_EQ(b.pixel(0, 0), RGBA::black);
    Bitmap c = a;
    c.fill(a.bounds(), RGBA::clear);
    EXPECT_EQ(a.pixel(1, 1), RGBA::white);
}

TEST(Bitmap, FillClips)
{
    Bitmap bitmap(4, 4);
    // The rectangle covers -5 to 1 on both axes, so the part inside the bitmap is the 2 by 2
    // corner.
    bitmap.fill(-5, -5, 7, 7, RGBA::white);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap.pixel(x, y), (x < 2 && y < 2) ? RGBA::white : RGBA::clear) << x << "," << y;
    Bitmap before = bitmap;
    bitmap.fill(4, 0, 1, 1, RGBA::black);
    EXPECT_EQ(bitmap, before);
}

TEST(Bitmap, DrawClipsSourceAndDestination)
{
    Bitmap source = gradient(10, 10);
    Bitmap target(20, 20);
    // Source columns -2 to 1 are asked for, but -2 and -1 do not exist. The clipped part keeps its
    // place, so source column 0 lands at 5 + 2 = 7 and column 1 at 8; rows 5 to 8 are whole.
    target.draw(source, IntRect(-2, 0, 4, 4), IntPoint(5, 5), Bitmap::BlendMode::copy);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool inside = x >= 7 && x <= 8 && y >= 5 && y <= 8;
            EXPECT_EQ(target.pixel(x, y), inside ? source.pixel(x - 7, y - 5) : RGBA::clear) << x << "," << y;
        }

    Bitmap corner(4, 4);
    corner.draw(source, std::nullopt, IntPoint(-3, -3), Bitmap::BlendMode::copy);
    EXPECT_EQ(corner.pixel(0, 0), source.pixel(3, 3));
    EXPECT_EQ(corner.pixel(3, 3), source.pixel(6, 6));
}

TEST(Bitmap, DrawIntoItselfReadsTheOldPixels)
{
    Bitmap bitmap = gradient(6, 1);
    Bitmap original = bitmap;
    // Source and target overlap in columns 2 and 3. A plain left-to-right copy would overwrite
    // column 2 before reading it, and column 4 would get the colour of column 0 instead of column
    // 2.
    bitmap.draw(bitmap, IntRect(0, 0, 4, 1), IntPoint(2, 0), Bitmap::BlendMode::copy);
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ(bitmap.pixel(x, 0), original.pixel(x - 2, 0));
}

TEST(Bitmap, SourceOverBlend)
{
    struct Case {
        RGBA source, destination, expected;
    };
    // The results are straight, not premultiplied. In the third case the alpha is 64 + 128 * 191 /
    // 255 = 159.9, so 160, and the colour is 255 * 64 / 159.9 = 102. Over a clear pixel the source
    // keeps its colour in full, and a clear source leaves the destination as it was.
    const Case cases[] = {
        {{255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 255}},
        {{200, 100, 50, 128}, {0, 0, 0, 0}, {200, 100, 50, 128}},
        {{255, 255, 255, 64}, {0, 0, 0, 128}, {102, 102, 102, 160}},
        {{9, 9, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{9, 8, 7, 255}, {1, 2, 3, 4}, {9, 8, 7, 255}},
    };
    for (const auto& c : cases) {
        Bitmap target(1, 1, c.destination);
        target.draw(Bitmap(1, 1, c.source), std::nullopt, IntPoint::zero, Bitmap::BlendMode::over);
        EXPECT_EQ(target.pixel(0, 0), c.expected) << c.source.description() << " over " << c.destination.description();
    }
    Bitmap copied(1, 1, RGBA::white);
    copied.draw(Bitmap(1, 1, RGBA(9, 9, 9, 0)), std::nullopt, IntPoint::zero, Bitmap::BlendMode::copy);
    EXPECT_EQ(copied.pixel(0, 0), RGBA(9, 9, 9, 0));
}

TEST(Bitmap, CropKeepsOutsideClear)
{
    Bitmap source = gradient(4, 4);
    Bitmap crop = source.cropped(IntRect(-1, -1, 3, 3));
    ASSERT_EQ(crop.size(), IntSize(3, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(crop.pixel(i, 0), RGBA::clear);
        EXPECT_EQ(crop.pixel(0, i), RGBA::clear);
    }
    EXPECT_EQ(crop.pixel(1, 1), source.pixel(0, 0));
    EXPECT_EQ(crop.pixel(2, 2), source.pixel(1, 1));
    EXPECT_EQ(source.cropped(IntRect(0, 0, -2, 3)).size(), IntSize(0, 3));
    EXPECT_TRUE(source.cropped(IntRect(0, 0, -2, 3)).pixels().empty());
}

TEST(Bitmap, AlphaMaskAndOpaque)
{
    Bitmap bitmap = gradient(3, 2);
    Bitmap original = bitmap;
    // The mask has one byte per pixel, 3 * 2 = 6. Masking changes the alpha and leaves the colour
    // bytes, which is why makeOpaque() can bring back a bitmap that was opaque before.
    std::vector<std::uint8_t> mask(6, 0);
    bitmap.applyAlphaMask(mask);
    EXPECT_EQ(bitmap.pixel(2, 1), original.pixel(2, 1).withAlpha(0));
    bitmap.makeOpaque();
    EXPECT_EQ(bitmap, original);
}

TEST(Bitmap, DigestAndEquality)
{
    Bitmap clear(1, 1);
    EXPECT_EQ(clear.sha256(), "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119");
    EXPECT_EQ(clear.sha256(), core::FileDigest::sha256(std::string(4, '\0')));
    // Both bitmaps hold the same eight bytes, so their digests agree; the size has to count in
    // equality and in the hash to tell them apart.
    Bitmap tall(1, 2, RGBA::white), wide(2, 1, RGBA::white);
    EXPECT_EQ(tall.sha256(), wide.sha256());
    EXPECT_NE(tall, wide);
    EXPECT_NE(std::hash<Bitmap>{}(tall), std::hash<Bitmap>{}(wide));
}

TEST(Bitmap, QImageSharesPixelsUntilEitherSideChanges)
{
    Bitmap bitmap(3, 2, RGBA(10, 20, 30, 255));
    QImage image = bitmap.toQImage();
    ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(image.constBits(), bitmap.pixels().data());

    // The bitmap changes: the image keeps the old pixels.
    bitmap.setPixel(0, 0, RGBA(1, 2, 3, 4));
    EXPECT_EQ(image.pixel(0, 0), qRgba(10, 20, 30, 255));
    EXPECT_EQ(bitmap.pixel(0, 0), RGBA(1, 2, 3, 4));

    // The image changes: the bitmap keeps its pixels.
    QImage other = bitmap.toQImage();
    other.setPixel(1, 1, qRgba(9, 9, 9, 9));
    EXPECT_EQ(bitmap.pixel(1, 1), RGBA(10, 20, 30, 255));

    // The image outlives the bitmap.
    QImage survivor;
    {
        // The image must hold on to the pixel storage itself, or its bits would dangle once the
        // bitmap is gone.
        const Bitmap gone(2, 2, RGBA(7, 8, 9, 255));
        survivor = gone.toQImage();
    }
    EXPECT_EQ(survivor.pixel(1, 1), qRgba(7, 8, 9, 255));
}

TEST(Bitmap, QImageAndPngKeepStraightAlpha)
{
    Bitmap bitmap(2, 1);
    // A half-transparent colour would show up any premultiplying: 200 at alpha 128 would be stored
    // as 100.
    bitmap.setPixel(0, 0, RGBA(200, 100, 50, 128));
    bitmap.setPixel(1, 0, RGBA(1, 2, 3, 255));
    QImage image = bitmap.toQImage();
    ASSERT_EQ(image.format(), QImage::Format_RGBA8888);
    EXPECT_EQ(image.pixel(0, 0), qRgba(200, 100, 50, 128));

    auto png = bitmap.pngData();
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    QImage back = QImage::fromData(QByteArray(png->data(), qsizetype(png->size())), "PNG")
                      .convertToFormat(QImage::Format_RGBA8888);
    EXPECT_EQ(back.pixel(0, 0), qRgba(200, 100, 50, 128));
    EXPECT_EQ(back.pixel(1, 0), qRgba(1, 2, 3, 255));
}
