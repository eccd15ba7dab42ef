// Sends a rectangle of a top-level window's backing-store image straight to its X window: one
// PutImage on Qt's own connection, where QBackingStore::flush sets a clip, builds a QImage and a
// QRegion, puts the pixels into its server-side pixmap and copies them to the window from there.
// Main thread.
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

class QWindow;
struct xcb_connection_t;

namespace skinui {

class WindowPixelSender {
public:
    WindowPixelSender() = default;
    ~WindowPixelSender();
    WindowPixelSender(const WindowPixelSender&) = delete;
    WindowPixelSender& operator=(const WindowPixelSender&) = delete;

    // Whether `send` can serve this window with an image of this format: on X11 only, and only
    // where the window takes the image's bytes as Qt's own flush sends them (a depth Qt paints in
    // that format, 32 bits a pixel, the server's byte order, red/green/blue where the image has them).
    bool canSend(QWindow& window, QImage::Format format);
    // `area` of `image` (the window's backing-store image, window coordinates, device pixels) to
    // the window, then the connection flushed. False (and nothing sent) where `canSend` is not true
    // or the area does not fit one request.
    bool send(QWindow& window, const QImage& image, const QRect& area);

private:
    void release();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    std::uint8_t depth_ = 0;
    std::size_t maxRequestUnits_ = 0;
    bool usable_ = false;
    QImage::Format format_ = QImage::Format_Invalid;
    // The area's rows packed for the request; kept so that a frame allocates nothing.
    std::vector<std::uint32_t> rows_;
};

} // namespace skinui
