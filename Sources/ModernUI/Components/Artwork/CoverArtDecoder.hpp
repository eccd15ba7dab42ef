// Decoding of downloaded cover art. The bytes come from the network or from a file a recogniser
// named, so nothing is trusted: the format is fixed from the data's signature (JPEG or PNG, nothing
// else), Qt's reader runs under an allocation limit and with a size check before any pixel is
// decoded. Thread: any (the view runs it off the main thread).
#pragma once

#include <QImage>

#include <optional>
#include <string_view>

namespace modernui::CoverArtDecoder {

enum class Format {
    jpeg,
    png,
};

// Bigger pictures are refused: 64 MiB of pixels, a 4096 x 4096 picture at 32 bits.
inline constexpr int allocationLimitMiB = 64;
inline constexpr int largestSide = 8192;

// The format of the bytes' signature, or none.
std::optional<Format> sniff(std::string_view bytes);

// The picture as ARGB32 premultiplied, or none for other formats, damaged data or an oversized
// picture.
std::optional<QImage> decode(std::string_view bytes);

} // namespace modernui::CoverArtDecoder
