// UTF-8 validation for outside text.
#pragma once

#include <string>
#include <string_view>

namespace core::Utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValid(std::string_view bytes);

// The bytes unchanged when they are valid UTF-8; otherwise every byte read as Windows-1252, which
// is what servers that send Latin-1 mean. The five bytes Windows-1252 leaves undefined become
// U+FFFD. The result is always valid UTF-8.
std::string fromUtf8OrWindows1252(std::string_view bytes);

// The text without the leading and trailing code points for which `isTrimmed` holds; stops at
// an invalid byte.
std::string_view trim(std::string_view text, bool (*isTrimmed)(char32_t));

// Appends the UTF-8 form of a code point (at most U+10FFFF; the caller has checked it).
inline void append(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace core::Utf8
