// ASCII-only case mapping, for names and keywords whose meaning must not change with the locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::ASCII {

constexpr char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z change; every other byte, UTF-8 included, stays.
inline std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lower(c);
    return out;
}

// text lower-cased equals lowerWord (itself lower case), with no copy made.
constexpr bool lowerEquals(std::string_view text, std::string_view lowerWord)
{
    if (text.size() != lowerWord.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != lowerWord[i])
            return false;
    return true;
}

// Drops spaces and tabs at both ends, as header and setting values are padded.
constexpr std::string_view trimSpacesAndTabs(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace core::ASCII
