// Pictures of the modern window for snapshots and automation. Without `below`, the window's own
// rendering (QWidget::grab) with the open popover's drawn over it at their offset; with `below`,
// what the screen shows in the window's frame (QScreen::grabWindow), windows below included. Only
// an X display can say what the screen shows: elsewhere (the offscreen platform, which has no
// screen to read) a capture with `below` fails instead of handing back a picture without the window.
// Thread: main thread only.
#pragma once

#include <QImage>

#include <expected>
#include <string>

class QWidget;

namespace modernui::WindowCapture {

// The reason, when the window is not on screen (hidden, minimised, never shown), the screen cannot
// be read or the grab fails. With a popover the picture covers the union of both frames.
std::expected<QImage, std::string> image(const QWidget& window, bool below, const QWidget* popover = nullptr);

} // namespace modernui::WindowCapture
