// Text helpers shared by the engine's small line formats (checksum list, update spec, verbose
// output): Unicode line breaks and white space over UTF-8, invalid bytes counting as ordinary
// characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace resolver::EngineText {

// Split at LF, VT, FF, CR, CR LF, U+0085, U+2028 and U+2029; empty lines are dropped.
std::vector<std::string_view> lines(std::string_view text);

// Any Unicode white space (the White_Space property).
bool isWhiteSpace(char32_t c);
// Tab and the Unicode space separators: white space that is not a line break.
bool isHorizontalSpace(char32_t c);

// The text without leading and trailing horizontal space.
std::string_view trimHorizontal(std::string_view text);

// Decodes one code point at `offset`; an invalid sequence gives U+FFFD of length 1.
char32_t next(std::string_view text, std::size_t& offset);

} // namespace resolver::EngineText

namespace resolver::EngineText {

} // namespace resolver::EngineText

namespace resolver::EngineText {

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossyUtf8(std::string_view bytes);

} // namespace resolver::EngineText
