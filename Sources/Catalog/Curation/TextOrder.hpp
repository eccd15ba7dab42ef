// The one comparison of texts in the maintenance library: canonical equivalence ("é" precomposed
// equals "e" with a combining accent), and order by Unicode scalar value after NFC. Key tests,
// lookups and every sorted list of texts go through it. ASCII texts compare as bytes, without a
// copy.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace curation::TextOrder {

bool isASCII(std::string_view text);

// The NFC form; ASCII text comes back as it is.
std::string canonical(std::string_view text);

bool equal(std::string_view a, std::string_view b);
std::strong_ordering compare(std::string_view a, std::string_view b);

// For ordered containers of texts.
struct Less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }
};

} // namespace curation::TextOrder
