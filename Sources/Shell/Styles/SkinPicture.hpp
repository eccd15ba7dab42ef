// Pictures of skinned windows as the skin draws them: the view's layers flattened into one bitmap
// in skin pixels, whole-pixel magnification and the digest of the bytes. Used by the front end's
// snapshot and by the snapshot harness. Main thread only (the view is a widget).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SkinKit/Image/Bitmap.hpp"
#include "SkinKit/Image/IntGeometry.hpp"

namespace skinui {
class SkinView;
}

namespace shell::SkinPicture {

// Why a picture could not be taken; the description is the whole message.
struct Failure {
    std::string description;

    bool operator==(const Failure&) const = default;
};

// The base picture with the marquee strip and, when shown, the visualiser copied over it; none
// before the view has drawn. The text overlay (system-font titles) is not part of it.
std::optional<skinkit::Bitmap> composite(skinui::SkinView& view);

// Nearest-neighbour at pixel centres: an integer factor turns every pixel into a block. A target
// with a side of 0 or less, or equal to the source's size, gives the source unchanged.
skinkit::Bitmap resized(const skinkit::Bitmap& bitmap, skinkit::IntSize size);

// SHA-256 of the bytes (a picture's RGBA bytes), 64 lower-case hexadecimal digits.
std::string sha256(std::string_view bytes);

} // namespace shell::SkinPicture
