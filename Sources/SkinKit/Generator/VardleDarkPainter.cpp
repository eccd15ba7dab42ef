/*
 * Paints the pieces of a classic skin in code from the colours of one SkinTheme. image() looks an
 * element up in a cache, and on a miss render() picks a painting method by kind, which fills a
 * Canvas and moves its bitmap out. size() gives the dimensions without painting anything. The two
 * clutter methods go back through image() for the main background, so painting can nest. glyph()
 * keeps a second cache for single characters. Many dimensions are written both in size() and in
 * the painting methods, and a change to one needs the same change in the other.
 */
#include "SkinKit/Generator/VardleDarkPainter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Core/Graphemes.hpp"
#include "SkinKit/Generator/PainterPrimitives.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Render/Layout.hpp"

namespace skinkit {

namespace P = PainterPrimitives;

namespace {

using Case = SkinElement::Case;

// Rows of the title bar ridges, three apart. The first set serves the 14 pixel bars and strips,
// the second sits one row lower for the 20 pixel playlist bar.
constexpr std::array<std::int64_t, 3> titleRows{4, 7, 10};
constexpr std::array<std::int64_t, 3> playlistTitleRows{5, 8, 11};

// Grapheme clusters, before any normalising.
std::int64_t characterCount(std::string_view text)
{
    return static_cast<std::int64_t>(core::Graphemes::split(text).size());
}

// Shared by size() and transportButton(), so the reported and the painted dimensions cannot drift
// apart. toggleSize() and eqButtonSize() do the same for their buttons.
IntSize transportSize(TransportButton button)
{
    switch (button) {
    case TransportButton::next:
        return {22, 18};
    case TransportButton::eject:
        return {22, 16};
    default:
        return {23, 18};
    }
}

IntSize toggleSize(ToggleButton button)
{
    switch (button) {
    case ToggleButton::shuffle:
        return {46, 15};
    case ToggleButton::repeatTrack:
        return {28, 15};
    // The equalizer and playlist toggles share this smaller size.
    default:
        return {23, 12};
    }
}

std::string_view toggleLabel(ToggleButton button)
{
    switch (button) {
    case ToggleButton::shuffle:
        return "SHUFFLE";
    case ToggleButton::repeatTrack:
        return "REP";
    case ToggleButton::equalizer:
        return "EQ";
    case ToggleButton::playlist:
        return "PL";
    }
    // Reached only by a value outside the enumerators, which is possible because render() casts a
    // plain int to the enum.
    return {};
}

IntSize eqButtonSize(EQButton button)
{
    switch (button) {
    case EQButton::on:
        return {26, 12};
    case EQButton::autoMode:
        return {32, 12};
    case EQButton::presets:
        return {44, 12};
    }
    return {26, 12};
}

// Rounded to nearest, halves away from zero.
std::int64_t roundAway(double v)
{
    return static_cast<std::int64_t>(std::round(v));
}

} // namespace

// The cached pictures carry the colours of this theme, so theme_ has to stay as it is once image()
// or glyph() has been called.
VardleDarkPainter::VardleDarkPainter(SkinTheme theme)
    : theme_(std::move(theme))
{
}

// Paints an element on its first request and returns the stored bitmap afterwards. The whole
// element is the key, so the pressed and released states of one button are two entries.
const Bitmap& VardleDarkPainter::image(const SkinElement& element)
{
    if (auto it = cache_.find(element); it != cache_.end())
        return it->second;
    // render() may call image() again for the main background and add that entry to the cache
    // first. Nothing looked up before this call is therefore kept across it; the new entry is
    // placed by a fresh emplace.
    Bitmap painted = render(element);
    // Counts cache misses only. A first clutter bar can raise it by two, once for the background
    // and once for the bar itself. Pictures made by glyph() are not counted.
    ++paintCount_;
    return cache_.emplace(element, std::move(painted)).first->second;
}

// One character on a single font cell in the lit LCD colour. The character is passed on as given,
// without the normalising that text() does, so two spellings of one letter get separate entries.
const Bitmap& VardleDarkPainter::glyph(std::string_view character)
{
    // The cache needs a key that owns its characters, since the view may point at text that is
    // gone by the next call.
    const std::string key(character);
    if (auto it = glyphs_.find(key); it != glyphs_.end())
        return it->second;
    Canvas canvas(PixelFont::cellWidth, PixelFont::cellHeight);
    canvas.glyph(character, 0, 0, theme_.lcdOn);
    return glyphs_.emplace(key, std::move(canvas.bitmap)).first->second;
}

// Dimensions of an element by kind, without touching the cache. The value matters for just a few
// kinds, such as the buttons with several sizes, the clutter buttons and the menu bar.
IntSize VardleDarkPainter::size(const SkinElement& element)
{
    const int v = element.value();
    switch (element.kind()) {
    case Case::titleBar:
    case Case::eqTitleBar:
    case Case::mainShadeBackground:
    case Case::eqShadeBackground:
        return {275, 14};
    case Case::titleButton:
    case Case::playStatus:
    case Case::eqCloseButton:
    case Case::playlistCloseButton:
    case Case::mainUnshadeButton:
    case Case::eqShadeButton:
    case Case::eqUnshadeButton:
    case Case::eqShadeCloseButton:
    case Case::playlistShadeButton:
    case Case::playlistUnshadeButton:
        return {9, 9};
    case Case::transport:
        return transportSize(static_cast<TransportButton>(v));
    case Case::workIndicator:
        return {3, 9};
    case Case::mono:
        return {27, 12};
    case Case::stereo:
        return {29, 12};
    case Case::volumeBackground:
        return {68, 13};
    case Case::volumeThumb:
    case Case::balanceThumb:
        return {14, 11};
    case Case::balanceBackground:
        return {38, 13};
    case Case::positionThumb:
        return {29, 10};
    case Case::toggle:
        return toggleSize(static_cast<ToggleButton>(v));
    case Case::about:
        return {13, 15};
    case Case::digit:
    case Case::minus:
        return {9, 13};
    case Case::clutterBar:
        return {MainLayout::clutterBar.width, MainLayout::clutterBar.height};
    case Case::clutterButton:
        // Checked before the value indexes the layout table. clutterButton() applies the same 0 to
        // 4 range and returns an empty bitmap, which agrees with the zero size given here.
        if (v < 0 || v > 4)
            return {0, 0};
        return {MainLayout::clutter[std::size_t(v)].rect.width, MainLayout::clutter[std::size_t(v)].rect.height};
    case Case::eqButton:
        return eqButtonSize(static_cast<EQButton>(v));
    case Case::eqSliderBackground:
        return {14, 63};
    case Case::eqSliderThumb:
        return {11, 11};
    case Case::playlistTopLeft:
    case Case::playlistTopTile:
    case Case::playlistTopRight:
        return {25, 20};
    case Case::playlistTitle:
        return {100, 20};
    case Case::playlistScrollThumb:
        return {8, 18};
    case Case::playlistMenu:
        return {22, 18};
    case Case::playlistMenuBar:
        // Four or three menu items of 18 rows each: 4 * 18 = 72 and 3 * 18 = 54. render() repeats
        // this choice when it calls playlistMenuBar().
        return {3, v == 1 ? 72 : 54};
    case Case::mainShadeThumb:
    case Case::eqShadeVolumeThumb:
    case Case::eqShadeBalanceThumb:
        return {3, 7};
    case Case::playlistShadeLeft:
    case Case::playlistShadeTile:
        return {25, 14};
    case Case::playlistShadeRight:
        return {50, 14};
    case Case::mainBackground:
    case Case::eqBackground:
        return {275, 116};
    case Case::positionBackground:
        return {248, 10};
    case Case::eqGraphBackground:
        return {113, 19};
    case Case::eqPreampLine:
        return {113, 1};
    case Case::playlistLeftTile:
        return {12, 29};
    case Case::playlistRightTile:
        return {20, 29};
    case Case::playlistBottomLeft:
        return {125, 38};
    case Case::playlistBottomRight:
        return {150, 38};
    case Case::playlistBottomTile:
        return {25, 38};
    case Case::playlistVisualizerBackground:
        return {75, 38};
    case Case::mainShadePosition:
        return {17, 7};
    }
    return {0, 0};
}

// Maps an element to its painting method. What value and flag mean depends on the kind: the value
// may be an enumerator, a digit or a slider level, and the flag may stand for active, pressed,
// lit, working or selected.
Bitmap VardleDarkPainter::render(const SkinElement& element)
{
    const int v = element.value();
    const bool f = element.flag();
    switch (element.kind()) {
    case Case::titleBar:
        return titleBar(theme_.title, f, 240);
    case Case::titleButton:
        return titleButton(static_cast<TitleButton>(v), f);
    case Case::transport:
        return transportButton(static_cast<TransportButton>(v), f);
    case Case::playStatus:
        return playStatus(static_cast<PlayStatus>(v));
    case Case::workIndicator:
        return workIndicator(f);
    case Case::mono: {
        Canvas canvas(27, 12);
        text(canvas, "MONO", 4, 3, f ? theme_.lcdOn : theme_.indicatorOff);
        // The bitmap is a member of a local object, which the language does not move from on
        // return by itself. Without std::move the pixels would be copied.
        return std::move(canvas.bitmap);
    }
    case Case::stereo: {
        Canvas canvas(29, 12);
        text(canvas, "STEREO", 0, 3, f ? theme_.lcdOn : theme_.indicatorOff);
        return std::move(canvas.bitmap);
    }
    case Case::volumeBackground:
        return volumeBackground(v);
    case Case::balanceBackground:
        return balanceBackground(v);
    case Case::volumeThumb:
    case Case::balanceThumb: {
        Canvas canvas(14, 11);
        thumb(canvas, f, {4, 7, 10});
        return std::move(canvas.bitmap);
    }
    case Case::positionThumb: {
        Canvas canvas(29, 10);
        thumb(canvas, f, {10, 13, 16});
        return std::move(canvas.bitmap);
    }
    case Case::toggle:
        // For the two kinds of on/off button the first flag is the on state and the second is
        // pressed. The other buttons carry pressed in the first flag.
        return toggleButton(static_cast<ToggleButton>(v), f, element.secondFlag());
    case Case::about:
        return aboutButton(f);
    case Case::digit:
        return digit(v);
    case Case::clutterBar:
        return clutterBar(f);
    case Case::clutterButton:
        return clutterButton(v);
    case Case::eqTitleBar:
        return titleBar(theme_.eqTitle, f, 249);
    case Case::eqCloseButton:
    case Case::playlistCloseButton:
    case Case::eqShadeCloseButton:
        return titleButton(TitleButton::close, f);
    case Case::eqShadeButton:
    case Case::playlistShadeButton:
        return titleButton(TitleButton::shade, f);
    case Case::eqSliderThumb: {
        Canvas canvas(11, 11);
        // The empty list leaves thumb() with only the face and its edges. The dark and light rows
        // 5 and 6 below then form one horizontal notch, across the direction in which this thumb
        // travels.
        thumb(canvas, f, {});
        canvas.fill(2, 5, 7, 1, theme_.faceDark);
        canvas.fill(2, 6, 7, 1, theme_.faceLight);
        return std::move(canvas.bitmap);
    }
    case Case::playlistScrollThumb: {
        Canvas canvas(8, 18);
        thumb(canvas, f, {});
        // Three dark and light pairs that touch, filling rows 6 to 11, the middle six of the 18.
        for (std::int64_t y : {6, 8, 10}) {
            canvas.fill(2, y, 4, 1, theme_.faceDark);
            canvas.fill(2, y + 1, 4, 1, theme_.faceLight);
        }
        return std::move(canvas.bitmap);
    }
    case Case::playlistMenu:
        return playlistMenu(static_cast<PlaylistMenuButton>(v), f);
    case Case::mainShadeThumb:
    case Case::eqShadeVolumeThumb:
    case Case::eqShadeBalanceThumb:
        return shadeThumb();
    case Case::mainBackground:
        return background();
    case Case::positionBackground: {
        Canvas canvas(248, 10);
        P::groove(theme_, canvas, 1, 3, 246, 4);
        return std::move(canvas.bitmap);
    }
    case Case::minus: {
        Canvas canvas(9, 13);
        // Rows 5 and 6 are also those of the middle segment in digit(), and the cell is 9 by 13 in
        // both, so the sign lines up with the digits beside it.
        canvas.fill(1, 5, 6, 2, theme_.lcdOn);
        return std::move(canvas.bitmap);
    }
    case Case::mainShadePosition: {
        Canvas canvas(17, 7);
        P::groove(theme_, canvas, 0, 1, 17, 5);
        return std::move(canvas.bitmap);
    }
    case Case::eqButton:
        return eqButton(static_cast<EQButton>(v), f, element.secondFlag());
    case Case::eqSliderBackground:
        return eqSliderBackground(v);
    case Case::eqBackground:
        return eqBackground();
    case Case::eqGraphBackground:
        return eqGraphBackground();
    case Case::eqPreampLine:
        return eqPreampLine();
    case Case::playlistTopLeft:
        return playlistTop(25, f, true, false);
    case Case::playlistTitle:
        return playlistTitle("PLAYLIST", 100, f);
    case Case::playlistTopTile:
        return playlistTop(25, f, false, false);
    case Case::playlistTopRight:
        return playlistTop(25, f, false, true);
    case Case::playlistLeftTile:
        return playlistSide(12, true);
    case Case::playlistRightTile:
        return playlistSide(20, false);
    case Case::playlistBottomLeft:
        return playlistBottomLeft();
    case Case::playlistBottomRight:
        return playlistBottomRight();
    case Case::playlistBottomTile:
        return playlistBottom(25);
    case Case::playlistVisualizerBackground:
        return playlistVisualizerBackground();
    case Case::playlistMenuBar:
        return playlistMenuBar(v == 1 ? 72 : 54);
    case Case::mainShadeBackground:
        return mainShadeBackground(f);
    case Case::eqShadeBackground:
        return eqShadeBackground(f);
    case Case::playlistShadeLeft:
        // The LCD band covers columns 4 to 24 here, the full 25 columns in the tile and columns 0
        // to 22 in the right piece, so it runs unbroken when the three are laid side by side.
        return playlistShade(25, 4, 25, f, true, false);
    case Case::playlistShadeRight:
        return playlistShade(50, 0, 23, f, false, true);
    case Case::playlistShadeTile:
        // No inactive state of its own: always the active colours.
        return playlistShade(25, 0, 25, true, false, false);
    case Case::mainUnshadeButton:
    case Case::eqUnshadeButton:
    case Case::playlistUnshadeButton:
        return unshadeButton(f);
    }
    // A kind without a case above still gets a bitmap of the size that size() reports, fully
    // transparent, so a caller can rely on the dimensions.
    const IntSize s = size(element);
    return Bitmap(s.width, s.height, RGBA::clear);
}

// Draws a run on one line, one font cell per grapheme cluster. The split is made on the normalised
// text because its views point into that string, which therefore has to outlive the loop.
void VardleDarkPainter::text(Canvas& canvas, std::string_view run, std::int64_t x, std::int64_t y, RGBA color)
{
    const std::string normalized = PixelFont::normalize(run);
    std::int64_t pen = x;
    for (std::string_view character : core::Graphemes::split(normalized)) {
        canvas.glyph(character, pen, y, color);
        pen += PixelFont::cellWidth;
    }
}

// One pixel frame, light at the top and left, dark at the bottom and right. It has to follow the
// face fill, which would otherwise cover it.
void VardleDarkPainter::bevel(Canvas& canvas)
{
    const std::int64_t w = canvas.bitmap.width();
    const std::int64_t h = canvas.bitmap.height();
    canvas.fill(0, 0, w, 1, theme_.faceLight);
    canvas.fill(0, 0, 1, h, theme_.faceLight);
    // The dark edges come last and so own the two shared corners: on a 275 by 14 bar the pixels
    // (274, 0) and (0, 13) end up dark.
    canvas.fill(0, h - 1, w, 1, theme_.faceDark);
    canvas.fill(w - 1, 0, 1, h, theme_.faceDark);
}

Bitmap VardleDarkPainter::background()
{
    Canvas canvas(275, 116);
    canvas.fill(0, 0, 275, 116, theme_.face);
    bevel(canvas);
    // Ten notches of 2 by 2, from row 24 to row 60. The light pixel is laid over the corner of the
    // dark square and must come second. clutterBar() and clutterButton() copy their backdrop from
    // this picture.
    for (std::int64_t y = 24; y <= 60; y += 4) {
        canvas.fill(13, y, 2, 2, theme_.faceDark);
        canvas.fill(13, y, 1, 1, theme_.faceLight);
    }
    P::inset(theme_, canvas, 22, 24, 80, 38);
    // Two fixed dots inside the well just painted, so they have to follow the inset. They belong
    // to the background, while the digits are elements of their own.
    canvas.fill(72, 29, 2, 2, theme_.lcdOn);
    canvas.fill(72, 34, 2, 2, theme_.lcdOn);
    P::inset(theme_, canvas, 108, 25, 160, 10);
    P::inset(theme_, canvas, 109, 41, 19, 10);
    text(canvas, "KBPS", 131, 43, theme_.label);
    P::inset(theme_, canvas, 154, 41, 14, 10);
    text(canvas, "KHZ", 171, 43, theme_.label);
    // A dark row directly above a light one reads as an engraved line, the reverse of a raised
    // edge.
    canvas.fill(10, 85, 255, 1, theme_.faceDark);
    canvas.fill(10, 86, 255, 1, theme_.faceLight);
    return std::move(canvas.bitmap);
}

// A 275 pixel bar with the caption in the middle and ridges on both sides. ridgesEnd is where the
// right-hand ridges stop: 240 for the main window and 249 for the equalizer.
Bitmap VardleDarkPainter::titleBar(std::string_view title, bool active, std::int64_t ridgesEnd)
{
    Canvas canvas(275, 14);
    canvas.fill(0, 0, 275, 14, active ? theme_.titleBar : theme_.titleBarInactive);
    bevel(canvas);
    const auto count = static_cast<std::int64_t>(core::Graphemes::split(title).size());
    // Five columns per character less the blank one after the last. The 5 has to agree with
    // PixelFont::cellWidth, by which text() advances. Ten characters give w = 49 and tx = 113.
    const std::int64_t w = 5 * count - 1;
    const std::int64_t tx = (275 - w) / 2;
    // Six columns are kept free on either side of the caption. In the ten character case the
    // ridges run from 18 to 107 and from 168 to ridgesEnd.
    P::ridges(theme_, canvas, 18, tx - 6, titleRows, active);
    P::ridges(theme_, canvas, tx + w + 6, ridgesEnd, titleRows, active);
    text(canvas, title, tx, 4, active ? theme_.titleText : theme_.titleTextInactive);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::titleButton(TitleButton button, bool pressed)
{
    Canvas canvas(9, 9);
    P::buttonFace(theme_, canvas, 0, 0, 9, 9, pressed);
    // The 5 by 5 icon moves one pixel right and down while pressed, which still leaves it inside
    // the 9 by 9 face.
    const std::int64_t o = pressed ? 3 : 2;
    const RGBA c = theme_.icon;
    switch (button) {
    case TitleButton::options:
        // Rows of 5, 3 and 1 pixels, each starting one column further in: a triangle pointing
        // down.
        for (std::int64_t i = 0; i < 3; ++i)
            canvas.fill(o + i, o + 1 + i, 5 - 2 * i, 1, c);
        break;
    case TitleButton::minimize:
        canvas.fill(o, o + 4, 5, 1, c);
        break;
    case TitleButton::shade:
        canvas.fill(o, o, 5, 1, c);
        canvas.fill(o, o + 2, 5, 1, c);
        break;
    case TitleButton::close:
        // Two diagonals over five rows, which meet in the middle pixel at i = 2.
        for (std::int64_t i = 0; i < 5; ++i) {
            canvas.fill(o + i, o + i, 1, 1, c);
            canvas.fill(o + i, o + 4 - i, 1, 1, c);
        }
        break;
    }
    return std::move(canvas.bitmap);
}

// The symbol goes on a bare canvas with no face behind it. A status outside the three cases leaves
// the canvas just as it was created.
Bitmap VardleDarkPainter::playStatus(PlayStatus status)
{
    Canvas canvas(9, 9);
    switch (status) {
    case PlayStatus::playing:
        P::triangleRight(canvas, 2, 0, 5, theme_.lcdOn);
        break;
    case PlayStatus::paused:
        canvas.fill(2, 1, 2, 7, theme_.accent);
        canvas.fill(5, 1, 2, 7, theme_.accent);
        break;
    case PlayStatus::stopped:
        canvas.fill(2, 2, 5, 5, theme_.stopRed);
        break;
    }
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::workIndicator(bool working)
{
    Canvas canvas(3, 9);
    canvas.fill(1, 1, 1, 7, working ? theme_.accent : theme_.lcdGhost);
    return std::move(canvas.bitmap);
}

// A seven segment digit. Unlit segments are painted too, in the ghost colour, so the shape of the
// whole cell remains visible behind any number. The rectangles do not overlap, so their order in
// the table is free.
Bitmap VardleDarkPainter::digit(int value)
{
    struct Segment {
        char letter;
        std::int64_t x, y, w, h;
    };
    static constexpr std::array<Segment, 7> segments{{
        {'a', 2, 0, 5, 2},
        {'b', 7, 2, 2, 4},
        {'c', 7, 7, 2, 4},
        {'d', 2, 11, 5, 2},
        {'e', 0, 7, 2, 4},
        {'f', 0, 2, 2, 4},
        {'g', 2, 5, 5, 2},
    }};
    const std::string_view lit = P::digitSegments(value);
    Canvas canvas(9, 13);
    for (const Segment& s : segments) {
        // digitSegments() names the lit segments by letter, so the letters in the table above must
        // match the ones it uses.
        const bool on = lit.find(s.letter) != std::string_view::npos;
        canvas.fill(s.x, s.y, s.w, s.h, on ? theme_.lcdOn : theme_.lcdGhost);
    }
    return std::move(canvas.bitmap);
}

// Cut from the main background, so the bar blends into it. When disabled, its interior is painted
// over with the plain face.
Bitmap VardleDarkPainter::clutterBar(bool enabled)
{
    const IntRect r = MainLayout::clutterBar;
    Canvas canvas(r.width, r.height);
    // The negative offset moves the bar's top-left corner in the background to (0, 0) of this
    // small canvas. Going through image() reuses the cached background or paints it now.
    canvas.draw(image(SkinElement::plain(Case::mainBackground)), -r.x, -r.y);
    if (!enabled)
        canvas.fill(1, 1, 6, 41, theme_.face);
    return std::move(canvas.bitmap);
}

// The patch of main background under one button, with an accent dot on top. The index must be 0 to
// 4; anything else gives an empty bitmap before the layout table is read.
Bitmap VardleDarkPainter::clutterButton(int index)
{
    if (index < 0 || index > 4)
        return {};
    const IntRect r = MainLayout::clutter[std::size_t(index)].rect;
    Canvas canvas(r.width, r.height);
    canvas.draw(image(SkinElement::plain(Case::mainBackground)), -r.x, -r.y);
    // Two rows about the middle of the button: with a height of 8 the dot takes rows 3 and 4.
    canvas.fill(3, r.height / 2 - 1, 2, 2, theme_.accent);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::transportButton(TransportButton button, bool pressed)
{
    const IntSize s = transportSize(button);
    Canvas canvas(s.width, s.height);
    P::buttonFace(theme_, canvas, 0, 0, s.width, s.height, pressed);
    // Every coordinate below adds p, so a pressed symbol moves one pixel right and down as a
    // whole. A new symbol has to do the same or it will stand still on the sunken face.
    const std::int64_t p = pressed ? 1 : 0;
    const RGBA c = theme_.icon;
    switch (button) {
    case TransportButton::previous:
        canvas.fill(7 + p, 5 + p, 1, 7, c);
        P::triangleLeft(canvas, 8 + p, 5 + p, 4, c);
        P::triangleLeft(canvas, 12 + p, 5 + p, 4, c);
        break;
    case TransportButton::play:
        P::triangleRight(canvas, 9 + p, 4 + p, 5, c);
        break;
    case TransportButton::pause:
        canvas.fill(8 + p, 5 + p, 2, 8, c);
        canvas.fill(12 + p, 5 + p, 2, 8, c);
        break;
    case TransportButton::stop:
        canvas.fill(8 + p, 5 + p, 7, 7, c);
        break;
    case TransportButton::next:
        P::triangleRight(canvas, 6 + p, 5 + p, 4, c);
        P::triangleRight(canvas, 10 + p, 5 + p, 4, c);
        canvas.fill(14 + p, 5 + p, 1, 7, c);
        break;
    case TransportButton::eject:
        // Five rows growing from 1 to 9 pixels about column 10, on rows 4 to 8. Row 9 stays free,
        // and the bar beneath starts at the same column 6 and is 9 wide too.
        for (std::int64_t i = 0; i < 5; ++i)
            canvas.fill(10 + p - i, 4 + p + i, 2 * i + 1, 1, c);
        canvas.fill(6 + p, 10 + p, 9, 2, c);
        break;
    }
    return std::move(canvas.bitmap);
}

// A face with a small lamp and a caption. The on state colours lamp and caption, while pressed
// changes the face and shifts both by a pixel, so the two states combine freely.
Bitmap VardleDarkPainter::toggleButton(ToggleButton button, bool on, bool pressed)
{
    const IntSize s = toggleSize(button);
    Canvas canvas(s.width, s.height);
    P::buttonFace(theme_, canvas, 0, 0, s.width, s.height, pressed);
    const std::int64_t p = pressed ? 1 : 0;
    // The 3 pixel lamp and the 5 pixel text are each centred in the height. At 15 rows they start
    // on rows 6 and 5, at 12 rows on rows 4 and 3.
    canvas.fill(4 + p, p + (s.height - 3) / 2, 3, 3, on ? theme_.accent : theme_.accentDim);
    text(canvas, toggleLabel(button), 9 + p, p + (s.height - 5) / 2, on ? theme_.icon : theme_.label);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::aboutButton(bool pressed)
{
    Canvas canvas(13, 15);
    P::buttonFace(theme_, canvas, 0, 0, 13, 15, pressed);
    const std::int64_t p = pressed ? 1 : 0;
    canvas.fill(3 + p, 2 + p, 7, 2, theme_.accent);
    canvas.fill(5 + p, 4 + p, 3, 8, theme_.accent);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::playlistMenu(PlaylistMenuButton item, bool selected)
{
    Canvas canvas(22, 18);
    P::buttonFace(theme_, canvas, 0, 0, 22, 18, selected);
    // This local name hides the member function text() for the rest of the method; the caption is
    // drawn with the compact font instead.
    const std::string_view text = label(item);
    const std::int64_t x = (22 - PixelFont::compactWidth(text)) / 2;
    canvas.compactText(text, x, 7, selected ? theme_.accent : theme_.label);
    return std::move(canvas.bitmap);
}

// A groove filled from the left in proportion to the level, on a scale of 0 to 27. The level also
// picks the colour.
Bitmap VardleDarkPainter::volumeBackground(int level)
{
    Canvas canvas(68, 13);
    P::groove(theme_, canvas, 1, 4, 66, 5);
    const double f = double(level) / 27.0;
    // 64 is the width inside the groove, which is 66 wide with a pixel of edge at each end. Level
    // 14 gives 33.19 and so 33 pixels, level 27 fills all 64, and level 0 gives none and skips the
    // fill.
    const std::int64_t n = roundAway(f * 64.0);
    if (n > 0)
        canvas.fill(2, 5, n, 3, P::levelColor(theme_, f));
    return std::move(canvas.bitmap);
}

// Unlike the volume track, this one is coloured over its full width at every level. Only the
// colour follows the level.
Bitmap VardleDarkPainter::balanceBackground(int level)
{
    Canvas canvas(38, 13);
    P::groove(theme_, canvas, 1, 4, 36, 5);
    const RGBA c = P::levelColor(theme_, double(level) / 27.0);
    const RGBA g = theme_.groove;
    const auto mix = [](std::uint8_t to, std::uint8_t from) {
        // Moves a channel 55 percent of the way from the groove to the level colour: from 40
        // towards 200 gives 160 * 0.55 + 40 = 128. The result lies between the two inputs, so it
        // fits the byte.
        return static_cast<std::uint8_t>(roundAway((double(to) - double(from)) * 0.55 + double(from)));
    };
    const RGBA m(mix(c.r, g.r), mix(c.g, g.g), mix(c.b, g.b), 255);
    canvas.fill(2, 5, 34, 3, m);
    // Marks the centre: columns 18 and 19 are the middle two of the coloured span 2 to 35. It goes
    // on after the fill, which would hide it.
    canvas.fill(18, 5, 2, 3, theme_.faceLight);
    return std::move(canvas.bitmap);
}

// Covers the whole canvas, so the caller chooses the size by the canvas it passes in. Pressing
// changes the face colour alone; edges and grips stay put.
void VardleDarkPainter::thumb(Canvas& canvas, bool pressed, std::initializer_list<std::int64_t> grips)
{
    const std::int64_t w = canvas.bitmap.width();
    const std::int64_t h = canvas.bitmap.height();
    canvas.fill(0, 0, w, h, pressed ? theme_.thumbPressed : theme_.faceButton);
    canvas.fill(0, 0, w, 1, theme_.faceHighlight);
    canvas.fill(0, 0, 1, h, theme_.faceHighlight);
    canvas.fill(0, h - 1, w, 1, theme_.faceDark);
    canvas.fill(w - 1, 0, 1, h, theme_.faceDark);
    // Each grip is two columns wide, dark then light, and leaves three rows free at the top and
    // bottom. The positions 4, 7 and 10 therefore take columns 4 to 11 with a gap after each pair.
    // A canvas needs more than six rows to show any grip.
    for (std::int64_t x : grips) {
        canvas.fill(x, 3, 1, h - 6, theme_.faceDark);
        canvas.fill(x + 1, 3, 1, h - 6, theme_.faceLight);
    }
}

Bitmap VardleDarkPainter::shadeThumb()
{
    Canvas canvas(3, 7);
    canvas.fill(0, 0, 3, 7, theme_.icon);
    // Replaces the last row of the icon coloured block, so it has to come after it.
    canvas.fill(0, 6, 3, 1, theme_.faceLight);
    return std::move(canvas.bitmap);
}

// Equalizer window.

Bitmap VardleDarkPainter::eqBackground()
{
    static constexpr std::array<std::string_view, 10> bandLabels{"60", "170", "310", "600", "1K",
                                                                 "3K", "6K",  "12K", "14K", "16K"};
    Canvas canvas(275, 116);
    canvas.fill(0, 0, 275, 116, theme_.face);
    bevel(canvas);
    // The well has the same 113 by 19 dimensions as the picture from eqGraphBackground().
    P::inset(theme_, canvas, 86, 17, 113, 19);
    // A dotted line through the middle of the sliders, on every second column. The "0" of the
    // scale starts two rows above it.
    for (std::int64_t x = 76; x <= 254; x += 2)
        canvas.fill(x, 69, 1, 1, theme_.faceLight);
    // The scale ends at column 74, against the sliders.
    const auto rightAligned = [&](std::string_view t, std::int64_t y) {
        // Steps back one cell per character from column 76, and the last column of a cell is
        // blank. "+12" starts at 61 and "0" at 71, and both end on column 74.
        text(canvas, t, 76 - 5 * characterCount(t), y, theme_.label);
    };
    rightAligned("+12", 41);
    rightAligned("0", 67);
    rightAligned("-12", 93);
    text(canvas, "PRE", 28 - 14 / 2, 104, theme_.label);
    for (std::size_t i = 0; i < bandLabels.size(); ++i) {
        // Centres each caption on its slider, 18 columns apart from column 85. "60" is 9 wide and
        // starts at 85 - 4 = 81, "170" is 14 wide and starts at 103 - 7 = 96.
        const std::int64_t w = 5 * characterCount(bandLabels[i]) - 1;
        text(canvas, bandLabels[i], 85 + 18 * std::int64_t(i) - w / 2, 104, theme_.label);
    }
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::eqButton(EQButton button, bool on, bool pressed)
{
    const IntSize s = eqButtonSize(button);
    Canvas canvas(s.width, s.height);
    P::buttonFace(theme_, canvas, 0, 0, s.width, s.height, pressed);
    const std::int64_t p = pressed ? 1 : 0;
    // The presets button has no lamp, and its on state is ignored. Elements that differ only in
    // that flag look alike here but are still cached separately.
    if (button == EQButton::presets) {
        text(canvas, "PRESETS", 5 + p, 3 + p, theme_.label);
        return std::move(canvas.bitmap);
    }
    canvas.fill(4 + p, 4 + p, 3, 3, on ? theme_.accent : theme_.accentDim);
    text(canvas, button == EQButton::on ? "ON" : "AUTO", 9 + p, 3 + p, on ? theme_.icon : theme_.label);
    return std::move(canvas.bitmap);
}

// Fills the track from its middle to the height of the level, so a boost grows upwards and a cut
// downwards. Levels run from 0 at the bottom to 27 at the top.
Bitmap VardleDarkPainter::eqSliderBackground(int level)
{
    Canvas canvas(14, 63);
    P::groove(theme_, canvas, 4, 0, 6, 63);
    const double f = double(level) / 27.0;
    // Row of the level: level 27 gives 5, level 0 gives 57, and the middle of that range is 31. No
    // whole level falls exactly on 31: level 14 gives 30 and level 13 gives 32.
    const std::int64_t k = roundAway((1.0 - f) * 52.0) + 5;
    const std::int64_t m = 31;
    // The colour follows the distance from the middle, not the height: 1.0 at both ends and about
    // 0.04 at levels 13 and 14.
    const RGBA c = P::levelColor(theme_, std::abs(f - 0.5) * 2.0);
    // Both end rows are included, hence the + 1. Level 27 fills rows 5 to 31 and level 0 rows 31
    // to 57, so the middle row is always part of the bar.
    canvas.fill(5, std::min(m, k), 4, std::abs(k - m) + 1, c);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::eqGraphBackground()
{
    Canvas canvas(113, 19);
    canvas.fill(0, 0, 113, 19, theme_.lcd);
    // Zero line on row 9, the middle of the 19. The dots take the even columns 0 to 112, so the
    // line both starts and ends on a dot.
    for (std::int64_t x = 0; x <= 112; x += 2)
        canvas.fill(x, 9, 1, 1, theme_.lcdGhost);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::eqPreampLine()
{
    Canvas canvas(113, 1);
    // Uses the same even columns as the zero line of the graph, so the two patterns coincide when
    // this row is laid over that one.
    for (std::int64_t x = 0; x <= 112; x += 2)
        canvas.fill(x, 0, 1, 1, theme_.accentDim);
    return std::move(canvas.bitmap);
}

// Playlist window.

Bitmap VardleDarkPainter::playlistTop(std::int64_t width, bool active, bool leftEdge, bool rightEdge)
{
    Canvas canvas(width, 20);
    canvas.fill(0, 0, width, 20, active ? theme_.titleBar : theme_.titleBarInactive);
    // The frame is written out instead of calling bevel(), which would put side edges on every
    // tile. Only the outer corner pieces get a side edge, so neighbouring tiles join without a
    // seam.
    canvas.fill(0, 0, width, 1, theme_.faceLight);
    canvas.fill(0, 19, width, 1, theme_.faceDark);
    if (leftEdge)
        canvas.fill(0, 0, 1, 20, theme_.faceLight);
    if (rightEdge)
        canvas.fill(width - 1, 0, 1, 20, theme_.faceDark);
    // The left corner starts its ridges at column 6 and the right corner ends them at 3. Other
    // pieces run them across the full width to meet the next tile.
    P::ridges(theme_, canvas, leftEdge ? 6 : 0, rightEdge ? 3 : width, playlistTitleRows, active);
    return std::move(canvas.bitmap);
}

// The caption piece between the top tiles. It has no side edges, and its ridges reach both ends so
// that they continue into the neighbours.
Bitmap VardleDarkPainter::playlistTitle(std::string_view title, std::int64_t width, bool active)
{
    Canvas canvas(width, 20);
    canvas.fill(0, 0, width, 20, active ? theme_.titleBar : theme_.titleBarInactive);
    canvas.fill(0, 0, width, 1, theme_.faceLight);
    canvas.fill(0, 19, width, 1, theme_.faceDark);
    // "PLAYLIST" has 8 characters, so tw = 39 and m = 30 in a width of 100. The ridges then run
    // from 0 to 24 and from 75 to 100.
    const std::int64_t tw = 5 * characterCount(title) - 1;
    const std::int64_t m = (width - tw) / 2;
    P::ridges(theme_, canvas, 0, m - 6, playlistTitleRows, active);
    P::ridges(theme_, canvas, m + tw + 6, width, playlistTitleRows, active);
    const RGBA ink = active ? theme_.titleText : theme_.titleTextInactive;
    std::int64_t x = m;
    const std::string normalized = PixelFont::normalize(title);
    for (std::string_view character : core::Graphemes::split(normalized)) {
        canvas.glyph(character, x, 6, ink);
        x += PixelFont::cellWidth;
    }
    return std::move(canvas.bitmap);
}

// A side tile without top or bottom edge, so it can be stacked to any height. The right one also
// carries the scroll track.
Bitmap VardleDarkPainter::playlistSide(std::int64_t width, bool left)
{
    Canvas canvas(width, 29);
    canvas.fill(0, 0, width, 29, theme_.face);
    canvas.fill(0, 0, 1, 29, theme_.faceLight);
    canvas.fill(width - 1, 0, 1, 29, theme_.faceDark);
    if (!left) {
        // The scroll track.
        canvas.fill(5, 0, 8, 29, theme_.groove);
        // The groove takes columns 5 to 12, the same 8 pixels as the scroll thumb. Its dark left
        // and light right borders make it look sunken.
        canvas.fill(4, 0, 1, 29, theme_.faceDark);
        canvas.fill(13, 0, 1, 29, theme_.faceLight);
    }
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::playlistBottomLeft()
{
    Canvas canvas(125, 38);
    canvas.fill(0, 0, 125, 38, theme_.face);
    canvas.fill(0, 0, 125, 1, theme_.faceLight);
    canvas.fill(0, 0, 1, 38, theme_.faceLight);
    canvas.fill(0, 37, 125, 1, theme_.faceDark);
    const std::array<std::pair<std::int64_t, std::string_view>, 4> buttons{
        {{14, "ADD"}, {43, "REM"}, {72, "SEL"}, {101, "MISC"}}};
    for (const auto& [x, caption] : buttons) {
        // The same 22 by 18 face as playlistMenu() paints, with the caption seven rows below its
        // top in both (8 + 7 = 15), so an opened menu item matches its button.
        P::buttonFace(theme_, canvas, x, 8, 22, 18, false);
        canvas.compactText(caption, x + (22 - PixelFont::compactWidth(caption)) / 2, 15, theme_.label);
    }
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::playlistBottomRight()
{
    Canvas canvas(150, 38);
    canvas.fill(0, 0, 150, 38, theme_.face);
    canvas.fill(0, 0, 150, 1, theme_.faceLight);
    canvas.fill(0, 37, 150, 1, theme_.faceDark);
    canvas.fill(149, 0, 1, 38, theme_.faceDark);
    // Holds all 18 running-time cells (x 7 to 96 here), its right edge in line with the small time's well.
    P::inset(theme_, canvas, 5, 8, 94, 9);

    const RGBA c = theme_.label;
    // Both ends are included: column(8, 24, 26) paints three pixels. row() below counts the same
    // way.
    const auto column = [&](std::int64_t x, std::int64_t y0, std::int64_t y1) {
        canvas.fill(x, y0, 1, y1 - y0 + 1, c);
    };
    const auto row = [&](std::int64_t y, std::int64_t x0, std::int64_t x1) { canvas.fill(x0, y, x1 - x0 + 1, 1, c); };
    // previous
    canvas.fill(6, 23, 1, 5, c);
    column(7, 25, 25);
    column(8, 24, 26);
    column(9, 23, 27);
    // play
    column(16, 23, 27);
    column(17, 24, 26);
    column(18, 25, 25);
    // pause
    canvas.fill(24, 23, 2, 5, c);
    canvas.fill(27, 23, 2, 5, c);
    // stop
    canvas.fill(33, 23, 5, 5, c);
    // next
    column(42, 23, 27);
    column(43, 24, 26);
    column(44, 25, 25);
    canvas.fill(45, 23, 1, 5, c);
    // eject
    row(23, 54, 54);
    row(24, 53, 55);
    row(25, 52, 56);
    canvas.fill(52, 27, 5, 1, c);

    P::inset(theme_, canvas, 67, 22, 32, 8);
    canvas.glyph(":", 83, 23, theme_.lcdOn);
    P::buttonFace(theme_, canvas, 106, 8, 22, 18, false);
    canvas.compactText("LIST", 106 + (22 - PixelFont::compactWidth("LIST")) / 2, 15, theme_.label);
    // Scroll arrows.
    row(3, 138, 138);
    row(4, 137, 139);
    row(5, 136, 140);
    row(9, 136, 140);
    row(10, 137, 139);
    row(11, 138, 138);
    // Resize grip.
    for (std::int64_t i = 0; i < 4; ++i) {
        // Four light dots climbing to the right from (136, 33) to (145, 24), each with a dark one
        // diagonally below it.
        canvas.fill(136 + 3 * i, 33 - 3 * i, 1, 1, theme_.faceLight);
        canvas.fill(137 + 3 * i, 34 - 3 * i, 1, 1, theme_.faceDark);
    }
    return std::move(canvas.bitmap);
}

// The filler between the two bottom corners. The left edge belongs to playlistBottomLeft() and the
// right edge to playlistBottomRight(), so this piece has neither and can be repeated.
Bitmap VardleDarkPainter::playlistBottom(std::int64_t width)
{
    Canvas canvas(width, 38);
    canvas.fill(0, 0, width, 38, theme_.face);
    canvas.fill(0, 0, width, 1, theme_.faceLight);
    canvas.fill(0, 37, width, 1, theme_.faceDark);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::playlistVisualizerBackground()
{
    Canvas canvas(75, 38);
    // Same face and horizontal edges as playlistBottom(), so the piece can stand in for three 25
    // pixel tiles with only the well showing.
    canvas.fill(0, 0, 75, 38, theme_.face);
    canvas.fill(0, 0, 75, 1, theme_.faceLight);
    canvas.fill(0, 37, 75, 1, theme_.faceDark);
    P::inset(theme_, canvas, 2, 12, 72, 16);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::playlistMenuBar(std::int64_t height)
{
    // An empty bitmap for a height without rows; render() passes 72 or 54.
    if (height <= 0)
        return {};
    Canvas canvas(3, height);
    canvas.fill(0, 0, 3, height, theme_.faceDark);
    canvas.fill(1, 0, 1, height, theme_.accentDim);
    return std::move(canvas.bitmap);
}

// Shade strips.

Bitmap VardleDarkPainter::mainShadeBackground(bool active)
{
    Canvas canvas(275, 14);
    P::shadeStrip(theme_, canvas, active);
    P::ridges(theme_, canvas, 18, 74, titleRows, active);
    P::inset(theme_, canvas, 79, 5, 38, 5);
    P::inset(theme_, canvas, 126, 3, 32, 8);
    // Painted straight into the well, so the colon stays in place while the digits beside it
    // change.
    canvas.glyph(":", 143, 4, theme_.lcdOn);

    const RGBA c = theme_.icon;
    const auto column = [&](std::int64_t x, std::int64_t y0, std::int64_t y1) {
        canvas.fill(x, y0, 1, y1 - y0 + 1, c);
    };
    // These small symbols are part of the strip itself and have no pressed state, unlike the
    // pictures from transportButton().
    const auto row = [&](std::int64_t y, std::int64_t x0, std::int64_t x1) { canvas.fill(x0, y, x1 - x0 + 1, 1, c); };
    // previous
    canvas.fill(170, 4, 1, 6, c);
    column(171, 6, 6);
    column(172, 5, 7);
    column(173, 4, 8);
    // play: an even height, so a two-pixel tip
    column(179, 3, 10);
    column(180, 4, 9);
    column(181, 5, 8);
    column(182, 6, 7);
    // pause
    canvas.fill(188, 4, 2, 6, c);
    canvas.fill(191, 4, 2, 6, c);
    // stop
    canvas.fill(197, 4, 6, 6, c);
    // next
    column(206, 4, 8);
    column(207, 5, 7);
    column(208, 6, 6);
    canvas.fill(209, 4, 1, 6, c);
    // eject
    row(4, 220, 220);
    row(5, 219, 221);
    row(6, 218, 222);
    row(7, 217, 223);
    canvas.fill(217, 9, 7, 1, c);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::eqShadeBackground(bool active)
{
    Canvas canvas(275, 14);
    P::shadeStrip(theme_, canvas, active);
    const RGBA ink = active ? theme_.titleText : theme_.titleTextInactive;
    // The two letters are placed one by one, five columns apart, and take the caption colour of
    // the active or inactive state.
    canvas.glyph("E", 6, 4, ink);
    canvas.glyph("Q", 11, 4, ink);
    P::ridges(theme_, canvas, 18, 56, titleRows, active);
    P::groove(theme_, canvas, 61, 5, 97, 5);
    P::groove(theme_, canvas, 164, 5, 43, 5);
    P::ridges(theme_, canvas, 210, 250, titleRows, active);
    return std::move(canvas.bitmap);
}

// One piece of the rolled-up playlist. lcdFrom is the first LCD column and lcdTo the one after the
// last, so 0 and 25 cover a whole tile.
Bitmap VardleDarkPainter::playlistShade(std::int64_t width, std::int64_t lcdFrom, std::int64_t lcdTo, bool active,
                                        bool leftEdge, bool rightEdge)
{
    Canvas canvas(width, 14);
    canvas.fill(0, 0, width, 14, active ? theme_.titleBar : theme_.titleBarInactive);
    canvas.fill(0, 0, width, 1, theme_.faceLight);
    canvas.fill(0, 13, width, 1, theme_.faceDark);
    if (leftEdge)
        canvas.fill(0, 0, 1, 14, theme_.faceLight);
    if (rightEdge)
        canvas.fill(width - 1, 0, 1, 14, theme_.faceDark);
    // An empty or reversed range paints no LCD at all. Otherwise it takes rows 3 to 10 and leaves
    // the title colour visible above and below.
    if (lcdTo - lcdFrom >= 1)
        canvas.fill(lcdFrom, 3, lcdTo - lcdFrom, 8, theme_.lcd);
    return std::move(canvas.bitmap);
}

Bitmap VardleDarkPainter::unshadeButton(bool pressed)
{
    Canvas canvas(9, 9);
    P::buttonFace(theme_, canvas, 0, 0, 9, 9, pressed);
    // A hollow 5 by 5 square, shifted one pixel while pressed just as the icons in titleButton()
    // are.
    const std::int64_t e = pressed ? 3 : 2;
    canvas.fill(e, e, 5, 1, theme_.icon);
    canvas.fill(e, e, 1, 5, theme_.icon);
    canvas.fill(e + 4, e, 1, 5, theme_.icon);
    canvas.fill(e, e + 4, 5, 1, theme_.icon);
    return std::move(canvas.bitmap);
}

} // namespace skinkit
