/*
 * Turns pointer and wheel input on a skinned window into a list of outputs: control events, window
 * drag steps and marquee scrub signals. A press hit-tests the skin, asks behaviour() how the
 * control reacts and usually stores a gesture; drags and the release then continue that gesture
 * and do nothing when there is none. Slider movement goes through slide(), which keeps the chosen
 * value in overrides, so that repeated values produce no further event. The window state is only
 * read here, and changes to it are requested through the returned events. cancel() ends a gesture
 * that will get no release.
 */
#include "SkinUI/SkinInteraction.hpp"

#include <algorithm>
#include <cmath>

#include "SkinKit/Render/Layout.hpp"
#include "SkinUI/Rounding.hpp"
#include "SkinUI/SkinScale.hpp"
#include "SkinUI/SkinStateMapper.hpp"
#include "SkinUI/SliderValues.hpp"

namespace skinui {

namespace {

using skinkit::Control;
using skinkit::WindowKind;
using skinkit::WindowState;
using Kind = SkinControlEvent::Kind;
using Behaviour = ControlBehaviour::Kind;

// The position in bandControls is the band number, so this serves both as the test for a band
// slider and as the index into the state's bands.
std::optional<std::int64_t> bandIndex(Control control)
{
    const auto& bands = skinkit::bandControls;
    const auto found = std::find(bands.begin(), bands.end(), control);
    if (found == bands.end())
        return std::nullopt;
    return static_cast<std::int64_t>(found - bands.begin());
}

// Answers false when the control has no rectangle in this window kind, so a button that vanished
// during a press counts as left.
bool insideControl(Control control, WindowKind kind, Point skin)
{
    const auto rect = skinkit::Layout::rect(control, kind);
    return rect && rect->contains(SkinScale::skinPixel(skin));
}

std::int64_t rowCount(const WindowState& state)
{
    return static_cast<std::int64_t>(state.playlist.rows.size());
}

SkinInteraction::Outputs one(const SkinControlEvent& event)
{
    return {SkinInteractionOutput::controlEvent(event)};
}

} // namespace

// A button counts as pressed only while the pointer is over it, whereas a held menu control or a
// slider stays pressed wherever the pointer goes. Marquee and window drags report no pressed
// control.
std::optional<Control> SkinInteraction::pressed() const
{
    if (!gesture)
        return std::nullopt;
    if (const auto* button = std::get_if<Button>(&*gesture))
        return button->inside ? std::optional(button->control) : std::nullopt;
    if (const auto* held = std::get_if<Held>(&*gesture))
        return held->control;
    if (const auto* slider = std::get_if<Slider>(&*gesture))
        return slider->control;
    return std::nullopt;
}

bool SkinInteraction::isScrubbingMarquee() const
{
    const auto* marquee = gesture ? std::get_if<Marquee>(&*gesture) : nullptr;
    return marquee && marquee->scrubbing;
}

std::optional<Control> SkinInteraction::activeSlider() const
{
    const auto* slider = gesture ? std::get_if<Slider>(&*gesture) : nullptr;
    return slider ? std::optional(slider->control) : std::nullopt;
}

// The track lookup comes first because it depends on the window kind as well as the control; a
// control without a track in this kind goes on to the switch. Controls not listed there count as
// buttons, so a new one takes presses but sends nothing until buttonEvent() maps it.
ControlBehaviour SkinInteraction::behaviour(Control control, WindowKind kind, const WindowState& state)
{
    if (const auto track = SliderTrack::track(control, kind)) {
        // The position bar can be dragged only when playback is not stopped and both a duration
        // and a position are known. Otherwise it is inert, which swallows the press; treating it
        // as empty skin would start a window drag.
        if (control == Control::position
            && (state.playback == WindowState::Playback::stopped || !state.duration || !state.effectivePosition()))
            return ControlBehaviour::of(Behaviour::inert);
        return ControlBehaviour::slider(*track);
    }
    switch (control) {
    case Control::titleBar:
    case Control::eqGraph:
    case Control::playlistRunningTime:
    case Control::playlistResize:
        return ControlBehaviour::of(Behaviour::drag);
    case Control::options:
    case Control::eqPresets:
    case Control::playlistAdd:
    case Control::playlistRemove:
    case Control::playlistSelect:
    case Control::playlistMisc:
    case Control::playlistListMenu:
        return ControlBehaviour::of(Behaviour::menu);
    // Only the main window's marquee can be scrubbed or clicked; in other window kinds the same
    // control moves the window.
    case Control::marquee:
        return ControlBehaviour::of(kind == WindowKind::main ? Behaviour::marquee : Behaviour::drag);
    case Control::playlistList:
        return ControlBehaviour::of(Behaviour::rows);
    default:
        return ControlBehaviour::of(Behaviour::button);
    }
}

// The role names the window that shade and close apply to, and the screen point is used only by
// the clutter buttons. An empty result means the press has no effect to report.
std::optional<SkinControlEvent> SkinInteraction::buttonEvent(Control control, SkinWindowRole role, WindowKind,
                                                             const WindowState& state, Point screen)
{
    switch (control) {
    case Control::minimize:
        return SkinControlEvent::simple(Kind::minimize);
    case Control::shade:
        return SkinControlEvent::shade(role);
    case Control::close:
        return SkinControlEvent::close(role);
    case Control::clutterO:
        return SkinControlEvent::clutter(ClutterButton::options, screen);
    case Control::clutterA:
        return SkinControlEvent::clutter(ClutterButton::alwaysOnTop, screen);
    case Control::clutterI:
        return SkinControlEvent::clutter(ClutterButton::info, screen);
    case Control::clutterD:
        return SkinControlEvent::clutter(ClutterButton::doubleSize, screen);
    case Control::clutterV:
        return SkinControlEvent::clutter(ClutterButton::visualizer, screen);
    case Control::time:
    case Control::playlistMiniTime:
        return SkinControlEvent::simple(Kind::timeModeToggle);
    case Control::visualizer:
        return SkinControlEvent::simple(Kind::visualizerModeToggle);
    case Control::eqToggle:
        return SkinControlEvent::simple(Kind::eqWindowToggle);
    case Control::playlistToggle:
        return SkinControlEvent::simple(Kind::plToggle);
    case Control::previous:
    case Control::playlistPrevious:
        return SkinControlEvent::simple(Kind::previous);
    case Control::play:
    case Control::playlistPlay:
        return SkinControlEvent::simple(Kind::play);
    case Control::pause:
    case Control::playlistPause:
        return SkinControlEvent::simple(Kind::pause);
    case Control::stop:
    case Control::playlistStop:
        return SkinControlEvent::simple(Kind::stop);
    case Control::next:
    case Control::playlistNext:
        return SkinControlEvent::simple(Kind::next);
    case Control::eject:
    case Control::playlistEject:
        return SkinControlEvent::simple(Kind::eject);
    case Control::shuffle:
        return SkinControlEvent::simple(Kind::shuffle);
    case Control::repeat:
        return SkinControlEvent::simple(Kind::repeat);
    case Control::about:
        return SkinControlEvent::simple(Kind::about);
    case Control::eqOn:
        return SkinControlEvent::simple(Kind::eqToggle);
    case Control::eqAuto:
        return SkinControlEvent::simple(Kind::eqAuto);
    case Control::eqMax:
        return SkinControlEvent::eqSetAll(12.0);
    case Control::eqZero:
        return SkinControlEvent::eqSetAll(0.0);
    case Control::eqMin:
        return SkinControlEvent::eqSetAll(-12.0);
    case Control::playlistScrollUp:
    case Control::playlistScrollDown: {
        const std::int64_t first = state.playlist.firstRow;
        std::int64_t target = control == Control::playlistScrollUp ? first - 1 : first + 1;
        // Clamping first and comparing afterwards makes a step at either end silent. With a
        // largest first row of 10, a step up from 0 gives -1, is raised to 0 and equals the
        // current row, so no event is sent; a step down from 9 gives 10 and is sent.
        target = std::min(std::max<std::int64_t>(target, 0), SkinStateMapper::maxFirstRow(rowCount(state)));
        if (target == first)
            return std::nullopt;
        return SkinControlEvent::playlistScroll(target);
    }
    default:
        return std::nullopt;
    }
}

// Maps just the controls that behaviour() classes as menu, so the two lists have to change
// together; a control missing here would be held down without opening anything.
std::optional<SkinControlEvent> SkinInteraction::menuEvent(Control control, Point screen)
{
    switch (control) {
    case Control::options:
        return SkinControlEvent::optionsMenu(screen);
    case Control::eqPresets:
        return SkinControlEvent::presetsMenu(screen);
    case Control::playlistAdd:
        return SkinControlEvent::playlistMenu(PlaylistMenuButton::add, screen);
    case Control::playlistRemove:
        return SkinControlEvent::playlistMenu(PlaylistMenuButton::remove, screen);
    case Control::playlistSelect:
        return SkinControlEvent::playlistMenu(PlaylistMenuButton::select, screen);
    case Control::playlistMisc:
        return SkinControlEvent::playlistMenu(PlaylistMenuButton::misc, screen);
    case Control::playlistListMenu:
        return SkinControlEvent::playlistMenu(PlaylistMenuButton::list, screen);
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> SkinInteraction::rowIndex(Point skin, const WindowState& state)
{
    namespace P = skinkit::PlaylistLayout;
    const skinkit::IntPoint pixel = SkinScale::skinPixel(skin);
    const std::int64_t lastRowY = P::firstRowY + P::rowHeight * P::visibleRows - 1;
    // Pixels above the first row must be rejected before the division, because integer division
    // rounds towards zero and would count a pixel just above the rows as row 0. The lower bound is
    // inclusive, hence the -1 in lastRowY.
    if (!P::list.contains(pixel) || pixel.y < P::firstRowY || pixel.y > lastRowY)
        return std::nullopt;
    // With firstRow 5, a pixel two full row heights below firstRowY gives 2 + 5 = 7. The check
    // that follows rejects the blank area under the last entry of a short playlist.
    const std::int64_t index = (pixel.y - P::firstRowY) / P::rowHeight + state.playlist.firstRow;
    if (index < 0 || index >= rowCount(state))
        return std::nullopt;
    return index;
}

// Converts the state's percentages into a track fraction from 0 to 1. Equalizer bands and preamp
// run the other way, so a stored 25 becomes 0.75. Only the given state is read, not the overrides.
double SkinInteraction::currentFraction(Control control, const WindowState& state)
{
    if (const auto band = bandIndex(control)) {
        // The state may hold fewer bands than there are band controls, so the index is checked
        // before it is used.
        if (*band >= static_cast<std::int64_t>(state.eq.bands.size()))
            return 0;
        return 1.0 - state.eq.bands[static_cast<std::size_t>(*band)] / 100.0;
    }
    switch (control) {
    case Control::volume:
        return static_cast<double>(state.volume) / 100.0;
    case Control::balance: {
        const double b = static_cast<double>(state.balance) / 100.0;
        // Maps -100..100 to 0..1 and clamps both ends: 0 gives 0.5, 50 gives 0.75, and 120 is
        // first cut to 100 and gives 1.
        return b <= -1 ? 0.0 : (std::min(b, 1.0) + 1.0) * 0.5;
    }
    case Control::position:
        return state.effectivePosition().value_or(0.0);
    case Control::preamp:
        return 1.0 - state.eq.preamp / 100.0;
    case Control::playlistScrollbar:
        return state.playlist.scroll;
    default:
        return 0;
    }
}

// The comparison is made on the converted value, so several fractions that map to the same decibel
// or balance value send one event. Without an earlier override the first call sends its event even
// if the value equals the state's. The override is stored before the event is returned.
SkinInteraction::Outputs SkinInteraction::slide(Control control, double f, const WindowState& state)
{
    if (const auto band = bandIndex(control)) {
        const double d = SliderValues::decibels(f);
        const auto existing = overrides.bands.find(*band);
        if (existing != overrides.bands.end() && existing->second == d)
            return {};
        overrides.bands[*band] = d;
        return one(SkinControlEvent::eqBand(*band, d));
    }
    switch (control) {
    case Control::volume:
        if (overrides.volume == f)
            return {};
        overrides.volume = f;
        return one(SkinControlEvent::volume(f));
    case Control::balance: {
        const double v = SliderValues::balance(f);
        if (overrides.balance == v)
            return {};
        overrides.balance = v;
        return one(SkinControlEvent::balance(v));
    }
    // Dragging only records the new position; the seek itself is sent once by mouseUp(), so
    // playback does not jump at each step of the drag.
    case Control::position:
        overrides.position = f;
        return {};
    case Control::preamp: {
        const double d = SliderValues::decibels(f);
        if (overrides.preamp == d)
            return {};
        overrides.preamp = d;
        return one(SkinControlEvent::preamp(d));
    }
    case Control::playlistScrollbar: {
        const std::int64_t rows = rowCount(state);
        // The row before this move comes from the previous drag fraction if there is one, since
        // the state may not have caught up. The fraction is stored even when the row stays the
        // same, while an event goes out only when the row changes.
        const std::int64_t before =
            overrides.scroll ? SkinStateMapper::firstRow(*overrides.scroll, rows) : state.playlist.firstRow;
        overrides.scroll = f;
        const std::int64_t after = SkinStateMapper::firstRow(f, rows);
        if (after == before)
            return {};
        return one(SkinControlEvent::playlistScroll(after));
    }
    default:
        return {};
    }
}

SkinInteraction::Outputs SkinInteraction::mouseDown(const SkinPointer& pointer, WindowKind kind,
                                                    const WindowState& state)
{
    gesture.reset();
    if (const auto control = skinkit::Layout::hitTest(kind, SkinScale::skinPixel(pointer.skin))) {
        const ControlBehaviour behaviour = SkinInteraction::behaviour(*control, kind, state);
        switch (behaviour.kind) {
        case Behaviour::button:
            // Nothing is sent yet: a button acts on release, which lets the user slide off it to
            // change their mind.
            gesture = Button{*control, true};
            return {};
        case Behaviour::inert:
            return {};
        case Behaviour::menu:
            // Menus open on the press, unlike buttons. The held gesture keeps the control shown as
            // pressed and makes the later release do nothing.
            gesture = Held{*control};
            if (const auto event = menuEvent(*control, pointer.screen))
                return one(*event);
            return {};
        case Behaviour::marquee:
            // Whether this is a click or a scrub is still open. The current offset is saved as the
            // base that later drags are measured from.
            gesture = Marquee{pointer.screen, pointer.skin.x, marqueeDrag, false};
            return {};
        // No gesture is stored, so dragging from a row or releasing over it has no effect. A press
        // on blank list space is swallowed and does not move the window.
        case Behaviour::rows: {
            const auto index = rowIndex(pointer.skin, state);
            if (!index)
                return {};
            return one(pointer.clickCount < 2 ? SkinControlEvent::playlistRowSelected(*index)
                                              : SkinControlEvent::playlistRowActivated(*index));
        }
        case Behaviour::drag:
            // A double press on the title bar toggles the shaded form instead of dragging.
            if (*control == Control::titleBar && pointer.clickCount >= 2)
                return one(SkinControlEvent::shade(role_));
            break;
        case Behaviour::slider: {
            const double at = behaviour.track.coordinate(pointer.skin);
            // The offset between pointer and thumb is fixed at the press and reused for the whole
            // gesture, so drag and release are measured alike. The slide() call below means that a
            // press alone can already change the value.
            const double grab = behaviour.track.grabOffset(at, currentFraction(*control, state));
            gesture = Slider{*control, grab};
            return slide(*control, behaviour.track.fraction(at, grab), state);
        }
        }
    }
    // Reached when the press hit no control or one whose behaviour is drag; the other cases have
    // returned by now.
    gesture = WindowDrag{};
    return {SkinInteractionOutput::beginWindowDrag(pointer.screen)};
}

SkinInteraction::Outputs SkinInteraction::mouseDragged(const SkinPointer& pointer, WindowKind kind,
                                                       const WindowState& state)
{
    if (!gesture)
        return {};
    if (auto* button = std::get_if<Button>(&*gesture)) {
        // Only the flag changes, which is what pressed() reads, so the button pops up when the
        // pointer leaves and goes down again when it returns.
        button->inside = insideControl(button->control, kind, pointer.skin);
        return {};
    }
    if (const auto* slider = std::get_if<Slider>(&*gesture)) {
        // The track is looked up again for the window kind passed in, and the move is ignored if
        // the control has no track there.
        const auto track = SliderTrack::track(slider->control, kind);
        if (!track)
            return {};
        return slide(slider->control, track->fraction(track->coordinate(pointer.skin), slider->grab), state);
    }
    if (auto* marquee = std::get_if<Marquee>(&*gesture)) {
        const double distance =
            std::hypot(pointer.screen.x - marquee->startScreen.x, pointer.screen.y - marquee->startScreen.y);
        // Movement shorter than clickSlop still counts as a click. Once scrubbing has begun the
        // distance no longer matters, so returning to the start does not turn it back into a
        // click.
        if (!marquee->scrubbing && distance < clickSlop)
            return {};
        Outputs outputs;
        if (!marquee->scrubbing)
            outputs.push_back(SkinInteractionOutput::marqueeScrubBegan());
        // The offset is computed from the start of the gesture, not from the previous move, so
        // rounding errors do not add up. Moving right lowers it: with a base of 10, a start at x
        // 40 and the pointer at 47, the result is 3.
        marqueeDrag = marquee->baseDrag - roundHalfAway(pointer.skin.x - marquee->startSkinX);
        marquee->scrubbing = true;
        return outputs;
    }
    if (std::holds_alternative<WindowDrag>(*gesture))
        return {SkinInteractionOutput::dragWindow(pointer.screen)};
    return {};
}

SkinInteraction::Outputs SkinInteraction::mouseUp(const SkinPointer& pointer, WindowKind kind, const WindowState& state)
{
    if (!gesture)
        return {};
    // The gesture is copied before it is cleared because the pointers below refer into the copy;
    // by the time outputs are returned, no gesture is active.
    const Gesture ended = *gesture;
    gesture.reset();
    if (const auto* button = std::get_if<Button>(&ended)) {
        // Where the pointer is released decides, not the last drag.
        if (!insideControl(button->control, kind, pointer.skin))
            return {};
        if (const auto event = buttonEvent(button->control, role_, kind, state, pointer.screen))
            return one(*event);
        return {};
    }
    if (const auto* slider = std::get_if<Slider>(&ended)) {
        if (slider->control == Control::position) {
            const auto track = SliderTrack::track(slider->control, kind);
            if (!track)
                return {};
            const double f = track->fraction(track->coordinate(pointer.skin), slider->grab);
            // The fraction comes from the release point, so the last move need not have been
            // delivered. The override stays set after the release, keeping the chosen position on
            // record.
            overrides.position = f;
            return one(SkinControlEvent::seek(f));
        }
        // Dropping the drag fraction makes the state's first row the starting point for the next
        // scrollbar move.
        if (slider->control == Control::playlistScrollbar)
            overrides.scroll.reset();
        return {};
    }
    if (const auto* marquee = std::get_if<Marquee>(&ended)) {
        if (marquee->scrubbing)
            return {SkinInteractionOutput::marqueeScrubEnded()};
        return one(SkinControlEvent::marqueeClick(pointer.screen));
    }
    if (std::holds_alternative<WindowDrag>(ended))
        return {SkinInteractionOutput::endWindowDrag()};
    return {};
}

SkinInteraction::Outputs SkinInteraction::rightMouseDown(const SkinPointer& pointer)
{
    // Cancelling first puts the end of a window drag or scrub ahead of the context menu event, so
    // the receiver can finish it before a menu appears.
    Outputs outputs = cancel();
    outputs.push_back(SkinInteractionOutput::controlEvent(SkinControlEvent::contextMenu(pointer.screen)));
    return outputs;
}

// Only window drags and started scrubs have an end signal to send; buttons, sliders and held
// controls are dropped silently. Overrides and the marquee offset keep their last values. The
// gesture has to be inspected before it is reset.
SkinInteraction::Outputs SkinInteraction::cancel()
{
    Outputs outputs;
    if (isScrubbingMarquee())
        outputs.push_back(SkinInteractionOutput::marqueeScrubEnded());
    else if (gesture && std::holds_alternative<WindowDrag>(*gesture))
        outputs.push_back(SkinInteractionOutput::endWindowDrag());
    gesture.reset();
    return outputs;
}

SkinInteraction::Outputs SkinInteraction::scroll(std::int64_t steps, WindowKind kind, const WindowState& state)
{
    if (steps == 0)
        return {};
    switch (kind) {
    case WindowKind::main:
    case WindowKind::shade: {
        // Starting from the override lets quick wheel steps add up before the state reflects them.
        // Each step is two percent: from 0.50, three steps give 0.56. At either limit the clamped
        // value equals the current one and nothing is sent.
        const double current = overrides.volume.value_or(static_cast<double>(state.volume) / 100.0);
        const double next = std::clamp(current + static_cast<double>(steps) * 0.02, 0.0, 1.0);
        if (next == current)
            return {};
        overrides.volume = next;
        return one(SkinControlEvent::volume(next));
    }
    case WindowKind::eq:
    case WindowKind::eqShade:
        return {};
    case WindowKind::playlist: {
        const std::int64_t first = state.playlist.firstRow;
        const std::int64_t last = SkinStateMapper::maxFirstRow(rowCount(state));
        // Positive steps scroll towards the top. From row 5, three steps give row 2, while eight
        // give -3, which becomes 0.
        const std::int64_t target = first - steps;
        const std::int64_t next = target > 0 ? std::min(last, target) : 0;
        if (next == first)
            return {};
        return one(SkinControlEvent::playlistScroll(next));
    }
    }
    return {};
}

} // namespace skinui
