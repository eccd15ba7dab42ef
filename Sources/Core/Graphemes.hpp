// Counting and cutting text in user-perceived characters (extended grapheme clusters, ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core::Graphemes {

// Number of extended grapheme clusters in UTF-8 text (invalid bytes count one each).
std::size_t count(std::string_view utf8);

// The first `limit` clusters of the text, never splitting one.
std::string prefix(std::string_view utf8, std::size_t limit);

// The clusters of the text, in order, as views into it.
std::vector<std::string_view> split(std::string_view utf8);

// True when a cluster boundary lies at the byte offset (0 and the end always are).
bool isBoundary(std::string_view utf8, std::size_t offset);

} // namespace core::Graphemes
