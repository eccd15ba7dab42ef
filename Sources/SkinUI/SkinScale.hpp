// The window scales a user may choose and skin pixel <-> view point conversion.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "SkinKit/Image/IntGeometry.hpp"
#include "SkinKit/Render/WindowKind.hpp"
#include "SkinUI/Geometry.hpp"

namespace skinui::SkinScale {

inline constexpr std::array<double, 6> allowed{1.0, 1.2, 1.5, 2.0, 2.5, 3.0};

double defaultScale(double backingScaleFactor);
// The nearest allowed scale; ties go to the smaller, NaN gives 1.
double clamp(double scale);
bool isWhole(double scale);
// "2x", "1.5x".
std::string label(double scale);
skinkit::IntSize intSize(skinkit::WindowKind kind, double scale);
Size pointSize(skinkit::WindowKind kind, double scale);
// Each axis by the rounded window size, not by the raw scale.
std::pair<double, double> pointsPerSkinPixel(skinkit::WindowKind kind, double scale);
// Top-left origin.
Rect viewRect(const skinkit::IntRect& rect, skinkit::WindowKind kind, double scale);
// Bottom-left origin in a view of the given height.
Rect unflippedViewRect(const skinkit::IntRect& rect, skinkit::WindowKind kind, double scale, double viewHeight);
// A top-left view point in unrounded skin pixels.
Point skinPoint(Point point, skinkit::WindowKind kind, double scale);
skinkit::IntPoint skinPixel(Point point);
double devicePixelsPerSkinPixel(double scale, double backingScaleFactor);

} // namespace skinui::SkinScale
