// The sixteen sheet files of a classic skin. The raw value is the upper-case sheet name; a skin
// stores a sheet under its `fileBase`, and an archive names it fileBase plus ".bmp" or ".png".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace skinkit {

enum class SpriteSheet {
    balance,
    cbuttons,
    main,
    monoster,
    numbers,
    numsEx,
    playpaus,
    pledit,
    eqEx,
    eqmain,
    posbar,
    shufrep,
    text,
    titlebar,
    volume,
    gen,
};

inline constexpr std::array<SpriteSheet, 16> allSpriteSheets{
    SpriteSheet::balance, SpriteSheet::cbuttons, SpriteSheet::main,     SpriteSheet::monoster,
    SpriteSheet::numbers, SpriteSheet::numsEx,   SpriteSheet::playpaus, SpriteSheet::pledit,
    SpriteSheet::eqEx,    SpriteSheet::eqmain,   SpriteSheet::posbar,   SpriteSheet::shufrep,
    SpriteSheet::text,    SpriteSheet::titlebar, SpriteSheet::volume,   SpriteSheet::gen,
};

// "BALANCE", "NUMS_EX", ...
std::string_view toString(SpriteSheet sheet);
// Case-sensitive: "balance" is no sheet.
std::optional<SpriteSheet> spriteSheetFromString(std::string_view rawValue);
// The raw value lower-cased: "nums_ex".
std::string_view fileBase(SpriteSheet sheet);

nlohmann::json toJson(SpriteSheet sheet);
std::optional<SpriteSheet> spriteSheetFromJson(const nlohmann::json& json);

} // namespace skinkit
