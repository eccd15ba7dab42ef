// Where a sheet or colour file came from, and which digit sheet the time display uses.
#pragma once

#include <optional>
#include <string_view>

namespace skinkit {

enum class SkinOrigin {
    skin,
    fallback,
    missing,
};

// "skin", "fallback", "missing".
constexpr std::string_view toString(SkinOrigin origin)
{
    switch (origin) {
    case SkinOrigin::skin:
        return "skin";
    case SkinOrigin::fallback:
        return "fallback";
    case SkinOrigin::missing:
        return "missing";
    }
    return "missing";
}

constexpr std::optional<SkinOrigin> skinOriginFromString(std::string_view text)
{
    if (text == "skin")
        return SkinOrigin::skin;
    if (text == "fallback")
        return SkinOrigin::fallback;
    if (text == "missing")
        return SkinOrigin::missing;
    return std::nullopt;
}

enum class DigitSet {
    numbers, // the sheet "NUMBERS"
    numsEx,  // the sheet "NUMS_EX"
};

// "numbers", "numsEx".
constexpr std::string_view toString(DigitSet set)
{
    return set == DigitSet::numsEx ? "numsEx" : "numbers";
}

constexpr std::optional<DigitSet> digitSetFromString(std::string_view text)
{
    if (text == "numbers")
        return DigitSet::numbers;
    if (text == "numsEx")
        return DigitSet::numsEx;
    return std::nullopt;
}

} // namespace skinkit
