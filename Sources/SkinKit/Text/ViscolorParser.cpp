#include "SkinKit/Text/ViscolorParser.hpp"

#include "SkinKit/Text/LineMatchers.hpp"
#include "SkinKit/Text/Utf8Scan.hpp"

namespace skinkit::ViscolorParser {

namespace {

// The first four characters as a decimal number, at most 255; other digits than ASCII give 255.
std::uint8_t channel(std::string_view digits)
{
    int value = 0;
    std::size_t i = 0;
    for (int k = 0; k < 4 && i < digits.size(); ++k) {
        std::size_t next = 0;
        const char32_t c = Utf8Scan::decode(digits, i, next);
        if (c < '0' || c > '9')
            return 255;
        value = value * 10 + static_cast<int>(c - '0');
        i = next;
    }
    return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

} // namespace

std::vector<RGBA> parse(std::string_view text, const std::vector<RGBA>& defaults)
{
    std::vector<RGBA> colours = defaults;
    std::size_t slot = 0;
    std::size_t start = 0;
    // Only LF ends a line: a CR stays behind the numbers, where nothing reads it.
    while (start <= text.size() && slot < colours.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (auto match = LineMatchers::viscolor(line)) {
            colours[slot] =
                RGBA(channel(match->red.of(line)), channel(match->green.of(line)), channel(match->blue.of(line)), 255);
            ++slot;
        }
        start = end + 1;
    }
    return colours;
}

} // namespace skinkit::ViscolorParser
