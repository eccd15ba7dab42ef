/*
 * Builds a scene's colour set from an artwork palette, looks up sparks by any integer index and
 * compares two sets within a tolerance. The palette constructor fills in a spark when there are
 * none, while spark() copes with an empty list for styles made by the other constructor.
 */
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace modernui {

namespace {

// A NaN component makes its comparison false, so such a colour is close to nothing, itself
// included.
bool sceneStyleColoursClose(const RGB& a, const RGB& b, double tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

} // namespace

SceneStyle::SceneStyle(RGB ink, RGB glow, RGB accent, std::vector<RGB> sparks, RGB deep, RGB mid, bool isLight)
    : ink(ink)
    , glow(glow)
    , accent(accent)
    , sparks(std::move(sparks))
    , deep(deep)
    , mid(mid)
    , isLight(isLight)
{
}

SceneStyle::SceneStyle(const ArtworkPalette& palette)
    : SceneStyle(palette.ink, palette.glow, palette.accent,
                 palette.sparks.empty() ? std::vector<RGB>{palette.ink} : palette.sparks, palette.base.first,
                 palette.base.second, palette.isLight)
{
}

const SceneStyle& SceneStyle::standard()
{
    static const SceneStyle style(ArtworkPalette::make(std::nullopt, ModernTint::teal, true));
    return style;
}

RGB SceneStyle::spark(int i) const
{
    if (sparks.empty())
        return ink;
    // The remainder of a negative number is negative or zero in C++, hence the second step: with 3
    // sparks, -1 gives -1, then 2, the last one.
    const auto n = static_cast<std::int64_t>(sparks.size());
    return sparks[static_cast<std::size_t>(((i % n) + n) % n)];
}

bool SceneStyle::isClose(const SceneStyle& other, double tolerance) const
{
    // Equal counts are settled first because the last loop indexes both lists with one counter.
    if (isLight != other.isLight || sparks.size() != other.sparks.size())
        return false;
    const std::pair<const RGB*, const RGB*> pairs[] = {
        {&ink, &other.ink}, {&glow, &other.glow}, {&accent, &other.accent}, {&deep, &other.deep}, {&mid, &other.mid}};
    for (const auto& [a, b] : pairs) {
        if (!sceneStyleColoursClose(*a, *b, tolerance))
            return false;
    }
    for (std::size_t i = 0; i < sparks.size(); ++i) {
        if (!sceneStyleColoursClose(sparks[i], other.sparks[i], tolerance))
            return false;
    }
    return true;
}

} // namespace modernui
