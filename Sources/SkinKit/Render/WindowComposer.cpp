/*
 * Composes pictures of the player's windows from a skin's sprites and a window state. Each drawing
 * call builds a Context, which carries the skin, the state, the canvas and the canvas's origin,
 * and whose draw methods paint one window kind back to front in window coordinates. render makes a
 * whole picture with its metadata, while renderArea runs the same drawing on a smaller canvas and
 * copies it into an existing picture. changedAreas tells which rectangles differ between two
 * states, and marqueeLayer and visualizerLayer draw the two moving parts by themselves.
 */
#include "SkinKit/Render/WindowComposer.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "Core/Graphemes.hpp"
#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Generated/Sprite.hpp"
#include "SkinKit/Generator/PixelFont.hpp"
#include "SkinKit/Render/EQGeometry.hpp"
#include "SkinKit/Render/VisualizerRenderer.hpp"
#include "SkinKit/Text/MarqueeModel.hpp"
#include "SkinKit/Text/SkinFontText.hpp"

namespace skinkit::WindowComposer {

namespace {

using Playback = WindowState::Playback;
using Chars = std::vector<std::string>;
constexpr auto copy = Bitmap::BlendMode::copy;

// Halves away from zero; NaN counts as 0.
std::int64_t roundAway(double v)
{
    // Casting NaN to an integer is undefined, hence the early return.
    if (std::isnan(v))
        return 0;
    return static_cast<std::int64_t>(std::round(v));
}

// Relies on the order of the Sprite enumeration: digits, pressed transport buttons, menu items and
// the shaded equalizer's thumbs are reached by counting on from a first sprite. Reordering those
// enumerators changes what is drawn.
Sprite offset(Sprite base, std::int64_t by)
{
    return static_cast<Sprite>(static_cast<std::int64_t>(base) + by);
}

Chars charactersOf(std::string_view text)
{
    // Holds owned copies of the pieces, so the list can be padded and kept after the text it was
    // split from is gone.
    Chars out;
    for (std::string_view c : core::Graphemes::split(text))
        out.emplace_back(c);
    return out;
}

// One pop-up menu of the playlist window. The x is the left edge of the items; the bar stands
// three pixels further left.
struct Menu {
    std::string_view name;
    Sprite bar;
    std::int64_t x;
    Sprite first; // the items' plain sprites follow each other, each with its highlighted twin
    std::int64_t items;
};

// Looked up by name in drawOpenMenu, so the order here is free, but each item count must match the
// run of sprite pairs that starts at the first item.
constexpr std::array<Menu, 5> menus{{
    {"add", Sprite::playlistAddMenuBar, 14, Sprite::playlistAddUrl, 3},
    {"remove", Sprite::playlistRemoveMenuBar, 43, Sprite::playlistRemoveAll, 4},
    {"select", Sprite::playlistSelectMenuBar, 72, Sprite::playlistInvertSelection, 3},
    {"misc", Sprite::playlistMiscMenuBar, 101, Sprite::playlistSortList, 3},
    {"list", Sprite::playlistListBar, 231, Sprite::playlistNewList, 3},
}};

// One call's drawing: the canvas and the fallback sheets met so far. Coordinates are the window's;
// the canvas holds the part of the window from `origin` on, and drawing outside it is dropped.
class Context {
public:
    // Stores references, so the skin, the state and the bitmap must outlive the context. The
    // default origin puts the canvas at the window's top-left corner, as render needs;
    // marqueeLayer and renderArea pass the corner of their part.
    Context(const Skin& skin, const WindowState& state, Bitmap& frame, IntPoint origin = IntPoint())
        : skin(skin)
        , state(state)
        , frame(frame)
        , origin(origin)
    {
    }

    const Skin& skin;
    const WindowState& state;
    Bitmap& frame;
    IntPoint origin;
    // A set, so that the names come out sorted and without repeats, as the metadata promises.
    std::set<std::string> fallbackSheets;

    // Turns window coordinates into canvas coordinates: with the origin at (111, 27), the window
    // point (114, 27) becomes (3, 0). Whatever touches the bitmap directly has to go through this.
    IntPoint local(IntPoint p) const { return IntPoint(p.x - origin.x, p.y - origin.y); }
    IntRect local(IntRect r) const { return IntRect(r.x - origin.x, r.y - origin.y, r.width, r.height); }
    // The canvas in the window's coordinates.
    IntRect extent() const { return IntRect(origin.x, origin.y, frame.width(), frame.height()); }

    // The state holds at most one pressed control, so no two controls look held at once.
    bool held(Control control) const { return state.pressed && *state.pressed == control; }

    // Finds a sprite and notes its sheet when it came from the fallback skin. The note is made
    // before any cutting, so a sprite that ends up wholly outside the canvas still counts as used.
    std::optional<ResolvedSprite> resolve(Sprite sprite)
    {
        auto resolved = skin.resolve(sprite);
        if (resolved && resolved->origin == SkinOrigin::fallback)
            fallbackSheets.insert(std::string(fileBase(source(sprite).sheet)));
        return resolved;
    }

    // Whole, or cut to `size` from `from` inside the sprite (one frame of a film strip).
    void draw(Sprite sprite, IntPoint at, std::optional<IntSize> size = std::nullopt, IntPoint from = IntPoint())
    {
        const auto r = resolve(sprite);
        if (!r)
            return;
        // The size can only shrink what is left of the sprite after `from`. A piece larger than
        // the sprite is cut to it, and a `from` past its edge leaves nothing to draw.
        std::int64_t w = r->rect.width - from.x;
        std::int64_t h = r->rect.height - from.y;
        if (size) {
            w = std::min(w, size->width);
            h = std::min(h, size->height);
        }
        if (w <= 0 || h <= 0)
            return;
        frame.draw(r->sheet, IntRect(r->rect.x + from.x, r->rect.y + from.y, w, h), local(at), copy);
    }

    // Cut to the rectangle from its top-left corner, never stretched.
    void draw(Sprite sprite, IntRect rect) { draw(sprite, IntPoint(rect.x, rect.y), IntSize(rect.width, rect.height)); }

