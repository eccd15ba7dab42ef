/*
 * Lets the host drive the window's controls by name and find the points where menus hang. A press
 * runs a button's own callbacks, or goes straight to the player or the equalizer's switch; a drag
 * sets a slider and then reports a whole gesture through its callback. The returned bool tells
 * whether the control took the request, not whether a listener did anything with it. The anchors
 * come from the current widgets, and asking for the presets one can open a panel first.
 */
#include "ModernUI/Window/ModernPlayer.hpp"

#include "ModernUI/Cards/EqualizerCard.hpp"
#include "ModernUI/Cards/MiniPlayerView.hpp"
#include "ModernUI/Cards/NowPlayingCard.hpp"
#include "ModernUI/Cards/StationsCard.hpp"
#include "ModernUI/Components/Controls/CapsuleButton.hpp"
#include "ModernUI/Components/Controls/GlyphButton.hpp"
#include "ModernUI/Components/Controls/MenuAnchor.hpp"
#include "ModernUI/Components/Controls/ModernSlider.hpp"
#include "ModernUI/Components/Controls/ModernSwitch.hpp"
#include "ModernUI/Components/Layers/PassiveLabel.hpp"
#include "ModernUI/Window/ModernRootView.hpp"

#include <algorithm>
#include <cmath>

namespace modernui {

namespace {

// A scripted press goes the way of a click: the press callback, then the action.
bool pressGlyph(GlyphButton& button)
{
    // A disabled button refuses before either callback runs, so false means nothing happened. An
    // enabled one answers true even with no callbacks set.
    if (!button.isEnabled())
        return false;
    if (button.onPress)
        button.onPress();
    if (button.action)
        button.action();
    return true;
}

// Unlike pressGlyph() this does not look at the enabled state and answers true in every case; a
// caller that must refuse, as the retry case does, has to test first.
bool pressCapsule(CapsuleButton& button)
{
    if (button.onPress)
        button.onPress();
    if (button.action)
        button.action();
    return true;
}

} // namespace

// --- Menu anchors.

QPointF ModernPlayer::genreMenuAnchor() const
{
    // The mini strip can stay built after mini mode ends, so both its existence and the root's
    // mode are tested; otherwise the menu would hang from a label that is not in use.
    const NowPlayingCard& card = root_->nowPlaying();
    // Mini mode builds the strip.
    if (const MiniPlayerView* mini = card.builtMini(); mini && root_->isMini())
        return menuAnchorBelow(mini->subtitleLabel());
    return menuAnchorBelow(card.genreButton());
}

QPointF ModernPlayer::moreMenuAnchor() const
{
    return menuAnchorBelow(root_->nowPlaying().moreButton());
}

// Not const, because a closed equalizer panel is opened here, without animation. The card is then
// laid out before the button is measured, so that the anchor does not come from an earlier layout.
QPointF ModernPlayer::presetsMenuAnchor()
{
    if (!root_->openPanels().contains(ModernPanel::equalizer))
        setPanel(ModernPanel::equalizer, true, false);
    EqualizerCard& equalizer = root_->equalizer();
    equalizer.layoutCard();
    return menuAnchorBelow(equalizer.presetsButton());
}

// --- Scripted input.

bool ModernPlayer::press(ModernControl control)
{
    NowPlayingCard& card = root_->nowPlaying();
    EqualizerCard& equalizer = root_->equalizer();
    // Playing and working both count as under way for the play and pause cases below. They share
    // one button, so this test is what keeps a scripted play from pausing and a scripted pause
    // from starting playback.
    const bool playing = state_.playback == ModernPlayerState::Playback::playing;
    switch (control) {
    case ModernControl::play:
        // Already under way: nothing to press.
        return playing || state_.working ? true : pressGlyph(card.playButton());
    // The mirror of play: with nothing under way it answers false, whereas a play that is already
    // satisfied answers true.
    case ModernControl::pause:
        return playing || state_.working ? pressGlyph(card.playButton()) : false;
    case ModernControl::playPause:
        return pressGlyph(card.playButton());
    case ModernControl::stop:
        // Sent directly as an event, so no button's state can refuse it.
        forward(ModernEvent::Stop{});
        return true;
    case ModernControl::next:
        return pressGlyph(card.nextButton());
    case ModernControl::previous:
        return pressGlyph(card.previousButton());
    case ModernControl::favourite:
        return pressGlyph(card.favouriteButton());
    case ModernControl::more:
        return pressGlyph(card.moreButton());
    case ModernControl::genre:
        return pressCapsule(card.genreButton());
    case ModernControl::retry:
        // The retry button may not have been built yet, and a built one may be hidden; either way
        // there is nothing to press.
        if (CapsuleButton* retry = card.builtRetryButton(); retry && !retry->isHidden())
            return pressCapsule(*retry);
        return false;
    case ModernControl::skipForward:
        return pressGlyph(card.skipForwardButton());
    case ModernControl::skipBack:
        return pressGlyph(card.skipBackButton());
    case ModernControl::identify:
        return pressGlyph(card.songIDButton());
    case ModernControl::airPlayButton:
        return pressGlyph(card.airPlayButton());
    case ModernControl::equalizerButton:
        return pressGlyph(card.equalizerButton());
    case ModernControl::stationsButton:
        return pressGlyph(card.stationsButton());
    case ModernControl::appearanceButton:
        return pressGlyph(card.appearanceButton());
    case ModernControl::miniPlayer:
        toggleMini();
        return true;
    case ModernControl::eqToggle:
        equalizer.toggle().toggle();
        return true;
    case ModernControl::presets:
        return pressCapsule(equalizer.presetsButton());
    case ModernControl::eqReset:
        return pressGlyph(equalizer.resetButton());
    case ModernControl::volume:
    case ModernControl::position:
    case ModernControl::preamp:
    case ModernControl::eq0:
    case ModernControl::eq1:
    case ModernControl::eq2:
    case ModernControl::eq3:
    case ModernControl::eq4:
    case ModernControl::eq5:
    case ModernControl::eq6:
    case ModernControl::eq7:
    case ModernControl::eq8:
    case ModernControl::eq9:
        return false; // sliders are dragged, not pressed
    }
    return false;
}

bool ModernPlayer::drag(ModernControl control, double fraction)
{
    ModernSlider* slider = nullptr;
    switch (control) {
    case ModernControl::volume:
        slider = &root_->nowPlaying().volume();
        break;
    case ModernControl::position:
        // Refused before the slider is touched, so a stream that cannot seek never shows a moved
        // knob.
        if (!state_.canSeek)
            return false;
        slider = &root_->nowPlaying().progress();
        break;
    case ModernControl::preamp:
        slider = &root_->equalizer().preamp();
        break;
    default:
        // Only the band controls have an index; a control without one is no slider and is refused.
        if (const std::optional<int> band = bandIndex(control))
            slider = &root_->equalizer().band(*band);
        else
            return false;
    }
    if (!slider->isEnabled())
        return false;
    // A scripted drag reports began, then ended, as a press and release on the knob would (the
    // slider's own set() reports a began phase as changed).
    slider->setValue(std::clamp(fraction, 0.0, 1.0));
    // The value is read from the slider again for each report, so if the began handler moves the
    // knob, ended carries the new position. The callback is tested twice because the first call
    // could also clear it.
    if (slider->onChange)
        slider->onChange(slider->value(), ModernSlider::Phase::began);
    if (slider->onChange)
        slider->onChange(slider->value(), ModernSlider::Phase::ended);
    return true;
}

bool ModernPlayer::playStation(int index)
{
    StationsCard& stations = root_->stations();
    // With five stations the indices 0 to 4 pass; -1 and 5 are refused, and an empty list refuses
    // everything.
    if (index < 0 || static_cast<std::size_t>(index) >= stations.stations().size())
        return false;
    if (stations.onEvent)
        stations.onEvent(ModernEvent::PlayStation{index});
    return true;
}

// Maps -12...12 dB linearly onto a slider's 0...1: 0 dB gives 12 / 24 = 0.5, 6 dB gives 18 / 24 =
// 0.75, and 20 dB is cut to 12 and gives 1. NaN and both infinities give the middle, so an
// unusable gain reads as flat.
double ModernPlayer::eqFraction(double decibels)
{
    if (!std::isfinite(decibels))
        return 0.5;
    if (decibels <= -12)
        return 0;
    return (std::min(decibels, 12.0) + 12) / 24;
}

} // namespace modernui
