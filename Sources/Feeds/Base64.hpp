// Strict standard Base64 (RFC 4648 alphabet, "=" padding) for key and signature texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace feeds::Base64 {

std::string encode(std::string_view bytes);

// Refuses any character outside the alphabet (whitespace and line breaks included), a length
// that is not a multiple of four, and padding anywhere but at the end.
std::optional<std::string> decode(std::string_view text);

} // namespace feeds::Base64
