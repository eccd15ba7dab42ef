#include "SkinKit/Text/SkinTextDecoding.hpp"

#include <array>

#include "Core/Utf8.hpp"
#include "SkinKit/Text/Utf8Scan.hpp"

namespace skinkit::SkinTextDecoding {

namespace {

// 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> high1252{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::string fromWindows1252(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char raw : bytes) {
        const auto b = static_cast<unsigned char>(raw);
        const char32_t c = b >= 0x80 && b <= 0x9F ? high1252[b - 0x80] : b;
        core::Utf8::append(out, c);
    }
    return out;
}

std::string repair(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t next = 0;
        const char32_t c = Utf8Scan::decode(bytes, i, next);
        if (c == Utf8Scan::replacement && bytes.substr(i, next - i) != "\xEF\xBF\xBD")
            core::Utf8::append(out, Utf8Scan::replacement);
        else
            out.append(bytes.substr(i, next - i));
        i = next;
    }
    return out;
}

std::string decode(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (core::Utf8::isValid(bytes))
        return std::string(bytes);
    // Every byte is defined in our Windows-1252 table, so this step always succeeds; repair()
    // stays the answer for callers that need UTF-8 from bytes that are neither.
    return fromWindows1252(bytes);
}

} // namespace skinkit::SkinTextDecoding
