/*
 * Computes CRC-32 a byte at a time from a lazily built table; passing a result back in as `crc`
 * continues over split input.
 */
#include "SkinKit/Zip/CRC32.hpp"

namespace skinkit::CRC32 {

const std::array<std::uint32_t, 256>& table()
{
    static const std::array<std::uint32_t, 256> built = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // Entry 128 reaches 1 after seven shifts, so the eighth makes it 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    return built;
}

std::uint32_t update(std::uint32_t crc, std::string_view bytes)
{
    const auto& t = table();
    for (char byte : bytes)
        crc = t[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc;
}

} // namespace skinkit::CRC32
