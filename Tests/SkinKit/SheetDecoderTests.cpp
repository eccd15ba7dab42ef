/*
 * Checks that SheetDecoder turns bitmap and PNG bytes into opaque RGBA pixels, and that
 * BMPWriter's output reads back. The helpers build files in memory, so a test can spoil one header
 * field or cut off bytes. 16-bit bitmaps are also tested directly on BMP16Decoder, where header()
 * accepts or refuses a file and decode() then reads its pixels. The last tests of the writer and
 * the decoder use ImageMagick as an independent judge.
 */
#include "SkinKit/Image/BMP16Decoder.hpp"
#include "SkinKit/Image/BMPWriter.hpp"
#include "SkinKit/Image/SheetDecoder.hpp"
#include "SkinKit/Zip/ByteAppend.hpp"

#include "Support/TempDir.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace skinkit;

namespace {

// A bitmap file with a 40-byte info header (plus masks for compression 3) and the given rows,
// each padded to 4 bytes.
std::string bmpFile(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                    const std::vector<std::string>& rows, std::vector<std::uint32_t> masks = {})
{
    // Row lengths are not checked against the width, which lets tests claim a size the data does
    // not have. Rows are written in the order given, so with a positive height the bottom row
    // comes first.
    std::string pixels;
    for (const auto& row : rows) {
        pixels += row;
        // The outer % 4 keeps a full row from gaining four bytes: a row of 2 bytes gets 2, a row
        // of 8 gets none.
        pixels += std::string((4 - row.size() % 4) % 4, '\0');
    }
    // 14 bytes of file header and 40 of info header make 54; three masks move the pixels to 66.
    const std::uint32_t offset = 54 + std::uint32_t(masks.size() * 4);
    std::string out = "BM";
    appendU32(out, offset + std::uint32_t(pixels.size()));
    appendU32(out, 0);
    appendU32(out, offset);
    appendU32(out, 40);
    appendU32(out, std::uint32_t(width));
    // A negative height keeps its two's complement bits, which is how the format marks rows stored
    // top first.
    appendU32(out, std::uint32_t(height));
    appendU16(out, 1);
    appendU16(out, bits);
    appendU32(out, compression);
    appendU32(out, std::uint32_t(pixels.size()));
    appendU32(out, 2835);
    appendU32(out, 2835);
    appendU32(out, 0);
    appendU32(out, 0);
    for (auto mask : masks)
        appendU32(out, mask);
    return out + pixels;
}

std::string px16(std::initializer_list<std::uint16_t> values)
{
    std::string row;
    for (auto v : values)
        appendU16(row, v);
    return row;
}

std::string png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The length is passed along because PNG data holds zero bytes, which would end a C string
    // early.
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

TEST(SheetDecoder, SixteenBitFiveFiveFive)
{
    // Bottom-up: the last stored row is the top row.
    std::string file = bmpFile(2, 2, 16, 0, {px16({0x7C00, 0x001F}), px16({0x8000, 0x03E0})});
    auto header = BMP16Decoder::header(file);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->topDown);
    auto bitmap = SheetDecoder::decode(file);
    ASSERT_TRUE(bitmap) << bitmap.error().description();
    // 0x7C00 is red 31 << 10, 0x03E0 green 31 << 5 and 0x001F blue 31. The first row given is y =
    // 1 here, but y = 0 in the top-down file below.
    EXPECT_EQ(bitmap->pixel(0, 1), RGBA(255, 0, 0, 255));
    EXPECT_EQ(bitmap->pixel(1, 1), RGBA(0, 0, 255, 255));
    EXPECT_EQ(bitmap->pixel(0, 0), RGBA(0, 0, 0, 255)) << "the top bit is unused";
    EXPECT_EQ(bitmap->pixel(1, 0), RGBA(0, 255, 0, 255));

    std::string topDown = bmpFile(2, -2, 16, 0, {px16({0x7C00, 0x001F}), px16({0x8000, 0x03E0})});
    auto flipped = SheetDecoder::decode(topDown);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->pixel(0, 0), RGBA(255, 0, 0, 255));
    EXPECT_EQ(flipped->pixel(1, 1), RGBA(0, 255, 0, 255));
}

