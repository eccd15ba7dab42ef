// The pointer gestures of one skinned window: press, drag, release, secondary click and wheel
// steps become control events, window-drag requests and marquee-scrub notifications.
// A plain value; the view owns one per window, builds a fresh WindowState for every event and
// delivers the returned outputs in order. Skin pixels throughout, except the click slop and the
// window-drag points, which are screen points.
//
//   SkinInteraction interaction(SkinWindowRole::main);
//   interaction.mouseDown({{45, 95}, {}, 1}, WindowKind::main, state);  // {}
//   interaction.mouseUp({{45, 95}, {}, 1}, WindowKind::main, state);    // {event(play)}
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "SkinKit/Render/Control.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinKit/Render/WindowState.hpp"
#include "SkinUI/ControlBehaviour.hpp"
#include "SkinUI/Geometry.hpp"
#include "SkinUI/SkinControlEvent.hpp"
#include "SkinUI/SkinInteractionOutput.hpp"
#include "SkinUI/SkinPointer.hpp"
#include "SkinUI/SkinWindowRole.hpp"
#include "SkinUI/SliderOverrides.hpp"

namespace skinui {

class SkinInteraction {
public:
    // A button pressed; `inside` follows the pointer.
    struct Button {
        skinkit::Control control = skinkit::Control::play;
        bool inside = true;
        bool operator==(const Button&) const = default;
    };
    // A control that acted on press (a menu) and waits for the release.
    struct Held {
        skinkit::Control control = skinkit::Control::options;
        bool operator==(const Held&) const = default;
    };
    // `grab`: skin pixels between the pointer and the thumb's leading edge.
    struct Slider {
        skinkit::Control control = skinkit::Control::volume;
        double grab = 0;
        bool operator==(const Slider&) const = default;
    };
    struct Marquee {
        Point startScreen;
        double startSkinX = 0;
        std::int64_t baseDrag = 0;
        bool scrubbing = false;
        bool operator==(const Marquee&) const = default;
    };
    struct WindowDrag {
        bool operator==(const WindowDrag&) const = default;
    };
    using Gesture = std::variant<Button, Held, Slider, Marquee, WindowDrag>;
    using Outputs = std::vector<SkinInteractionOutput>;

    // Screen points the pointer travels from a marquee press before it scrubs.
    static constexpr double clickSlop = 3.0;

    explicit SkinInteraction(SkinWindowRole role)
        : role_(role)
    {
    }

    SkinWindowRole role() const { return role_; }

    std::optional<Gesture> gesture;
    SliderOverrides overrides;
    // Manual marquee offset in skin pixels; kept after a scrub so the next one continues from it.
    std::int64_t marqueeDrag = 0;

    // The control the compositor draws pressed.
    std::optional<skinkit::Control> pressed() const;
    bool isScrubbingMarquee() const;
    std::optional<skinkit::Control> activeSlider() const;

    Outputs mouseDown(const SkinPointer& pointer, skinkit::WindowKind kind, const skinkit::WindowState& state);
    Outputs mouseDragged(const SkinPointer& pointer, skinkit::WindowKind kind, const skinkit::WindowState& state);
    Outputs mouseUp(const SkinPointer& pointer, skinkit::WindowKind kind, const skinkit::WindowState& state);
    Outputs rightMouseDown(const SkinPointer& pointer);
    // Positive steps raise the volume and move the playlist towards its first row.
    Outputs scroll(std::int64_t steps, skinkit::WindowKind kind, const skinkit::WindowState& state);
    // Ends the sequence without a release; overrides and marqueeDrag stay.
    Outputs cancel();
    // Applies a slider value; emits only when the value changes.
    Outputs slide(skinkit::Control control, double fraction, const skinkit::WindowState& state);

    static ControlBehaviour behaviour(skinkit::Control control, skinkit::WindowKind kind,
                                      const skinkit::WindowState& state);
    static std::optional<SkinControlEvent> buttonEvent(skinkit::Control control, SkinWindowRole role,
                                                       skinkit::WindowKind kind, const skinkit::WindowState& state,
                                                       Point screen);
    static std::optional<SkinControlEvent> menuEvent(skinkit::Control control, Point screen);
    static std::optional<std::int64_t> rowIndex(Point skin, const skinkit::WindowState& state);
    static double currentFraction(skinkit::Control control, const skinkit::WindowState& state);

    bool operator==(const SkinInteraction&) const = default;

private:
    SkinWindowRole role_;
};

} // namespace skinui
