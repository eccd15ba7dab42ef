// Our decoder of 16-bit Windows bitmaps (5-5-5 without masks, or with BI_BITFIELDS masks), which
// the system decoders read inconsistently. Never fails loudly: nothing means "let the system
// decoder try".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "SkinKit/Image/Bitmap.hpp"

namespace skinkit::BMP16Decoder {

struct Header {
    std::int64_t width = 0;
    // The magnitude of the stored height.
    std::int64_t height = 0;
    // The stored height was negative: rows are stored top row first.
    bool topDown = false;
    std::int64_t pixelOffset = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;

    bool operator==(const Header&) const = default;
};

// One colour channel of a 16-bit pixel, expanded to 8 bits by table.
struct Channel {
    std::uint32_t shift = 0;
    // 0 to 8; a mask wider than 8 bits keeps its top 8. Width 0 always yields 0.
    std::uint32_t width = 0;
    std::vector<std::uint8_t> table;

    static Channel fromMask(std::uint32_t mask);
    std::uint8_t value(std::uint16_t pixel) const;
};

// Nothing when the bytes are not a 16-bit bitmap this decoder accepts. Reads the first 138 bytes.
std::optional<Header> header(std::string_view data);
// Nothing when the pixels cannot be read (too short, or larger than 2048 on a side).
std::optional<Bitmap> decode(std::string_view data, const Header& header);

} // namespace skinkit::BMP16Decoder
