/*
 * Checks the value type that stands for one skin element in one state. An element is built by a
 * factory from its state, compared and hashed as a cache key, and asked for its sprite, which is
 * empty where the element has no picture in that state. The last test covers the playlist menu
 * items, whose sprites are expected at positions worked out from the item's enum value, so the
 * order of the two enums is part of the contract.
 */
#include "SkinKit/Generator/SkinElement.hpp"

#include <unordered_set>

#include <gtest/gtest.h>

#include "SkinKit/SkinKitModule.hpp"

using namespace skinkit;

TEST(SkinElement, ModuleName)
{
    EXPECT_STREQ(SkinKitModule::name, "SkinKit");
}

// Two elements that differ in one associated value must be unequal, or a cache keyed by them would
// hand back the picture of the wrong state.
TEST(SkinElement, CacheKeysDifferByEveryAssociatedValue)
{
    EXPECT_NE(SkinElement::titleBar(true), SkinElement::titleBar(false));
    // The first flag changes the key of the presets button but not its sprite, so equal sprites do
    // not mean equal elements.
    const auto presetsOn = SkinElement::eqButton(EQButton::presets, true, false);
    const auto presetsOff = SkinElement::eqButton(EQButton::presets, false, false);
    EXPECT_NE(presetsOn, presetsOff);
    EXPECT_EQ(presetsOn.sprite(), presetsOff.sprite());
    // This asks for more than std::hash promises: unequal values may collide in general, but these
    // two digits must not, which shows that the hash takes in the associated value.
    EXPECT_NE(std::hash<SkinElement>{}(SkinElement::digit(3)), std::hash<SkinElement>{}(SkinElement::digit(4)));
    // The two flags are swapped rather than changed, so a key that merely counted the set flags
    // would fail here.
    EXPECT_NE(SkinElement::toggle(ToggleButton::shuffle, true, false),
              SkinElement::toggle(ToggleButton::shuffle, false, true));
    // Same value, different cases.
    EXPECT_NE(SkinElement::volumeBackground(3), SkinElement::balanceBackground(3));
}

TEST(SkinElement, AllListsEachStateOnceAndCoversEveryCase)
{
    const auto& all = SkinElement::all();
    // Duplicates collapse in the set, so equal sizes prove that no state is listed twice.
    std::unordered_set<SkinElement> unique(all.begin(), all.end());
    EXPECT_EQ(unique.size(), all.size());
    // The kinds are gathered without their values. A new case raises caseCount but not this set
    // until all() lists at least one state of it.
    std::unordered_set<int> cases;
    for (const auto& e : all)
        cases.insert(int(e.kind()));
    EXPECT_EQ(cases.size(), SkinElement::caseCount);
}

