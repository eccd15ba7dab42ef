/*
 * Trims and vets link text by walking its UTF-8 bytes in place, without copying. Both trim and
 * hasUnsafeCharacter decode non-ASCII text one sequence at a time and use the same white-space
 * set, so what trimming removes from the ends is refused in the middle. isUnusable expects text
 * already trimmed, because a space left at either end makes it unusable.
 */
#include "Catalog/LinkText.hpp"
#include "Core/ASCII.hpp"

#include <optional>

namespace catalog::LinkText {

namespace {

bool isWhiteSpace(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680)
        return true;
    if (c >= 0x2000 && c <= 0x200A)
        return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one UTF-8 sequence at `at`; gives the code point and its length, or nothing when the
// bytes are not well-formed.
std::optional<std::pair<char32_t, std::size_t>> decodeAt(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char first = byte(at);
    if (first < 0x80)
        return std::pair<char32_t, std::size_t>(first, 1);
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((first & 0xE0) == 0xC0) {
        length = 2, value = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, value = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, value = first & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is refused rather than
    // read past it.
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms fail here: C0 A0 decodes to 0x20, below the minimum 0x80, so it never passes
    // as a space.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return std::pair<char32_t, std::size_t>(value, length);
}

} // namespace

std::string_view trim(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto decoded = decodeAt(text, start);
        // Malformed bytes end the trimming and stay in the text, where hasUnsafeCharacter refuses
        // them.
        if (!decoded || !isWhiteSpace(decoded->first))
            break;
        start += decoded->second;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back over continuation bytes to the start of the last sequence.
        std::size_t at = end - 1;
        // For "a" followed by E2 80 83 (U+2003), at moves from 3 to 1, and the three bytes decoded
        // there end exactly at 4.
        while (at > start && end - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        auto decoded = decodeAt(text, at);
        // The length test catches a stray continuation byte: C2 A0 80 decodes as two bytes, not
        // three, so nothing is cut.
        if (!decoded || at + decoded->second != end || !isWhiteSpace(decoded->first))
            break;
        end = at;
    }
    return text.substr(start, end - start);
}

bool hasUnsafeCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        // ASCII by itself: of it only controls, space, "\\" and DEL are unsafe (its white space is
        // all at or below space).
        if (const auto byte = static_cast<unsigned char>(text[i]); byte < 0x80) {
            if (byte <= 0x20 || byte == '\\' || byte == 0x7F)
                return true;
            ++i;
            continue;
        }
        auto decoded = decodeAt(text, i);
        if (!decoded)
            return true;
        char32_t c = decoded->first;
        if (c <= 0x20 || c == '\\' || (c >= 0x7F && c <= 0x9F) || isWhiteSpace(c))
            return true;
        i += decoded->second;
    }
    return false;
}

bool isUnusable(std::string_view trimmed)
{
    return trimmed.empty() || trimmed.size() > maxLength || hasUnsafeCharacter(trimmed);
}

} // namespace catalog::LinkText
