// The window-group flags every skinned view draws: which companion windows are open, double
// size, and whether the skin's region shapes the window.
#pragma once

namespace skinui {

struct SkinChrome {
    bool eqOpen = true;
    bool playlistOpen = true;
    bool doubleSize = false;
    bool applyRegion = true;

    bool operator==(const SkinChrome&) const = default;
};

} // namespace skinui
