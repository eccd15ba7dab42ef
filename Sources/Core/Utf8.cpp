/*
 * Checks, repairs and trims UTF-8 held as raw bytes. The validity check decides whether the
 * conversion copies its input or decodes it again byte by byte as Windows-1252. Trimming works
 * separately, inwards from both ends, and returns a view into the caller's text, which must
 * outlive it.
 */
#include "Core/Utf8.hpp"

#include <array>
#include <cstdint>
#include <string>

#include <unicode/utf8.h>

namespace core::Utf8 {

namespace {

// Windows-1252's 0x80-0x9F; 0 where it defines nothing. 0xA0-0xFF are U+00A0-U+00FF, as in Latin-1.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

bool isValid(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t cp;
        // 0xC0 and 0xC1 could only start overlong forms, so leaving them out here spares two-byte
        // sequences a range check later.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else
            return false;
        // The lead byte counts in end - p, so E2 82 at the end of the text (2 left, extra 2) is
        // refused before p[2] is read.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // E0 80 AF decodes to 0x2F, an overlong form, and F4 90 80 80 to 0x110000, past the last
        // code point.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return false;
        p += extra + 1;
    }
    return true;
}

std::string fromUtf8OrWindows1252(std::string_view bytes)
{
    if (isValid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        UChar32 cp = b;
        // Byte 0x80 takes entry 0, U+20AC, and is written as E2 82 AC; 0x81 finds 0 and becomes
        // U+FFFD.
        if (b >= 0x80 && b < 0xA0)
            cp = windows1252High[b - 0x80] ? windows1252High[b - 0x80] : 0xFFFD;
        uint8_t encoded[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(encoded, length, cp);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
    }
    return out;
}

std::string_view trim(std::string_view text, bool (*isTrimmed)(char32_t))
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c)))
            break;
        // Moves on only once the whole code point is accepted, so an invalid sequence stays in the
        // result.
        start = next;
    }
    int32_t end = length;
    // Stopping at start keeps the backward scan out of what is already trimmed; text trimmed
    // entirely gives an empty view.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !isTrimmed(static_cast<char32_t>(c)))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace core::Utf8
