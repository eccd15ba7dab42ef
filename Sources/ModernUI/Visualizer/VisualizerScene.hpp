// The interface of every animated picture of the modern window, and the factory that makes the
// scene of a visualiser choice.
//
// A scene is fed one VisualizerInput per display tick, draws itself into the DrawContext it is
// handed with the colours of a SceneStyle, and says how strongly the picture's glow should shine.
//
// Ownership: scenes are held by std::shared_ptr; the renderer keeps one alive while it is shown or
// fading out. A scene is never shared between renderers and cannot be copied.
// Thread: the main thread only; every member is called there.
#pragma once

#include "ModernUI/Drawing/DrawContext.hpp"
#include "ModernUI/Model/ModernPlayerState.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"
#include "ModernUI/Visualizer/VisualizerInput.hpp"

#include <QSizeF>

#include <cstdint>
#include <memory>

namespace modernui {

class VisualizerScene {
public:
    VisualizerScene(const VisualizerScene&) = delete;
    VisualizerScene& operator=(const VisualizerScene&) = delete;
    virtual ~VisualizerScene() = default;

    // Advances the scene by `dt` seconds with this tick's input. `dt` is the host's tick length as
    // the renderer received it: a scene that needs it sane sanitises it itself.
    virtual void update(const VisualizerInput& input, double dt) = 0;
    // Paints the current state over the whole area. User space is `size` points wide and high,
    // origin at the top left, y down, with round caps and joins; the renderer has cleared it.
    virtual void draw(DrawContext& context, QSizeF size, const SceneStyle& style) = 0;
    // How bright the scene is now, nominally 0...1: the host multiplies it into the glow.
    virtual double glow() const = 0;
    // The tick rate the scene wants.
    virtual int framesPerSecond() const { return 30; }

protected:
    VisualizerScene() = default;
};

// A new scene for a scene choice, built with `seed` where the scene takes one; none for `rotate`
// and `off`. Never fails otherwise. Main thread.
std::shared_ptr<VisualizerScene> makeScene(ModernPlayerState::Visualizer visualizer, std::uint64_t seed);

} // namespace modernui
