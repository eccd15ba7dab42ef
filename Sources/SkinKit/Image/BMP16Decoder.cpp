/*
 * Reads the headers and pixels of 16-bit Windows bitmaps and expands them to opaque 8-bit RGBA.
 * The work has two steps: header() checks the fixed fields and settles the three colour masks,
 * then decode() takes that result together with the same bytes. Each mask becomes a Channel, a
 * shift plus a lookup table, so the pixel loop does no scaling arithmetic. Input that is refused
 * at either step gives nullopt, and no state is kept between calls.
 */
#include "SkinKit/Image/BMP16Decoder.hpp"

#include <bit>
#include <cmath>

namespace skinkit::BMP16Decoder {

namespace {

constexpr std::int64_t maxDimension = 2048;

// Assembles a little-endian value from its highest byte down. The cast to unsigned char keeps
// bytes of 0x80 and above from being sign-extended into the bits already gathered.
std::optional<std::uint32_t> u32(std::string_view bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + std::size_t(i)]);
    return value;
}

std::optional<std::uint16_t> u16(std::string_view bytes, std::size_t at)
{
    if (at + 2 > bytes.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Shifts the run of ones down to bit 0; adding 1 to an unbroken run then leaves no bit in common.
// 0x03E0 becomes 0x1F, and 0x1F & 0x20 is 0; 0x0500 becomes 5, and 5 & 6 is 4, so it fails. Zero
// returns early and counts as contiguous.
bool contiguous(std::uint32_t mask)
{
    if (mask == 0)
        return true;
    std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

} // namespace

// Relies on the mask being one unbroken run, which header() checks, because the bit count is used
// as the run's length.
Channel Channel::fromMask(std::uint32_t mask)
{
    Channel channel;
    if (mask == 0)
        return channel;
    const auto bits = static_cast<std::uint32_t>(std::popcount(mask));
    channel.width = bits < 8 ? bits : 8;
    // Skips the low bits of a run longer than 8. Mask 0x03FF has 10 bits, so width is 8 and shift
    // is 0 + 2. For 0x07E0, width is 6 and shift is 5.
    channel.shift = static_cast<std::uint32_t>(std::countr_zero(mask)) + (bits - channel.width);
    const std::uint32_t max = (1u << channel.width) - 1;
    channel.table.resize(max + 1);
    // Scales so that the largest value reaches exactly 255. With 5 bits, 31 gives 255 and 16 gives
    // 131.6, rounded to 132.
    for (std::uint32_t v = 0; v <= max; ++v)
        channel.table[v] = static_cast<std::uint8_t>(std::round(double(v) * 255.0 / double(max)));
    return channel;
}

std::uint8_t Channel::value(std::uint16_t pixel) const
{
    if (width == 0)
        return 0;
    return table[(pixel >> shift) & ((1u << width) - 1)];
}

std::optional<Header> header(std::string_view data)
{
    // 54 bytes cover the file header and the 40-byte info header, so the fixed fields below can be
    // read once this length check passes.
    std::string_view bytes = data.substr(0, 138);
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    auto pixelOffset = u32(bytes, 10);
    auto headerSize = u32(bytes, 14);
    auto width = u32(bytes, 18);
    auto height = u32(bytes, 22);
    auto planes = u16(bytes, 26);
    auto bitCount = u16(bytes, 28);
    auto compression = u32(bytes, 30);
    if (!pixelOffset || !headerSize || !width || !height || !planes || !bitCount || !compression)
        return std::nullopt;
    // Pixels may not start inside the headers. The sum is made in 64 bits so that a huge header
    // size cannot wrap round to a small one.
    if (*headerSize < 40 || std::uint64_t(*pixelOffset) < 14 + std::uint64_t(*headerSize))
        return std::nullopt;
    const auto signedWidth = static_cast<std::int32_t>(*width);
    const auto signedHeight = static_cast<std::int32_t>(*height);
    if (signedWidth <= 0 || signedHeight == 0 || *height == 0x80000000u || *planes != 1 || *bitCount != 16)
        return std::nullopt;

    Header result;
    result.width = signedWidth;
    result.height = signedHeight < 0 ? -std::int64_t(signedHeight) : signedHeight;
    result.topDown = signedHeight < 0;
    result.pixelOffset = *pixelOffset;
    // Without compression there are no stored masks, so the 5-5-5 layout applies.
    if (*compression == 0) {
        result.redMask = 0x7C00;
        result.greenMask = 0x03E0;
        result.blueMask = 0x001F;
    } else if (*compression == 3 || *compression == 6) {
        // The masks start at 54 for every header size: straight after a 40-byte header, or inside
        // a longer one.
        auto red = u32(bytes, 54);
        auto green = u32(bytes, 58);
        auto blue = u32(bytes, 62);
        if (!red || !green || !blue)
            return std::nullopt;
        result.redMask = *red;
        result.greenMask = *green;
        result.blueMask = *blue;
    } else {
        return std::nullopt;
    }
    for (std::uint32_t mask : {result.redMask, result.greenMask, result.blueMask}) {
        // A mask above 16 bits would select bits the pixel does not have.
        if (mask >= 0x10000 || !contiguous(mask))
            return std::nullopt;
    }
    return result;
}

std::optional<Bitmap> decode(std::string_view data, const Header& header)
{
    // Bounding both sides first keeps the products below small.
    if (header.width > maxDimension || header.height > maxDimension || header.width <= 0 || header.height <= 0)
        return std::nullopt;
    // Rows are padded to 4 bytes: width 3 needs 6 bytes and takes 8.
    const std::int64_t stride = (2 * header.width + 3) / 4 * 4;
    // The last row counts without its padding, so a file that ends right after its last pixel is
    // accepted. A 3 x 2 image at offset 54 needs 54 + 8 + 6 = 68 bytes.
    const std::int64_t needed = header.pixelOffset + stride * (header.height - 1) + 2 * header.width;
    if (static_cast<std::int64_t>(data.size()) < needed)
        return std::nullopt;
    const Channel red = Channel::fromMask(header.redMask);
    const Channel green = Channel::fromMask(header.greenMask);
    const Channel blue = Channel::fromMask(header.blueMask);
    // Filling with 255 sets alpha in advance; the loop writes only the three colours.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(header.width * header.height * 4), 255);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::int64_t stored = header.topDown ? y : header.height - 1 - y;
        const unsigned char* row = bytes + header.pixelOffset + stored * stride;
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y * header.width * 4);
        for (std::int64_t x = 0; x < header.width; ++x) {
            const auto pixel = static_cast<std::uint16_t>(row[2 * x] | (row[2 * x + 1] << 8));
            out[x * 4] = red.value(pixel);
            out[x * 4 + 1] = green.value(pixel);
            out[x * 4 + 2] = blue.value(pixel);
        }
    }
    return Bitmap(header.width, header.height, std::move(pixels));
}

} // namespace skinkit::BMP16Decoder
