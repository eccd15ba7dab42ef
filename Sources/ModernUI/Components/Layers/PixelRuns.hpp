// Runs of the pixels of a kept image that matter (where a mask cuts, where a rim shows), and the
// in-place cut that lays a rounded layer's pixels between two pictures in one pass over them.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <utility>
#include <vector>

namespace modernui::layerpainting {

// The runs of pixels of each row of an image that a test picks, as [x0, x1) spans.
struct PixelRuns {
    qint64 key = 0;
    std::vector<int> rowStart; // row y's runs are spans[rowStart[y]] up to spans[rowStart[y + 1]]
    std::vector<std::pair<int, int>> spans;
    QRect bounds;             // of every run
    std::vector<QRgb> pixels; // the runs' pixels one after another: a few rows' worth, read without
                              // touching the rest of a large, seldom read image
};

// The pixels of a kept image laid over others (a rim): premultiplied, so a clear pixel is 0.
// Found again only when the image changes.
const PixelRuns& keptShownRuns(const QImage& image);

// Cuts the group pixels of `area` in `image` by `mask` (the engine's destination-in), lays them
// over the same pixels of `under` and lays the shown pixels `laid` of an image over them (its
// source-over twice), in one pass that reads the mask, `under` and the laid image only where they
// change something: where the outline cuts, where the group is not opaque, and where the laid
// image has pixels. With `opaqueGroup` every group pixel is known to be opaque (drawn over an
// opaque fill), so only those the outline cuts can show `under`.
void cutBetween(QImage& image, const QRect& area, const QImage& mask, const QImage& under, const PixelRuns* laid,
                bool opaqueGroup = false);

// The smallest rectangle holding every pixel of a 32-bit image whose alpha is not 0 (null when
// there is none).
QRect shownBounds(const QImage& image);

// Lays `picture` (ARGB32 premultiplied) on `image` (the same) with its top-left at pixel `at`,
// pixel for pixel in source-over, cut to the image: the pixels the engine's blit gives. A kept
// picture's rows are sorted once (all clear, one colour throughout, opaque, or mixed), so that a
// gradient's clear rows are not read and its even rows need no reads of the picture at all.
void blitOver(QImage& image, QPoint at, const QImage& picture);

// Lays the pixels `part` of `picture` on `image` as blitOver would lay the whole picture where
// every pixel outside `part` is clear (those leave the image as it is), without sorting its rows:
// for a picture that changes on every paint (a scene's shadow).
void blitOverPart(QImage& image, QPoint at, const QImage& picture, const QRect& part);

// `count` pixels of `from` laid over `line` in source-over as the engine blends them: ARGB32
// premultiplied, or premultiplied RGBA8888 read as words (a scene's frame), clear stretches of
// which are skipped.
void overPixels(QRgb* line, const QRgb* from, int count);
void overRgbaPixels(QRgb* line, const std::uint32_t* from, int count);
// `from` laid over `under` into `line`, as copying `under` there and overPixels give it, in one pass.
void overPixelsOnto(QRgb* line, const QRgb* under, const QRgb* from, int count);
// blitOverPart of a picture that may also be premultiplied RGBA8888: the pixels the engine's
// drawImage of it, pixel for pixel in source-over, gives.
void blitPictureOverPart(QImage& image, QPoint at, const QImage& picture, const QRect& part);

// The blends above keep to SSE2's lanes on this thread even where the processor has AVX-512's
// (the same pixels): for checking both.
void useNarrowPixelLanesOnly(bool narrow);
// Whether blends on this thread take AVX-512's lanes.
bool widePixelLanes();

// `under`'s pixels outside `area`, copied into `image`.
void copyOutside(QImage& image, const QImage& under, const QRect& area);

} // namespace modernui::layerpainting
