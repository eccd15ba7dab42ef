// The colours a scene draws a frame with, taken from the picture's ArtworkPalette.
//
// Plain value, copied on assignment; made and read on the main thread. `standard()` is built once
// (thread-safe) and may be read from any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Theme/ArtworkPalette.hpp"

#include <vector>

namespace modernui {

struct SceneStyle {
    RGB ink;  // main foreground colour
    RGB glow; // glow and highlight colour
    RGB accent;
    std::vector<RGB> sparks; // a few lively colours; never empty in a valid style
    RGB deep;                // first stop of the background gradient
    RGB mid;                 // second stop
    bool isLight = false;    // a light palette: scenes draw dark ink

    SceneStyle(RGB ink, RGB glow, RGB accent, std::vector<RGB> sparks, RGB deep, RGB mid, bool isLight);
    // The palette's colours; a palette without sparks gives its ink as the one spark.
    explicit SceneStyle(const ArtworkPalette& palette);

    // The style of the genre-less dark teal palette, the value before the first real one.
    static const SceneStyle& standard();

    // The spark at i modulo the number of sparks; negative indices wrap to the end. The ink when a
    // hand-made style has no sparks.
    RGB spark(int i) const;

    // Same isLight, same number of sparks, and every component of ink, glow, accent, deep, mid and
    // each spark (pairwise, in order) within the tolerance. Owners skip re-rendering for a change
    // nobody would see.
    bool isClose(const SceneStyle& other, double tolerance) const;

    bool operator==(const SceneStyle&) const = default;
};

} // namespace modernui
