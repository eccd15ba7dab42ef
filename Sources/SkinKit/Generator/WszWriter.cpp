/*
 * Lays the painter's images out as the sheets of a classic skin and returns them, with the colour
 * and text files, as a map from file name to contents. files() encodes what sheets() draws;
 * sheets() walks elements(), asks placement() for the cell of each and draws the flattened image
 * there. Flattening stacks three layers: what lies beneath the element (backdrop()), its own
 * image, and the controls that belong to its resting look (paintedIn()). The sheets of one pass
 * share a store of flattened elements, and the painter keeps its own image cache, so the painter
 * must outlive the call.
 */
#include "SkinKit/Generator/WszWriter.hpp"

#include <array>
#include <unordered_map>

#include <fmt/format.h>

#include "SkinKit/Generated/FontLookup.hpp"
#include "SkinKit/Generator/Canvas.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Image/BMPWriter.hpp"

namespace skinkit::WszWriter {

namespace {

using Case = SkinElement::Case;

Placement at(std::string sheet, std::int64_t x, std::int64_t y)
{
    return {std::move(sheet), IntPoint(x, y)};
}

// By state: plain, pressed, on, on and pressed.
IntPoint byState(bool on, bool pressed, std::array<IntPoint, 4> points)
{
    // The index is two bits, on as the high one and pressed as the low one: on but not pressed
    // gives 2, the third point. Callers must list their points in that order.
    return points[(on ? 2 : 0) + (pressed ? 1 : 0)];
}

// The point is in the coordinates of the larger image: for backdrop() the place of the sprite
// within the element beneath it, for paintedIn() the place of the child within its parent.
Anchored on(SkinElement element, std::int64_t x, std::int64_t y)
{
    return {element, IntPoint(x, y)};
}

// The base for both sheets and flattened sprites, so a pixel that nothing draws on comes out
// black. An empty size skips the fill and returns the canvas as constructed.
Canvas blackCanvas(std::int64_t width, std::int64_t height)
{
    Canvas canvas(width, height);
    if (width > 0 && height > 0)
        canvas.fill(0, 0, width, height, RGBA::black);
    return canvas;
}

// Puts a carriage return before each line feed. The input must use bare line feeds, as readme
// does: a text that already has CR LF would end up with CR CR LF.
std::string crlf(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

constexpr std::string_view readme = "Quillbox Dark\n"
                                    "=============\n"
                                    "\n"
                                    "The built-in skin of Quillbox: a dark, quiet face with teal displays.\n"
                                    "Every sprite is painted in code by the player itself and laid out as a\n"
                                    "classic skin, so this archive is exactly what the player shows when no\n"
                                    "other skin is chosen, and what fills in for the parts other skins lack.\n"
                                    "\n"
                                    "Made by the Quillbox developers. Free to use, change and share.\n";

} // namespace

// The names are the keys that placement() answers with and, with ".bmp" added, the file names in
// files(). sheets() makes one canvas per row, so a sheet missing here would drop its sprites
// silently. The heights must hold the lowest cell: in "volume", 28 strips 15 rows apart take rows
// 0 to 419 and the thumbs start at row 422.
const std::vector<std::pair<std::string, IntSize>>& sheetSizes()
{
    static const std::vector<std::pair<std::string, IntSize>> table{
        {"main", {275, 116}},   {"titlebar", {344, 87}}, {"cbuttons", {136, 36}}, {"playpaus", {42, 9}},
        {"monoster", {56, 24}}, {"volume", {68, 433}},   {"balance", {47, 433}},  {"posbar", {307, 10}},
        {"shufrep", {92, 85}},  {"nums_ex", {108, 13}},  {"text", {155, 18}},     {"eqmain", {275, 315}},
        {"eq_ex", {275, 56}},   {"pledit", {280, 186}},
    };
    return table;
}

// The order is the drawing order in sheets(): where two elements share pixels of a sheet, the
// later one is on top. An element left out here leaves its cell black, even if placement() knows
// it.
const std::vector<SkinElement>& elements()
{
    static const std::vector<SkinElement> list = [] {
        std::vector<SkinElement> e;
        for (Case c : {Case::mainBackground, Case::positionBackground, Case::eqBackground, Case::eqGraphBackground,
                       Case::eqPreampLine, Case::playlistLeftTile, Case::playlistRightTile, Case::playlistBottomLeft,
                       Case::playlistBottomRight, Case::playlistBottomTile, Case::playlistVisualizerBackground,
                       Case::mainShadePosition, Case::playlistShadeTile})
            e.push_back(SkinElement::plain(c));
        // Only the pressed form of these five is listed, because placement() has no cell for the
        // other one. Their resting look reaches the sheets as part of a title bar or shade
        // background, through paintedIn().
        e.push_back(SkinElement::eqShadeButton(true));
        e.push_back(SkinElement::eqUnshadeButton(true));
        e.push_back(SkinElement::playlistCloseButton(true));
        e.push_back(SkinElement::playlistShadeButton(true));
        e.push_back(SkinElement::playlistUnshadeButton(true));
        // s fills whichever flag the element has, so each pass adds one state of every element in
        // the block and the two passes together add both. The inverted flag of clutterBar changes
        // only which of its states is drawn first.
        for (bool s : {false, true}) {
            e.insert(e.end(), {
                                  SkinElement::titleBar(s),
                                  SkinElement::mono(s),
                                  SkinElement::stereo(s),
                                  SkinElement::volumeThumb(s),
                                  SkinElement::balanceThumb(s),
                                  SkinElement::positionThumb(s),
                                  SkinElement::eqTitleBar(s),
                                  SkinElement::eqSliderThumb(s),
                                  SkinElement::playlistTopLeft(s),
                                  SkinElement::playlistTitle(s),
                                  SkinElement::playlistTopTile(s),
                                  SkinElement::playlistTopRight(s),
                                  SkinElement::playlistScrollThumb(s),
                                  SkinElement::mainShadeBackground(s),
                                  SkinElement::mainUnshadeButton(s),
                                  SkinElement::eqShadeBackground(s),
                                  SkinElement::playlistShadeLeft(s),
                                  SkinElement::playlistShadeRight(s),
                                  SkinElement::eqCloseButton(s),
                                  SkinElement::eqShadeCloseButton(s),
                                  SkinElement::workIndicator(s),
                                  SkinElement::clutterBar(!s),
                              });
            for (TitleButton b : allTitleButtons)
                e.push_back(SkinElement::titleButton(b, s));
            for (TransportButton b : allTransportButtons)
                e.push_back(SkinElement::transport(b, s));
            for (PlaylistMenuButton b : allPlaylistMenuButtons())
                e.push_back(SkinElement::playlistMenu(b, s));
            // lit is the first flag and s the second, matching byState(f, second) in placement(),
            // where they mean on and pressed. Swapping them here would still list the same four
            // combinations, but swapping them there would exchange cells.
            for (bool lit : {false, true}) {
                for (ToggleButton b : allToggleButtons)
                    e.push_back(SkinElement::toggle(b, lit, s));
                e.push_back(SkinElement::eqButton(EQButton::on, lit, s));
                e.push_back(SkinElement::eqButton(EQButton::autoMode, lit, s));
            }
            // Outside the inner loop because this button has no lit form: placement() ignores its
            // first flag, so listing both values would draw the same cell twice.
            e.push_back(SkinElement::eqButton(EQButton::presets, false, s));
        }
        for (PlayStatus p : allPlayStatuses)
            e.push_back(SkinElement::playStatus(p));
        for (ShadeThumb t : allShadeThumbs) {
            e.push_back(SkinElement::mainShadeThumb(t));
            e.push_back(SkinElement::eqShadeVolumeThumb(t));
            e.push_back(SkinElement::eqShadeBalanceThumb(t));
        }
        // Both ends are included, which makes 28 levels; placement() rejects anything beyond 27.
        for (int level = 0; level <= 27; ++level) {
            e.push_back(SkinElement::volumeBackground(level));
            e.push_back(SkinElement::balanceBackground(level));
            e.push_back(SkinElement::eqSliderBackground(level));
        }
        for (int i = 0; i <= 4; ++i)
            e.push_back(SkinElement::clutterButton(i));
        for (int i = 0; i <= 4; ++i)
            e.push_back(SkinElement::playlistMenuBar(i));
        // Eleven cells, not ten: value 10 goes to x = 90, directly before the minus sign at x =
        // 99. At 9 pixels each, the twelve cells fill the 108 pixels of "nums_ex".
        for (int d = 0; d <= 10; ++d)
            e.push_back(SkinElement::digit(d));
        e.push_back(SkinElement::plain(Case::minus));
        return e;
    }();
    return list;
}

// Gives the top left corner of the element's cell, or nothing when no sheet has a cell for it or
// its value is out of range. The range checks come before the lookups because the value is used
// directly as an array index. Callers must treat an empty result as "do not draw", as sheets()
// does.
std::optional<Placement> placement(const SkinElement& element)
{
    const bool f = element.flag();
    const bool second = element.secondFlag();
    const int v = element.value();
    // Takes the point for a false flag first and the one for true second. Mixing them up compiles
    // and quietly swaps two states, such as the active bar at (27, 0) and the inactive one at (27,
    // 15).
    const auto pick = [f](std::string sheet, IntPoint whenFalse, IntPoint whenTrue) {
        const IntPoint p = f ? whenTrue : whenFalse;
        return at(std::move(sheet), p.x, p.y);
    };
    switch (element.kind()) {
    case Case::titleBar:
        return pick("titlebar", {27, 15}, {27, 0});
    case Case::titleButton: {
        // Indexed by button, then by pressed. The third pair lies side by side in row 18, while
        // the others have the pressed form 9 rows below the plain one, so the second point can't
        // be computed from the first.
        static constexpr std::array<std::array<IntPoint, 2>, 4> points{
            {{{{0, 0}, {0, 9}}}, {{{9, 0}, {9, 9}}}, {{{0, 18}, {9, 18}}}, {{{18, 0}, {18, 9}}}}};
        if (v < 0 || v > 3)
            return std::nullopt;
        return pick("titlebar", points[std::size_t(v)][0], points[std::size_t(v)][1]);
    }
    case Case::transport: {
        // Same layout as above, plain then pressed. The last button breaks the pattern: its
        // pressed form starts at row 16 instead of 18.
        static constexpr std::array<std::array<IntPoint, 2>, 6> points{{{{{0, 0}, {0, 18}}},
                                                                        {{{23, 0}, {23, 18}}},
                                                                        {{{46, 0}, {46, 18}}},
                                                                        {{{69, 0}, {69, 18}}},
                                                                        {{{92, 0}, {92, 18}}},
                                                                        {{{114, 0}, {114, 16}}}}};
        if (v < 0 || v > 5)
            return std::nullopt;
        return pick("cbuttons", points[std::size_t(v)][0], points[std::size_t(v)][1]);
    }
    case Case::playStatus:
        if (v < 0 || v > 2)
            return std::nullopt;
        return at("playpaus", 9 * v, 0);
    case Case::workIndicator:
        return pick("playpaus", {36, 0}, {39, 0});
    case Case::mono:
        return pick("monoster", {29, 12}, {29, 0});
    case Case::stereo:
        return pick("monoster", {0, 12}, {0, 0});
    case Case::volumeBackground:
        if (v < 0 || v > 27)
            return std::nullopt;
        // One strip per level, stacked downwards: level 0 starts at row 0 and level 27 at row 405,
        // above the thumbs at row 422.
        return at("volume", 0, 15 * v);
    case Case::volumeThumb:
        return pick("volume", {15, 422}, {0, 422});
    case Case::balanceBackground:
        if (v < 0 || v > 27)
            return std::nullopt;
        return at("balance", 9, 15 * v);
    case Case::balanceThumb:
        return pick("balance", {15, 422}, {0, 422});
    case Case::positionThumb:
        return pick("posbar", {248, 0}, {278, 0});
    case Case::toggle: {
        IntPoint p;
        // The value is cast to the enum without a check, so the default branch is what turns an
        // unknown value into an empty result.
        switch (static_cast<ToggleButton>(v)) {
        case ToggleButton::shuffle:
            p = byState(f, second, {IntPoint(28, 0), IntPoint(28, 15), IntPoint(28, 30), IntPoint(28, 45)});
            break;
        case ToggleButton::repeatTrack:
            p = byState(f, second, {IntPoint(0, 0), IntPoint(0, 15), IntPoint(0, 30), IntPoint(0, 45)});
            break;
        case ToggleButton::equalizer:
            p = byState(f, second, {IntPoint(0, 61), IntPoint(46, 61), IntPoint(0, 73), IntPoint(46, 73)});
            break;
        case ToggleButton::playlist:
            p = byState(f, second, {IntPoint(23, 61), IntPoint(69, 61), IntPoint(23, 73), IntPoint(69, 73)});
            break;
        default:
            return std::nullopt;
        }
        return at("shufrep", p.x, p.y);
    }
    // Has no cell of its own in these sheets; its unpressed image is drawn into the main
    // background through paintedIn().
    case Case::about:
        return std::nullopt;
    case Case::digit:
        if (v < 0 || v > 10)
            return std::nullopt;
        return at("nums_ex", 9 * v, 0);
    case Case::clutterBar:
        return pick("titlebar", {312, 0}, {304, 0});
    case Case::clutterButton: {
        static constexpr std::array<IntPoint, 5> points{{{304, 47}, {312, 55}, {320, 62}, {328, 69}, {336, 77}}};
        if (v < 0 || v > 4)
            return std::nullopt;
        return at("titlebar", points[std::size_t(v)].x, points[std::size_t(v)].y);
    }
    case Case::eqTitleBar:
        return pick("eqmain", {0, 149}, {0, 134});
    case Case::eqCloseButton:
        return pick("eqmain", {0, 116}, {0, 125});
    case Case::eqButton: {
        IntPoint p;
        switch (static_cast<EQButton>(v)) {
        case EQButton::on:
            p = byState(f, second, {IntPoint(10, 119), IntPoint(128, 119), IntPoint(69, 119), IntPoint(187, 119)});
            break;
        case EQButton::autoMode:
            p = byState(f, second, {IntPoint(36, 119), IntPoint(154, 119), IntPoint(95, 119), IntPoint(213, 119)});
            break;
        case EQButton::presets:
            // Only the pressed flag counts here, and the two cells lie apart from those of the
            // other buttons, 12 rows from each other.
            p = second ? IntPoint(224, 176) : IntPoint(224, 164);
            break;
        default:
            return std::nullopt;
        }
        return at("eqmain", p.x, p.y);
    }
    case Case::eqSliderBackground:
        if (v < 0 || v > 27)
            return std::nullopt;
        // Two rows of 14 strips, 15 pixels apart across and 65 down. Level 13 ends the first row
        // at (208, 164), level 14 starts the second at (13, 229) and level 27 ends it at (208,
        // 229).
        return at("eqmain", 13 + 15 * (v % 14), 164 + 65 * (v / 14));
    case Case::eqSliderThumb:
        return pick("eqmain", {0, 164}, {0, 176});
    case Case::playlistTopLeft:
        return pick("pledit", {0, 21}, {0, 0});
    case Case::playlistTitle:
        return pick("pledit", {26, 21}, {26, 0});
    case Case::playlistTopTile:
        return pick("pledit", {127, 21}, {127, 0});
    case Case::playlistTopRight:
        return pick("pledit", {153, 21}, {153, 0});
    case Case::playlistScrollThumb:
        return pick("pledit", {52, 53}, {61, 53});
    case Case::playlistCloseButton:
        // The unpressed form has no separate cell, since it is already part of the top right
        // corner piece. The same split applies to the other single-flag buttons below that return
        // an empty result for false.
        return f ? std::optional(at("pledit", 52, 42)) : std::nullopt;
    case Case::playlistMenu: {
        // The menu items in value order, in five columns of 3, 4, 3, 3 and 3 entries with 19 rows
        // between entries. The table holds the unselected cells.
        static constexpr std::array<IntPoint, 16> points{{{0, 111},
                                                          {0, 130},
                                                          {0, 149},
                                                          {54, 111},
                                                          {54, 130},
                                                          {54, 149},
                                                          {54, 168},
                                                          {104, 111},
                                                          {104, 130},
                                                          {104, 149},
                                                          {154, 111},
                                                          {154, 130},
                                                          {154, 149},
                                                          {204, 111},
                                                          {204, 130},
                                                          {204, 149}}};
        if (v < 0 || v > 15)
            return std::nullopt;
        const IntPoint p = points[std::size_t(v)];
        // The selected form is 23 pixels to the right of the plain one: item 3 is at (54, 111)
        // and, when selected, at (77, 111).
        return at("pledit", p.x + (f ? 23 : 0), p.y);
    }
    case Case::playlistMenuBar: {
        static constexpr std::array<std::int64_t, 5> xs{48, 100, 150, 200, 250};
        if (v < 0 || v > 4)
            return std::nullopt;
        return at("pledit", xs[std::size_t(v)], 111);
    }
    case Case::mainShadeBackground:
        return pick("titlebar", {27, 42}, {27, 29});
    case Case::mainUnshadeButton:
        return pick("titlebar", {0, 27}, {9, 27});
    case Case::mainShadeThumb:
        if (v < 0 || v > 2)
            return std::nullopt;
        return at("titlebar", 17 + 3 * v, 36);
    case Case::eqShadeButton:
        return f ? std::optional(at("eq_ex", 1, 38)) : std::nullopt;
    case Case::eqShadeBackground:
        return pick("eq_ex", {0, 15}, {0, 0});
    case Case::eqUnshadeButton:
        return f ? std::optional(at("eq_ex", 1, 47)) : std::nullopt;
    case Case::eqShadeCloseButton:
        return pick("eq_ex", {11, 38}, {11, 47});
    case Case::eqShadeVolumeThumb:
        if (v < 0 || v > 2)
            return std::nullopt;
        return at("eq_ex", 1 + 3 * v, 30);
    case Case::eqShadeBalanceThumb:
        if (v < 0 || v > 2)
            return std::nullopt;
        return at("eq_ex", 11 + 3 * v, 30);
    case Case::playlistShadeButton:
        return f ? std::optional(at("pledit", 62, 42)) : std::nullopt;
    case Case::playlistShadeLeft:
        // Both flag values share this one cell. elements() lists the true form later, so that is
        // the one drawn last.
        return at("pledit", 72, 42);
    case Case::playlistShadeRight:
        return pick("pledit", {99, 57}, {99, 42});
    case Case::playlistUnshadeButton:
        return f ? std::optional(at("pledit", 150, 42)) : std::nullopt;
    case Case::mainBackground:
        return at("main", 0, 0);
    case Case::positionBackground:
        return at("posbar", 0, 0);
    case Case::minus:
        return at("nums_ex", 99, 0);
    case Case::eqBackground:
        return at("eqmain", 0, 0);
    case Case::eqGraphBackground:
        return at("eqmain", 0, 294);
    case Case::eqPreampLine:
        return at("eqmain", 0, 314);
    case Case::playlistLeftTile:
        return at("pledit", 0, 42);
    case Case::playlistRightTile:
        return at("pledit", 31, 42);
    case Case::playlistBottomLeft:
        return at("pledit", 0, 72);
    case Case::playlistBottomRight:
        return at("pledit", 126, 72);
    case Case::playlistBottomTile:
        return at("pledit", 179, 0);
    case Case::playlistVisualizerBackground:
        return at("pledit", 205, 0);
    case Case::mainShadePosition:
        return at("titlebar", 0, 36);
    case Case::playlistShadeTile:
        return at("pledit", 72, 57);
    }
    // The switch has no default, which lets a compiler that checks enum switches report a Case
    // without a branch. This line answers for a kind that matched none.
    return std::nullopt;
}

// Names the element that lies directly beneath this one and where in it this one sits, or nothing
// for an element that stands alone. Chains are followed step by step: the preamp line lies on the
// graph background, which lies on the equalizer background. A chain must end in an element without
// a backdrop, because flattenedOnce() recurses along it and a loop would never finish.
std::optional<Anchored> backdrop(const SkinElement& element)
{
    const int v = element.value();
    const SkinElement main = SkinElement::plain(Case::mainBackground);
    switch (element.kind()) {
    case Case::titleButton: {
        // These offsets must agree with the positions in paintedIn() for the main title bar;
        // otherwise a button would be flattened over the wrong part of the bar. The active bar is
        // used for both button states, as a cell can hold only one background.
        static constexpr std::array<std::int64_t, 4> xs{6, 244, 254, 264};
        if (v < 0 || v > 3)
            return std::nullopt;
        return on(SkinElement::titleBar(true), xs[std::size_t(v)], 3);
    }
    case Case::transport: {
        static constexpr std::array<IntPoint, 6> points{{{16, 88}, {39, 88}, {62, 88}, {85, 88}, {108, 88}, {136, 89}}};
        if (v < 0 || v > 5)
            return std::nullopt;
        return on(main, points[std::size_t(v)].x, points[std::size_t(v)].y);
    }
    case Case::playStatus:
        return on(main, 26, 28);
    case Case::workIndicator:
        return on(main, 24, 28);
    case Case::mono:
        return on(main, 212, 41);
    case Case::stereo:
        return on(main, 239, 41);
    case Case::volumeBackground:
        return on(main, 107, 57);
    case Case::volumeThumb:
        // A moving thumb has just one cell, so one fixed background has to stand in for all
        // levels. Here it is level 13, close to the middle of 0...27; the balance thumb uses level
        // 0 and the equalizer thumb level 13.
        return on(SkinElement::volumeBackground(13), 27, 1);
    case Case::balanceBackground:
        return on(main, 177, 57);
    case Case::balanceThumb:
        return on(SkinElement::balanceBackground(0), 12, 1);
    case Case::positionThumb:
        return on(SkinElement::plain(Case::positionBackground), 0, 0);
    case Case::toggle: {
        static constexpr std::array<IntPoint, 4> points{{{164, 89}, {210, 89}, {219, 58}, {242, 58}}};
        if (v < 0 || v > 3)
            return std::nullopt;
        return on(main, points[std::size_t(v)].x, points[std::size_t(v)].y);
    }
    case Case::digit:
        // Every digit value is flattened at this one place, whichever position of the time display
        // it is later shown in.
        return on(main, 48, 26);
    case Case::eqCloseButton:
        return on(SkinElement::eqTitleBar(true), 264, 3);
    case Case::eqButton: {
        static constexpr std::array<IntPoint, 3> points{{{14, 18}, {40, 18}, {217, 18}}};
        if (v < 0 || v > 2)
            return std::nullopt;
        return on(SkinElement::plain(Case::eqBackground), points[std::size_t(v)].x, points[std::size_t(v)].y);
    }
    case Case::eqSliderBackground:
        // One slider position serves for all the sliders, because each level has a single cell.
        return on(SkinElement::plain(Case::eqBackground), 78, 38);
    case Case::eqSliderThumb:
        return on(SkinElement::eqSliderBackground(13), 1, 26);
    case Case::playlistScrollThumb:
        return on(SkinElement::plain(Case::playlistRightTile), 5, 0);
    case Case::playlistCloseButton:
        return on(SkinElement::playlistTopRight(true), 14, 3);
    case Case::mainUnshadeButton:
        return on(SkinElement::mainShadeBackground(true), 254, 3);
    case Case::mainShadeThumb:
        return on(SkinElement::plain(Case::mainShadePosition), 7, 0);
    case Case::eqShadeButton:
        return on(SkinElement::eqTitleBar(true), 254, 3);
    case Case::eqUnshadeButton:
        return on(SkinElement::eqShadeBackground(true), 254, 3);
    case Case::eqShadeCloseButton:
        return on(SkinElement::eqShadeBackground(true), 264, 3);
    case Case::eqShadeVolumeThumb:
        return on(SkinElement::eqShadeBackground(true), 61, 4);
    case Case::eqShadeBalanceThumb:
        return on(SkinElement::eqShadeBackground(true), 164, 4);
    case Case::playlistShadeButton:
        return on(SkinElement::playlistTopRight(true), 5, 3);
    case Case::playlistUnshadeButton:
        return on(SkinElement::playlistShadeRight(true), 31, 3);
    case Case::positionBackground:
        return on(main, 16, 72);
    case Case::minus:
        return on(main, 38, 26);
    case Case::eqGraphBackground:
        return on(SkinElement::plain(Case::eqBackground), 86, 17);
    case Case::eqPreampLine:
        return on(SkinElement::plain(Case::eqGraphBackground), 0, 9);
    case Case::mainShadePosition:
        return on(SkinElement::mainShadeBackground(true), 226, 4);
    // Window backgrounds, bars, playlist menu items and other elements without an entry get no
    // layer beneath them; flattening leaves black there.
    default:
        return std::nullopt;
    }
}

// Lists the controls drawn on top of an element to complete its resting look, all with their flag
// false. They appear whatever the flag of the parent, so an inactive title bar gets the same
// button images as an active one. The order is the drawing order.
std::vector<Anchored> paintedIn(const SkinElement& element)
{
    switch (element.kind()) {
    case Case::titleBar:
        return {on(SkinElement::titleButton(TitleButton::options, false), 6, 3),
                on(SkinElement::titleButton(TitleButton::minimize, false), 244, 3),
                on(SkinElement::titleButton(TitleButton::shade, false), 254, 3),
                on(SkinElement::titleButton(TitleButton::close, false), 264, 3)};
    case Case::eqTitleBar:
        return {on(SkinElement::eqShadeButton(false), 254, 3), on(SkinElement::eqCloseButton(false), 264, 3)};
    case Case::playlistTopRight:
        return {on(SkinElement::playlistShadeButton(false), 5, 3), on(SkinElement::playlistCloseButton(false), 14, 3)};
    case Case::mainShadeBackground:
        return {on(SkinElement::titleButton(TitleButton::options, false), 6, 3),
                on(SkinElement::titleButton(TitleButton::minimize, false), 244, 3),
                on(SkinElement::mainUnshadeButton(false), 254, 3),
                on(SkinElement::titleButton(TitleButton::close, false), 264, 3)};
    case Case::eqShadeBackground:
        return {on(SkinElement::eqUnshadeButton(false), 254, 3), on(SkinElement::eqShadeCloseButton(false), 264, 3)};
    case Case::playlistShadeRight:
        return {on(SkinElement::playlistUnshadeButton(false), 31, 3),
                on(SkinElement::playlistCloseButton(false), 40, 3)};
    case Case::mainBackground:
        return {on(SkinElement::about(false), 253, 91)};
    default:
        return {};
    }
}

namespace {

// Elements already flattened in one pass: many sprites sit on the same window background, which
// would otherwise be flattened again under each of them.
using FlattenedElements = std::unordered_map<SkinElement, Bitmap>;

// Returns the element as an opaque-backed sprite of its own size, and stores it so that each
// element is composed once per pass. The layers go from bottom to top: black, the backdrop, the
// element's image, then its children.
Bitmap flattenedOnce(const SkinElement& element, VardleDarkPainter& painter, FlattenedElements& done)
{
    if (auto found = done.find(element); found != done.end())
        return found->second;
    // The reference must survive the recursion below, which can make the painter add more images.
    // It does, because the painter never evicts and an unordered_map keeps references to its
    // elements valid when it grows.
    const Bitmap& image = painter.image(element);
    Canvas canvas = blackCanvas(image.width(), image.height());
    if (auto under = backdrop(element))
        canvas.draw(flattenedOnce(under->element, painter, done), -under->point.x, -under->point.y);
    canvas.draw(image, 0, 0);
    // Children come straight from the painter and must not go through flattenedOnce(): a title
    // button has the title bar as its backdrop, and the bar is stored only once complete, so the
    // two would call each other without end.
    for (const Anchored& child : paintedIn(element))
        canvas.draw(painter.image(child.element), child.point.x, child.point.y);
    return done.emplace(element, std::move(canvas.bitmap)).first->second;
}

} // namespace

// For a single sprite: the store of flattened elements lives only for this call, so a caller that
// needs many sprites does less work through sheets(), which shares one store.
Bitmap flattened(const SkinElement& element, VardleDarkPainter& painter)
{
    FlattenedElements done;
    return flattenedOnce(element, painter, done);
}

// Works in a fixed order: black canvases, then the elements, then the font sheet and the graph
// colours, which no element provides. The result has an entry for each row of sheetSizes(), under
// the same name.
std::map<std::string, Bitmap> sheets(VardleDarkPainter& painter)
{
    std::map<std::string, Canvas> canvases;
    FlattenedElements done;
    // Canvases are made from the table rather than on demand, so each sheet has its full size even
    // where no sprite reaches the edge.
    for (const auto& [name, size] : sheetSizes())
        canvases.emplace(name, blackCanvas(size.width, size.height));

    for (const SkinElement& element : elements()) {
        const auto place = placement(element);
        if (!place)
            continue;
        auto canvas = canvases.find(place->sheet);
        if (canvas == canvases.end())
            continue;
        canvas->second.draw(flattenedOnce(element, painter, done), place->point.x, place->point.y);
    }

    if (auto text = canvases.find("text"); text != canvases.end()) {
        Canvas& canvas = text->second;
        // Unused cells take the colour of the main window's song-title display.
        const RGBA paper = flattenedOnce(SkinElement::plain(Case::mainBackground), painter, done).pixel(112, 28);
        // Fills the entire sheet and so has to come before the glyphs. At 155 x 18 the sheet has
        // room for 31 by 3 glyphs of 5 x 6.
        canvas.fill(0, 0, canvas.bitmap.width(), canvas.bitmap.height(), paper);
        for (const auto& [character, cell] : FontLookup::cells()) {
            // No glyph is drawn for these four, so a cell that FontLookup gives them keeps the
            // paper or whatever other character is drawn there.
            if (character == "<" || character == ">" || character == "{" || character == "}")
                continue;
            std::string glyph = character;
            // The painter does not normalise the character, so a lower-case letter is raised here:
            // "q" is requested as "Q". The size check leaves multi-byte characters untouched.
            if (glyph.size() == 1 && glyph[0] >= 'a' && glyph[0] <= 'z')
                glyph[0] = static_cast<char>(glyph[0] - 'a' + 'A');
            canvas.draw(painter.glyph(glyph), FontLookup::cellWidth * cell.column, FontLookup::cellHeight * cell.row);
        }
    }

    // Runs after the elements so that none of them can paint over these pixels.
    if (auto eqmain = canvases.find("eqmain"); eqmain != canvases.end()) {
        // Where classic skins keep the colours of the equalizer graph line.
        const VardleDarkTheme::Palette palette(painter.theme());
        // A column one pixel wide at x = 115, one colour per graph row from the top: rows 294 to
        // 312. The limit of 19 keeps a longer list from running further down the sheet.
        for (std::size_t i = 0; i < palette.eqGraphColors.size() && i < 19; ++i)
            eqmain->second.fill(115, 294 + std::int64_t(i), 1, 1, palette.eqGraphColors[i]);
    }

    std::map<std::string, Bitmap> out;
    // The binding is a non-const reference so that the bitmaps can be moved out; canvases is not
    // used afterwards.
    for (auto& [name, canvas] : canvases)
        out.emplace(name, std::move(canvas.bitmap));
    return out;
}

// Returns 17 entries, the 14 sheets plus three text files, as contents in memory; nothing is
// written to disk or packed here. The text files end their lines with CR LF.
std::map<std::string, std::string> files(VardleDarkPainter& painter)
{
    std::map<std::string, std::string> out;
    for (const auto& [name, sheet] : sheets(painter))
        out.emplace(name + ".bmp", BMPWriter::encode(sheet));

    const VardleDarkTheme::Palette palette(painter.theme());
    std::string viscolor;
    // The line number is the colour's index, so the order of the palette must be kept. With the
    // built-in theme the first line is 5,9,8, from the display colour 0x050908.
    for (const RGBA& c : palette.viscolors)
        viscolor += fmt::format("{},{},{}\r\n", int(c.r), int(c.g), int(c.b));
    out.emplace("viscolor.txt", std::move(viscolor));

    const PlaylistStyle& style = palette.playlistStyle;
    // Only the colours and the font of the playlist text go here; the playlist frame is in the
    // "pledit" sheet, whose entry differs from this one by its extension alone.
    out.emplace("pledit.txt",
                fmt::format("[Text]\r\nNormal={}\r\nCurrent={}\r\nNormalBG={}\r\nSelectedBG={}\r\nFont={}\r\n",
                            style.normal.hexString(), style.current.hexString(), style.normalBackground.hexString(),
                            style.selectedBackground.hexString(), style.font));
    out.emplace("readme.txt", crlf(readme));
    return out;
}

} // namespace skinkit::WszWriter
