// Text rules shared by the paste parser and the radio URL policy: trimming, the characters that
// may not stand in a link, and ASCII lower-casing.
#pragma once

#include <string>
#include <string_view>

namespace catalog::LinkText {

// Longest link text accepted after trimming.
inline constexpr std::size_t maxLength = 2048;

// Removes Unicode white space and line breaks from both ends (tab, LF, VT, FF, CR, space, NEL,
// NBSP, the other space separators, LS and PS).
std::string_view trim(std::string_view text);

// True when the text holds a control (U+0000-U+001F, U+007F-U+009F), a space or any other white
// space or line break, a backslash, or bytes that are not UTF-8.
bool hasUnsafeCharacter(std::string_view text);

// True when the text, after trimming, is empty, too long or holds an unsafe character.
// Lengths are counted in bytes: a longer text in characters than in bytes is impossible, and any
// non-ASCII text is refused by the URL splitter anyway, so the outcome is the same as counting
// characters.
bool isUnusable(std::string_view trimmed);

} // namespace catalog::LinkText
