// The 212 named sprites of the classic skins, each a rectangle on one sheet. The raw value is the
// upper-snake name ("MAIN_PLAY_BUTTON"); the case is its lower-camel form.
//
//   source(Sprite::mainPlayButton)  // cbuttons, 23,0 23x18
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "SkinKit/Generated/SpriteSheet.hpp"
#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit {

// The enumerators have no explicit values, so they run from 0 for mainBalanceBackground to 211 for
// genCloseSelected. Inserting, removing or moving one renumbers those after it, so anything
// indexed by the number has to change in the same step. Related states sit next to each other, but
// their order differs between groups; check it before deriving one sprite from another by
// arithmetic.
enum class Sprite {
    mainBalanceBackground,
    mainBalanceThumb,
    mainBalanceThumbActive,
    // Six buttons in pairs, the plain state first and Active right after it: mainPreviousButton is
    // 3 and mainPreviousButtonActive is 4.
    mainPreviousButton,
    mainPreviousButtonActive,
    mainPlayButton,
    mainPlayButtonActive,
    mainPauseButton,
    mainPauseButtonActive,
    mainStopButton,
    mainStopButtonActive,
    mainNextButton,
    mainNextButtonActive,
    mainEjectButton,
    mainEjectButtonActive,
    mainWindowBackground,
    mainStereo,
    mainStereoSelected,
    mainMono,
    mainMonoSelected,
    // This run of twelve is repeated in the same order by the Ex names, so a sprite and its Ex
    // counterpart are 12 apart: digit0 is 22 and digit0Ex is 34. Digit n is 22 + n.
    noMinusSign,
    minusSign,
    digit0,
    digit1,
    digit2,
    digit3,
    digit4,
    digit5,
    digit6,
    digit7,
    digit8,
    digit9,
    noMinusSignEx,
    minusSignEx,
    digit0Ex,
    digit1Ex,
    digit2Ex,
    digit3Ex,
    digit4Ex,
    digit5Ex,
    digit6Ex,
    digit7Ex,
    digit8Ex,
    digit9Ex,
    mainPlayingIndicator,
    mainPausedIndicator,
    mainStoppedIndicator,
    mainNotWorkingIndicator,
    mainWorkingIndicator,
    playlistTopTile,
    playlistTopLeftCorner,
    playlistTitleBar,
    playlistTopRightCorner,
    // The four selected top pieces follow the four plain ones in the same order, 4 apart, although
    // playlistTopLeftSelected drops the word Corner.
    playlistTopTileSelected,
    playlistTopLeftSelected,
    playlistTitleBarSelected,
    playlistTopRightCornerSelected,
    playlistLeftTile,
    playlistRightTile,
    playlistBottomTile,
    playlistBottomLeftCorner,
    playlistBottomRightCorner,
    playlistVisualizerBackground,
    playlistShadeBackground,
    playlistShadeBackgroundLeft,
    playlistShadeBackgroundRight,
    playlistShadeBackgroundRightSelected,
    // The selected state comes first here, the reverse of the menu entries that follow.
    playlistScrollHandleSelected,
    playlistScrollHandle,
    playlistAddUrl,
    playlistAddUrlSelected,
    playlistAddDir,
    playlistAddDirSelected,
    playlistAddFile,
    playlistAddFileSelected,
    playlistRemoveAll,
    playlistRemoveAllSelected,
    playlistCrop,
    playlistCropSelected,
    // This is the plain state of the entry named \"remove selected\"; its highlighted state is the
    // next enumerator, with the doubled suffix. Going by the suffix alone would take this one for
    // a highlighted sprite.
    playlistRemoveSelected,
    playlistRemoveSelectedSelected,
    playlistRemoveMisc,
    playlistRemoveMiscSelected,
    playlistInvertSelection,
    playlistInvertSelectionSelected,
    playlistSelectZero,
    playlistSelectZeroSelected,
    playlistSelectAll,
    playlistSelectAllSelected,
    playlistSortList,
    playlistSortListSelected,
    playlistFileInfo,
    playlistFileInfoSelected,
    playlistMiscOptions,
    playlistMiscOptionsSelected,
    playlistNewList,
    playlistNewListSelected,
    playlistSaveList,
    playlistSaveListSelected,
    playlistLoadList,
    playlistLoadListSelected,
    playlistAddMenuBar,
    playlistRemoveMenuBar,
    playlistSelectMenuBar,
    playlistMiscMenuBar,
    playlistListBar,
    playlistCloseSelected,
    playlistCollapseSelected,
    playlistExpandSelected,
    // Again selected before plain.
    eqShadeBackgroundSelected,
    eqShadeBackground,
    eqShadeVolumeSliderLeft,
    eqShadeVolumeSliderCenter,
    eqShadeVolumeSliderRight,
    eqShadeBalanceSliderLeft,
    eqShadeBalanceSliderCenter,
    eqShadeBalanceSliderRight,
    eqMaximizeButtonActive,
    eqMinimizeButtonActive,
    eqShadeCloseButton,
    eqShadeCloseButtonActive,
    eqWindowBackground,
    eqTitleBar,
    eqTitleBarSelected,
    eqSliderBackground,
    eqSliderThumb,
    eqSliderThumbSelected,
    eqCloseButton,
    eqCloseButtonActive,
    eqMaximizeButtonActiveFallback,
    // Four states in the order plain, depressed, selected, both, so depressed adds 1 and selected
    // adds 2: from 130, the selected and depressed button is 133. The auto, shuffle and repeat
    // buttons use the same order.
    eqOnButton,
    eqOnButtonDepressed,
    eqOnButtonSelected,
    eqOnButtonSelectedDepressed,
    eqAutoButton,
    eqAutoButtonDepressed,
    eqAutoButtonSelected,
    eqAutoButtonSelectedDepressed,
    eqGraphBackground,
    eqGraphLineColors,
    eqPresetsButton,
    eqPresetsButtonSelected,
    eqPreampLine,
    mainPositionSliderBackground,
    mainPositionSliderThumb,
    mainPositionSliderThumbSelected,
    mainShuffleButton,
    mainShuffleButtonDepressed,
    mainShuffleButtonSelected,
    mainShuffleButtonSelectedDepressed,
    mainRepeatButton,
    mainRepeatButtonDepressed,
    mainRepeatButtonSelected,
    mainRepeatButtonSelectedDepressed,
    // In this group and the playlist one, selected adds 1 and depressed adds 2, the opposite of
    // shuffle and repeat above, and the combined name swaps its suffixes too.
    mainEqButton,
    mainEqButtonSelected,
    mainEqButtonDepressed,
    mainEqButtonDepressedSelected,
    mainPlaylistButton,
    mainPlaylistButtonSelected,
    mainPlaylistButtonDepressed,
    mainPlaylistButtonDepressedSelected,
    mainTitleBar,
    mainTitleBarSelected,
    mainEasterEggTitleBar,
    mainEasterEggTitleBarSelected,
    mainOptionsButton,
    mainOptionsButtonDepressed,
    mainMinimizeButton,
    mainMinimizeButtonDepressed,
    mainShadeButton,
    mainShadeButtonDepressed,
    mainCloseButton,
    mainCloseButtonDepressed,
    mainClutterBarBackground,
    mainClutterBarBackgroundDisabled,
    mainClutterBarButtonOSelected,
    mainClutterBarButtonASelected,
    mainClutterBarButtonISelected,
    mainClutterBarButtonDSelected,
    mainClutterBarButtonVSelected,
    mainShadeBackground,
    mainShadeBackgroundSelected,
    mainShadeButtonSelected,
    mainShadeButtonSelectedDepressed,
    mainShadePositionBackground,
    mainShadePositionThumb,
    mainShadePositionThumbLeft,
    mainShadePositionThumbRight,
    mainVolumeBackground,
    mainVolumeThumb,
    mainVolumeThumbSelected,
    // Six selected pieces, then the same six plain ones in the same order: genTopLeftSelected is
    // 192 and genTopLeft is 198.
    genTopLeftSelected,
    genTopLeftEndSelected,
    genTopCenterFillSelected,
    genTopRightEndSelected,
    genTopLeftRightFillSelected,
    genTopRightSelected,
    genTopLeft,
    genTopLeftEnd,
    genTopCenterFill,
    genTopRightEnd,
    genTopLeftRightFill,
    genTopRight,
    genBottomLeft,
    genBottomRight,
    genBottomFill,
    genMiddleLeft,
    genMiddleLeftBottom,
    genMiddleRight,
    genMiddleRightBottom,
    genCloseSelected,
};

