// Paints every element of the built-in skin from a theme, each once: images are cached for the
// painter's life and never evicted. Used by one thread at a time (the caches are unsynchronised).
//
//   VardleDarkPainter painter(VardleDarkTheme::theme());
//   const Bitmap& play = painter.image(SkinElement::transport(TransportButton::play, false));  // 23 x 18
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SkinKit/Generator/Canvas.hpp"
#include "SkinKit/Generator/SkinElement.hpp"
#include "SkinKit/Generator/SkinTheme.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit {

class VardleDarkPainter final {
public:
    explicit VardleDarkPainter(SkinTheme theme);

    const SkinTheme& theme() const { return theme_; }

    // Painted on first request, then served from the cache.
    const Bitmap& image(const SkinElement& element);
    // A 5 x 6 image of one character's glyph (not normalised) in lcdOn; cached.
    const Bitmap& glyph(std::string_view character);

    // The size of the classic sprite the element stands for.
    static IntSize size(const SkinElement& element);

    // How many element images this painter has painted (not served from the cache).
    std::size_t paintCount() const { return paintCount_; }

private:
    Bitmap render(const SkinElement& element);

    Bitmap background();
    Bitmap titleBar(std::string_view text, bool active, std::int64_t ridgesEnd);
    Bitmap titleButton(TitleButton button, bool pressed);
    Bitmap playStatus(PlayStatus status);
    Bitmap workIndicator(bool working);
    Bitmap digit(int value);
    Bitmap clutterBar(bool enabled);
    Bitmap clutterButton(int index);

    Bitmap transportButton(TransportButton button, bool pressed);
    Bitmap toggleButton(ToggleButton button, bool on, bool pressed);
    Bitmap aboutButton(bool pressed);
    Bitmap playlistMenu(PlaylistMenuButton item, bool selected);
    Bitmap volumeBackground(int level);
    Bitmap balanceBackground(int level);
    void thumb(Canvas& canvas, bool pressed, std::initializer_list<std::int64_t> grips);
    Bitmap shadeThumb();

    Bitmap eqBackground();
    Bitmap eqButton(EQButton button, bool on, bool pressed);
    Bitmap eqSliderBackground(int level);
    Bitmap eqGraphBackground();
    Bitmap eqPreampLine();

    Bitmap playlistTop(std::int64_t width, bool active, bool leftEdge, bool rightEdge);
    Bitmap playlistTitle(std::string_view text, std::int64_t width, bool active);
    Bitmap playlistSide(std::int64_t width, bool left);
    Bitmap playlistBottomLeft();
    Bitmap playlistBottomRight();
    Bitmap playlistBottom(std::int64_t width);
    Bitmap playlistVisualizerBackground();
    Bitmap playlistMenuBar(std::int64_t height);

    Bitmap mainShadeBackground(bool active);
    Bitmap eqShadeBackground(bool active);
    Bitmap playlistShade(std::int64_t width, std::int64_t lcdFrom, std::int64_t lcdTo, bool active, bool leftEdge,
                         bool rightEdge);
    Bitmap unshadeButton(bool pressed);

    // Fixed-pitch run of the normalised text, 5 pixels per character.
    void text(Canvas& canvas, std::string_view text, std::int64_t x, std::int64_t y, RGBA color);
    void bevel(Canvas& canvas);

    SkinTheme theme_;
    std::unordered_map<SkinElement, Bitmap> cache_;
    std::unordered_map<std::string, Bitmap> glyphs_;
    std::size_t paintCount_ = 0;
};

} // namespace skinkit