    // Repeats a sprite across the rectangle, cutting the copies at both ends. With alignRight the
    // copies are counted back from the right edge: a 20-pixel tile over 37 to 87 starts at 67, 47
    // and 27, and the last of these loses its first 10 pixels, giving pieces of 10, 20 and 20.
    void drawTiled(Sprite sprite, IntRect rect, bool alignRight)
    {
        // The step is taken from the sprite table and not from the resolved rectangle, so a
        // narrower resolved piece does not shift the copies after it. A width of zero would make
        // the loops below endless.
        const std::int64_t tile = source(sprite).rect.width;
        if (tile <= 0)
            return;
        const std::int64_t end = rect.x + rect.width;
        std::int64_t left = rect.x;
        if (alignRight) {
            left = end - tile;
            while (left > rect.x)
                left -= tile;
        }
        for (; left < end; left += tile) {
            const std::int64_t visible = std::max(left, rect.x);
            const std::int64_t cut = visible - left;
            const auto r = resolve(sprite);
            if (!r)
                return;
            // Bounded twice: by what the resolved sprite still has after the cut, and by the
            // nearer of this copy's end and the rectangle's end.
            const std::int64_t w = std::min(r->rect.width - cut, std::min(end, left + tile) - visible);
            const std::int64_t h = std::min(r->rect.height, rect.height);
            if (w <= 0 || h <= 0)
                continue;
            frame.draw(r->sheet, IntRect(r->rect.x + cut, r->rect.y, w, h), local(IntPoint(visible, rect.y)), copy);
        }
    }

    // The skin's 5 x 6 text font; cells are copied whole, their paper included.
    void drawText(const Chars& characters, IntPoint at, std::optional<IntRect> clip = std::nullopt)
    {
        const auto sheet = skin.sheet("text");
        if (!sheet)
            return;
        // Noted once for the whole call, even if none of the characters has a cell.
        if (sheet->origin == SkinOrigin::fallback)
            fallbackSheets.insert("text");
        const auto& cells = FontLookup::cells();
        std::int64_t pen = at.x;
        for (const std::string& c : characters) {
            const auto cell = cells.find(c);
            if (cell != cells.end()) {
                IntRect source = FontLookup::rect(cell->second);
                IntRect destination(pen, at.y, FontLookup::cellWidth, FontLookup::cellHeight);
                if (clip) {
                    // The source moves by as much as the destination, so a glyph is cut and not
                    // shifted. With the text scrolled 3 pixels left, the first cell at 108 meets a
                    // clip from 111: 2 columns remain, read from the cell's fourth column on.
                    const IntRect cutTo = destination.intersection(*clip);
                    source = IntRect(source.x + cutTo.x - destination.x, source.y + cutTo.y - destination.y,
                                     cutTo.width, cutTo.height);
                    destination = cutTo;
                }
                if (!destination.isEmpty())
                    frame.draw(sheet->bitmap, source, local(IntPoint(destination.x, destination.y)), copy);
            }
            // Advances for a character without a cell too, so it leaves a gap and the following
            // ones keep their places.
            pen += FontLookup::cellWidth;
        }
    }

    // The built-in pixel font: lit pixels set inside the clip, the rest left alone.
    void drawPixelText(std::string_view text, IntPoint at, RGBA color, IntRect clip)
    {
        // Limits the clip to the canvas as well, so that setPixel below receives coordinates
        // inside the bitmap.
        const IntRect area = clip.intersection(extent());
        if (area.isEmpty())
            return;
        std::int64_t n = 0;
        for (std::string_view c : core::Graphemes::split(text)) {
            const PixelFont::Rows& rows = PixelFont::rows(c);
            for (std::size_t r = 0; r < rows.size(); ++r) {
                for (std::size_t col = 0; col < rows[r].size(); ++col) {
                    if (rows[r][col] != '#')
                        continue;
                    // Five pixels a character, glyph and gap together; drawRows measures its
                    // right-hand text with the same step.
                    const std::int64_t px = at.x + 5 * n + std::int64_t(col);
                    const std::int64_t py = at.y + std::int64_t(r);
                    if (px >= area.x && px < area.maxX() && py >= area.y && py < area.maxY())
                        frame.setPixel(px - origin.x, py - origin.y, color);
                }
            }
            ++n;
        }
    }

    // Draws the small clock: the five positions are the sign, two digits, then two more digits
    // after a wider gap.
    void drawMiniTime(const std::array<std::int64_t, 5>& xs, std::int64_t y)
    {
        // The blanks come first because a cell brings its paper with it: they wipe all five
        // places, which then stay empty when stopped or in the hidden half of the pause blink.
        for (std::int64_t x : xs)
            drawText({" "}, IntPoint(x, y));
        if (state.playback == Playback::stopped || (state.playback == Playback::paused && !state.blinkVisible))
            return;
        const ShownTime shown = displayedSeconds(state);
        const auto digits = clockDigits(shown.seconds);
        const std::array<std::string, 5> characters{shown.negative ? "-" : " ", std::to_string(digits[0]),
                                                    std::to_string(digits[1]), std::to_string(digits[2]),
                                                    std::to_string(digits[3])};
        for (std::size_t i = 0; i < xs.size(); ++i)
            drawText({characters[i]}, IntPoint(xs[i], y));
    }

    // Four looks: off, on, held while off, held while on.
    void drawToggle(IntRect rect, bool on, Control control, Sprite plain, Sprite selected, Sprite depressed,
                    Sprite selectedDepressed)
    {
        const bool down = held(control);
        draw(on ? (down ? selectedDepressed : selected) : (down ? depressed : plain), rect);
    }

    // Main and shaded main window.

    RenderMetadata::Marquee drawMain();
    void drawShade();
    RenderMetadata::Marquee drawMarquee(bool drawText);
    void drawTitleButtonsPressed(bool shade);
    void drawTime();
    void drawVolume();
    void drawBalance();

    // Equalizer.

    void drawEQ();
    void drawEQShade();
    void drawBand(IntRect rect, double value, bool pressed);

    // Playlist.

