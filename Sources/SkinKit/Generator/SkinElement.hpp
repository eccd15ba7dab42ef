// The drawable pieces of the painted skin, one value per drawable state (the play button while
// pressed, the volume background at level 13, the digit 7), and the classic sprite each stands for.
//
//   SkinElement::transport(TransportButton::play, true).sprite()  // Sprite::mainPlayButtonActive
//   SkinElement::volumeBackground(13).frame()                     // 13
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SkinKit/Generated/Sprite.hpp"

namespace skinkit {

enum class PlayStatus { playing, paused, stopped };
enum class TitleButton { options, minimize, shade, close };
enum class TransportButton { previous, play, pause, stop, next, eject };
enum class ToggleButton { shuffle, repeatTrack, equalizer, playlist };
enum class EQButton { on, autoMode, presets };
enum class ShadeThumb { left, center, right };
// The sixteen items of the playlist's menus. Not the five menu buttons of the skinned windows.
enum class PlaylistMenuButton {
    addURL,
    addDir,
    addFile,
    removeAll,
    crop,
    removeSelected,
    removeMisc,
    invertSelection,
    selectZero,
    selectAll,
    sortList,
    fileInfo,
    miscOptions,
    newList,
    saveList,
    loadList,
};

inline constexpr std::array<PlayStatus, 3> allPlayStatuses{PlayStatus::playing, PlayStatus::paused,
                                                           PlayStatus::stopped};
inline constexpr std::array<TitleButton, 4> allTitleButtons{TitleButton::options, TitleButton::minimize,
                                                            TitleButton::shade, TitleButton::close};
inline constexpr std::array<TransportButton, 6> allTransportButtons{TransportButton::previous, TransportButton::play,
                                                                    TransportButton::pause,    TransportButton::stop,
                                                                    TransportButton::next,     TransportButton::eject};
inline constexpr std::array<ToggleButton, 4> allToggleButtons{ToggleButton::shuffle, ToggleButton::repeatTrack,
                                                              ToggleButton::equalizer, ToggleButton::playlist};
inline constexpr std::array<EQButton, 3> allEQButtons{EQButton::on, EQButton::autoMode, EQButton::presets};
inline constexpr std::array<ShadeThumb, 3> allShadeThumbs{ShadeThumb::left, ShadeThumb::center, ShadeThumb::right};
const std::array<PlaylistMenuButton, 16>& allPlaylistMenuButtons();

// (normal, selected) sprites of a menu item.
std::pair<Sprite, Sprite> sprites(PlaylistMenuButton item);
// The short text the built-in skin paints on the item ("ALL" for both removeAll and selectAll).
std::string_view label(PlaylistMenuButton item);

class SkinElement {
public:
    enum class Case {
        titleBar,
        titleButton,
        transport,
        playStatus,
        workIndicator,
        mono,
        stereo,
        volumeBackground,
        volumeThumb,
        balanceBackground,
        balanceThumb,
        positionThumb,
        toggle,
        about,
        digit,
        clutterBar,
        clutterButton,
        eqTitleBar,
        eqCloseButton,
        eqButton,
        eqSliderBackground,
        eqSliderThumb,
        playlistTopLeft,
        playlistTitle,
        playlistTopTile,
        playlistTopRight,
        playlistScrollThumb,
        playlistCloseButton,
        playlistMenu,
        playlistMenuBar,
        mainShadeBackground,
        mainUnshadeButton,
        mainShadeThumb,
        eqShadeButton,
        eqShadeBackground,
        eqUnshadeButton,
        eqShadeCloseButton,
        eqShadeVolumeThumb,
        eqShadeBalanceThumb,
        playlistShadeButton,
        playlistShadeLeft,
        playlistShadeRight,
        playlistUnshadeButton,
        mainBackground,
        positionBackground,
        minus,
        eqBackground,
        eqGraphBackground,
        eqPreampLine,
        playlistLeftTile,
        playlistRightTile,
        playlistBottomLeft,
        playlistBottomRight,
        playlistBottomTile,
        playlistVisualizerBackground,
        mainShadePosition,
        playlistShadeTile,
    };
    static constexpr std::size_t caseCount = 57;

