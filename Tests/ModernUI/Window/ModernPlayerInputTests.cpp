// The modern window controller's scripted presses and drags and its menu anchors, on the real
// buttons and sliders of the cards.
#include "ModernPlayerFixture.hpp"

#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Window/ModernRootView.hpp"

#include <cmath>
#include <limits>

using namespace modernui;
using namespace modernui::playertest;

namespace {

using Strings = std::vector<std::string>;
using Phase = ModernSlider::Phase;

// Counts presses on the real play button, so a test can tell a press that was carried out from one
// answered without touching the button.
class ModernPlayerInputTest : public PlayerTest {
protected:
    // Shows a fresh window and applies a state that is default except for playback and working.
    // Each call replaces the fixture's player, so references taken from an earlier call dangle.
    ModernPlayer& withState(ModernPlayerState::Playback playback, bool working = false)
    {
        ModernPlayer& p = shown();
        ModernPlayerState state;
        state.playback = playback;
        state.working = working;
        p.setState(state);
        // Assigning onPress replaces the button's handler, so play presses land in this counter
        // instead. It has to be set again for each new player, because the button belongs to that
        // player's card.
        p.root().nowPlaying().playButton().onPress = [this] { ++playPresses; };
        return p;
    }
    int playPresses = 0;
};

} // namespace

// The answer says whether the wanted state holds or was asked for, not whether the button was
// pressed. Play while already playing answers true with 0 presses, and stopped but working counts
// as playing: play presses nothing, while pause presses once. Pause when stopped and idle is the
// one refusal.
TEST_F(ModernPlayerInputTest, PlayAndPauseFollowThePlayback)
{
    using Playback = ModernPlayerState::Playback;
    struct Case {
        ModernControl control;
        Playback playback;
        bool working;
        bool answer;
        int presses;
    };
    const std::vector<Case> cases{
        {ModernControl::play, Playback::playing, false, true, 0},
        {ModernControl::play, Playback::stopped, true, true, 0},
        {ModernControl::play, Playback::paused, false, true, 1},
        {ModernControl::pause, Playback::stopped, false, false, 0},
        {ModernControl::pause, Playback::stopped, true, true, 1},
        {ModernControl::pause, Playback::playing, false, true, 1},
        {ModernControl::playPause, Playback::stopped, false, true, 1},
    };
    for (const Case& c : cases) {
        ModernPlayer& p = withState(c.playback, c.working);
        // The counter belongs to the fixture and outlives each case's player, so it starts again
        // from zero here.
        playPresses = 0;
        const std::string name = std::string(toString(c.control)) + " " + std::to_string(static_cast<int>(c.playback));
        EXPECT_EQ(p.press(c.control), c.answer) << name;
        EXPECT_EQ(playPresses, c.presses) << name;
    }
}

TEST_F(ModernPlayerInputTest, PressesReachTheCardsButtons)
{
    ModernPlayer& p = withState(ModernPlayerState::Playback::playing);
    ModernPlayerState state = p.state();
    state.canFavourite = true;
    state.equalizer.bands[2] = 3; // not flat: Reset is enabled
    p.setState(state);
    // With no host callback the press must still answer true. It also records nothing, so the list
    // checked below holds a single "stop", from the loop.
    p.onEvent = nullptr;
    EXPECT_TRUE(p.press(ModernControl::stop)) << "even without a host";
    p.onEvent = [this](const ModernEvent& event) { events.push_back(eventName(event)); };
    for (ModernControl control : {ModernControl::stop, ModernControl::next, ModernControl::previous,
                                  ModernControl::favourite, ModernControl::genre, ModernControl::eqReset})
        EXPECT_TRUE(p.press(control)) << toString(control);
    EXPECT_EQ(events, (Strings{"stop", "next", "previous", "favourite", "genreMenu", "eqReset"}));
    p.root().nowPlaying().nextButton().setEnabled(false);
    EXPECT_FALSE(p.press(ModernControl::next)) << "disabled";
    EXPECT_FALSE(p.press(ModernControl::retry)) << "hidden without a retry offer";
    // Volume is a slider, so it refuses a press and answers only to a drag.
    EXPECT_FALSE(p.press(ModernControl::volume));

    // Compared with the value before the press, so the check doesn't depend on the toggle's
    // default.
    const bool on = p.root().equalizer().toggle().isOn();
    EXPECT_TRUE(p.press(ModernControl::eqToggle));
    EXPECT_NE(p.root().equalizer().toggle().isOn(), on);
    // Drops what the earlier presses recorded, leaving only the mini player's event to compare.
    events.clear();
    EXPECT_TRUE(p.press(ModernControl::miniPlayer));
    EXPECT_TRUE(p.isMini());
    EXPECT_EQ(events, Strings{"layoutChanged"});
}

