#include "Core/Windowing/WindowPixelSender.hpp"

#include <QGuiApplication>
#include <QWindow>
#include <QSysInfo>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "Core/Windowing/XcbReply.hpp"

namespace core {

namespace {

xcb_connection_t* qtConnection()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Qt's xcb store paints a window of depth 24 in RGB32, or in ARGB32_Premultiplied where it is opaque
// (the server ignores the top byte), and one of depth 32 in ARGB32_Premultiplied.
bool takesFormat(std::uint8_t depth, QImage::Format format)
{
    if (depth == 24)
        return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
    return depth == 32 && format == QImage::Format_ARGB32_Premultiplied;
}

// A window of this depth and visual takes a QImage's 32-bit pixels unchanged.
bool takesImageBytes(const xcb_setup_t* setup, std::uint8_t depth, xcb_visualid_t visual)
{
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool packed = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            packed = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    }
    if (!packed)
        return false;
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem; xcb_depth_next(&depths)) {
            if (depths.data->depth != depth)
                continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& type = *visuals.data;
                if (type.visual_id == visual)
                    return type._class == XCB_VISUAL_CLASS_TRUE_COLOR && type.red_mask == 0xff0000u
                           && type.green_mask == 0xff00u && type.blue_mask == 0xffu;
            }
        }
    }
    return false;
}

} // namespace

WindowPixelSender::~WindowPixelSender()
{
    release();
}

void WindowPixelSender::release()
{
    // The connection closes with the application, and the GC with it.
    if (gc_ != 0 && qtConnection() == connection_)
        xcb_free_gc(connection_, gc_);
    gc_ = 0;
    window_ = 0;
    usable_ = false;
    format_ = QImage::Format_Invalid;
}

bool WindowPixelSender::canSend(QWindow& window, QImage::Format format)
{
    if (!window.handle())
        return false;
    if (!connection_) {
        connection_ = qtConnection();
        if (!connection_)
            return false;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (id == window_ && format == format_)
        return usable_;
    release();
    window_ = id;
    format_ = format;
    if (id == 0 || (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied))
        return false;
    const auto geometryCookie = xcb_get_geometry(connection_, id);
    const auto attributesCookie = xcb_get_window_attributes(connection_, id);
    const XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, attributesCookie, nullptr));
    if (!geometry || !attributes || !takesFormat(geometry->depth, format)
        || !takesImageBytes(xcb_get_setup(connection_), geometry->depth, attributes->visual))
        return false;
    depth_ = geometry->depth;
    maxRequestUnits_ = xcb_get_maximum_request_length(connection_);
    gc_ = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc_, id, 0, nullptr);
    usable_ = true;
    return true;
}

bool WindowPixelSender::fits(const QImage& image, const QRect& area) const
{
    // PutImage's own fields take 24 bytes; the request length counts 4-byte units.
    return !area.isEmpty() && image.rect().contains(area)
           && 6 + static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height()) <= maxRequestUnits_;
}

void WindowPixelSender::put(const QImage& image, const QRect& area)
{
    // The request's rows straight from the image, one iovec each: xcb copies into its queue what
    // fits there and writes the rest from where it lies, so no frame is copied twice on our side.
    const auto width = static_cast<std::size_t>(area.width());
    const auto height = static_cast<std::size_t>(area.height());
    // xcb may use the two entries before the request's own.
    const std::size_t count = 1 + height;
    if (parts_.size() < 2 + count)
        parts_.resize(2 + count);
    xcb_put_image_request_t request{};
    request.format = XCB_IMAGE_FORMAT_Z_PIXMAP;
    request.drawable = window_;
    request.gc = gc_;
    request.width = static_cast<std::uint16_t>(width);
    request.height = static_cast<std::uint16_t>(height);
    request.dst_x = static_cast<std::int16_t>(area.x());
    request.dst_y = static_cast<std::int16_t>(area.y());
    request.depth = depth_;
    iovec* parts = parts_.data() + 2;
    parts[0] = iovec{&request, sizeof request};
    // 32 bits a pixel: every row is a whole number of 4-byte units and needs no padding.
    const auto line = static_cast<std::size_t>(image.bytesPerLine());
    const uchar* row = image.constBits() + static_cast<std::size_t>(area.y()) * line
                       + static_cast<std::size_t>(area.x()) * sizeof(std::uint32_t);
    for (std::size_t y = 0; y < height; ++y, row += line)
        parts[1 + y] = iovec{const_cast<uchar*>(row), width * sizeof(std::uint32_t)};
    const xcb_protocol_request_t protocol{count, nullptr, XCB_PUT_IMAGE, 1};
    xcb_send_request(connection_, 0, parts, &protocol);
}

bool WindowPixelSender::send(QWindow& window, const QImage& image, const QRect& area)
{
    if (area.isEmpty() || !canSend(window, image.format()) || !fits(image, area))
        return false;
    put(image, area);
    xcb_flush(connection_);
    return true;
}

bool WindowPixelSender::send(QWindow& window, const QImage& image, std::span<const QRect> areas)
{
    if (areas.empty() || !canSend(window, image.format()))
        return false;
    for (const QRect& rect : areas) {
        if (!fits(image, rect))
            return false;
    }
    // The largest last: xcb writes a request too big for its buffer at once, with the requests
    // it holds, so the frame goes in one writev and the flush has nothing left to write.
    std::size_t largest = 0;
    for (std::size_t i = 1; i < areas.size(); ++i) {
        const auto pixels = [](const QRect& r) { return static_cast<qint64>(r.width()) * r.height(); };
        if (pixels(areas[i]) > pixels(areas[largest]))
            largest = i;
    }
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (i != largest)
            put(image, areas[i]);
    }
    put(image, areas[largest]);
    xcb_flush(connection_);
    return true;
}

} // namespace core
