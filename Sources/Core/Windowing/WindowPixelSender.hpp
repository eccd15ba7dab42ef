// Sends rectangles of a top-level window's backing-store image straight to its X window: one
// PutImage each on Qt's own connection and one flush, where QBackingStore::flush sets a clip, builds
// a QImage and a QRegion, puts the pixels into its server-side pixmap and copies them to the window
// from there. The skinned window's visualiser and the modern window's tick frames use it. The
// caller paints between the store's beginPaint and endPaint as usual: the store then keeps the area
// as not yet in its pixmap, so Qt's own later flush over it (an expose, any paint) sends the same
// pixels. Main thread.
#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sys/uio.h>

class QWindow;
struct xcb_connection_t;

namespace core {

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
    // Each of the rectangles (device pixels) as its own request, then one flush; nothing sent
    // (false) unless all of them can be.
    bool send(QWindow& window, const QImage& image, std::span<const QRect> areas);

private:
    void release();
    bool fits(const QImage& image, const QRect& area) const;
    void put(const QImage& image, const QRect& area);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    std::uint32_t gc_ = 0;
    std::uint8_t depth_ = 0;
    std::size_t maxRequestUnits_ = 0;
    bool usable_ = false;
    QImage::Format format_ = QImage::Format_Invalid;
    // A request's parts, its rows pointing into the image; kept so that a frame allocates nothing.
    std::vector<iovec> parts_;
};

} // namespace core
