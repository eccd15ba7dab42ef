// A bitmap as an uncompressed 24-bit Windows bitmap, bottom row first; alpha is dropped.
#pragma once

#include <string>

#include "SkinKit/Image/Bitmap.hpp"

namespace skinkit::BMPWriter {

// 54 header bytes and rows of (width * 3 + 3) / 4 * 4 bytes. Width, height and file size must fit
// in 32 bits (sheet sizes are far below).
std::string encode(const Bitmap& bitmap);

} // namespace skinkit::BMPWriter