    std::optional<std::string> drawPlaylist();
    std::optional<std::string> drawRows(const PlaylistStyle& style);
    void drawOpenMenu();
};

// Paints the main window from back to front. Sprites are copied over what is there, so the
// background has to come first and each pressed look after the piece it covers. Returns the
// marquee's record even when the title itself is not drawn.
RenderMetadata::Marquee Context::drawMain()
{
    draw(Sprite::mainWindowBackground, IntPoint(0, 0));
    draw(state.focused ? Sprite::mainTitleBarSelected : Sprite::mainTitleBar, IntPoint(0, 0));
    drawTitleButtonsPressed(false);
    draw(Sprite::mainClutterBarBackground, IntRect(10, 22, 8, 43));
    if (held(Control::clutterO))
        draw(Sprite::mainClutterBarButtonOSelected, IntRect(10, 25, 8, 8));
    if (held(Control::clutterA))
        draw(Sprite::mainClutterBarButtonASelected, IntRect(10, 33, 8, 7));
    if (held(Control::clutterI))
        draw(Sprite::mainClutterBarButtonISelected, IntRect(10, 40, 8, 7));
    // Also lit while double size is on, not just while the button is held.
    if (held(Control::clutterD) || state.doubleSize)
        draw(Sprite::mainClutterBarButtonDSelected, IntRect(10, 47, 8, 8));
    if (held(Control::clutterV))
        draw(Sprite::mainClutterBarButtonVSelected, IntRect(10, 55, 8, 7));

    // The working mark takes the place of the play, pause and stop indicators, whatever the
    // playback state.
    if (state.working) {
        draw(Sprite::mainWorkingIndicator, IntRect(24, 28, 3, 9));
    } else {
        switch (state.playback) {
        case Playback::playing:
            draw(Sprite::mainPlayingIndicator, IntRect(26, 28, 9, 9));
            // Order matters: this strip covers columns 24 to 26 and so replaces the first column
            // of the indicator drawn before it.
            draw(Sprite::mainNotWorkingIndicator, IntRect(24, 28, 3, 9));
            break;
        case Playback::paused:
            draw(Sprite::mainPausedIndicator, IntRect(26, 28, 9, 9));
            break;
        case Playback::stopped:
            draw(Sprite::mainStoppedIndicator, IntRect(26, 28, 9, 9));
            break;
        }
    }

    const bool stopped = state.playback == Playback::stopped;
    // A paused clock blinks by being left out; while playing, blinkVisible is ignored. Unlike
    // drawMiniTime nothing is wiped here, as the background has just been painted.
    if (state.playback == Playback::playing || (state.playback == Playback::paused && state.blinkVisible))
        drawTime();
    // With dynamic layers off, the visualiser and the title are left to visualizerLayer and
    // marqueeLayer, so that a caller can animate them without composing the whole window again.
    if (state.visualizer && !stopped && state.options.drawDynamicLayers)
        VisualizerRenderer::draw(*state.visualizer, skin.viscolors(), frame, local(IntRect(24, 43, 76, 16)));

    RenderMetadata::Marquee marquee = drawMarquee(state.options.drawDynamicLayers);

    // Clamping keeps the figures to three and two digits, which at five pixels a cell fit the
    // clips of 15 and 10 pixels: 1411 shows as 999. A stopped player shows neither.
    if (!stopped) {
        if (state.kbps) {
            const auto text =
                SkinFontText::rightAligned(std::to_string(std::clamp<std::int64_t>(*state.kbps, 0, 999)), 3);
            drawText(SkinFontText::map(text).characters, IntPoint(111, 43), IntRect(111, 43, 15, 6));
        }
        if (state.khz) {
            const auto text =
                SkinFontText::rightAligned(std::to_string(std::clamp<std::int64_t>(*state.khz, 0, 99)), 2);
            drawText(SkinFontText::map(text).characters, IntPoint(156, 43), IntRect(156, 43, 10, 6));
        }
    }
    // Both lamps stay dark when stopped or when the channel count is neither 1 nor 2.
    draw(!stopped && state.channels == 2 ? Sprite::mainStereoSelected : Sprite::mainStereo, IntRect(239, 41, 29, 12));
    draw(!stopped && state.channels == 1 ? Sprite::mainMonoSelected : Sprite::mainMono, IntRect(212, 41, 27, 12));

    drawVolume();
    drawBalance();

    drawToggle(IntRect(219, 58, 23, 12), state.eqOpen, Control::eqToggle, Sprite::mainEqButton,
               Sprite::mainEqButtonSelected, Sprite::mainEqButtonDepressed, Sprite::mainEqButtonDepressedSelected);
    drawToggle(IntRect(242, 58, 23, 12), state.playlistOpen, Control::playlistToggle, Sprite::mainPlaylistButton,
               Sprite::mainPlaylistButtonSelected, Sprite::mainPlaylistButtonDepressed,
               Sprite::mainPlaylistButtonDepressedSelected);

    draw(Sprite::mainPositionSliderBackground, IntRect(16, 72, 248, 10));
    if (!stopped) {
        if (const auto p = state.effectivePosition()) {
            // The thumb is 29 wide in a 248-pixel groove, which leaves 219 pixels of travel. At
            // 0.5 that is 109.5, rounded to 110, so x is 126; at 1 the thumb ends at 264, the
            // groove's right edge.
            const std::int64_t x = 16 + roundAway(*p * 219);
            draw(held(Control::position) ? Sprite::mainPositionSliderThumbSelected : Sprite::mainPositionSliderThumb,
                 IntPoint(x, 72), IntSize(29, 10));
        }
    }

    struct Button {
        Control control;
        Sprite plain;
        IntRect rect;
    };
    static constexpr std::array<Button, 6> transport{{
        {Control::previous, Sprite::mainPreviousButton, {16, 88, 23, 18}},
        {Control::play, Sprite::mainPlayButton, {39, 88, 23, 18}},
        {Control::pause, Sprite::mainPauseButton, {62, 88, 23, 18}},
        {Control::stop, Sprite::mainStopButton, {85, 88, 23, 18}},
        {Control::next, Sprite::mainNextButton, {108, 88, 22, 18}},
        {Control::eject, Sprite::mainEjectButton, {136, 89, 22, 16}},
    }};
    // Each pressed sprite follows its plain one in the sprite table.
    for (const Button& b : transport)
        draw(held(b.control) ? offset(b.plain, 1) : b.plain, b.rect);

    drawToggle(IntRect(164, 89, 46, 15), state.shuffle, Control::shuffle, Sprite::mainShuffleButton,
               Sprite::mainShuffleButtonSelected, Sprite::mainShuffleButtonDepressed,
               Sprite::mainShuffleButtonSelectedDepressed);
    drawToggle(IntRect(210, 89, 28, 15), state.repeat, Control::repeat, Sprite::mainRepeatButton,
               Sprite::mainRepeatButtonSelected, Sprite::mainRepeatButtonDepressed,
               Sprite::mainRepeatButtonSelectedDepressed);
    return marquee;
}

// Adds the pressed looks over a title bar already drawn; a button that is not held keeps what the
// bar shows. The shade button of a focused shaded window is the exception, as it gets its own
// sprite even when not held.
void Context::drawTitleButtonsPressed(bool shade)
{
    if (held(Control::options))
        draw(Sprite::mainOptionsButtonDepressed, IntRect(6, 3, 9, 9));
    if (held(Control::minimize))
        draw(Sprite::mainMinimizeButtonDepressed, IntRect(244, 3, 9, 9));
    if (held(Control::close))
        draw(Sprite::mainCloseButtonDepressed, IntRect(264, 3, 9, 9));
    const IntRect shadeButton(254, 3, 9, 9);
    if (!shade) {
        if (held(Control::shade))
            draw(Sprite::mainShadeButtonDepressed, shadeButton);
    } else if (held(Control::shade)) {
        draw(Sprite::mainShadeButtonSelectedDepressed, shadeButton);
    } else if (state.focused) {
        draw(Sprite::mainShadeButtonSelected, shadeButton);
    }
}

void Context::drawTime()
{
    const ShownTime shown = displayedSeconds(state);
    // The two digit sets differ in their minus sign: the extended one has a full 9 x 13 cell, the
    // plain one a 5 x 1 dash at mid-height. The digits share the same places in both.
    const bool ex = skin.digitSet() == DigitSet::numsEx;
    if (shown.negative) {
        if (ex)
            draw(Sprite::minusSignEx, IntRect(38, 26, 9, 13));
        else
            draw(Sprite::minusSign, IntRect(38, 32, 5, 1));
    }
    const auto digits = clockDigits(shown.seconds);
    // The gap between the second and third digit, from 69 to 78, is left as the background shows
    // it.
    static constexpr std::array<std::int64_t, 4> xs{48, 60, 78, 90};
    for (std::size_t i = 0; i < 4; ++i)
        draw(offset(ex ? Sprite::digit0Ex : Sprite::digit0, digits[i]), IntPoint(xs[i], 26), IntSize(9, 13));
}

void Context::drawVolume()
{
    const std::int64_t v = std::clamp<std::int64_t>(state.volume, 0, 100);
    // Picks one of 28 frames, numbered 0 to 27 and 15 rows apart in the strip. Volume 50 gives 14
    // - 1 = 13, so the cut starts at row 195; 100 gives frame 27. The lower limit is for the
    // quietest values, which would give -1.
    const std::int64_t f = std::max<std::int64_t>(0, roundAway(double(v) / 100.0 * 28.0) - 1);
    draw(Sprite::mainVolumeBackground, IntPoint(107, 57), IntSize(68, 13), IntPoint(0, 15 * f));
    // The thumb travels 51 pixels: volume 50 is 25.5, rounded to 26, so x is 133.
    const std::int64_t x = 107 + roundAway(double(v) * 51.0 / 100.0);
    draw(held(Control::volume) ? Sprite::mainVolumeThumbSelected : Sprite::mainVolumeThumb, IntPoint(x, 58),
         IntSize(14, 11));
}

void Context::drawBalance()
{
    // Clamped before std::abs, since the lowest integer has no positive counterpart.
    const std::int64_t b = std::clamp<std::int64_t>(state.balance, -100, 100);
    // Left and right share their frames because only the distance from the centre counts: -50 and
    // 50 both give 13.5, cut down to 13.
    const auto f = static_cast<std::int64_t>(std::floor(double(std::abs(b)) / 100.0 * 27.0));
    draw(Sprite::mainBalanceBackground, IntPoint(177, 57), IntSize(38, 13), IntPoint(0, 15 * f));
    // The range of -100 to 100 maps to 24 pixels of travel: the centre lands at 189 and -50 at
    // 183.
    const std::int64_t x = 177 + roundAway(double(b + 100) * 24.0 / 200.0);
    draw(held(Control::balance) ? Sprite::mainBalanceThumbActive : Sprite::mainBalanceThumb, IntPoint(x, 58),
         IntSize(14, 11));
}

// Paints the shaded main window. It has no marquee, and its clock is called even when stopped,
// because drawMiniTime itself decides between blanks and digits.
void Context::drawShade()
{
    draw(state.focused ? Sprite::mainShadeBackgroundSelected : Sprite::mainShadeBackground, IntPoint(0, 0));
    drawTitleButtonsPressed(true);
    drawMiniTime({128, 134, 139, 147, 152}, 4);
    if (state.visualizer && state.playback != Playback::stopped && state.options.drawDynamicLayers)
        VisualizerRenderer::drawShade(*state.visualizer, skin.viscolors(), frame, local(IntRect(79, 5, 38, 5)));
    draw(Sprite::mainShadePositionBackground, IntRect(226, 4, 17, 7));
    if (state.playback != Playback::stopped) {
        if (const auto p = state.effectivePosition()) {
            const double q = *p * 100;
            // The thumb has three looks, chosen by thirds with 33 and 66 belonging to the outer
            // ones. Its travel of 14 plus its width of 3 fills the 17-pixel groove, so the middle
            // position is x 233.
            const Sprite thumb = q <= 33   ? Sprite::mainShadePositionThumbLeft
                                 : q >= 66 ? Sprite::mainShadePositionThumbRight
                                           : Sprite::mainShadePositionThumb;
            draw(thumb, IntPoint(226 + roundAway(*p * 14), 4), IntSize(3, 7));
        }
    }
}

// Chooses how the title is rendered, works out the scroll offset and, if asked, draws the line.
// The record is filled in either way, so the metadata does not depend on whether the layer was
// drawn.
RenderMetadata::Marquee Context::drawMarquee(bool drawText)
{
    const SkinFontText::Mapped mapped = SkinFontText::map(state.title);
    RenderMetadata::Marquee record;
    Chars characters;
    if (!mapped.needsFallback) {
        record.fallback = "none";
        characters = mapped.characters;
    } else if (state.options.systemFontAvailable && !state.options.alwaysSkinFont) {
        // The skin-font characters are still kept here: they give the length for the offset and
        // the recorded text, although the line itself is not drawn with them.
        record.fallback = "system";
        characters = mapped.characters;
    } else {
        record.fallback = "transliterated";
        characters = SkinFontText::map(SkinFontText::transliterate(state.title)).characters;
    }
    const auto length = static_cast<std::int64_t>(characters.size());
    // Uses the length before padding or repetition, which are added below for drawing only.
    record.offset = MarqueeModel::stepOffset(length, state.marqueeStep, state.marqueeDrag);

    if (drawText) {
        const std::int64_t x0 = 111;
        const std::int64_t y0 = 27;
        if (record.fallback == "system") {
            // The view draws the title over this in a system font.
            frame.fill(local(IntRect(x0, y0, 154, 6)), skin.textColors().background);
        } else {
            Chars line = characters;
            // A short title is padded with blanks so that its paper covers the rest of the line. A
            // long one is followed by the separator and a second copy, which scrolls in as the
            // first one leaves.
            if (length < MarqueeModel::maxLength) {
                line.resize(std::size_t(MarqueeModel::maxLength), " ");
            } else {
                for (char c : MarqueeModel::separator)
                    line.emplace_back(1, c);
                line.insert(line.end(), characters.begin(), characters.end());
            }
            // The `this->` is needed, because the bool parameter hides the method of the same
            // name. Scrolling moves the start left, and the clip keeps the line within its 154
            // pixels.
            this->drawText(line, IntPoint(x0 - record.offset, y0), IntRect(x0, y0, 154, 6));
        }
    }

    record.title = state.title;
    for (const std::string& c : characters)
        record.text += c;
    record.rect = IntRect(111, 27, 154, 6);
    record.foreground = skin.textColors().foreground.hexString();
    record.background = skin.textColors().background.hexString();
    return record;
}

// Splits a range into thirds numbered 0 to 2, to be added to a first sprite. In 0 to 100, the
// value 50 gives 1.5 and so 1, while 100 itself gives 3 and is held to 2.
int segment(double value, double low, double high)
{
    const double third = std::floor((value - low) / (high - low) * 3);
    return static_cast<int>(std::clamp(std::isnan(third) ? 0.0 : third, 0.0, 2.0));
}

// Paints the equalizer window. The graph has to follow its background sprite, and the eleven
// sliders, preamp and ten bands, go through the same drawBand.
void Context::drawEQ()
{
    draw(Sprite::eqWindowBackground, IntPoint(0, 0));
    draw(state.focused ? Sprite::eqTitleBarSelected : Sprite::eqTitleBar, IntPoint(0, 0));
    if (held(Control::shade))
        draw(Sprite::eqMaximizeButtonActive, IntRect(254, 3, 9, 9));
    if (held(Control::close))
        draw(Sprite::eqCloseButtonActive, IntRect(264, 3, 9, 9));
    drawToggle(IntRect(14, 18, 26, 12), state.eq.on, Control::eqOn, Sprite::eqOnButton, Sprite::eqOnButtonSelected,
               Sprite::eqOnButtonDepressed, Sprite::eqOnButtonSelectedDepressed);
    drawToggle(IntRect(40, 18, 32, 12), state.eq.autoOn, Control::eqAuto, Sprite::eqAutoButton,
               Sprite::eqAutoButtonSelected, Sprite::eqAutoButtonDepressed, Sprite::eqAutoButtonSelectedDepressed);
    draw(Sprite::eqGraphBackground, IntRect(86, 17, 113, 19));

    // The preamp line alone does not count as a fallback sheet.
    const auto line = skin.resolve(Sprite::eqPreampLine);
    // Left empty when the skin resolves no preamp line, and passed on to the graph as such.
    std::optional<EQGraph::PreampLine> preamp;
    if (line)
        preamp.emplace(EQGraph::PreampLine{line->sheet, line->rect});
    EQGraph::draw(state.eq.bands, state.eq.preamp, skin.eqGraphColors(), preamp, frame, local(IntPoint(86, 17)));

    draw(held(Control::eqPresets) ? Sprite::eqPresetsButtonSelected : Sprite::eqPresetsButton,
         IntRect(217, 18, 44, 12));
    drawBand(IntRect(21, 38, 14, 63), state.eq.preamp, held(Control::preamp));
    for (std::int64_t d = 0; d < 10; ++d) {
        // Bands missing from a short list are drawn at 50, so there are ten sliders whatever the
        // state holds.
        const double value = std::size_t(d) < state.eq.bands.size() ? state.eq.bands[std::size_t(d)] : 50.0;
        // Needs the ten band controls to follow each other in the Control enumeration, starting at
        // band0.
        const auto band = static_cast<Control>(static_cast<int>(Control::band0) + d);
        drawBand(IntRect(78 + 18 * d, 38, 14, 63), value, held(band));
    }
}

// Draws one slider: the background frame that matches the value, then the thumb over it.
void Context::drawBand(IntRect rect, double value, bool pressed)
{
    const std::int64_t f = EQSliderGeometry::frame(value);
    // The frames lie 14 to a row, 15 pixels apart across and 65 down: frame 20 is column 6 of row
    // 1 and is cut from (90, 65).
    draw(Sprite::eqSliderBackground, IntPoint(rect.x, rect.y), IntSize(14, 63), IntPoint((f % 14) * 15, (f / 14) * 65));
    const std::int64_t t = EQSliderGeometry::thumbOffset(value);
    draw(pressed ? Sprite::eqSliderThumbSelected : Sprite::eqSliderThumb, IntPoint(rect.x + 1, rect.y + t),
         IntSize(11, 11));
}

void Context::drawEQShade()
{
    draw(state.focused ? Sprite::eqShadeBackgroundSelected : Sprite::eqShadeBackground, IntPoint(0, 0));
    if (held(Control::shade))
        draw(Sprite::eqMinimizeButtonActive, IntRect(254, 3, 9, 9));
    if (held(Control::close))
        draw(Sprite::eqShadeCloseButtonActive, IntRect(264, 3, 9, 9));
    // Travel plus the 3-pixel thumb gives 97 pixels for the volume and 43 for the balance, the
    // widths changedAreas reports. Volume 50 puts the thumb at 108, a centred balance at 184.
    const std::int64_t v = std::clamp<std::int64_t>(state.volume, 0, 100);
    draw(offset(Sprite::eqShadeVolumeSliderLeft, segment(double(v), 0, 100)),
         IntPoint(61 + roundAway(double(v) * 94.0 / 100.0), 4), IntSize(3, 7));
    const std::int64_t b = std::clamp<std::int64_t>(state.balance, -100, 100);
    draw(offset(Sprite::eqShadeBalanceSliderLeft, segment(double(b), -100, 100)),
         IntPoint(164 + roundAway(double(b + 100) * 40.0 / 200.0), 4), IntSize(3, 7));
}

// Paints the playlist window and passes on what drawRows says about its titles. The fill comes
// first, and the open menu last so that it covers the frame and rows beneath it.
std::optional<std::string> Context::drawPlaylist()
{
    const PlaylistStyle& style = skin.playlistStyle();
    frame.fill(local(IntRect(0, 0, 275, 232)), style.normalBackground);
    const bool f = state.focused;
    const Sprite tile = f ? Sprite::playlistTopTileSelected : Sprite::playlistTopTile;
    // The pieces of the top edge meet without gaps at 25, 37, 87, 187, 200 and 250 and end at 275.
    // Changing one width means moving its neighbours.
    draw(f ? Sprite::playlistTopLeftSelected : Sprite::playlistTopLeftCorner, IntRect(0, 0, 25, 20));
    draw(tile, IntRect(25, 0, 12, 20));
    drawTiled(tile, IntRect(37, 0, 50, 20), true);
    draw(f ? Sprite::playlistTitleBarSelected : Sprite::playlistTitleBar, IntRect(87, 0, 100, 20));
    draw(tile, IntRect(187, 0, 13, 20));
    drawTiled(tile, IntRect(200, 0, 50, 20), true);
    draw(f ? Sprite::playlistTopRightCornerSelected : Sprite::playlistTopRightCorner, IntRect(250, 0, 25, 20));
    if (held(Control::shade))
        draw(Sprite::playlistCollapseSelected, IntRect(254, 3, 9, 9));
    if (held(Control::close))
        draw(Sprite::playlistCloseSelected, IntRect(264, 3, 9, 9));
    // Six tiles of 29 rows fill the sides exactly, from 20 to the bottom corners at 194.
    for (std::int64_t y = 20; y < 194; y += 29) {
        draw(Sprite::playlistLeftTile, IntPoint(0, y), IntSize(12, 29));
        draw(Sprite::playlistRightTile, IntPoint(255, y), IntSize(20, 29));
    }

    std::optional<std::string> result = drawRows(style);

    // NaN, negative and zero scroll leave the handle at the top. Its travel is the 174 rows of the
    // track less its own 18: 0.5 gives 98, and 1 gives 176, where the handle ends at 194.
    const double scroll = std::isnan(state.playlist.scroll) ? 0.0 : state.playlist.scroll;
    const std::int64_t thumbY =
        20 + (scroll <= 0 ? 0 : static_cast<std::int64_t>(std::floor(std::min(scroll, 1.0) * 156)));
    draw(held(Control::playlistScrollbar) ? Sprite::playlistScrollHandleSelected : Sprite::playlistScrollHandle,
         IntPoint(260, thumbY), IntSize(8, 18));

    draw(Sprite::playlistBottomLeftCorner, IntRect(0, 194, 125, 38));
    draw(Sprite::playlistBottomRightCorner, IntRect(125, 194, 150, 38));

    Chars running = charactersOf(state.playlist.runningTime);
    // Padded or cut to 18 characters, so the text's paper covers the same 90 pixels whatever its
    // length and long text cannot run on.
    running.resize(18, " ");
    std::string runningText;
    for (const std::string& c : running)
        runningText += c;
    drawText(SkinFontText::map(runningText).characters, IntPoint(132, 204));

    drawMiniTime({192, 198, 203, 211, 216}, 217);
    drawOpenMenu();
    return result;
}

// Draws up to 13 rows of 13 pixels, starting at firstRow. Returns "system" when a drawn title
// needs a fallback font, otherwise nothing; a negative firstRow draws no rows.
std::optional<std::string> Context::drawRows(const PlaylistStyle& style)
{
    const auto& list = state.playlist;
    if (list.firstRow < 0)
        return std::nullopt;
    // A part of the window away from the rows needs none of their text.
    if (!IntRect(12, 23, 243, 13 * 13).intersects(extent()))
        return std::nullopt;
    bool needsFallback = false;
    for (std::int64_t i = 0; i < 13; ++i) {
        const std::int64_t h = list.firstRow + i;
        if (h >= static_cast<std::int64_t>(list.rows.size()))
            break;
        const auto& row = list.rows[std::size_t(h)];
        const std::int64_t top = 23 + 13 * i;
        // The selection holds indices into the whole list, not visible rows. The band has to be
        // filled before the text, which sets lit pixels only.
        if (std::find(list.selected.begin(), list.selected.end(), h) != list.selected.end())
            frame.fill(local(IntRect(12, top, 243, 13)), style.selectedBackground);
        const RGBA color = list.current == h ? style.current : style.normal;

        std::string right;
        // Tag and duration may each be absent; the space goes in only between two that are
        // present.
        for (const auto& part : {row.tag, row.duration}) {
            if (!part)
                continue;
            if (!right.empty())
                right += ' ';
            right += *part;
        }
        // Normalised before it is counted, so that the width belongs to the text that is really
        // drawn.
        right = PixelFont::normalize(right);
        const auto count = static_cast<std::int64_t>(core::Graphemes::split(right).size());
        // The last character's gap is not counted: "4:05" is 4 characters and 19 pixels wide. It
        // starts at 233, and the title, clipped to 216 pixels from 13, stops at 229, which leaves
        // 4 pixels between them.
        const std::int64_t w = count == 0 ? 0 : 5 * count - 1;

        // Memoised per text, so redrawing a list costs one lookup per row.
        const std::string left =
            PixelFont::normalize(SkinFontText::transliterate(fmt::format("{}. {}", h + 1, row.title)));
        drawPixelText(left, IntPoint(13, top + 4), color, IntRect(13, top, std::max<std::int64_t>(0, 235 - w), 13));
        drawPixelText(right, IntPoint(252 - w, top + 4), color, IntRect(12, top, 243, 13));
        // Looks at the title as given, since its transliterated form would hide the need. Once one
        // row has set the flag, later titles are not mapped.
        needsFallback = needsFallback || SkinFontText::map(row.title).needsFallback;
    }
    if (needsFallback)
        return "system";
    return std::nullopt;
}

// Draws the open pop-up menu, if any; a name not in the table draws nothing.
void Context::drawOpenMenu()
{
    const auto& open = state.playlist.openMenu;
    if (!open)
        return;
    const auto menu = std::find_if(menus.begin(), menus.end(), [&](const Menu& m) { return m.name == *open; });
    if (menu == menus.end())
        return;
    const std::int64_t height = 18 * menu->items;
    // Menus grow upwards from row 220: three items take 54 rows and start at 166, four take 72 and
    // start at 148.
    const std::int64_t top = 220 - height;
    draw(menu->bar, IntPoint(menu->x - 3, top), IntSize(3, height));
    for (std::int64_t i = 0; i < menu->items; ++i) {
        const bool hover = state.playlist.menuHover && *state.playlist.menuHover == i;
        // Plain and highlighted sprites alternate, so item 2 is at 4, or 5 under the pointer. A
        // hover index outside the menu highlights nothing.
        draw(offset(menu->first, 2 * i + (hover ? 1 : 0)), IntPoint(menu->x, top + 18 * i), IntSize(22, 18));
    }
}

} // namespace

// Gives the seconds the clocks show and whether a minus goes before them. Remaining time needs a
// finite duration; without one the elapsed time is shown instead, without a sign.
ShownTime displayedSeconds(const WindowState& state)
{
    if (state.timeMode == WindowState::TimeMode::remaining && state.duration && std::isfinite(*state.duration)) {
        constexpr double limit = 1'000'000'000;
        const double elapsed = std::isnan(state.elapsed) ? 0.0 : std::clamp(state.elapsed, 0.0, limit);
        // A duration of 200 with 75 elapsed leaves 125. Running past the end shows 0, still with
        // the minus, so the sign does not vanish at the last moment.
        double seconds = *state.duration - elapsed;
        if (std::isnan(seconds) || seconds < 0)
            seconds = 0;
        return {std::min(seconds, limit), true};
    }
    // Passed on unchecked: clockDigits turns NaN, infinite and negative values into 0.
    return {state.elapsed, false};
}

std::array<int, 4> clockDigits(double seconds)
{
    std::int64_t n = 0;
    if (std::isfinite(seconds) && seconds > 0)
        n = static_cast<std::int64_t>(std::floor(std::min(seconds, 1'000'000'000.0)));
    // Minutes and seconds up to 5999, which is 99:59; from 6000 on, hours and minutes, so 6000
    // reads 01:40. No value needs more than four digits until the hours pass 99.
    const std::int64_t a = n < 6000 ? n / 60 : n / 3600;
    const std::int64_t b = n < 6000 ? n % 60 : (n / 60) % 60;
    // The leading digit is held to 9, because the callers use it to count on from the sprite of
    // digit 0.
    return {int(std::min<std::int64_t>(a / 10, 9)), int(a % 10), int(b / 10), int(b % 10)};
}

namespace {

// Runs the drawing for one window kind. Only what the drawing itself finds out is filled in here,
// the marquee or the playlist's font fallback; render adds the rest.
RenderMetadata drawWindow(WindowKind kind, Context& context)
{
    RenderMetadata metadata;
    switch (kind) {
    case WindowKind::main:
        metadata.marquee = context.drawMain();
        break;
    case WindowKind::shade:
        context.drawShade();
        break;
    case WindowKind::eq:
        context.drawEQ();
        break;
    case WindowKind::eqShade:
        context.drawEQShade();
        break;
    case WindowKind::playlist:
        metadata.playlistFallback = context.drawPlaylist();
        break;
    }
    return metadata;
}

} // namespace

RenderResult render(WindowKind kind, const WindowState& state, const Skin& skin, bool hash)
{
    const IntSize size = skinkit::size(kind);
    // Starts fully transparent, so places that no sprite covers stay clear.
    Bitmap frame(size.width, size.height, RGBA::clear);
    Context context(skin, state, frame);
    RenderMetadata metadata = drawWindow(kind, context);

    // The masks were rasterised once, when the skin was loaded; the playlist has none.
    if (state.options.applyRegion && kind != WindowKind::playlist) {
        if (const auto& mask = skin.regionMask(kind)) {
            frame.applyAlphaMask(*mask);
            // Set only when the skin has a mask for this kind, not merely because the option asks
            // for one.
            metadata.regionApplied = true;
        }
    }

    metadata.window = kind;
    metadata.width = size.width;
    metadata.height = size.height;
    // Taken after the region cut and before the bitmap is moved away, so the digest belongs to the
    // pixels handed out.
    metadata.sha256 = hash ? frame.sha256() : std::string();
    metadata.skin = skin.name();
    metadata.fallbackSheets.assign(context.fallbackSheets.begin(), context.fallbackSheets.end());
    return {std::move(frame), std::move(metadata)};
}

// Draws the title line alone, as a 154 x 6 strip to lay over the main window at (111, 27). It
// ignores drawDynamicLayers, being the counterpart of a base rendered without that layer.
std::pair<Bitmap, RenderMetadata::Marquee> marqueeLayer(const WindowState& state, const Skin& skin, const Bitmap& base)
{
    // Starts from the base's own pixels, so anything the text does not cover still matches the
    // picture below.
    Bitmap strip = base.cropped(IntRect(111, 27, 154, 6));
    Context context(skin, state, strip, IntPoint(111, 27));
    RenderMetadata::Marquee record = context.drawMarquee(true);
    return {std::move(strip), std::move(record)};
}

// Redraws one part of a picture in place. The frame must already have the window's full size;
// otherwise, or when the area misses the window, it is left untouched.
void renderArea(WindowKind kind, const WindowState& state, const Skin& skin, const IntRect& area, Bitmap& frame)
{
    const IntSize size = skinkit::size(kind);
    const IntRect part = area.intersection(IntRect(0, 0, size.width, size.height));
    if (part.isEmpty() || frame.size() != size)
        return;
    // The whole window's drawing, every step cut to the part: its pixels come out as render's.
    Bitmap canvas(part.width, part.height, RGBA::clear);
    Context context(skin, state, canvas, IntPoint(part.x, part.y));
    drawWindow(kind, context);
    if (state.options.applyRegion && kind != WindowKind::playlist) {
        // The size is checked because the rows below are read through a raw pointer, one byte a
        // pixel in the whole window's layout.
        if (const auto& mask = skin.regionMask(kind); mask && mask->size() == std::size_t(size.width * size.height)) {
            std::uint8_t* bytes = canvas.mutablePixels().data();
            for (std::int64_t y = 0; y < part.height; ++y) {
                // Rows are stepped by the window's width, not the part's: the mask is the whole
                // window's, while the canvas holds just the part. The mask byte replaces the
                // alpha, the fourth byte of each pixel.
                const std::uint8_t* row = mask->data() + (part.y + y) * size.width + part.x;
                for (std::int64_t x = 0; x < part.width; ++x)
                    bytes[(y * part.width + x) * 4 + 3] = row[x];
            }
        }
    }
    // Copied and not blended, so transparent pixels also replace what the frame held there before.
    frame.draw(canvas, std::nullopt, IntPoint(part.x, part.y), copy);
}

// Compares two states for one window kind. No value means that something outside the listed fields
// differs and no areas can be given; an empty list means that the differing fields do not show in
// this window.
std::optional<std::vector<IntRect>> changedAreas(WindowKind kind, const WindowState& before, const WindowState& after)
{
    // Everything but the fields below must be equal; each of those has its places in the window.
    WindowState rest = before;
    rest.elapsed = after.elapsed;
    rest.duration = after.duration;
    rest.timeMode = after.timeMode;
    rest.blinkVisible = after.blinkVisible;
    rest.position = after.position;
    rest.volume = after.volume;
    rest.balance = after.balance;
    rest.kbps = after.kbps;
    rest.khz = after.khz;
    rest.channels = after.channels;
    if (!(rest == after))
        return std::nullopt;

    const bool time = !(before.elapsed == after.elapsed && before.duration == after.duration
                        && before.timeMode == after.timeMode && before.blinkVisible == after.blinkVisible);
    // Compares the position the thumb is drawn from, not the raw field.
    const bool thumb = !(before.effectivePosition() == after.effectivePosition());
    const bool volume = before.volume != after.volume;
    const bool balance = before.balance != after.balance;
    std::vector<IntRect> areas;
    const auto add = [&areas](bool changed, const IntRect& rect) {
        if (changed)
            areas.push_back(rect);
    };
    switch (kind) {
    case WindowKind::main:
        // The minus sign and the four digits.
        add(time, IntRect(38, 26, 61, 13));
        // The sliders report their whole groove and not just the thumb, since the old thumb has to
        // be wiped as well.
        add(thumb, IntRect(16, 72, 248, 10));
        add(volume, IntRect(107, 57, 68, 13));
        add(balance, IntRect(177, 57, 38, 13));
        add(before.kbps != after.kbps, IntRect(111, 43, 15, 6));
        add(before.khz != after.khz, IntRect(156, 43, 10, 6));
        // One rectangle for both lamps: mono from 212 to 239 and stereo from there to 268.
        add(before.channels != after.channels, IntRect(212, 41, 56, 12));
        break;
    case WindowKind::shade:
        // From the sign's cell at 128 to the end of the last digit at 157.
        add(time, IntRect(128, 4, 29, 6));
        add(thumb, IntRect(226, 4, 17, 7));
        break;
    // None of the listed fields shows here; a change to the sliders or switches has already led to
    // the return above.
    case WindowKind::eq:
        break;
    case WindowKind::eqShade:
        add(volume, IntRect(61, 4, 97, 7));
        add(balance, IntRect(164, 4, 43, 7));
        break;
    case WindowKind::playlist:
        add(time, IntRect(192, 217, 29, 6));
        break;
    }
    return areas;
}

// Draws the visualiser alone, at the size of its place in the main or the shaded window. With mode
// off, or too few skin colours, the result stays fully transparent.
Bitmap visualizerLayer(const VisualizerFrame& frame, const Skin& skin, bool shade)
{
    Bitmap bitmap = shade ? Bitmap(38, 5, RGBA::clear) : Bitmap(76, 16, RGBA::clear);
    if (shade)
        VisualizerRenderer::drawShade(frame, skin.viscolors(), bitmap, IntRect(0, 0, 38, 5));
    else
        VisualizerRenderer::draw(frame, skin.viscolors(), bitmap, IntRect(0, 0, 76, 16));
    return bitmap;
}

} // namespace skinkit::WindowComposer
