// The window icon's two images, resting and dancing. Where the desktop redraws the resting icon
// its own way, the dancing frame's difference is moved onto that drawing, byte by byte, so the
// two never look like different programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

namespace shell {

// An icon as a list of bitmaps, largest first, each shown at 128 x 128 points.
using IconImage = std::vector<QImage>;

struct DockIcons {
    std::optional<IconImage> resting; // absent: the application's own icon
    IconImage dancing;
    std::string style; // "system", or "raw: the system draws the icon differently (by up to …)"
};

namespace DockIcon {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int points = 128;
inline constexpr int sides[] = {512, 256};
inline constexpr int restyleThreshold = 24;
inline constexpr const char* restingFile = "AppIcon.png";
inline constexpr const char* dancingFile = "AppIconDancing.png";

// The image scaled into side x side pixels, 4 bytes each (red, green, blue, alpha, premultiplied).
Bytes rgba(const QImage& image, int side);

// How far the system's drawing departs from the resting icon where the dancing frame differs;
// 255 when the lengths differ.
int restyle(const Bytes& system, const Bytes& resting, const Bytes& dancing);

// The system's drawing with the dancing difference added (clamped); none when the lengths differ.
std::optional<Bytes> composite(const Bytes& system, const Bytes& resting, const Bytes& dancing);

// A side x side bitmap of the bytes (blank when their length is wrong), shown at 128 points.
QImage rep(const Bytes& bytes, int side);

DockIcons icons(const QImage& resting, const QImage& dancing, const QImage& system);

// Reads both images from an icons folder. Linux draws no icon of its own, so the resting image
// stands in for the system's: the measure is 0 and the style "system".
std::optional<DockIcons> icons(const std::filesystem::path& folder);

// The installed and built icon folders, in search order.
std::vector<std::filesystem::path> folders();
// The application's own icon: the first folder's resting image, at the set's sizes.
std::optional<IconImage> applicationIcon();
// The first folder that yields a set.
std::optional<DockIcons> installedIcons();

} // namespace DockIcon
} // namespace shell