// The flags of toggle are selected first, then pressed: (playlist, false, true) gives the
// depressed sprite. The presets button shows its pressed state with the sprite named Selected.
// Values past the end give no sprite instead of being clamped: volume backgrounds stop at 27,
// clutter buttons at 4, and digit 10 is the blank in place of a minus sign, while 11 has nothing.
TEST(SkinElement, SpritesByState)
{
    struct Row {
        SkinElement element;
        std::optional<Sprite> sprite;
    };
    const Row rows[] = {
        {SkinElement::titleBar(false), Sprite::mainTitleBar},
        {SkinElement::titleBar(true), Sprite::mainTitleBarSelected},
        {SkinElement::titleButton(TitleButton::close, true), Sprite::mainCloseButtonDepressed},
        {SkinElement::titleButton(TitleButton::minimize, false), Sprite::mainMinimizeButton},
        {SkinElement::transport(TransportButton::play, true), Sprite::mainPlayButtonActive},
        {SkinElement::transport(TransportButton::eject, false), Sprite::mainEjectButton},
        {SkinElement::playStatus(PlayStatus::stopped), Sprite::mainStoppedIndicator},
        {SkinElement::workIndicator(true), Sprite::mainWorkingIndicator},
        {SkinElement::toggle(ToggleButton::equalizer, true, true), Sprite::mainEqButtonDepressedSelected},
        {SkinElement::toggle(ToggleButton::repeatTrack, true, true), Sprite::mainRepeatButtonSelectedDepressed},
        {SkinElement::toggle(ToggleButton::playlist, false, true), Sprite::mainPlaylistButtonDepressed},
        {SkinElement::about(false), std::nullopt},
        {SkinElement::digit(7), Sprite::digit7Ex},
        {SkinElement::digit(10), Sprite::noMinusSignEx},
        {SkinElement::digit(11), std::nullopt},
        {SkinElement::volumeBackground(27), Sprite::mainVolumeBackground},
        {SkinElement::volumeBackground(28), std::nullopt},
        {SkinElement::clutterBar(false), Sprite::mainClutterBarBackgroundDisabled},
        {SkinElement::clutterButton(4), Sprite::mainClutterBarButtonVSelected},
        {SkinElement::clutterButton(5), std::nullopt},
        {SkinElement::eqButton(EQButton::autoMode, true, true), Sprite::eqAutoButtonSelectedDepressed},
        {SkinElement::eqButton(EQButton::presets, false, true), Sprite::eqPresetsButtonSelected},
        {SkinElement::playlistCloseButton(false), std::nullopt},
        {SkinElement::playlistCloseButton(true), Sprite::playlistCloseSelected},
        {SkinElement::playlistMenuBar(4), Sprite::playlistListBar},
        {SkinElement::playlistMenu(PlaylistMenuButton::crop, true), Sprite::playlistCropSelected},
        {SkinElement::mainUnshadeButton(true), Sprite::mainShadeButtonSelectedDepressed},
        {SkinElement::mainShadeThumb(ShadeThumb::center), Sprite::mainShadePositionThumb},
        {SkinElement::eqShadeBalanceThumb(ShadeThumb::right), Sprite::eqShadeBalanceSliderRight},
        {SkinElement::eqShadeButton(true), Sprite::eqMaximizeButtonActive},
        {SkinElement::eqUnshadeButton(true), Sprite::eqMinimizeButtonActive},
        {SkinElement::playlistShadeLeft(true), Sprite::playlistShadeBackgroundLeft},
        {SkinElement::playlistShadeRight(true), Sprite::playlistShadeBackgroundRightSelected},
        {SkinElement::plain(SkinElement::Case::minus), Sprite::minusSignEx},
        {SkinElement::plain(SkinElement::Case::playlistShadeTile), Sprite::playlistShadeBackground},
    };
    // The description is printed on failure, because the loop alone would not tell which row went
    // wrong.
    for (const Row& row : rows)
        EXPECT_EQ(row.element.sprite(), row.sprite) << row.element.description();
    // The frame is the index of the picture within a sheet that holds several. A digit has a
    // sprite of its own for each value, so its frame stays 0.
    EXPECT_EQ(SkinElement::eqSliderBackground(20).frame(), 20);
    EXPECT_EQ(SkinElement::digit(7).frame(), 0);
}

// Item i has its normal sprite at 69 + 2i and its selected one right after it: item 0 takes 69 and
// 70, item 1 takes 71 and 72. A sprite inserted earlier in the enum, or a reordered menu item,
// breaks this.
TEST(SkinElement, MenuItemSpritesStandTogetherInTheTable)
{
    for (PlaylistMenuButton item : allPlaylistMenuButtons()) {
        const int i = int(item);
        const auto [normal, selected] = sprites(item);
        EXPECT_EQ(int(normal), 69 + 2 * i);
        EXPECT_EQ(int(selected), 70 + 2 * i);
        EXPECT_EQ(std::string(toString(selected)), std::string(toString(normal)) + "_SELECTED");
    }
    // Labels are not unique, as two items both read ALL, so a label cannot serve to identify an
    // item.
    EXPECT_EQ(label(PlaylistMenuButton::removeAll), "ALL");
    EXPECT_EQ(label(PlaylistMenuButton::selectAll), "ALL");
    EXPECT_EQ(label(PlaylistMenuButton::selectZero), "NONE");
    EXPECT_EQ(label(PlaylistMenuButton::addURL), "URL");
}
