// ASCII-only case mapping, for names and keywords whose meaning must not change with the locale.
#pragma once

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

} // namespace core::ASCII
