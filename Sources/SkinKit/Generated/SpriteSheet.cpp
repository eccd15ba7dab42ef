/*
 * Converts sheets to and from their names through two constant tables indexed by the enumerator's
 * number. Parsing goes the other way by scanning allSpriteSheets, and the JSON functions build on
 * the string ones.
 */
#include "SkinKit/Generated/SpriteSheet.hpp"

#include <nlohmann/json.hpp>

namespace skinkit {

namespace {

// The order must match the SpriteSheet enum position by position, and so must fileBases below; a
// swap would compile and silently return wrong names.
constexpr std::array<std::string_view, 16> sheetRawValues{
    "BALANCE", "CBUTTONS", "MAIN",   "MONOSTER", "NUMBERS", "NUMS_EX",  "PLAYPAUS", "PLEDIT",
    "EQ_EX",   "EQMAIN",   "POSBAR", "SHUFREP",  "TEXT",    "TITLEBAR", "VOLUME",   "GEN",
};

constexpr std::array<std::string_view, 16> fileBases{
    "balance", "cbuttons", "main",   "monoster", "numbers", "nums_ex",  "playpaus", "pledit",
    "eq_ex",   "eqmain",   "posbar", "shufrep",  "text",    "titlebar", "volume",   "gen",
};

} // namespace

std::string_view toString(SpriteSheet sheet)
{
    // The index is unchecked, so the value must be a real enumerator.
    return sheetRawValues[static_cast<std::size_t>(sheet)];
}

std::optional<SpriteSheet> spriteSheetFromString(std::string_view rawValue)
{
    for (SpriteSheet sheet : allSpriteSheets) {
        if (toString(sheet) == rawValue)
            return sheet;
    }
    return std::nullopt;
}

std::string_view fileBase(SpriteSheet sheet)
{
    return fileBases[static_cast<std::size_t>(sheet)];
}

nlohmann::json toJson(SpriteSheet sheet)
{
    return std::string(toString(sheet));
}

std::optional<SpriteSheet> spriteSheetFromJson(const nlohmann::json& json)
{
    // get_ref throws on a type mismatch, so non-strings are turned away first.
    if (!json.is_string())
        return std::nullopt;
    return spriteSheetFromString(json.get_ref<const std::string&>());
}

} // namespace skinkit
