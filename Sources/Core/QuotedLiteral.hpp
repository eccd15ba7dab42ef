// Texts quoted as a debugger shows a string: the form that error and report texts quote values in.
#pragma once

#include <string>
#include <string_view>

namespace core {

// In double quotes, with '"', '\', newline, return, tab and NUL escaped by a backslash and other
// control bytes as "\u{1b}".
std::string quotedLiteral(std::string_view text);

} // namespace core
