// One skin and one window state to the exact pixels of that window, with a record of how it was
// drawn. Pure: the same inputs give the same bytes, nothing is cached, any thread may call.
//
//   auto result = WindowComposer::render(WindowKind::main, state, VardleDark::skin(), false);
//   result.bitmap;                     // 275 x 116 RGBA
//   result.metadata.fallbackSheets;    // sheets that came from the fallback skin
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Render/RenderMetadata.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinKit/Render/WindowState.hpp"

namespace skinkit {

struct RenderResult {
    Bitmap bitmap;
    RenderMetadata metadata;
};

namespace WindowComposer {

// The digest is computed only when `hash` is true; otherwise metadata.sha256 is empty.
RenderResult render(WindowKind kind, const WindowState& state, const Skin& skin, bool hash);

// Draws `area` of `frame`, a picture of the same window and skin in another state, again for `state`:
// inside the area its bytes become those render() gives, outside it they stay.
void renderArea(WindowKind kind, const WindowState& state, const Skin& skin, const IntRect& area, Bitmap& frame);

// Where the pictures of two states of one window can differ when only the time, the position, the
// volume and balance, or the stream's figures changed; absent when anything else did, and the
// window is to be composed whole. Empty when the window shows none of what changed.
std::optional<std::vector<IntRect>> changedAreas(WindowKind kind, const WindowState& before, const WindowState& after);

// The main window's title line (111, 27, 154 x 6) drawn over that part of `base`.
std::pair<Bitmap, RenderMetadata::Marquee> marqueeLayer(const WindowState& state, const Skin& skin, const Bitmap& base);

// 76 x 16, or 38 x 5 for the shaded window; transparent when the visualiser is off.
Bitmap visualizerLayer(const VisualizerFrame& frame, const Skin& skin, bool shade);

struct ShownTime {
    double seconds = 0;
    bool negative = false;
};
// Remaining time (never below 0, shown with the minus sign) or the elapsed time.
ShownTime displayedSeconds(const WindowState& state);
// mm:ss below 6000 s, hh:mm from there; the first digit at most 9.
std::array<int, 4> clockDigits(double seconds);

} // namespace WindowComposer
} // namespace skinkit
