// One sheet file (BMP or PNG bytes) to an opaque sRGB bitmap. 16-bit bitmaps go through our own
// decoder; everything else through QImageReader with the format fixed from the bytes ("BM" is
// bmp, the PNG signature png, nothing else is tried), so Qt's other image plugins never see
// archive bytes. Both paths refuse a declared size over 2048 on a side before any pixel is decoded.
//
// Transparent pixels come out black and half-transparent ones darkened: decoded sheets carry no
// transparency (window shapes come from region masks).
#pragma once

#include <expected>
#include <string_view>

#include <QImage>

#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/SheetDecodeError.hpp"

namespace skinkit::SheetDecoder {

inline constexpr std::int64_t maxDimension = 2048;

std::expected<Bitmap, SheetDecodeError> decode(std::string_view data);

// A decoded image in the bitmap layout: sRGB, premultiplied, then made opaque.
std::expected<Bitmap, SheetDecodeError> normalise(const QImage& image);

} // namespace skinkit::SheetDecoder
