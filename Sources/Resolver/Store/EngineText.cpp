/*
 * Scans UTF-8 one code point at a time for line splitting, trimming and repair. The scanning
 * functions share one decoder, which moves the caller's offset forward by at least one byte, so
 * their loops end even on malformed input. Lines and trimmed text are views into the caller's
 * buffer, which must outlive them; only the repaired text is a new string.
 */
#include "Resolver/Store/EngineText.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace resolver::EngineText {

// The offset must be below the text's size; the loops here check that before calling.
char32_t next(std::string_view text, std::size_t& offset)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(offset);
    const auto start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
        // U8_NEXT may skip several bytes of a broken sequence, so the offset is reset to one past
        // the start. For E2 82 41 this gives U+FFFD twice, then "A".
        offset = static_cast<std::size_t>(start) + 1;
        return U'\uFFFD';
    }
    offset = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t lineStart = 0;
    std::size_t offset = 0;
    // Two breaks in a row give an empty range, which is dropped: "a\n\nb" yields "a" and "b".
    const auto emitLine = [&](std::size_t end) {
        if (end > lineStart)
            result.push_back(text.substr(lineStart, end - lineStart));
    };
    while (offset < text.size()) {
        const auto here = offset;
        const auto c = next(text, offset);
        switch (c) {
        case U'\n':
        case U'\v':
        case U'\f':
        case U'\u0085':
        case U'\u2028':
        case U'\u2029':
            emitLine(here);
            lineStart = offset;
            break;
        case U'\r':
            emitLine(here);
            if (offset < text.size() && text[offset] == '\n')
                ++offset;
            lineStart = offset;
            break;
        default:
            break;
        }
    }
    // The last line needs no closing break.
    emitLine(text.size());
    return result;
}

bool isWhiteSpace(char32_t c)
{
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isHorizontalSpace(char32_t c)
{
    // The separator category includes the no-break space U+00A0.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimHorizontal(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        auto offset = start;
        if (!isHorizontalSpace(next(text, offset)))
            break;
        start = offset;
    }
    // Walk forward, remembering where the last non-space character ended.
    std::size_t end = start;
    // Inner spaces survive because end moves only past non-space characters: for "  a b " start is
    // 2 and end goes to 3, then 5, giving "a b".
    std::size_t offset = start;
    while (offset < text.size()) {
        if (!isHorizontalSpace(next(text, offset)))
            end = offset;
    }
    return text.substr(start, end - start);
}

} // namespace resolver::EngineText

namespace resolver::EngineText {

} // namespace resolver::EngineText

namespace resolver::EngineText {

std::string lossyUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto start = offset;
        const auto c = next(bytes, offset);
        // A genuine U+FFFD takes three bytes and is copied as it stands; only a one-byte step
        // marks an invalid byte. Replacement is per byte, so three input bytes "a", FF, "b" become
        // five.
        if (c == U'\uFFFD' && offset == start + 1 && static_cast<unsigned char>(bytes[start]) >= 0x80)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, offset - start));
    }
    return out;
}

} // namespace resolver::EngineText
