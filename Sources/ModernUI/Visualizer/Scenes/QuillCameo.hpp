// The mascot's guest turn in the Pixel DJ's club: now and then, while the music is steady, it walks
// across the floor behind the crowd; after a drop it may surf over the crowd's heads instead. It
// keeps a generator of its own, so its timing and colours never shift the scene's other choices.
//
// Plain value, owned by the scene on the main thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/PixelCanvas.hpp"
#include "ModernUI/Visualizer/SceneRandom.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <cstdint>
#include <optional>

namespace modernui {

struct QuillCameo {
    enum class Act { walk, surf };

    // XORed into the scene seed for the cameo's generator.
    static constexpr std::uint64_t salt = 0x51C0FFEE0DD1CE5Bull;

    SceneRandom random;
    std::optional<Act> act; // none while off stage
    double x = 0;           // left column of the body
    double heading = 1;     // +1 to the right, -1 to the left
    double clock = 0;       // seconds into the act
    double alpha = 1;
    double strollIn = 0; // seconds of steady music until the next walk
    double surfIn = -1;  // seconds until a pending surf; negative when none
    RGB crust;
    RGB face;
    bool jam = false;
    int shoe = 0; // spark index of the shoes in the dark style

    // Four draws from its own generator: stroll delay, colour pair, topping, shoes.
    explicit QuillCameo(std::uint64_t seed);

    void update(double dt, bool silent, bool steady);
    // Paints the figure when `which` is the running act.
    void paint(PixelCanvas& canvas, Act which, double groove, const SceneStyle& style) const;

    void start(Act which);
    void end();

    bool operator==(const QuillCameo&) const = default;
};

} // namespace modernui
