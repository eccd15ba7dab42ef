/*
 * Turns sprites, digits and text characters into a bitmap, a rectangle and an origin, trying the
 * skin's own sheets before the fallback's. The sheet lookup sets that order; resolve puts one more
 * step into it, a related picture from another of the skin's own sheets, and the equalizer colours
 * are read through resolve. Region masks work the other way round: computeRegionMasks fills them
 * from the parsed polygons, and regionMask only reads the result. It must therefore run once the
 * regions are in place and before the skin is shared between threads.
 */
#include "SkinKit/Archive/Skin.hpp"

#include <algorithm>
#include <cstdlib>

#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Region/RegionRasterizer.hpp"

namespace skinkit {

// Built on the first call; C++ guarantees that a local static is initialised once even if several
// threads arrive together.
const std::map<Sprite, Sprite>& Skin::ownSheetSubstitutes()
{
    static const std::map<Sprite, Sprite> table{
        {Sprite::mainBalanceBackground, Sprite::mainVolumeBackground},
        {Sprite::mainBalanceThumb, Sprite::mainVolumeThumb},
        {Sprite::mainBalanceThumbActive, Sprite::mainVolumeThumbSelected},
        {Sprite::eqMaximizeButtonActive, Sprite::eqMaximizeButtonActiveFallback},
    };
    return table;
}

std::optional<SheetLookup> Skin::sheet(std::string_view name) const
{
    if (auto own = sheets_.find(std::string(name)); own != sheets_.end())
        return SheetLookup{own->second, SkinOrigin::skin};
    if (auto fallback = fallbackSheets_.find(std::string(name)); fallback != fallbackSheets_.end())
        return SheetLookup{fallback->second, SkinOrigin::fallback};
    return std::nullopt;
}

std::optional<ResolvedSprite> Skin::resolve(Sprite sprite) const
{
    const SpriteSource source = skinkit::source(sprite);
    const auto& substitutes = ownSheetSubstitutes();
    if (auto found = substitutes.find(sprite); found != substitutes.end()) {
        const SpriteSource standBy = skinkit::source(found->second);
        auto ownStandBy = sheets_.find(std::string(fileBase(standBy.sheet)));
        // The stand-by is used only if the skin lacks the proper sheet and has the other one. A
        // skin with a volume sheet but no balance sheet thus draws its balance thumb from its own
        // volume picture, even when the fallback has a balance sheet. The rectangle must be the
        // stand-by's, as it belongs to that sheet.
        if (!sheets_.contains(std::string(fileBase(source.sheet))) && ownStandBy != sheets_.end())
            return ResolvedSprite{ownStandBy->second, standBy.rect, SkinOrigin::skin};
    }
    auto found = sheet(source.sheet);
    if (!found)
        return std::nullopt;
    return ResolvedSprite{found->bitmap, source.rect, found->origin};
}

// Both of the skin's own sheets are tried before the fallback's, so its own "numbers" beats a
// fallback "nums_ex". With no digit sheet anywhere the answer is still numbers, and resolving a
// digit then finds nothing.
Skin::DigitSet Skin::digitSet() const
{
    if (sheets_.contains("nums_ex"))
        return DigitSet::numsEx;
    if (sheets_.contains("numbers"))
        return DigitSet::numbers;
    if (fallbackSheets_.contains("nums_ex"))
        return DigitSet::numsEx;
    return DigitSet::numbers;
}

Sprite Skin::digit(int value) const
{
    static constexpr Sprite plain[10] = {Sprite::digit0, Sprite::digit1, Sprite::digit2, Sprite::digit3,
                                         Sprite::digit4, Sprite::digit5, Sprite::digit6, Sprite::digit7,
                                         Sprite::digit8, Sprite::digit9};
    static constexpr Sprite extended[10] = {Sprite::digit0Ex, Sprite::digit1Ex, Sprite::digit2Ex, Sprite::digit3Ex,
                                            Sprite::digit4Ex, Sprite::digit5Ex, Sprite::digit6Ex, Sprite::digit7Ex,
                                            Sprite::digit8Ex, Sprite::digit9Ex};
    // Keeps the index inside both tables: -3 gives digit 0 and 12 gives digit 9.
    const int clamped = std::clamp(value, 0, 9);
    return digitSet() == DigitSet::numsEx ? extended[clamped] : plain[clamped];
}

std::vector<RGBA> Skin::eqGraphColors() const
{
    auto resolved = resolve(Sprite::eqGraphLineColors);
    if (!resolved)
        return std::vector<RGBA>(19, RGBA::white);
    std::vector<RGBA> colors;
    colors.reserve(19);
    // Walks straight down one column from the rectangle's top left corner, one pixel for each
    // colour.
    for (int i = 0; i < 19; ++i)
        colors.push_back(resolved->sheet.pixel(resolved->rect.x, resolved->rect.y + i));
    return colors;
}

std::optional<ResolvedSprite> Skin::textGlyph(std::string_view character) const
{
    const auto& cells = FontLookup::cells();
    auto cell = cells.find(std::string(character));
    if (cell == cells.end())
        return std::nullopt;
    auto found = sheet("text");
    if (!found)
        return std::nullopt;
    // Cells are 5 wide and 6 high with no gaps, so column 3 of row 1 starts at (15, 6).
    return ResolvedSprite{found->bitmap, IntRect(cell->second.column * 5, cell->second.row * 6, 5, 6), found->origin};
}

const std::optional<std::vector<std::uint8_t>>& Skin::regionMask(WindowKind kind) const
{
    return regionMasks_[static_cast<std::size_t>(kind)];
}

// A window without a region section, or whose section has no polygons in this skin, keeps its
// empty slot, which regionMask returns as nothing.
void Skin::computeRegionMasks()
{
    for (WindowKind kind : allWindowKinds) {
        auto section = regionSection(kind);
        if (!section)
            continue;
        auto polygons = regions_.find(std::string(*section));
        if (polygons == regions_.end())
            continue;
        regionMasks_[static_cast<std::size_t>(kind)] = RegionRasterizer::mask(polygons->second, size(kind));
    }
}

std::optional<TextColors> Skin::textColorsOf(const Bitmap& bitmap)
{
    // The smallest size at which pixel (152, 2) exists; it also covers the 130 columns scanned
    // below.
    if (bitmap.width() < 153 || bitmap.height() < 3)
        return std::nullopt;
    const RGBA background = bitmap.pixel(152, 2);
    if (background.a == 0)
        return std::nullopt;
    std::optional<RGBA> kept;
    // Starting below 0 makes the first pixel win even at distance 0, so kept is always set before
    // it is dereferenced, also on a sheet of one flat colour.
    int best = -1;
    const std::int64_t rows = std::min<std::int64_t>(bitmap.height(), 6);
    for (std::int64_t y = 0; y < rows; ++y) {
        for (std::int64_t x = 0; x < 130; ++x) {
            const RGBA pixel = bitmap.pixel(x, y);
            // The distance is the largest difference in any one channel: against black, (0, 200,
            // 50) scores 200. Alpha is not counted.
            const int distance =
                std::max({std::abs(int(pixel.r) - int(background.r)), std::abs(int(pixel.g) - int(background.g)),
                          std::abs(int(pixel.b) - int(background.b))});
            // Strictly greater, so among equal distances the first pixel wins, going row by row
            // from the top left.
            if (distance > best) {
                best = distance;
                kept = pixel;
            }
        }
    }
    return TextColors{*kept, background};
}

} // namespace skinkit
