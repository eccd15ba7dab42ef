/*
 * Turns CP437 bytes into UTF-8: ASCII passes through, and each higher byte is looked up in a table
 * that `high()` copies from one string literal on first use.
 */
#include "SkinKit/Zip/CP437.hpp"

#include "Core/Utf8.hpp"
#include "SkinKit/Text/Utf8Scan.hpp"

namespace skinkit::CP437 {

namespace {

// Bytes 0x80 to 0xFF in order; the last is the no-break space.
constexpr std::u32string_view highText = U"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦"
                                         U"╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

} // namespace

const std::array<char32_t, 128>& high()
{
    static const std::array<char32_t, 128> characters = [] {
        // A character's place in the literal is its byte minus 0x80, so one dropped or added would
        // shift all that follow; this check stops such a build.
        static_assert(highText.size() == 128);
        std::array<char32_t, 128> list{};
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i] = highText[i];
        return list;
    }();
    return characters;
}

std::string decode(std::string_view bytes)
{
    const auto& upper = high();
    std::string text;
    text.reserve(bytes.size());
    for (char raw : bytes) {
        auto byte = static_cast<unsigned char>(raw);
        if (byte < 0x80)
            text.push_back(raw);
        else
            core::Utf8::append(text, upper[byte - 0x80]);
    }
    return text;
}

} // namespace skinkit::CP437
