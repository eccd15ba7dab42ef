/*
 * Lays the colours and font found in the "text" section over a copy of the given defaults. Each
 * key is handled on its own: a missing key, an unreadable colour or an empty font leaves that
 * default in place, and without the section the defaults come back whole. Names are looked up in
 * lower case because the INI parser stores them so.
 */
#include "SkinKit/Text/PleditParser.hpp"

#include "Core/Graphemes.hpp"
#include "SkinKit/Text/IniParser.hpp"

namespace skinkit::PleditParser {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<RGBA> parseColor(std::string_view text)
{
    if (text.starts_with('#'))
        text.remove_prefix(1);
    // Digits are ASCII, so the first six characters are the first six bytes as long as each
    // stands alone (no combining mark on it).
    std::size_t digits = 0;
    while (digits < 6 && digits < text.size() && hexValue(text[digits]) >= 0)
        ++digits;
    // A shorter text made only of digits passes here and is judged by its length below; "12G"
    // stops here.
    if (digits < 6 && digits < text.size())
        return std::nullopt; // a non-digit among the first six characters
    if (!core::Graphemes::isBoundary(text, digits))
        return std::nullopt;
    std::uint32_t n = 0;
    if (digits == 3) {
        // Times 17 doubles a hex digit, F (15) giving 255, so "0F8" becomes 0x00FF88.
        for (std::size_t i = 0; i < 3; ++i)
            n = (n << 8) | static_cast<std::uint32_t>(hexValue(text[i]) * 17);
    } else if (digits == 6) {
        for (std::size_t i = 0; i < 6; ++i)
            n = (n << 4) | static_cast<std::uint32_t>(hexValue(text[i]));
    } else {
        // Runs of 0, 1, 2, 4 or 5 digits end here.
        return std::nullopt;
    }
    return RGBA::hex(n);
}

PlaylistStyle parse(std::string_view text, const PlaylistStyle& defaults)
{
    const IniDocument document = IniParser::parse(text);
    const auto section = document.find("text");
    if (section == document.end())
        return defaults;
    const IniSection& keys = section->second;
    PlaylistStyle style = defaults;
    const std::pair<const char*, RGBA*> colours[] = {
        {"normal", &style.normal},
        {"current", &style.current},
        {"normalbg", &style.normalBackground},
        {"selectedbg", &style.selectedBackground},
    };
    for (const auto& [key, field] : colours) {
        const auto it = keys.find(key);
        if (it == keys.end())
            continue;
        if (auto colour = parseColor(it->second))
            *field = *colour;
    }
    if (const auto font = keys.find("font"); font != keys.end() && !font->second.empty())
        style.font = font->second;
    return style;
}

} // namespace skinkit::PleditParser
