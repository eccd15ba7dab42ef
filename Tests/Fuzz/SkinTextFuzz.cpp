// libFuzzer harness: any bytes as a skin text file, decoded and read by the INI, colour and
// region readers. None of them fails, and what they return keeps the shape they promise.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Core/Utf8.hpp"
#include "SkinKit/Region/RegionParser.hpp"
#include "SkinKit/Region/RegionRasterizer.hpp"
#include "SkinKit/Text/IniParser.hpp"
#include "SkinKit/Text/PleditParser.hpp"
#include "SkinKit/Text/SkinTextDecoding.hpp"
#include "SkinKit/Text/ViscolorParser.hpp"

using namespace skinkit;

namespace {

// Aborting instead of using assert keeps the checks alive in builds with NDEBUG, and libFuzzer
// records the abort as a crash with its input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = SkinTextDecoding::decode(bytes);
    require(core::Utf8::isValid(text));
    require(core::Utf8::isValid(SkinTextDecoding::repair(bytes)));

    for (const auto& [name, keys] : IniParser::parse(text)) {
        require(core::Utf8::isValid(name));
        // Splitting must leave no '=' behind: however the parser treats a line with several of
        // them, none may turn up inside a value.
        for (const auto& [key, value] : keys)
            require(core::Utf8::isValid(key) && core::Utf8::isValid(value) && value.find('=') == std::string::npos);
    }

    // The defaults have alpha 4, so the two outcomes can be told apart: an entry the text did not
    // set keeps its default exactly, and one it did set must be opaque, with alpha 255.
    const std::vector<RGBA> defaults(ViscolorParser::count, RGBA(1, 2, 3, 4));
    const auto colours = ViscolorParser::parse(text, defaults);
    require(colours.size() == ViscolorParser::count);
    for (std::size_t i = 0; i < colours.size(); ++i)
        require(colours[i] == defaults[i] || colours[i].a == 255);

    // The base font is "f", not empty, so an empty font in the result could only come from the
    // text.
    const PlaylistStyle base{RGBA(1, 1, 1, 1), RGBA(2, 2, 2, 2), RGBA(3, 3, 3, 3), RGBA(4, 4, 4, 4), "f"};
    const PlaylistStyle style = PleditParser::parse(text, base);
    require(!style.font.empty());

    const IntSize window{275, 116};
    for (const auto& [name, polygons] : RegionParser::parse(text)) {
        std::size_t points = 0;
        for (const auto& polygon : polygons) {
            require(!polygon.empty());
            points += polygon.size();
        }
        // The limit is on the sum over a section's polygons, not on each polygon alone. The mask
        // must then be pure on or off, with no partly covered pixels.
        require(!polygons.empty() && points <= RegionParser::maxPointsPerSection);
        for (std::uint8_t b : RegionRasterizer::mask(polygons, window))
            require(b == 0 || b == 255);
    }
    return 0;
}
