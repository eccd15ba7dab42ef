// Runs of the pixels of a kept image that matter (where a mask cuts, where a rim shows), and the
// in-place cut that lays a rounded layer's pixels between two pictures in one pass over them.
#pragma once

#include <QImage>
#include <QRect>

#include <utility>
#include <vector>

namespace modernui::layerpainting {

// The runs of pixels of each row of an image that a test picks, as [x0, x1) spans.
struct PixelRuns {
    qint64 key = 0;
    std::vector<int> rowStart; // row y's runs are spans[rowStart[y]] up to spans[rowStart[y + 1]]
    std::vector<std::pair<int, int>> spans;
    QRect bounds; // of every run
};

// The pixels of a kept image laid over others (a rim): premultiplied, so a clear pixel is 0.
// Found again only when the image changes.
const PixelRuns& keptShownRuns(const QImage& image);

// Cuts the group pixels of `area` in `image` by `mask` (the engine's destination-in), lays them
// over the same pixels of `under` and lays `over` (whose shown pixels are `laid`) on them (its
// source-over twice), in one pass that reads the mask, `under` and `over` only where they change
// something: where the outline cuts, where the group is not opaque, and where `over` has pixels.
void cutBetween(QImage& image, const QRect& area, const QImage& mask, const QImage& under, const QImage* over,
                const PixelRuns* laid);

// The smallest rectangle holding every pixel of a 32-bit image whose alpha is not 0 (null when
// there is none).
QRect shownBounds(const QImage& image);

// `under`'s pixels outside `area`, copied into `image`.
void copyOutside(QImage& image, const QImage& under, const QRect& area);

} // namespace modernui::layerpainting
