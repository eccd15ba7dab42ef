// Where every control and drawn element of the five skinned windows lies, in skin pixels of the
// unscaled window (origin top-left, y down), and the hit test over them.
//
//   Layout::hitTest(WindowKind::main, {264, 3})  // Control::close
//   Layout::hitTest(WindowKind::main, {263, 3})  // Control::titleBar (gap between buttons)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/WindowKind.hpp"

namespace skinkit {

// Pairs a control with its rectangle, the entry from which the windows' hit tables are built. The
// namespaces below hold constant pixel positions per window, some for drawing alone and some also
// listed in that window's hitRects. Layout::hitRects picks the table for a window kind, hitTest
// scans it from point to control and rect scans it from control to rectangle. The scan takes the
// first match, so table order decides overlaps, and each table ends with the title strip lying
// under the title buttons. Rectangles exclude their right and bottom edges: x 254 with width 9
// ends at column 262.
struct HitRect {
    Control control;
    IntRect rect;
};

namespace MainLayout {
inline constexpr IntSize size{275, 116};
// Spans the full width and so overlaps the four title buttons, which must come before it in the
// table.
inline constexpr IntRect titleBar{0, 0, 275, 14};
inline constexpr IntRect options{6, 3, 9, 9};
inline constexpr IntRect minimize{244, 3, 9, 9};
inline constexpr IntRect shade{254, 3, 9, 9};
inline constexpr IntRect close{264, 3, 9, 9};
// The whole bar covers rows 22 to 64 but is not a hit entry itself; its five parts cover rows 25
// to 61, so clicks on the rows above and below them hit nothing.
inline constexpr IntRect clutterBar{10, 22, 8, 43};
// The parts adjoin without gaps, each starting where the one before ends: 25 + 8 = 33, 33 + 7 =
// 40, 40 + 7 = 47, 47 + 8 = 55.
inline constexpr std::array<HitRect, 5> clutter{{
    {Control::clutterO, {10, 25, 8, 8}},
    {Control::clutterA, {10, 33, 8, 7}},
    {Control::clutterI, {10, 40, 8, 7}},
    {Control::clutterD, {10, 47, 8, 8}},
    {Control::clutterV, {10, 55, 8, 7}},
}};
inline constexpr IntRect playPause{26, 28, 9, 9};
// Covers columns 24 to 26 and so shares column 26 with playPause; the order of drawing matters
// there. Neither takes clicks.
inline constexpr IntRect workIndicator{24, 28, 3, 9};
inline constexpr IntRect time{39, 26, 59, 13};
// Starts at column 38, one left of the time rectangle, so that column is not part of the clickable
// time.
inline constexpr IntRect minusNumbers{38, 32, 5, 1};
inline constexpr IntRect minusNumsEx{38, 26, 9, 13};
// Left edges of four digits 9 pixels wide. The steps are 12, 18 and 12, which leaves a wider gap
// between the two pairs.
inline constexpr std::array<std::int64_t, 4> digitX{48, 60, 78, 90};
inline constexpr std::int64_t digitY = 26;
inline constexpr IntSize digitSize{9, 13};
inline constexpr IntRect visualizer{24, 43, 76, 16};
inline constexpr IntRect marquee{111, 24, 154, 12};
// The text sits 3 pixels below the top of the marquee and ends 3 above its bottom; clicks use the
// larger rectangle.
inline constexpr IntRect marqueeText{111, 27, 154, 6};
inline constexpr IntRect kbps{111, 43, 15, 6};
inline constexpr IntRect khz{156, 43, 10, 6};
inline constexpr IntRect mono{212, 41, 27, 12};
inline constexpr IntRect stereo{239, 41, 29, 12};
inline constexpr IntRect volume{107, 57, 68, 13};
inline constexpr IntRect balance{177, 57, 38, 13};
inline constexpr IntSize sliderThumb{14, 11};
// The thumb's left edge moves 0 to 51; with its 14 pixels it reaches 65 of the slider's 68.
inline constexpr std::int64_t volumeTravel = 51;
// Thumb and travel fill the slider exactly, 14 + 24 = 38, which puts the middle at offset 12.
inline constexpr std::int64_t balanceTravel = 24;
inline constexpr IntRect eqToggle{219, 58, 23, 12};
inline constexpr IntRect playlistToggle{242, 58, 23, 12};
inline constexpr IntRect position{16, 72, 248, 10};
inline constexpr IntSize positionThumb{29, 10};
// The slider width less the thumb, 248 - 29 = 219; change the three together.
inline constexpr std::int64_t positionTravel = 219;
inline constexpr IntRect previous{16, 88, 23, 18};
inline constexpr IntRect play{39, 88, 23, 18};
inline constexpr IntRect pause{62, 88, 23, 18};
inline constexpr IntRect stop{85, 88, 23, 18};
// One pixel narrower than the four buttons before it. It ends at column 129 and eject starts at
// 136, so a click between them, such as {133, 95}, hits nothing.
inline constexpr IntRect next{108, 88, 22, 18};
inline constexpr IntRect eject{136, 89, 22, 16};
inline constexpr IntRect shuffle{164, 89, 46, 15};
inline constexpr IntRect repeat{210, 89, 28, 15};
inline constexpr IntRect about{253, 91, 13, 15};
// The title buttons, the clutter bar, the rest, and the title strip last so every button in it wins.
inline constexpr std::array<HitRect, 27> hitRects{{
    {Control::options, options},
    {Control::minimize, minimize},
    {Control::shade, shade},
    {Control::close, close},
    clutter[0],
    clutter[1],
    clutter[2],
    clutter[3],
    clutter[4],
    {Control::time, time},
    {Control::visualizer, visualizer},
    {Control::marquee, marquee},
    {Control::volume, volume},
    {Control::balance, balance},
    {Control::eqToggle, eqToggle},
    {Control::playlistToggle, playlistToggle},
    {Control::position, position},
    {Control::previous, previous},
    {Control::play, play},
    {Control::pause, pause},
    {Control::stop, stop},
    {Control::next, next},
    {Control::eject, eject},
    {Control::shuffle, shuffle},
    {Control::repeat, repeat},
    {Control::about, about},
    {Control::titleBar, titleBar},
}};
} // namespace MainLayout

namespace ShadeLayout {
inline constexpr IntSize size{275, 14};
// As tall as the window, so a point inside that misses the other entries still hits the title
// strip. The shared rectangles follow any change to the main window's.
inline constexpr IntRect titleBar = MainLayout::titleBar;
inline constexpr IntRect options = MainLayout::options;
inline constexpr IntRect minimize = MainLayout::minimize;
inline constexpr IntRect shade = MainLayout::shade;
inline constexpr IntRect close = MainLayout::close;
inline constexpr IntRect visualizer{79, 5, 38, 5};
inline constexpr IntRect previous{169, 2, 7, 10};
inline constexpr IntRect play{176, 2, 10, 10};
inline constexpr IntRect pause{186, 2, 9, 10};
inline constexpr IntRect stop{195, 2, 9, 10};
inline constexpr IntRect next{204, 2, 10, 10};
// Leaves column 214 free after next, where a click falls through to the title strip.
inline constexpr IntRect eject{215, 2, 10, 10};
inline constexpr IntRect position{226, 4, 17, 7};
inline constexpr IntSize positionThumb{3, 7};
// Slider width less thumb, 17 - 3 = 14, which gives only 15 distinct thumb places.
inline constexpr std::int64_t positionTravel = 14;
// Left edges of five characters, set by hand because the steps are uneven: 6, 5, 8 and 5.
inline constexpr std::array<std::int64_t, 5> miniTimeX{128, 134, 139, 147, 152};
inline constexpr std::int64_t miniTimeY = 4;
inline constexpr IntRect miniTime{127, 4, 30, 6};
// The small time display reports the same Control::time as the large one, so callers need not know
// which form is shown. Volume and balance have no entry, and rect returns nothing for them in this
// window.
inline constexpr std::array<HitRect, 14> hitRects{{
    {Control::options, options},
    {Control::minimize, minimize},
    {Control::shade, shade},
    {Control::close, close},
    {Control::visualizer, visualizer},
    {Control::time, miniTime},
    {Control::previous, previous},
    {Control::play, play},
    {Control::pause, pause},
    {Control::stop, stop},
    {Control::next, next},
    {Control::eject, eject},
    {Control::position, position},
    {Control::titleBar, titleBar},
}};
} // namespace ShadeLayout

namespace EQLayout {
inline constexpr IntSize size{275, 116};
inline constexpr IntRect titleBar{0, 0, 275, 14};
inline constexpr IntRect close{264, 3, 9, 9};
inline constexpr IntRect shade{254, 3, 9, 9};
inline constexpr IntRect on{14, 18, 26, 12};
inline constexpr IntRect autoButton{40, 18, 32, 12}; // "auto" in the layout tables
inline constexpr IntRect presets{217, 18, 44, 12};
// The size matches the 19 rows that EQGraph works with.
inline constexpr IntRect graph{86, 17, 113, 19};
// With 109 curve columns this leaves 2 pixels on the right as well: 2 + 109 + 2 = 113.
// EQGraph::draw carries its own 2, so change both together.
inline constexpr std::int64_t graphPaddingLeft = 2;
inline constexpr IntRect preamp{21, 38, 14, 63};
// Band index 0 to 9, left to right.
constexpr IntRect band(std::int64_t index)
{
    // Band 9 starts at 78 + 162 = 240. Sliders are 14 wide at a pitch of 18, so the 4 columns
    // between two of them hit nothing. The index is not checked.
    return {78 + 18 * index, 38, 14, 63};
}
inline constexpr IntSize sliderSize{14, 63};
inline constexpr IntSize thumb{11, 11};
// Must equal EQSliderGeometry::travel, which converts between values and thumb offsets. Thumb and
// travel take 62 of the slider's 63 rows.
inline constexpr std::int64_t thumbTravel = 51;
// This label and the two below are clickable and stand for eqMax, eqZero and eqMin in the table.
inline constexpr IntRect plus12{45, 36, 22, 8};
inline constexpr IntRect zero{45, 64, 22, 8};
inline constexpr IntRect minus12{45, 95, 22, 8};
// The bands are listed one by one; a changed pitch in band() reaches the hit test and the drawing
// positions alike.
inline constexpr std::array<HitRect, 21> hitRects{{
    {Control::close, close},       {Control::shade, shade},   {Control::eqOn, on},       {Control::eqAuto, autoButton},
    {Control::eqPresets, presets}, {Control::eqGraph, graph}, {Control::preamp, preamp}, {Control::eqMax, plus12},
    {Control::eqZero, zero},       {Control::eqMin, minus12}, {Control::band0, band(0)}, {Control::band1, band(1)},
    {Control::band2, band(2)},     {Control::band3, band(3)}, {Control::band4, band(4)}, {Control::band5, band(5)},
    {Control::band6, band(6)},     {Control::band7, band(7)}, {Control::band8, band(8)}, {Control::band9, band(9)},
    {Control::titleBar, titleBar},
}};
} // namespace EQLayout

namespace EQShadeLayout {
inline constexpr IntSize size{275, 14};
inline constexpr IntRect titleBar = EQLayout::titleBar;
inline constexpr IntRect close = EQLayout::close;
inline constexpr IntRect shade = EQLayout::shade;
// Uses the same Control::volume as the main window, so a control alone does not fix a place; rect
// needs the window kind too.
inline constexpr IntRect volume{61, 4, 97, 6};
inline constexpr IntRect balance{164, 4, 43, 6};
inline constexpr IntSize thumb{3, 7};
// Slider width less thumb, 97 - 3 = 94; for balance likewise 43 - 3 = 40.
inline constexpr std::int64_t volumeTravel = 94;
inline constexpr std::int64_t balanceTravel = 40;
inline constexpr std::array<HitRect, 5> hitRects{{
    {Control::close, close},
    {Control::shade, shade},
    {Control::volume, volume},
    {Control::balance, balance},
    {Control::titleBar, titleBar},
}};
} // namespace EQShadeLayout

namespace PlaylistLayout {
// The list area is what the frame leaves: 275 - 12 - 20 = 243 wide and 232 - 20 - 38 = 174 high.
inline constexpr IntSize size{275, 232};
inline constexpr std::int64_t top = 20;
inline constexpr std::int64_t bottom = 38;
inline constexpr std::int64_t leftWidth = 12;
inline constexpr std::int64_t rightWidth = 20;
// Six tiles fill the height between top and bottom exactly: 6 * 29 = 174.
inline constexpr std::int64_t tileHeight = 29;
// The seven top pieces join without gaps, 25 + 12 + 50 + 100 + 13 + 50 + 25 = 275, so a changed
// width moves all pieces to its right.
inline constexpr IntRect topLeft{0, 0, 25, 20};
inline constexpr IntRect leftSpacer{25, 0, 12, 20};
inline constexpr IntRect leftFill{37, 0, 50, 20};
inline constexpr IntRect title{87, 0, 100, 20};
inline constexpr IntRect rightSpacer{187, 0, 13, 20};
inline constexpr IntRect rightFill{200, 0, 50, 20};
inline constexpr IntRect topRight{250, 0, 25, 20};
inline constexpr IntRect shadeButton{254, 3, 9, 9};
inline constexpr IntRect close{264, 3, 9, 9};
inline constexpr IntRect list{12, 20, 243, 174};
inline constexpr std::int64_t firstRowY = 23;
inline constexpr std::int64_t rowHeight = 13;
// Thirteen rows of 13 pixels take 169; starting at 23 they end at 192, inside the list's end at
// 194.
inline constexpr std::int64_t visibleRows = 13;
inline constexpr IntRect scrollTrack{260, 20, 8, 174};
inline constexpr IntSize scrollThumb{8, 18};
// Track height less thumb, 174 - 18 = 156.
inline constexpr std::int64_t scrollTravel = 156;
inline constexpr IntRect scrollUp{260, 196, 8, 5};
// Row 201 between the two arrows belongs to neither and hits nothing.
inline constexpr IntRect scrollDown{260, 202, 8, 5};
inline constexpr IntRect bottomLeft{0, 194, 125, 38};
inline constexpr IntRect bottomRight{125, 194, 150, 38};
// The four buttons on the left are 22 wide at a pitch of 29; listMenu stands apart in the
// right-hand piece.
inline constexpr IntRect add{14, 202, 22, 18};
inline constexpr IntRect remove{43, 202, 22, 18};
inline constexpr IntRect select{72, 202, 22, 18};
inline constexpr IntRect misc{101, 202, 22, 18};
inline constexpr IntRect listMenu{231, 202, 22, 18};
inline constexpr IntPoint runningTime{132, 204};
inline constexpr IntRect runningTimeRect{132, 204, 90, 6};
// Eighteen characters across 90 pixels leave 5 for each.
inline constexpr std::int64_t runningTimeChars = 18;
// The shade window's positions moved right by 64, with the same uneven steps.
inline constexpr std::array<std::int64_t, 5> miniTimeX{192, 198, 203, 211, 216};
inline constexpr std::int64_t miniTimeY = 217;
inline constexpr IntRect miniTime{191, 217, 30, 6};
// Reaches the window's bottom right corner: 255 + 20 = 275 and 212 + 20 = 232.
inline constexpr IntRect resize{255, 212, 20, 20};
inline constexpr IntRect titleBar{0, 0, 275, 20};
// Separate controls from the main window's play, pause and so on, so a caller has to handle both
// sets. The buttons adjoin, from column 128 to 187.
inline constexpr std::array<HitRect, 6> transport{{
    {Control::playlistPrevious, {128, 216, 10, 10}},
    {Control::playlistPlay, {138, 216, 10, 10}},
    {Control::playlistPause, {148, 216, 10, 10}},
    {Control::playlistStop, {158, 216, 10, 10}},
    {Control::playlistNext, {168, 216, 10, 10}},
    {Control::playlistEject, {178, 216, 10, 10}},
}};
// The strip here is 20 rows high, and both title buttons lie inside it, so they come first.
inline constexpr std::array<HitRect, 21> hitRects{{
    {Control::close, close},
    {Control::shade, shadeButton},
    {Control::playlistList, list},
    {Control::playlistScrollbar, scrollTrack},
    {Control::playlistAdd, add},
    {Control::playlistRemove, remove},
    {Control::playlistSelect, select},
    {Control::playlistMisc, misc},
    {Control::playlistListMenu, listMenu},
    {Control::playlistScrollUp, scrollUp},
    {Control::playlistScrollDown, scrollDown},
    transport[0],
    transport[1],
    transport[2],
    transport[3],
    transport[4],
    transport[5],
    {Control::playlistMiniTime, miniTime},
    {Control::playlistRunningTime, runningTimeRect},
    {Control::playlistResize, resize},
    {Control::titleBar, titleBar},
}};
} // namespace PlaylistLayout

namespace Layout {

// The kind's hit table in order: the first rectangle containing a point names its control.
// The tables are constants, so nothing is built at run time.
constexpr std::span<const HitRect> hitRects(WindowKind kind)
{
    switch (kind) {
    case WindowKind::main:
        return MainLayout::hitRects;
    case WindowKind::shade:
        return ShadeLayout::hitRects;
    case WindowKind::eq:
        return EQLayout::hitRects;
    case WindowKind::eqShade:
        return EQShadeLayout::hitRects;
    case WindowKind::playlist:
        return PlaylistLayout::hitRects;
    }
    // Reached only by a value that is no enumerator; it falls back to the main window's table.
    return MainLayout::hitRects;
}

// A bounds check and a scan of at most 27 entries; allocates nothing.
constexpr std::optional<Control> hitTest(WindowKind kind, IntPoint point)
{
    const IntSize bounds = size(kind);
    // Width and height themselves are already outside, as pixels count from 0.
    if (point.x < 0 || point.y < 0 || point.x >= bounds.width || point.y >= bounds.height)
        return std::nullopt;
    // In the main window {12, 30} passes the title buttons and stops at clutterO, while {20, 5}
    // matches nothing until the title strip at the end.
    for (const HitRect& entry : hitRects(kind)) {
        if (entry.rect.contains(point))
            return entry.control;
    }
    return std::nullopt;
}

// The rectangle of the control's first entry in the kind's table.
constexpr std::optional<IntRect> rect(Control control, WindowKind kind)
{
    // The way back from hitTest, for example from Control::shade to {254, 3, 9, 9}. A control that
    // the window lacks, such as eqOn in the main window, gives nothing.
    for (const HitRect& entry : hitRects(kind)) {
        if (entry.control == control)
            return entry.rect;
    }
    return std::nullopt;
}

} // namespace Layout
} // namespace skinkit
