// Bitmaps, pixel words and PNG bytes.
#include "ModernUI/Drawing/BitmapContext.hpp"

#include "ModernUI/Drawing/DrawingTestSupport.hpp"
#include "ModernUI/Drawing/PixelWords.hpp"
#include "ModernUI/Drawing/Png.hpp"
#include "Support/TempDir.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace modernui {

// The largest case asks for 10^10 pixels, more than a 32-bit count can hold, so the size has to be
// refused before any such product is trusted. Refusal is a null pointer, which callers must check.
TEST(BitmapContext, MakesNoneBelowOnePixelOrPastTheLimit)
{
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 5}, std::pair{100000, 100000}})
        EXPECT_EQ(BitmapContext::make(w, h), nullptr) << w << "x" << h;
    auto b = BitmapContext::make(3, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width(), 3);
    // Three pixels of four bytes are the minimum. A row may be longer, so offsets into the bytes
    // must use this value and not width * 4.
    EXPECT_GE(b->bytesPerRow(), 12);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(drawingtest::pixel(*b, x, y), (std::array{0, 0, 0, 0}));
    }
}

// The image is taken before the clear and read after it, so it would lose its green if it shared
// the bitmap's memory. Pixel (3, 3) lies outside the clip and must be wiped all the same, while
// the clip itself survives the clear.
TEST(BitmapContext, ImagesAreIndependentCopiesAndClearIgnoresTheClip)
{
    auto b = drawingtest::bitmap(4, 4);
    auto& c = b->context();
    c.setFillColor(modernui::sceneColor(0, 1, 0));
    c.fill(QRectF(0, 0, 4, 4));
    const QImage first = b->makeImage();
    EXPECT_EQ(first.format(), QImage::Format_RGBA8888_Premultiplied);
    c.clip(QRectF(0, 0, 1, 1));
    b->clear();
    EXPECT_EQ(drawingtest::alpha(*b, 3, 3), 0);
    EXPECT_EQ(first.pixelColor(3, 3), QColor(0, 255, 0));
    c.fill(QRectF(0, 0, 4, 4));
    EXPECT_EQ(drawingtest::alpha(*b, 0, 0), 255);
    EXPECT_EQ(drawingtest::alpha(*b, 1, 1), 0) << "the clip still holds for drawing";
}

// The lowest byte of a word is red and the highest is alpha, with rows following one another:
// 0x80000080 is red 128 at alpha 128, already premultiplied, and 0xFFFF0000, the fourth word, is
// opaque blue at (1, 1).
TEST(PixelWords, WordsBecomeRGBABytesRedFirst)
{
    const std::vector<std::uint32_t> words{0x80000080u, 0xFF00FF00u, 0x00000000u, 0xFFFF0000u};
    const QImage image = modernui::PixelWords::image(words, 2, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    const std::uint8_t* first = image.constScanLine(0);
    EXPECT_EQ((std::array{first[0], first[1], first[2], first[3]}), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
    EXPECT_EQ(image.pixelColor(1, 0), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(0, 0, 255));

    EXPECT_TRUE(modernui::PixelWords::image(words, 3, 2).isNull()) << "fewer words than pixels";
    EXPECT_TRUE(modernui::PixelWords::image(words, 0, 2).isNull());
    // The product is 2^60 pixels. Computed in 32 bits it would wrap to 0 and seem to fit the four
    // words, so the size check must not overflow.
    EXPECT_TRUE(modernui::PixelWords::image(words, 1 << 30, 1 << 30).isNull());
    EXPECT_FALSE(modernui::PixelWords::image(words, 1, 3).isNull()) << "extra words are left alone";
}

// The pixels are opaque on purpose. PNG stores straight alpha, so translucent premultiplied
// colours would be divided and multiplied again, and rounding could change bytes.
TEST(Png, EncodedOpaquePixelsComeBackByteForByte)
{
    std::vector<std::uint32_t> words;
    // With i up to 63 the components reach at most 252, 255 and 189, so none spills into its
    // neighbour, and every pixel is different, which exposes swapped rows or channels.
    for (std::uint32_t i = 0; i < 64; ++i)
        words.push_back(0xFF000000u | (i * 4) << 16 | (255 - i) << 8 | i * 3);
    const QImage image = modernui::PixelWords::image(words, 8, 8);
    const auto bytes = modernui::Png::encode(image);
    ASSERT_TRUE(bytes);
    QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage decoded = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    ASSERT_EQ(decoded.size(), image.size());
    // Rows are compared one by one, 8 pixels * 4 bytes = 32, because scan lines may carry padding
    // that is not part of the picture.
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(std::memcmp(decoded.constScanLine(y), image.constScanLine(y), 32), 0) << "row " << y;

    EXPECT_FALSE(modernui::Png::encode(QImage()));
}

TEST(Png, WriteReplacesTheFileAtomicallyAndRefusesAnEmptyImage)
{
    testsupport::TempDir dir;
    const auto path = dir.path() / "picture.png";
    const std::vector<std::uint32_t> words(4, 0xFF0000FFu);
    ASSERT_TRUE(modernui::Png::write(modernui::PixelWords::image(words, 2, 2), path));
    // A PNG signature alone takes 8 bytes, so a larger file holds more than the header. The size
    // is kept to show below that a refused write leaves the earlier file as it was.
    const auto written = std::filesystem::file_size(path);
    EXPECT_GT(written, 8u);
    const auto refused = modernui::Png::write(QImage(), path);
    ASSERT_FALSE(refused);
    // The refusal is reported as an error value that names the bad argument, so a caller can tell
    // it from a failure of the file system.
    EXPECT_EQ(refused.error(), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(std::filesystem::file_size(path), written);
}

} // namespace modernui
