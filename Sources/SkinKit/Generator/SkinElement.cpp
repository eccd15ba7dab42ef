/*
 * Maps each drawable state of the skin to a classic sprite, a frame number and a readable name,
 * and lists all the states. An element is a case plus an int and up to two flags; sprite, frame
 * and description each switch on the case to decide which of these count. Much of the mapping is
 * arithmetic on enumerator values or array indexing, so the order of the enumerations, of the name
 * arrays here and of the sprite table must stay in step. The lists of elements and menu items are
 * built on first use and then shared.
 */
#include "SkinKit/Generator/SkinElement.hpp"

#include <fmt/format.h>

namespace skinkit {

namespace {

// Indexed by the numeric value of SkinElement::Case, so a new case needs its name at the same
// position. An extra name fails to compile, but a missing one silently leaves an empty string at
// the end.
constexpr std::array<std::string_view, SkinElement::caseCount> caseNames{
    "titleBar",
    "titleButton",
    "transport",
    "playStatus",
    "workIndicator",
    "mono",
    "stereo",
    "volumeBackground",
    "volumeThumb",
    "balanceBackground",
    "balanceThumb",
    "positionThumb",
    "toggle",
    "about",
    "digit",
    "clutterBar",
    "clutterButton",
    "eqTitleBar",
    "eqCloseButton",
    "eqButton",
    "eqSliderBackground",
    "eqSliderThumb",
    "playlistTopLeft",
    "playlistTitle",
    "playlistTopTile",
    "playlistTopRight",
    "playlistScrollThumb",
    "playlistCloseButton",
    "playlistMenu",
    "playlistMenuBar",
    "mainShadeBackground",
    "mainUnshadeButton",
    "mainShadeThumb",
    "eqShadeButton",
    "eqShadeBackground",
    "eqUnshadeButton",
    "eqShadeCloseButton",
    "eqShadeVolumeThumb",
    "eqShadeBalanceThumb",
    "playlistShadeButton",
    "playlistShadeLeft",
    "playlistShadeRight",
    "playlistUnshadeButton",
    "mainBackground",
    "positionBackground",
    "minus",
    "eqBackground",
    "eqGraphBackground",
    "eqPreampLine",
    "playlistLeftTile",
    "playlistRightTile",
    "playlistBottomLeft",
    "playlistBottomRight",
    "playlistBottomTile",
    "playlistVisualizerBackground",
    "mainShadePosition",
    "playlistShadeTile",
};

// In the order of PlaylistMenuButton. "ALL" stands at index 3 for removeAll and at index 9 for
// selectAll, so a label does not identify an item; the names in menuNames do.
constexpr std::array<std::string_view, 16> menuLabels{
    "URL",  "DIR", "FILE", "ALL",  "CROP", "SEL", "MISC", "INV",
    "NONE", "ALL", "SORT", "INFO", "OPTS", "NEW", "SAVE", "LOAD",
};

// These arrays serve description only. Each follows the order of the enumeration whose value the
// element carries, so reordering one side would mislabel elements without any error.
constexpr std::array<std::string_view, 6> transportNames{"previous", "play", "pause", "stop", "next", "eject"};
constexpr std::array<std::string_view, 4> titleNames{"options", "minimize", "shade", "close"};
constexpr std::array<std::string_view, 4> toggleNames{"shuffle", "repeatTrack", "equalizer", "playlist"};
// "auto" names EQButton::autoMode, which cannot share the spelling because auto is a C++ keyword.
constexpr std::array<std::string_view, 3> eqNames{"on", "auto", "presets"};
constexpr std::array<std::string_view, 3> statusNames{"playing", "paused", "stopped"};
constexpr std::array<std::string_view, 3> thumbNames{"left", "center", "right"};
constexpr std::array<std::string_view, 16> menuNames{
    "addURL",      "addDir",          "addFile",    "removeAll", "crop",     "removeSelected",
    "removeMisc",  "invertSelection", "selectZero", "selectAll", "sortList", "fileInfo",
    "miscOptions", "newList",         "saveList",   "loadList",
};

// The sprite for false comes first, the reverse of the ?: operator. Most calls therefore read as
// normal, then active or pressed.
Sprite pick(bool flag, Sprite whenFalse, Sprite whenTrue)
{
    return flag ? whenTrue : whenFalse;
}

// Relies on the wanted sprites being consecutive enumerators of Sprite. Nothing is checked here,
// so callers bound the distance first.
Sprite offset(Sprite base, int by)
{
    return static_cast<Sprite>(static_cast<int>(base) + by);
}

// Both ends are included: last is the highest valid value, not a count.
bool inRange(int v, int last)
{
    return v >= 0 && v <= last;
}

} // namespace

const std::array<PlaylistMenuButton, 16>& allPlaylistMenuButtons()
{
    // Works because the enumerators run from 0 to 15 without gaps. The list has a fixed size, so a
    // seventeenth item would need the 16 raised here, in the header and in the two menu arrays.
    static const std::array<PlaylistMenuButton, 16> items = [] {
        std::array<PlaylistMenuButton, 16> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<PlaylistMenuButton>(i);
        return out;
    }();
    return items;
}

std::pair<Sprite, Sprite> sprites(PlaylistMenuButton item)
{
    // In the sprite table the 32 menu sprites stand together, each normal one before its twin.
    const int i = static_cast<int>(item);
    // For crop, with value 4, the pair lies 8 and 9 places after playlistAddUrl; for loadList,
    // with value 15, it is 30 and 31.
    return {offset(Sprite::playlistAddUrl, 2 * i), offset(Sprite::playlistAddUrl, 2 * i + 1)};
}

std::string_view label(PlaylistMenuButton item)
{
    // The index is not checked, so the item must be one of the sixteen enumerators.
    return menuLabels[static_cast<std::size_t>(item)];
}

std::string_view toString(SkinElement::Case c)
{
    // Also unchecked: a Case outside the enumeration would read past the array.
    return caseNames[static_cast<std::size_t>(c)];
}

// Three kinds of mapping occur: a flag picks one of two sprites, a value is added to the first
// sprite of a run, or the case alone decides. Values are checked before they are used as an
// offset, because an unchecked one would land on some unrelated sprite instead of giving an empty
// result.
std::optional<Sprite> SkinElement::sprite() const
{
    const bool f = flag_;
    const int v = value_;
    switch (case_) {
    case Case::titleBar:
        return pick(f, Sprite::mainTitleBar, Sprite::mainTitleBarSelected);
    case Case::titleButton:
        if (!inRange(v, 3))
            return std::nullopt;
        // Two sprites per button, unpressed then pressed. For close, with value 3, the pressed one
        // is 2 * 3 + 1 = 7 places after mainOptionsButton. The transport buttons below are laid
        // out the same way.
        return offset(Sprite::mainOptionsButton, 2 * v + (f ? 1 : 0));
    case Case::transport:
        if (!inRange(v, 5))
            return std::nullopt;
        return offset(Sprite::mainPreviousButton, 2 * v + (f ? 1 : 0));
    case Case::playStatus:
        if (!inRange(v, 2))
            return std::nullopt;
        // One sprite per status, so the value is the distance itself, without doubling.
        return offset(Sprite::mainPlayingIndicator, v);
    case Case::workIndicator:
        return pick(f, Sprite::mainNotWorkingIndicator, Sprite::mainWorkingIndicator);
    case Case::mono:
        return pick(f, Sprite::mainMono, Sprite::mainMonoSelected);
    case Case::stereo:
        return pick(f, Sprite::mainStereo, Sprite::mainStereoSelected);
    case Case::volumeBackground:
        // All 28 levels share one sprite; frame tells them apart. The explicit std::optional is
        // needed because a Sprite and std::nullopt have no common type in a ?: expression.
        return inRange(v, 27) ? std::optional(Sprite::mainVolumeBackground) : std::nullopt;
    case Case::volumeThumb:
        return pick(f, Sprite::mainVolumeThumb, Sprite::mainVolumeThumbSelected);
    case Case::balanceBackground:
        return inRange(v, 27) ? std::optional(Sprite::mainBalanceBackground) : std::nullopt;
    case Case::balanceThumb:
        return pick(f, Sprite::mainBalanceThumb, Sprite::mainBalanceThumbActive);
    case Case::positionThumb:
        return pick(f, Sprite::mainPositionSliderThumb, Sprite::mainPositionSliderThumbSelected);
    case Case::toggle: {
        const bool on = flag_;
        const bool pressed = secondFlag_;
        // Here the value picks the button, the first flag on or off, and the second flag pressed
        // or not. The sprites are named one by one, so this does not depend on their order in the
        // table. A value that matches no button falls out of the inner switch to the empty result.
        switch (static_cast<ToggleButton>(v)) {
        case ToggleButton::shuffle:
            return on ? pick(pressed, Sprite::mainShuffleButtonSelected, Sprite::mainShuffleButtonSelectedDepressed)
                      : pick(pressed, Sprite::mainShuffleButton, Sprite::mainShuffleButtonDepressed);
        case ToggleButton::repeatTrack:
            return on ? pick(pressed, Sprite::mainRepeatButtonSelected, Sprite::mainRepeatButtonSelectedDepressed)
                      : pick(pressed, Sprite::mainRepeatButton, Sprite::mainRepeatButtonDepressed);
        case ToggleButton::equalizer:
            return on ? pick(pressed, Sprite::mainEqButtonSelected, Sprite::mainEqButtonDepressedSelected)
                      : pick(pressed, Sprite::mainEqButton, Sprite::mainEqButtonDepressed);
        case ToggleButton::playlist:
            return on ? pick(pressed, Sprite::mainPlaylistButtonSelected, Sprite::mainPlaylistButtonDepressedSelected)
                      : pick(pressed, Sprite::mainPlaylistButton, Sprite::mainPlaylistButtonDepressed);
        }
        return std::nullopt;
    }
    case Case::about:
        return std::nullopt;
    case Case::digit:
        // The blank sign is not part of the run of digits, so 10 is handled before the range check
        // that would reject it.
        if (v == 10)
            return Sprite::noMinusSignEx;
        return inRange(v, 9) ? std::optional(offset(Sprite::digit0Ex, v)) : std::nullopt;
    case Case::clutterBar:
        // The flag means enabled, so it is the false side that gets the disabled background.
        return pick(f, Sprite::mainClutterBarBackgroundDisabled, Sprite::mainClutterBarBackground);
    case Case::clutterButton:
        // Gives the selected look of one letter. There is no flag, since this case has no sprite
        // for an unselected letter.
        return inRange(v, 4) ? std::optional(offset(Sprite::mainClutterBarButtonOSelected, v)) : std::nullopt;
    case Case::eqTitleBar:
        return pick(f, Sprite::eqTitleBar, Sprite::eqTitleBarSelected);
    case Case::eqCloseButton:
        return pick(f, Sprite::eqCloseButton, Sprite::eqCloseButtonActive);
    case Case::eqButton: {
        const bool on = flag_;
        const bool pressed = secondFlag_;
        switch (static_cast<EQButton>(v)) {
        case EQButton::on:
            return on ? pick(pressed, Sprite::eqOnButtonSelected, Sprite::eqOnButtonSelectedDepressed)
                      : pick(pressed, Sprite::eqOnButton, Sprite::eqOnButtonDepressed);
        case EQButton::autoMode:
            return on ? pick(pressed, Sprite::eqAutoButtonSelected, Sprite::eqAutoButtonSelectedDepressed)
                      : pick(pressed, Sprite::eqAutoButton, Sprite::eqAutoButtonDepressed);
        case EQButton::presets:
            // The presets button has no on state: on is ignored, and both values of it give the
            // same sprite.
            return pick(pressed, Sprite::eqPresetsButton, Sprite::eqPresetsButtonSelected);
        }
        return std::nullopt;
    }
    case Case::eqSliderBackground:
        return inRange(v, 27) ? std::optional(Sprite::eqSliderBackground) : std::nullopt;
    case Case::eqSliderThumb:
        return pick(f, Sprite::eqSliderThumb, Sprite::eqSliderThumbSelected);
    case Case::playlistTopLeft:
        return pick(f, Sprite::playlistTopLeftCorner, Sprite::playlistTopLeftSelected);
    case Case::playlistTitle:
        return pick(f, Sprite::playlistTitleBar, Sprite::playlistTitleBarSelected);
    case Case::playlistTopTile:
        return pick(f, Sprite::playlistTopTile, Sprite::playlistTopTileSelected);
    case Case::playlistTopRight:
        return pick(f, Sprite::playlistTopRightCorner, Sprite::playlistTopRightCornerSelected);
    case Case::playlistScrollThumb:
        return pick(f, Sprite::playlistScrollHandle, Sprite::playlistScrollHandleSelected);
    case Case::playlistCloseButton:
        // Only the pressed state has a sprite of its own. The shade and unshade buttons of the
        // equalizer and playlist windows below follow the same pattern, but mainUnshadeButton has
        // a sprite for both states.
        return f ? std::optional(Sprite::playlistCloseSelected) : std::nullopt;
    case Case::playlistMenu: {
        if (!inRange(v, 15))
            return std::nullopt;
        // The range check above comes first because sprites does not check its argument.
        const auto pair = sprites(static_cast<PlaylistMenuButton>(v));
        return f ? pair.second : pair.first;
    }
    case Case::playlistMenuBar:
        // One sprite per menu, counted from the bar of the add menu.
        return inRange(v, 4) ? std::optional(offset(Sprite::playlistAddMenuBar, v)) : std::nullopt;
    case Case::mainShadeBackground:
        return pick(f, Sprite::mainShadeBackground, Sprite::mainShadeBackgroundSelected);
    case Case::mainUnshadeButton:
        return pick(f, Sprite::mainShadeButtonSelected, Sprite::mainShadeButtonSelectedDepressed);
    case Case::mainShadeThumb:
        // Named one by one, while the equalizer's two shade thumbs below add the value to the left
        // sprite and so need left, center and right to be consecutive.
        switch (static_cast<ShadeThumb>(v)) {
        case ShadeThumb::left:
            return Sprite::mainShadePositionThumbLeft;
        case ShadeThumb::center:
            return Sprite::mainShadePositionThumb;
        case ShadeThumb::right:
            return Sprite::mainShadePositionThumbRight;
        }
        return std::nullopt;
    case Case::eqShadeButton:
        return f ? std::optional(Sprite::eqMaximizeButtonActive) : std::nullopt;
    case Case::eqShadeBackground:
        return pick(f, Sprite::eqShadeBackground, Sprite::eqShadeBackgroundSelected);
    case Case::eqUnshadeButton:
        return f ? std::optional(Sprite::eqMinimizeButtonActive) : std::nullopt;
    case Case::eqShadeCloseButton:
        return pick(f, Sprite::eqShadeCloseButton, Sprite::eqShadeCloseButtonActive);
    case Case::eqShadeVolumeThumb:
        return inRange(v, 2) ? std::optional(offset(Sprite::eqShadeVolumeSliderLeft, v)) : std::nullopt;
    case Case::eqShadeBalanceThumb:
        return inRange(v, 2) ? std::optional(offset(Sprite::eqShadeBalanceSliderLeft, v)) : std::nullopt;
    case Case::playlistShadeButton:
        return f ? std::optional(Sprite::playlistCollapseSelected) : std::nullopt;
    case Case::playlistShadeLeft:
        // The flag is ignored: active and inactive give the same sprite, although they are
        // different elements.
        return Sprite::playlistShadeBackgroundLeft;
    case Case::playlistShadeRight:
        return pick(f, Sprite::playlistShadeBackgroundRight, Sprite::playlistShadeBackgroundRightSelected);
    case Case::playlistUnshadeButton:
        return f ? std::optional(Sprite::playlistExpandSelected) : std::nullopt;
    case Case::mainBackground:
        return Sprite::mainWindowBackground;
    case Case::positionBackground:
        return Sprite::mainPositionSliderBackground;
    case Case::minus:
        return Sprite::minusSignEx;
    case Case::eqBackground:
        return Sprite::eqWindowBackground;
    case Case::eqGraphBackground:
        return Sprite::eqGraphBackground;
    case Case::eqPreampLine:
        return Sprite::eqPreampLine;
    case Case::playlistLeftTile:
        return Sprite::playlistLeftTile;
    case Case::playlistRightTile:
        return Sprite::playlistRightTile;
    case Case::playlistBottomLeft:
        return Sprite::playlistBottomLeftCorner;
    case Case::playlistBottomRight:
        return Sprite::playlistBottomRightCorner;
    case Case::playlistBottomTile:
        return Sprite::playlistBottomTile;
    case Case::playlistVisualizerBackground:
        return Sprite::playlistVisualizerBackground;
    case Case::mainShadePosition:
        return Sprite::mainShadePositionBackground;
    case Case::playlistShadeTile:
        return Sprite::playlistShadeBackground;
    }
    // Reached only with a Case that is no enumerator. The outer switch has no default, so
    // compilers can warn when a new case is not handled.
    return std::nullopt;
}

// The level is returned as it stands, without the range check sprite makes: at level 40 frame
// gives 40 while sprite is empty. Look at sprite first when the level may be out of range.
int SkinElement::frame() const
{
    switch (case_) {
    case Case::volumeBackground:
    case Case::balanceBackground:
    case Case::eqSliderBackground:
        return value_;
    default:
        return 0;
    }
}

// Flags are printed as bare true or false, without their names: the pressed play button gives
// "transport(play, true)", and a shuffle button that is on but not pressed gives "toggle(shuffle,
// true, false)".
std::string SkinElement::description() const
{
    const std::string name(toString(case_));
    // A value without a name is printed as a number instead of indexing past the array, so a
    // status of 9 reads "playStatus(9)". The template parameter lets one lambda serve arrays of
    // different sizes.
    const auto at = [](const auto& names, int v) -> std::string {
        return v >= 0 && std::size_t(v) < names.size() ? std::string(names[std::size_t(v)]) : fmt::format("{}", v);
    };
    switch (case_) {
    case Case::titleButton:
        return fmt::format("{}({}, {})", name, at(titleNames, value_), flag_);
    case Case::transport:
        return fmt::format("{}({}, {})", name, at(transportNames, value_), flag_);
    case Case::playStatus:
        return fmt::format("{}({})", name, at(statusNames, value_));
    case Case::toggle:
        return fmt::format("{}({}, {}, {})", name, at(toggleNames, value_), flag_, secondFlag_);
    case Case::eqButton:
        return fmt::format("{}({}, {}, {})", name, at(eqNames, value_), flag_, secondFlag_);
    case Case::playlistMenu:
        return fmt::format("{}({}, {})", name, at(menuNames, value_), flag_);
    case Case::mainShadeThumb:
    case Case::eqShadeVolumeThumb:
    case Case::eqShadeBalanceThumb:
        return fmt::format("{}({})", name, at(thumbNames, value_));
    case Case::volumeBackground:
    case Case::balanceBackground:
    case Case::eqSliderBackground:
    case Case::digit:
    case Case::clutterButton:
    case Case::playlistMenuBar:
        return fmt::format("{}({})", name, value_);
    default:
        break;
    }
    // From mainBackground to the end of the enumeration the cases carry neither value nor flag, so
    // the name is enough. A case with a flag must therefore be declared before mainBackground, or
    // its flag would be missing here. What is left after this test are the cases with just one
    // flag.
    if (case_ >= Case::mainBackground)
        return name;
    return fmt::format("{}({})", name, flag_);
}

// Built once on the first call and shared from then on, 267 elements in all. A new case before
// mainBackground has to be added here by hand.
const std::vector<SkinElement>& SkinElement::all()
{
    static const std::vector<SkinElement> elements = [] {
        std::vector<SkinElement> out;
        // Elements with a flag come first, all unpressed or inactive ones before their
        // counterparts. This pass adds 68 elements for each value of b.
        for (bool b : {false, true}) {
            out.push_back(titleBar(b));
            for (TitleButton t : allTitleButtons)
                out.push_back(titleButton(t, b));
            for (TransportButton t : allTransportButtons)
                out.push_back(transport(t, b));
            out.push_back(workIndicator(b));
            out.push_back(mono(b));
            out.push_back(stereo(b));
            out.push_back(volumeThumb(b));
            out.push_back(balanceThumb(b));
            out.push_back(positionThumb(b));
            for (ToggleButton t : allToggleButtons) {
                // b is the pressed flag, and on is spelled out as false and true, so the two
                // passes together yield the four states of each button. The equalizer buttons do
                // the same.
                out.push_back(toggle(t, false, b));
                out.push_back(toggle(t, true, b));
            }
            // Listed although sprite is empty for it, so users of the list must expect elements
            // without a sprite.
            out.push_back(about(b));
            out.push_back(clutterBar(b));
            out.push_back(eqTitleBar(b));
            out.push_back(eqCloseButton(b));
            for (EQButton t : allEQButtons) {
                out.push_back(eqButton(t, false, b));
                out.push_back(eqButton(t, true, b));
            }
            out.push_back(eqSliderThumb(b));
            out.push_back(playlistTopLeft(b));
            out.push_back(playlistTitle(b));
            out.push_back(playlistTopTile(b));
            out.push_back(playlistTopRight(b));
            out.push_back(playlistScrollThumb(b));
            out.push_back(playlistCloseButton(b));
            for (PlaylistMenuButton item : allPlaylistMenuButtons())
                out.push_back(playlistMenu(item, b));
            out.push_back(mainShadeBackground(b));
            out.push_back(mainUnshadeButton(b));
            out.push_back(eqShadeButton(b));
            out.push_back(eqShadeBackground(b));
            out.push_back(eqUnshadeButton(b));
            out.push_back(eqShadeCloseButton(b));
            out.push_back(playlistShadeButton(b));
            out.push_back(playlistShadeLeft(b));
            out.push_back(playlistShadeRight(b));
            out.push_back(playlistUnshadeButton(b));
        }
        for (PlayStatus s : allPlayStatuses)
            out.push_back(playStatus(s));
        // The same bounds as in sprite, 0 to 27. The three kinds alternate level by level, which
        // gives 84 elements.
        for (int level = 0; level <= 27; ++level) {
            out.push_back(volumeBackground(level));
            out.push_back(balanceBackground(level));
            out.push_back(eqSliderBackground(level));
        }
        // Goes one past the digit 9 to include the blank sign.
        for (int d = 0; d <= 10; ++d)
            out.push_back(digit(d));
        for (int i = 0; i <= 4; ++i) {
            out.push_back(clutterButton(i));
            out.push_back(playlistMenuBar(i));
        }
        for (ShadeThumb t : allShadeThumbs) {
            out.push_back(mainShadeThumb(t));
            out.push_back(eqShadeVolumeThumb(t));
            out.push_back(eqShadeBalanceThumb(t));
        }
        // Takes the cases from mainBackground up to caseCount, here 14. A new case without values
        // that is added at the end is picked up by itself, provided caseCount is raised with it.
        for (auto c = std::size_t(Case::mainBackground); c < caseCount; ++c)
            out.push_back(plain(static_cast<Case>(c)));
        return out;
    }();
    return elements;
}

} // namespace skinkit
