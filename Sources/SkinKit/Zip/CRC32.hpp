// The reflected CRC-32 of IEEE 802.3 that ZIP uses. `update` neither presets nor inverts:
//
//   std::uint32_t crc = ~CRC32::update(0xFFFFFFFF, bytes);   // the ZIP CRC of the bytes
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace skinkit::CRC32 {

// Built once, on first use.
const std::array<std::uint32_t, 256>& table();

std::uint32_t update(std::uint32_t crc, std::string_view bytes);

// The ZIP CRC-32: update from 0xFFFFFFFF, inverted.
inline std::uint32_t checksum(std::string_view bytes)
{
    return ~update(0xFFFFFFFFu, bytes);
}

} // namespace skinkit::CRC32