TEST_F(ModernPlayerInputTest, DragsSetTheSliderAndReportBeganThenEnded)
{
    ModernPlayer& p = withState(ModernPlayerState::Playback::playing);
    ModernSlider& volume = p.root().nowPlaying().volume();
    std::vector<std::pair<double, Phase>> changes;
    volume.onChange = [&changes](double value, Phase phase) { changes.emplace_back(value, phase); };
    // Drag targets are fractions from 0 to 1. 1.7 is clamped before it is reported, so both the
    // began and the ended phase carry 1.
    EXPECT_TRUE(p.drag(ModernControl::volume, 1.7));
    EXPECT_EQ(volume.value(), 1);
    EXPECT_EQ(changes, (std::vector<std::pair<double, Phase>>{{1, Phase::began}, {1, Phase::ended}}));

    EXPECT_FALSE(p.drag(ModernControl::position, 0.5)) << "no seeking";
    EXPECT_FALSE(p.drag(ModernControl::play, 0.5));
    // The control's number is the band's index: eq3 moves band(3).
    EXPECT_TRUE(p.drag(ModernControl::eq3, 0.25));
    EXPECT_EQ(p.root().equalizer().band(3).value(), 0.25);
    EXPECT_TRUE(p.drag(ModernControl::preamp, 0.75));
    EXPECT_EQ(p.root().equalizer().preamp().value(), 0.75);
    p.root().equalizer().preamp().setEnabled(false);
    EXPECT_FALSE(p.drag(ModernControl::preamp, 0.5));
}

// With one station only index 0 is valid, and -1 and 1 are the nearest misses on either side. The
// single event shows that refused indexes send nothing.
TEST_F(ModernPlayerInputTest, PlayStationChecksTheIndex)
{
    ModernPlayer& p = shown();
    ModernPlayerState state;
    state.stations = {ModernPlayerState::Station{}};
    p.setState(state);
    EXPECT_FALSE(p.playStation(-1));
    EXPECT_FALSE(p.playStation(1));
    EXPECT_TRUE(p.playStation(0));
    EXPECT_EQ(events, Strings{"playStation"});
    // The answer comes from the index check, so it stays true with nobody listening.
    p.root().stations().onEvent = nullptr;
    EXPECT_TRUE(p.playStation(0));
}

// The scale is linear from -12 to 12 dB, so 6 dB gives (6 + 12) / 24 = 0.75. Values beyond the
// ends are clamped, and NaN, which passes through an ordinary clamp, falls back to the middle.
TEST_F(ModernPlayerInputTest, EqFractionMapsDecibels)
{
    for (const auto& [decibels, fraction] : std::vector<std::pair<double, double>>{
             {0, 0.5}, {-12, 0}, {-30, 0}, {6, 0.75}, {20, 1}, {std::numeric_limits<double>::quiet_NaN(), 0.5}})
        EXPECT_DOUBLE_EQ(ModernPlayer::eqFraction(decibels), fraction) << decibels;
}

TEST_F(ModernPlayerInputTest, MenuAnchorsSitBelowTheirViews)
{
    ModernPlayer& p = shown();
    NowPlayingCard& card = p.root().nowPlaying();
    EXPECT_EQ(p.genreMenuAnchor(), menuAnchorBelow(card.genreButton()));
    EXPECT_EQ(p.moreMenuAnchor(), menuAnchorBelow(card.moreButton()));
    // Mini mode moves the genre anchor from the card's button to the mini view's subtitle.
    p.setMini(true, false);
    EXPECT_EQ(p.genreMenuAnchor(), menuAnchorBelow(card.mini().subtitleLabel()));

    // The presets menu needs the equalizer: it opens, leaving mini mode, and the host hears first.
    events.clear();
    // Asking for this anchor changes the layout, so the expected position is computed only after
    // the call.
    const QPointF anchor = p.presetsMenuAnchor();
    EXPECT_EQ(events, Strings{"layoutChanged"});
    EXPECT_FALSE(p.isMini());
    EXPECT_TRUE(p.openPanels().contains(ModernPanel::equalizer));
    EXPECT_EQ(anchor, menuAnchorBelow(p.root().equalizer().presetsButton()));
    p.presetsMenuAnchor();
    EXPECT_EQ(events.size(), 1u) << "already open";
}
