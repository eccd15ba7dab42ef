// Paints a visualiser frame in the skin's 24 visualiser colours: a 19-bar spectrum with peak
// marks or an oscilloscope trace over a dotted background (76 x 16), or the small version of the
// shaded window (38 x 5). Pixels are replaced, never blended; nothing is allocated.
#pragma once

#include <vector>

#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Image/RGBA.hpp"
#include "SkinKit/Render/VisualizerFrame.hpp"

namespace skinkit::VisualizerRenderer {

// Mode off, or fewer than 24 colours, leaves the area as it was.
void draw(const VisualizerFrame& frame, const std::vector<RGBA>& colors, Bitmap& bitmap, const IntRect& area);
void drawShade(const VisualizerFrame& frame, const std::vector<RGBA>& colors, Bitmap& bitmap, const IntRect& area);

} // namespace skinkit::VisualizerRenderer
