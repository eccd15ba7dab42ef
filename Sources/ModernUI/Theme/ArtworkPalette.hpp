// The colours of the picture area and of the scenes' style, derived without stored state from a
// small key: the genre, the window tint, a slowly turning hue cycle or the stream source's brand
// colour. The same genre gets the same colours on every machine. Pure values; any thread.
#pragma once

#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Model/ModernTheme.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui {

struct ArtworkPalette {
    // What the palette is made from; the artwork view rebuilds its palette when this changes.
    struct Key {
        ArtworkColors colors = defaultCase<ArtworkColors>;
        std::optional<std::string> genreKey{};
        std::optional<ModernPlayerState::SourceTag> source{};
        ModernTint tint = defaultCase<ModernTint>; // the visualizer tint
        bool dark = false;
        bool operator==(const Key&) const = default;
    };

    // A genre keyword and its hue in turns.
    struct CuratedHue {
        std::string_view keyword;
        double hue;
    };

    std::pair<RGB, RGB> base; // the background gradient's two stops
    std::vector<RGB> blobs;   // the large soft shapes; three from every builder
    RGB ink;                  // text, glyphs and lines
    RGB glow;
    RGB accent;
    std::vector<RGB> sparks; // particles and highlights; one or four from the builders
    bool isLight = false;    // dark ink on a light background

    // A missing accent is the first blob, or white without blobs; missing sparks are the blobs.
    ArtworkPalette(std::pair<RGB, RGB> base, std::vector<RGB> blobs, RGB ink, RGB glow, std::optional<RGB> accent,
                   std::optional<std::vector<RGB>> sparks, bool isLight);

    // The keyword table in search order: longest first (in code points), equal lengths as listed.
    static const std::vector<CuratedHue>& curatedHues();
    // The hue of the first keyword inside the lower-cased key, else the key's 64-bit FNV-1a hash
    // modulo 3600, over 3600.
    static double hue(std::string_view genreKey);

    // From the tint itself: the `window` mode, and the genre-less white or black window.
    static ArtworkPalette window(ModernTint tint, bool dark);
    // Saturated colours around one finite hue, steering shifted hues out of the yellow-green band.
    static ArtworkPalette vivid(double hue, double saturation, bool dark, std::optional<RGB> second = std::nullopt);
    // Around a brand colour.
    static ArtworkPalette branded(const RGB& colour, bool dark);
    // The `genre` mode.
    static ArtworkPalette make(const std::optional<std::string>& genreKey, ModernTint tint, bool dark);
    // Any key; `cycle` is the hue-cycle phase in turns (only its fractional part counts, and a
    // value that is not finite counts as 0). Cheap enough for every display tick.
    static ArtworkPalette make(const Key& key, double cycle);

    bool operator==(const ArtworkPalette&) const = default;
};

} // namespace modernui
