// The demoscene scene's records, shared by its backdrop and its caption scroller.
#pragma once

#include "ModernUI/Drawing/SceneGradient.hpp"
#include "ModernUI/Drawing/ScenePath.hpp"
#include "ModernUI/Model/ModernTheme.hpp"
#include "ModernUI/Visualizer/SceneStyle.hpp"

#include <QRawFont>

#include <cstdint>
#include <optional>
#include <vector>

namespace modernui::demoscene {

// A copper bar: its offset on the bar clock (beats) and its spark colour index.
struct Bar {
    double phase = 0;
    int colour = 0;
    bool operator==(const Bar&) const = default;
};

// One laid-out glyph of the caption.
struct Letter {
    double x = 0;      // glyph origin along the line
    double width = 0;  // advance
    double centre = 0; // middle of its character cluster on the line
    int cluster = 0;
    std::optional<ScenePath> path; // outline at pixel size 18, y down; none for a colour glyph
    QRawFont font;                 // the run's font
    std::uint32_t glyph = 0;
};

// Paints cached for one style.
struct Paints {
    SceneStyle style;
    std::vector<RGB> plasma;            // 256 colours
    std::vector<std::vector<RGB>> bars; // one 5-colour ramp per bar
    std::optional<SceneGradient> text;  // the caption's fill
};

} // namespace modernui::demoscene
