// Draws a StillLayer tree with its presentation values at a media time: backgrounds, gradients,
// shapes, text, contents (with gravity, filters and fade transitions), sublayers, borders, masks,
// shadows (blurred as the drawing context blurs them) and the screen and soft-light compositing
// filters. A layer with a shadow, a mask, a compositing filter, or an opacity below 1 over
// sublayers is drawn as one group in an offscreen image the size of what it covers.
//
// The painter's transform places the layer's superlayer space (for a LayerHost: the widget's
// points); the layer is drawn at its position in it. The painter's state is left as it was.
// Thread: any one thread at a time (the main thread for widgets), as QPainter allows.
#pragma once

#include <QPainter>

namespace modernui {

class StillLayer;

namespace LayerPainter {

void paint(QPainter& painter, const StillLayer& layer, double now);

} // namespace LayerPainter

} // namespace modernui
