// Counting and cutting text in user-perceived characters (extended grapheme clusters, ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::Graphemes {

// Number of extended grapheme clusters in UTF-8 text (invalid bytes count one each).
std::size_t count(std::string_view utf8);

// The first `limit` clusters of the text, never splitting one.
std::string prefix(std::string_view utf8, std::size_t limit);

} // namespace core::Graphemes
