// The one place where buffers of pixel words become images. A word is one premultiplied pixel:
// red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. Callers keep every channel at most its
// alpha, as premultiplied pixels are.
//
// Pure function, any thread.
#pragma once

#include <QImage>

#include <cstdint>
#include <span>

namespace modernui::PixelWords {

// An independent width x height image (QImage::Format_RGBA8888_Premultiplied) of the first
// width x height words, row by row from the top. A null image below 1 pixel a side, when fewer
// words are given, or when the memory cannot be had.
QImage image(std::span<const std::uint32_t> words, int width, int height);

} // namespace modernui::PixelWords