// Written by hand, not derived from the enum: it must stay one more than the number of the last
// enumerator, here 211 + 1, and it fixes the size of the array below.
inline constexpr std::size_t spriteCount = 212;

// Every sprite in case order.
const std::array<Sprite, spriteCount>& allSprites();

// The rectangle means nothing without its sheet, since the same coordinates can occur on several
// sheets.
struct SpriteSource {
    SpriteSheet sheet = SpriteSheet::main;
    IntRect rect;

    // Declaring the constructor below suppresses the implicit default one, so it has to be
    // requested here.
    constexpr SpriteSource() = default;
    constexpr SpriteSource(SpriteSheet sheet, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height)
        : sheet(sheet)
        , rect(x, y, width, height)
    {
    }

    constexpr bool operator==(const SpriteSource&) const = default;
};

std::string_view toString(Sprite sprite);
// Case-sensitive: "main_play_button" is no sprite.
std::optional<Sprite> spriteFromString(std::string_view rawValue);
// Reads five constant tables by index: no hashing, no allocation.
SpriteSource source(Sprite sprite);

// This header sees just a forward declaration of the JSON type, so a caller that uses the result
// must include the full nlohmann header.
nlohmann::json toJson(Sprite sprite);
std::optional<Sprite> spriteFromJson(const nlohmann::json& json);

} // namespace skinkit

// Lets a SpriteSource be a key in unordered containers. It hashes the same values that equality
// compares, so equal sources get equal hashes; a field added to the struct takes part in equality
// at once, but has to be added here by hand to influence the hash.
template <>
struct std::hash<skinkit::SpriteSource> {
    std::size_t operator()(const skinkit::SpriteSource& s) const noexcept
    {
        using skinkit::detail::hashCombine;
        // The type of s.sheet selects the sheet overload of toString, not the sprite one. The
        // standard promises equal string hashes just within one run of the program, so the result
        // should not be stored.
        std::size_t seed = std::hash<std::string_view>{}(skinkit::toString(s.sheet));
        // Each step feeds the previous result back in as the seed. The cast is well defined for
        // negative values, which wrap: -1 becomes 2^64 - 1.
        seed = hashCombine(seed, static_cast<std::uint64_t>(s.rect.x));
        seed = hashCombine(seed, static_cast<std::uint64_t>(s.rect.y));
        seed = hashCombine(seed, static_cast<std::uint64_t>(s.rect.width));
        return hashCombine(seed, static_cast<std::uint64_t>(s.rect.height));
    }
};
