// Linear-time matchers for the three line patterns of the skin text files. Each gives exactly the
// captures that ICU's backtracking engine gives for its pattern (first match, no options), but
// a hostile line of millions of blanks or without "=" costs one pass instead of a hang.
//
//   section   ^\s*\[(.+?)\]\s*$
//   property  ^\s*([^;][^=]*)\s*=\s*(.*)\s*$
//   viscolor  ^\s*(\d+)\s*,?\s*(\d+)\s*,?\s*(\d+)
//
// As in ICU: \s is Unicode White_Space, \d any decimal digit (Nd), "." anything but a line
// terminator (LF, VT, FF, CR, NEL, LS, PS), and "$" matches at the end or before one final line
// terminator (or CR LF). Captures are byte ranges of the UTF-8 line.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace skinkit::LineMatchers {

inline constexpr std::string_view sectionPattern = R"(^\s*\[(.+?)\]\s*$)";
inline constexpr std::string_view propertyPattern = R"(^\s*([^;][^=]*)\s*=\s*(.*)\s*$)";
inline constexpr std::string_view viscolorPattern = R"(^\s*(\d+)\s*,?\s*(\d+)\s*,?\s*(\d+))";

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;

    std::string_view of(std::string_view text) const { return text.substr(begin, end - begin); }
    bool operator==(const Span&) const = default;
};

struct Property {
    Span key;
    Span value;
    bool operator==(const Property&) const = default;
};

struct Viscolor {
    Span red;
    Span green;
    Span blue;
    bool operator==(const Viscolor&) const = default;
};

// Capture group 1 of the section pattern.
std::optional<Span> section(std::string_view line);
// Capture groups 1 and 2 of the property pattern.
std::optional<Property> property(std::string_view line);
// The three groups of the viscolor pattern.
std::optional<Viscolor> viscolor(std::string_view line);

// The character classes above, for the parsers' own trimming.
bool isSpace(char32_t c);
bool isDigit(char32_t c);
bool isLineTerminator(char32_t c);

} // namespace skinkit::LineMatchers