    // Flag-only cases: the Bool is active / pressed / working / enabled as the case names it.
    static constexpr SkinElement titleBar(bool active) { return {Case::titleBar, 0, active}; }
    static constexpr SkinElement titleButton(TitleButton button, bool pressed)
    {
        return {Case::titleButton, int(button), pressed};
    }
    static constexpr SkinElement transport(TransportButton button, bool pressed)
    {
        return {Case::transport, int(button), pressed};
    }
    static constexpr SkinElement playStatus(PlayStatus status) { return {Case::playStatus, int(status)}; }
    static constexpr SkinElement workIndicator(bool working) { return {Case::workIndicator, 0, working}; }
    static constexpr SkinElement mono(bool active) { return {Case::mono, 0, active}; }
    static constexpr SkinElement stereo(bool active) { return {Case::stereo, 0, active}; }
    static constexpr SkinElement volumeBackground(int level) { return {Case::volumeBackground, level}; }
    static constexpr SkinElement volumeThumb(bool pressed) { return {Case::volumeThumb, 0, pressed}; }
    static constexpr SkinElement balanceBackground(int level) { return {Case::balanceBackground, level}; }
    static constexpr SkinElement balanceThumb(bool pressed) { return {Case::balanceThumb, 0, pressed}; }
    static constexpr SkinElement positionThumb(bool pressed) { return {Case::positionThumb, 0, pressed}; }
    static constexpr SkinElement toggle(ToggleButton button, bool on, bool pressed)
    {
        return {Case::toggle, int(button), on, pressed};
    }
    static constexpr SkinElement about(bool pressed) { return {Case::about, 0, pressed}; }
    // 0 to 9, and 10 for the blank sign.
    static constexpr SkinElement digit(int value) { return {Case::digit, value}; }
    static constexpr SkinElement clutterBar(bool enabled) { return {Case::clutterBar, 0, enabled}; }
    // 0 to 4 for O, A, I, D, V.
    static constexpr SkinElement clutterButton(int index) { return {Case::clutterButton, index}; }
    static constexpr SkinElement eqTitleBar(bool active) { return {Case::eqTitleBar, 0, active}; }
    static constexpr SkinElement eqCloseButton(bool pressed) { return {Case::eqCloseButton, 0, pressed}; }
    static constexpr SkinElement eqButton(EQButton button, bool on, bool pressed)
    {
        return {Case::eqButton, int(button), on, pressed};
    }
    static constexpr SkinElement eqSliderBackground(int level) { return {Case::eqSliderBackground, level}; }
    static constexpr SkinElement eqSliderThumb(bool pressed) { return {Case::eqSliderThumb, 0, pressed}; }
    static constexpr SkinElement playlistTopLeft(bool active) { return {Case::playlistTopLeft, 0, active}; }
    static constexpr SkinElement playlistTitle(bool active) { return {Case::playlistTitle, 0, active}; }
    static constexpr SkinElement playlistTopTile(bool active) { return {Case::playlistTopTile, 0, active}; }
    static constexpr SkinElement playlistTopRight(bool active) { return {Case::playlistTopRight, 0, active}; }
    static constexpr SkinElement playlistScrollThumb(bool pressed) { return {Case::playlistScrollThumb, 0, pressed}; }
    static constexpr SkinElement playlistCloseButton(bool pressed) { return {Case::playlistCloseButton, 0, pressed}; }
    static constexpr SkinElement playlistMenu(PlaylistMenuButton item, bool selected)
    {
        return {Case::playlistMenu, int(item), selected};
    }
    // 0 to 4: add, remove, select, misc, list.
    static constexpr SkinElement playlistMenuBar(int index) { return {Case::playlistMenuBar, index}; }
    static constexpr SkinElement mainShadeBackground(bool active) { return {Case::mainShadeBackground, 0, active}; }
    static constexpr SkinElement mainUnshadeButton(bool pressed) { return {Case::mainUnshadeButton, 0, pressed}; }
    static constexpr SkinElement mainShadeThumb(ShadeThumb thumb) { return {Case::mainShadeThumb, int(thumb)}; }
    static constexpr SkinElement eqShadeButton(bool pressed) { return {Case::eqShadeButton, 0, pressed}; }
    static constexpr SkinElement eqShadeBackground(bool active) { return {Case::eqShadeBackground, 0, active}; }
    static constexpr SkinElement eqUnshadeButton(bool pressed) { return {Case::eqUnshadeButton, 0, pressed}; }
    static constexpr SkinElement eqShadeCloseButton(bool pressed) { return {Case::eqShadeCloseButton, 0, pressed}; }
    static constexpr SkinElement eqShadeVolumeThumb(ShadeThumb thumb) { return {Case::eqShadeVolumeThumb, int(thumb)}; }
    static constexpr SkinElement eqShadeBalanceThumb(ShadeThumb thumb)
    {
        return {Case::eqShadeBalanceThumb, int(thumb)};
    }
    static constexpr SkinElement playlistShadeButton(bool pressed) { return {Case::playlistShadeButton, 0, pressed}; }
    static constexpr SkinElement playlistShadeLeft(bool active) { return {Case::playlistShadeLeft, 0, active}; }
    static constexpr SkinElement playlistShadeRight(bool active) { return {Case::playlistShadeRight, 0, active}; }
    static constexpr SkinElement playlistUnshadeButton(bool pressed)
    {
        return {Case::playlistUnshadeButton, 0, pressed};
    }
    // The cases without values.
    static constexpr SkinElement plain(Case c) { return {c, 0}; }

    constexpr Case kind() const { return case_; }
    // The enumeration index, level, digit or index the case carries; 0 when it carries none.
    constexpr int value() const { return value_; }
    // The first Bool (active, pressed, working, enabled, on or selected), false when none.
    constexpr bool flag() const { return flag_; }
    // The pressed Bool of toggle and eqButton.
    constexpr bool secondFlag() const { return secondFlag_; }

    // The classic sprite this state stands for; none for the about button and the unpressed
    // buttons that are part of a larger image, and for values outside the documented ranges.
    std::optional<Sprite> sprite() const;
    // The frame of a multi-frame sprite (the slider backgrounds' level), else 0.
    int frame() const;
    // "volumeBackground(13)", "transport(play, pressed: true)": for labels and test output.
    std::string description() const;

    // Every element the painter paints, each state once.
    static const std::vector<SkinElement>& all();

    constexpr bool operator==(const SkinElement&) const = default;

private:
    constexpr SkinElement(Case c, int value, bool flag = false, bool secondFlag = false)
        : case_(c)
        , value_(value)
        , flag_(flag)
        , secondFlag_(secondFlag)
    {
    }

    Case case_;
    int value_;
    bool flag_;
    bool secondFlag_;
};

std::string_view toString(SkinElement::Case c);

} // namespace skinkit

template <>
struct std::hash<skinkit::SkinElement> {
    std::size_t operator()(const skinkit::SkinElement& e) const noexcept
    {
        const auto bits = (std::uint64_t(e.kind()) << 40) ^ (std::uint64_t(std::uint32_t(e.value())) << 2)
                          ^ (std::uint64_t(e.flag()) << 1) ^ std::uint64_t(e.secondFlag());
        return std::hash<std::uint64_t>{}(bits);
    }
};
