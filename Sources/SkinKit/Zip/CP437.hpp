// IBM PC code page 437, the encoding of ZIP names without the UTF-8 flag.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace skinkit::CP437 {

// The characters of bytes 0x80 to 0xFF, from U+00C7 to the no-break space; built once.
const std::array<char32_t, 128>& high();

// Bytes below 0x80 stay as they are (control codes included); the rest come from `high()`. UTF-8.
std::string decode(std::string_view bytes);

} // namespace skinkit::CP437
