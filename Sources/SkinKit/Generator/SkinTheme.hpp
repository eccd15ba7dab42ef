// The named colours and captions the built-in skin is painted from.
#pragma once

#include <string>

#include "SkinKit/Image/RGBA.hpp"

namespace skinkit {

// Plain data that the painter draws from: two window captions and one solid colour per role, with
// no behaviour beyond comparison. VardleDarkPainter takes a copy and reads it for each picture,
// while VardleDark::build() passes only the name on to the loader.
struct SkinTheme {
    std::string id;
    std::string name;
    std::string title;
    std::string eqTitle;
    RGBA face;
    RGBA faceButton;
    RGBA facePressed;
    RGBA faceLight;
    RGBA faceHighlight;
    RGBA faceDark;
    RGBA thumbPressed;
    RGBA titleBar;
    RGBA titleBarInactive;
    RGBA groove;
    RGBA label;
    RGBA icon;
    RGBA iconDim;
    RGBA titleText;
    RGBA titleTextInactive;
    RGBA indicatorOff;
    RGBA lcd;
    RGBA lcdGhost;
    RGBA lcdOn;
    RGBA lcdDim;
    RGBA accent;
    RGBA accentDim;
    RGBA stopRed;
    RGBA levelLow;
    RGBA levelMid;
    RGBA levelHigh;
    RGBA visGrid;
    RGBA spectrumTop;
    RGBA spectrumMiddle;
    RGBA spectrumBottom;
    RGBA peak;
    RGBA graphTop;
    RGBA graphMiddle;
    RGBA graphBottom;
    RGBA playlistCurrent;
    RGBA playlistSelected;

    // Defaulted, so it compares member by member and a newly added field joins in by itself.
    bool operator==(const SkinTheme&) const = default;
};

} // namespace skinkit