TEST(SheetDecoder, SixteenBitMasks)
{
    // The mask 0x07E0 gives green six bits, so 32 becomes 32 * 255 / 63 = 129.5, rounded to 130.
    std::string file = bmpFile(1, 1, 16, 3, {px16({std::uint16_t(32 << 5)})}, {0xF800, 0x07E0, 0x001F});
    auto bitmap = SheetDecoder::decode(file);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(0, 0), RGBA(0, 130, 0, 255));

    auto five = BMP16Decoder::Channel::fromMask(0x001F);
    // Entries are v * 255 / 31 rounded to the nearest: 3 gives 24.7 and so 25, where repeating the
    // high bits in the low ones would give 24.
    const int expected[] = {0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,  90,  99,  107, 115, 123,
                            132, 140, 148, 156, 165, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255};
    ASSERT_EQ(five.table.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(five.table[std::size_t(i)], expected[i]);
    // A mask wider than eight bits keeps its top eight: 0xFFF0 covers bits 4 to 15, so the shift
    // is 8, not 4.
    auto wide = BMP16Decoder::Channel::fromMask(0xFFF0);
    EXPECT_EQ(wide.width, 8u);
    EXPECT_EQ(wide.shift, 8u);
    EXPECT_EQ(BMP16Decoder::Channel::fromMask(0).value(0xFFFF), 0);
}

TEST(SheetDecoder, SixteenBitRefusalsGoToTheSystemDecoder)
{
    // The refusals below vary this good file: a red mask beyond 16 bits, a red mask with gaps
    // between its bits, a pixel offset of 50 that points into the 54-byte header, compression 1,
    // and a cut one byte short of that header.
    std::string good = bmpFile(2, 1, 16, 3, {px16({1, 2})}, {0xF800, 0x07E0, 0x001F});
    ASSERT_TRUE(BMP16Decoder::header(good));
    EXPECT_FALSE(BMP16Decoder::header(bmpFile(2, 1, 16, 3, {px16({1, 2})}, {0x10000, 0x07E0, 0x001F})));
    EXPECT_FALSE(BMP16Decoder::header(bmpFile(2, 1, 16, 3, {px16({1, 2})}, {0x0505, 0x07E0, 0x001F})));
    std::string lowOffset = good;
    lowOffset[10] = 50;
    EXPECT_FALSE(BMP16Decoder::header(lowOffset));
    EXPECT_FALSE(BMP16Decoder::header(bmpFile(2, 1, 16, 1, {px16({1, 2})})));
    EXPECT_FALSE(BMP16Decoder::header(good.substr(0, 53)));

    // One byte short of the last row: our decoder gives up; whatever Qt makes of it is fine,
    // but it must not crash or read past the end.
    std::string shortData = bmpFile(2, 1, 16, 0, {px16({0x7C00, 0x001F})});
    // Two pixels fill the four bytes exactly, so the last pixel now lacks a byte. The header is
    // still accepted; it is decode that has to notice the length.
    shortData.resize(shortData.size() - 1);
    auto header = BMP16Decoder::header(shortData);
    ASSERT_TRUE(header);
    EXPECT_FALSE(BMP16Decoder::decode(shortData, *header));
    (void)SheetDecoder::decode(shortData);
}

TEST(SheetDecoder, SizeLimitHoldsBeforePixels)
{
    // There are no pixel rows at all, yet the error names the size: the limit is applied from the
    // header, before missing pixels matter.
    std::string wide = bmpFile(2049, 10, 16, 0, {});
    auto result = SheetDecoder::decode(wide);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "image too large (2049x10)");

    EXPECT_EQ(SheetDecoder::decode(png(QImage(3000, 10, QImage::Format_RGB32))).error().description(),
              "image too large (3000x10)");
    // 2048 is still accepted on both sides, so the limit is inclusive.
    QImage big(2048, 2048, QImage::Format_RGB32);
    big.fill(qRgb(1, 2, 3));
    auto decoded = SheetDecoder::decode(png(big));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), IntSize(2048, 2048));
    EXPECT_EQ(decoded->pixel(2047, 2047), RGBA(1, 2, 3, 255));

    // A 24-bit header that claims 60000 x 60000 over 16 bytes is refused (Qt already finds the
    // header inconsistent with the file) without any pixel buffer.
    std::string huge = bmpFile(60000, 60000, 24, 0, {std::string(16, '\x7f')});
    EXPECT_FALSE(SheetDecoder::decode(huge));
    // Four pixels of 3 bytes fill a 12-byte row without padding, so the file is complete and only
    // its height breaks the limit.
    std::string tall = bmpFile(4, 3000, 24, 0, std::vector<std::string>(3000, std::string(12, '\x10')));
    EXPECT_EQ(SheetDecoder::decode(tall).error(), SheetDecodeError::tooLarge(4, 3000));
}

