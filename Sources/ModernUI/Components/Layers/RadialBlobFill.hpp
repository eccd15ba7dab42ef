// A padded radial gradient over an upright rectangle, filled straight into an image pixel for
// pixel as Qt's raster engine fills it in bands of rows: the drifting blobs under the artwork are
// refilled on every tick, and Qt's fill of them (its per-band set-up, its generic screen blend) was
// the dearest part of a tick.
//
// Qt gives each row's run of spans one gradient fetch from its first pixel, the values stepped in
// single precision four at a time, so the same pixels need the same spans: those of its gray
// rasterizer for the rectangle, handed on in batches of 256, cut to each band and split as its
// fill threads split them. The colour table is read back from Qt through the same fetch.
#pragma once

#include <QGradient>
#include <QPainter>
#include <QRectF>
#include <QTransform>

namespace modernui::layerpainting {

// Fills `rect` with the radial gradient of `stops` (centre 0,0 and radius 1, mapped by `brush`)
// as painter.fillPath of the rectangle would, once per band of `bandRows` device rows of its
// device bounds. False, with nothing drawn, unless the painter draws source-over or screen at full
// opacity, antialiased, without a clip or brush origin, upright and unmirrored, on an ARGB32
// premultiplied image.
bool fillRadialBlob(QPainter& painter, const QRectF& rect, const QTransform& brush, const QGradientStops& stops,
                    int bandRows);

// Keeps this thread's blob fills to at most `lanes` (16, 8 or 4) pixels a step, as on a processor
// without AVX-512 or AVX2, so that each width can be held against the others on one machine.
void useBlobLanesUpTo(int lanes);

} // namespace modernui::layerpainting
