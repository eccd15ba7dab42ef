// Screen points of the modern window are y-up (origin at the bottom left of the main screen);
// Qt's global positions are y-down. These convert through core::ScreenFlip with the primary
// screen's height. Thread: main thread only.
#pragma once

#include <QPointF>
#include <QWidget>

namespace modernui {

// A Qt global position as a y-up screen point.
QPointF screenPointYUp(QPointF globalPosition);

// Where a menu opens under the widget: its left edge, 4 points below its bottom edge, as a y-up
// screen point; (0, 0) for a widget that is not shown.
QPointF menuAnchorBelow(const QWidget& widget);

} // namespace modernui
