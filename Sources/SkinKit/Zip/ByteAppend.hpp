// Little-endian appends to byte buffers, as ZIP and BMP fields are laid out.
#pragma once

#include <cstdint>
#include <string>

namespace skinkit {

inline void appendU16(std::string& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

inline void appendU32(std::string& bytes, std::uint32_t value)
{
    appendU16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    appendU16(bytes, static_cast<std::uint16_t>(value >> 16));
}

} // namespace skinkit