TEST(SheetDecoder, UndecodableInputs)
{
    for (std::string data :
         {std::string(), std::string("hello, world"), std::string("BM"), std::string("\x89PNG\r\n\x1a\n"),
          std::string("\xFF\xD8\xFF\xE0 jpeg"), std::string("GIF89a....")}) {
        auto result = SheetDecoder::decode(data);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().description(), "not a decodable image");
    }
    // Real JPEG and GIF bytes are refused by content, whatever their name.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Qt's JPEG support is a plugin, so the check is left out where saving fails.
    if (image.save(&buffer, "JPEG")) {
        EXPECT_EQ(SheetDecoder::decode(std::string_view(jpeg.constData(), std::size_t(jpeg.size()))).error(),
                  SheetDecodeError::undecodable());
    }
}

TEST(SheetDecoder, TransparencyBecomesOpaqueAfterPremultiplying)
{
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 0));
    image.setPixel(1, 0, qRgba(200, 100, 50, 128));
    image.setPixel(2, 0, qRgba(200, 100, 50, 255));
    auto bitmap = SheetDecoder::decode(png(image));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->pixel(0, 0), RGBA(0, 0, 0, 255));
    RGBA half = bitmap->pixel(1, 0);
    EXPECT_EQ(half.a, 255);
    // 200 * 128 / 255 is 100.4 and 100 * 128 / 255 is 50.2; the tolerance of 1 leaves the rounding
    // open. At alpha 0 premultiplying wipes out the colour, hence the black pixel above.
    EXPECT_NEAR(half.r, 100, 1);
    EXPECT_NEAR(half.g, 50, 1);
    EXPECT_EQ(bitmap->pixel(2, 0), RGBA(200, 100, 50, 255));
}

