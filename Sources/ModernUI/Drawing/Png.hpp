// PNG bytes of a picture, and their one way into a file (core::AtomicFile: readers see the old
// file or the new one).
//
// Pure functions, any thread.
#pragma once

#include <QImage>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace modernui::Png {

// None for a null image or when encoding fails. Premultiplied pixels are written straight
// (unpremultiplied), so opaque ones come back byte for byte.
std::optional<std::string> encode(const QImage& image);

// Encodes and writes atomically; the folder must exist. A failed encoding is
// std::errc::invalid_argument and leaves any old file as it was.
std::expected<void, std::error_code> write(const QImage& image, const std::filesystem::path& path);

} // namespace modernui::Png
