// Pictures of the modern window for snapshots and automation. Without `below`, the window's own
// rendering (QWidget::grab) with the open popover's drawn over it at their offset; with `below`,
// what the screen shows in the window's frame (QScreen::grabWindow), windows below included.
// Thread: main thread only.
#pragma once

#include <QImage>

#include <optional>

class QWidget;

namespace modernui::WindowCapture {

// None when the window is not on screen (hidden, minimised, never shown) or the grab fails. With a
// popover the picture covers the union of both frames.
std::optional<QImage> image(const QWidget& window, bool below, const QWidget* popover = nullptr);

} // namespace modernui::WindowCapture