// In a BI_RGB 32-bit bitmap the fourth byte is padding, usually 0: it must not make the sheet
// transparent and so black.
TEST(SheetDecoder, ThirtyTwoBitPaddingByteIsNotAlpha)
{
    // The explicit length keeps the trailing zero byte. The stored order is blue, green, red,
    // padding, so 30 20 10 reads as RGBA(0x10, 0x20, 0x30).
    std::string row = std::string("\x30\x20\x10\x00", 4) + std::string("\x01\x02\x03\x00", 4);
    auto bitmap = SheetDecoder::decode(bmpFile(2, 1, 32, 0, {row}));
    ASSERT_TRUE(bitmap) << bitmap.error().description();
    EXPECT_EQ(bitmap->pixel(0, 0), RGBA(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(bitmap->pixel(1, 0), RGBA(3, 2, 1, 255));
}

TEST(BMPWriter, LayoutAndSizes)
{
    Bitmap one(1, 1, RGBA(10, 20, 30, 40));
    std::string file = BMPWriter::encode(one);
    // 54 header bytes, 3 for the pixel and 1 of padding. Bytes 2 and 34 are the low bytes of the
    // file size and of the pixel data size; the alpha of 40 is not stored.
    ASSERT_EQ(file.size(), 58u);
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(file[2]), 58);
    EXPECT_EQ(static_cast<unsigned char>(file[34]), 4);
    EXPECT_EQ(file.substr(54), std::string("\x1e\x14\x0a\x00", 4));

    Bitmap two(2, 2);
    two.setPixel(0, 1, RGBA(1, 2, 3, 255));
    two.setPixel(1, 1, RGBA(4, 5, 6, 255));
    std::string four = BMPWriter::encode(two);
    // Two pixels take 6 bytes, padded to 8, so two rows end at 70. The first row stored is y = 1.
    ASSERT_EQ(four.size(), 70u);
    EXPECT_EQ(four.substr(54, 8), std::string("\x03\x02\x01\x06\x05\x04\x00\x00", 8));

    // 275 * 3 = 825 is padded to 828; times 116 rows, plus 54, that is 96,102.
    EXPECT_EQ(BMPWriter::encode(Bitmap(275, 116)).size(), 96'102u);
    EXPECT_EQ(BMPWriter::encode(Bitmap(5, 0)).size(), 54u);

    // Seven pixels make 21 bytes and need 3 of padding. Alpha must be 255 for the round trip,
    // because the writer drops it and the decoder returns opaque pixels.
    Bitmap sheet(7, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            sheet.setPixel(x, y, RGBA(std::uint8_t(x * 30), std::uint8_t(y * 70), std::uint8_t(x + y), 255));
    EXPECT_EQ(SheetDecoder::decode(BMPWriter::encode(sheet)).value(), sheet);
}

TEST(BMPWriter, IdentifyReadsIt)
{
    SKIN_REQUIRE_TOOL(identify, "identify");
    testsupport::TempDir dir;
    skintools::writeFile(dir / "one.bmp", BMPWriter::encode(Bitmap(1, 1, RGBA::white)));
    auto result = skintools::run(identify, {"-format", "%m %wx%h", (dir / "one.bmp").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "BMP3 1x1") << result.err;
}

// ImageMagick's built-in rose in every bitmap variant skins use decodes to ImageMagick's own
// reading of the same file.
TEST(SheetDecoder, MatchesImageMagickOnEveryBitmapVariant)
{
    SKIN_REQUIRE_TOOL(convert, "convert");
    testsupport::TempDir dir;
    struct Variant {
        const char* name;
        std::vector<std::string> options;
    };
    const Variant variants[] = {
        {"bmp3-24", {"rose:", "-type", "truecolor", "BMP3:%"}},
        {"pal8", {"rose:", "-colors", "200", "-type", "palette", "BMP3:%"}},
        {"pal4", {"rose:", "-colors", "16", "-type", "palette", "BMP3:%"}},
        {"pal1", {"rose:", "-monochrome", "-type", "bilevel", "BMP3:%"}},
        {"rle8", {"rose:", "-colors", "200", "-type", "palette", "-compress", "RLE", "BMP3:%"}},
        {"bmp2", {"rose:", "-colors", "200", "-type", "palette", "BMP2:%"}},
        {"bmp32", {"rose:", "-alpha", "on", "-define", "bmp:format=bmp4", "BMP:%"}},
    };
    for (const auto& variant : variants) {
        const std::string file = (dir / (std::string(variant.name) + ".bmp")).string();
        std::vector<std::string> arguments;
        // Taken by value, since the % placeholder is replaced in the copy by the path of the file
        // to write.
        for (auto option : variant.options) {
            if (auto at = option.find('%'); at != std::string::npos)
                option.replace(at, 1, file);
            arguments.push_back(option);
        }
        auto made = skintools::run(convert, arguments);
        ASSERT_EQ(made.exitCode, 0) << variant.name << ": " << made.err;
        auto oracle = skintools::run(convert, {file, "-depth", "8", "rgba:-"});
        ASSERT_EQ(oracle.exitCode, 0) << oracle.err;

        auto bitmap = SheetDecoder::decode(skintools::readFile(file));
        ASSERT_TRUE(bitmap) << variant.name << ": " << bitmap.error().description();
        EXPECT_EQ(bitmap->size(), IntSize(70, 46)) << variant.name;
        std::string expected = oracle.out;
        // Alpha is every fourth byte from index 3. It is set to 255 because the decoder's pixels
        // are opaque, whatever ImageMagick reads there.
        for (std::size_t i = 3; i < expected.size(); i += 4)
            expected[i] = '\xFF';
        // Comparing with true keeps a failure from printing two strings of 70 * 46 * 4 = 12,880
        // bytes.
        EXPECT_EQ(bitmap->rgbaData() == expected, true) << variant.name;
    }
}
