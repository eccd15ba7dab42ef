// A loaded classic skin: its own decoded sheets, a fallback skin's sheets, its colours, playlist
// style, window regions, load report and text colours. Immutable once the loader has built it, so
// one skin may be read from any thread at once.
//
//   auto picture = skin.resolve(Sprite::mainPlayButton);   // sheet, rect, origin
//   const auto& mask = skin.regionMask(WindowKind::main);   // rasterised once, at load
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SkinKit/Archive/SkinLoadReport.hpp"
#include "SkinKit/Archive/SkinOrigin.hpp"
#include "SkinKit/Generated/Sprite.hpp"
#include "SkinKit/Generated/SpriteSheet.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Region/RegionParser.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinKit/Text/PlaylistStyle.hpp"

namespace skinkit {

struct ResolvedSprite {
    Bitmap sheet;
    IntRect rect;
    // skin or fallback, never missing.
    SkinOrigin origin = SkinOrigin::skin;

    bool operator==(const ResolvedSprite&) const = default;
};

struct SheetLookup {
    Bitmap bitmap;
    SkinOrigin origin = SkinOrigin::skin;
};

struct TextColors {
    RGBA foreground;
    RGBA background;

    bool operator==(const TextColors&) const = default;
};

class Skin {
public:
    using DigitSet = skinkit::DigitSet;

    const std::string& name() const { return name_; }
    // Keyed by lower-case sheet base ("main", "nums_ex", "genex").
    const std::map<std::string, Bitmap>& sheets() const { return sheets_; }
    const std::map<std::string, Bitmap>& fallbackSheets() const { return fallbackSheets_; }
    const std::vector<RGBA>& viscolors() const { return viscolors_; }
    const PlaylistStyle& playlistStyle() const { return playlistStyle_; }
    const SkinRegions& regions() const { return regions_; }
    const SkinLoadReport& report() const { return report_; }
    const TextColors& textColors() const { return textColors_; }

    // Exact name: "MAIN" finds nothing.
    std::optional<SheetLookup> sheet(std::string_view name) const;
    std::optional<SheetLookup> sheet(SpriteSheet sheet) const { return this->sheet(fileBase(sheet)); }
    // The skin's own stand-by pictures win over the fallback's; the rectangle is never clipped.
    std::optional<ResolvedSprite> resolve(Sprite sprite) const;
    DigitSet digitSet() const;
    // The value clamped to 0...9.
    Sprite digit(int value) const;
    // 19 colours, top row first; 19 opaque whites when the sprite does not resolve.
    std::vector<RGBA> eqGraphColors() const;
    // One character as given (no case folding): "A" has no glyph.
    std::optional<ResolvedSprite> textGlyph(std::string_view character) const;
    // 255 inside, 0 outside, for the window's fixed size; nothing for the playlist or a skin
    // without that region section. Computed once when the skin is built.
    const std::optional<std::vector<std::uint8_t>>& regionMask(WindowKind kind) const;

    // The ink and paper a "TEXT" sheet implies; nothing for a sheet under 153 x 3 or with a
    // transparent paper pixel at (152, 2).
    static std::optional<TextColors> textColorsOf(const Bitmap& bitmap);

    // Four sprites with a stand-by picture on another sheet of the same skin.
    static const std::map<Sprite, Sprite>& ownSheetSubstitutes();

private:
    friend class SkinLoader;
    Skin() = default;
    void computeRegionMasks();

    std::string name_;
    std::map<std::string, Bitmap> sheets_;
    std::map<std::string, Bitmap> fallbackSheets_;
    std::vector<RGBA> viscolors_;
    PlaylistStyle playlistStyle_;
    SkinRegions regions_;
    SkinLoadReport report_;
    TextColors textColors_;
    std::array<std::optional<std::vector<std::uint8_t>>, 5> regionMasks_;
};

} // namespace skinkit
