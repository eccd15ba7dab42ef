// Bytes of a skin's text file ("viscolor.txt", "pledit.txt", "region.txt") to UTF-8 text:
// UTF-8 with or without a byte-order mark, else Windows-1252. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace skinkit::SkinTextDecoding {

// Strips a UTF-8 byte-order mark, then takes strict UTF-8, else Windows-1252 (the five bytes that
// code page leaves undefined read as the C1 controls of the same number).
std::string decode(std::string_view bytes);

// Windows-1252 to UTF-8; every byte maps to one code point.
std::string fromWindows1252(std::string_view bytes);

// UTF-8 with every maximal ill-formed subpart replaced by U+FFFD.
std::string repair(std::string_view bytes);

} // namespace skinkit::SkinTextDecoding
