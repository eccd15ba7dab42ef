// The film grain laid over the artwork: 96 x 96 grey pixels (RGBX, the fourth byte 255) from a
// xorshift64 generator seeded with the 64-bit golden-ratio constant, the same on every run.
// Made once on first use (thread-safe); none only when the image cannot be allocated.
#pragma once

#include <QImage>

#include <optional>

namespace modernui {

std::optional<QImage> grainImage();

} // namespace modernui
