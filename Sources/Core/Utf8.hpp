// UTF-8 validation for outside text.
#pragma once

#include <string_view>

namespace core::Utf8 {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValid(std::string_view bytes);

// The text without the leading and trailing code points for which `isTrimmed` holds; stops at
// an invalid byte.
std::string_view trim(std::string_view text, bool (*isTrimmed)(char32_t));

} // namespace core::Utf8
