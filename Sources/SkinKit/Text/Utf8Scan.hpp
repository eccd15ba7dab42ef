// Code-point stepping over UTF-8 that may be ill-formed: each maximal ill-formed subpart reads
// as one U+FFFD, so every byte belongs to exactly one step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skinkit::Utf8Scan {

inline constexpr char32_t replacement = 0xFFFD;

// The code point at `index` (< text.size()); `next` receives the index after it.
inline char32_t decode(std::string_view text, std::size_t index, std::size_t& next)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        next = index + 1;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        next = index + 1;
        return replacement;
    }
    std::size_t i = index + 1;
    for (int k = 0; k < extra; ++k, ++i) {
        if (i >= text.size()) {
            next = i;
            return replacement;
        }
        const unsigned char c = byte(i);
        const bool ok = k == 0 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!ok) {
            next = i;
            return replacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    next = i;
    return cp;
}

} // namespace skinkit::Utf8Scan
