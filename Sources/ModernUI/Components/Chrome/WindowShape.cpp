/*
 * Turns a rounded rectangle into device-pixel bands and sends such regions to the X server as a
 * window's input or bounding shape. The platform is chosen once, in the factory at the end: the
 * xcb shape needs both a connection and the server's SHAPE extension, otherwise a shape that does
 * nothing is returned. Compositor tracking goes from window to root, from root to screen number,
 * and from there to the selection atom whose owner is asked for or watched. Ownership notices pass
 * through a native event filter, which posts the callback to the event loop.
 */
#include "ModernUI/Components/Chrome/WindowShape.hpp"

#include "Core/Windowing/XcbReply.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace modernui {

namespace {

// Null before the application object exists and on platforms other than X11. The connection is
// Qt's own, so nothing here may close it.
xcb_connection_t* xcbConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Converts to the protocol's 16-bit fields. A rectangle that is empty or longer than 32767 on a
// side is left out, since a narrowed size would wrap to a different one; the other rectangles
// still go through.
std::vector<xcb_rectangle_t> xcbRectangles(const QRegion& region)
{
    std::vector<xcb_rectangle_t> rectangles;
    constexpr int coordinateLimit = std::numeric_limits<std::int16_t>::max();
    for (const QRect& rect : region) {
        if (rect.isEmpty() || rect.width() > coordinateLimit || rect.height() > coordinateLimit)
            continue;
        rectangles.push_back({static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                              static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())});
    }
    return rectangles;
}

// Hands the XFixes notices about one selection, reported on one window, to a callback run from
// the event loop (not inside Qt's event dispatch). Other filters and Qt still see the event.
class CompositorSelectionFilter final : public QAbstractNativeEventFilter {
public:
    // The filter only keeps a reference to the context, so the context has to outlive it.
    CompositorSelectionFilter(std::uint8_t notifyType, xcb_window_t window, xcb_atom_t selection, QObject& context,
                              std::function<void()> changed)
        : notifyType_(notifyType)
        , window_(window)
        , selection_(selection)
        , context_(context)
        , changed_(std::move(changed))
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || message == nullptr)
            return false;
        // Events of every kind on Qt's connection come through here, so the type is checked before
        // the cast to the XFixes layout.
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client.
        if ((event->response_type & 0x7F) != notifyType_)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        // The timer is bound to the context: if that is destroyed before the event loop gets to
        // it, the callback does not run.
        if (notify->window == window_ && notify->selection == selection_)
            QTimer::singleShot(0, &context_, changed_);
        return false;
    }

private:
    std::uint8_t notifyType_;
    xcb_window_t window_;
    xcb_atom_t selection_;
    QObject& context_;
    std::function<void()> changed_;
};

class XcbWindowShape final : public WindowShape {
public:
    explicit XcbWindowShape(xcb_connection_t* connection)
        : connection_(connection)
    {
    }

    void setInputShape(QWindow& window, const QRegion& region) override { shape(window, XCB_SHAPE_SK_INPUT, region); }

    void setBoundingShape(QWindow& window, const QRegion& region) override
    {
        shape(window, XCB_SHAPE_SK_BOUNDING, region);
    }

    void clearBoundingShape(QWindow& window) override
    {
        // A mask of None removes the shape and gives the window its default rectangle back. An
        // empty region sent through setBoundingShape would do the opposite and leave no pixel of
        // the window drawn.
        xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(window.winId()),
                       0, 0, XCB_PIXMAP_NONE);
        xcb_flush(connection_);
    }

    // Asks the server afresh on each call and waits for the replies, so the answer is current but
    // costs round trips. A failed request counts as no manager.
    bool hasCompositingManager(QWindow& window) override
    {
        const xcb_atom_t selection = compositorSelection(rootOf(static_cast<xcb_window_t>(window.winId())));
        if (selection == XCB_ATOM_NONE)
            return false;
        core::XcbReply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    }

    void watchCompositingManager(QWindow& window, std::function<void()> changed) override
    {
        // Destroying a native event filter also takes it out of Qt's list, so the earlier callback
        // stops here. That holds even when one of the returns below leaves the window without a
        // new watch.
        filter_.reset();
        // This record is cached by xcb and belongs to it, so unlike the replies it is not put in
        // an XcbReply, which would free it.
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (xfixes == nullptr || !xfixes->present || QCoreApplication::instance() == nullptr)
            return;
        // The version handshake comes before any other XFixes request. Qt asks for the same
        // version, so its own use of the extension stays as it was.
        core::XcbReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
            nullptr));
        if (!version || version->major_version < 1)
            return;
        // Notices are reported on the root, which outlives every window of ours. The subscription
        // is this connection's and stays: another watcher of the same screen shares it.
        const xcb_window_t root = rootOf(static_cast<xcb_window_t>(window.winId()));
        const xcb_atom_t selection = compositorSelection(root);
        if (root == XCB_WINDOW_NONE || selection == XCB_ATOM_NONE)
            return;
        xcb_xfixes_select_selection_input(connection_, root, selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(connection_);
        // The server assigns event codes to extensions at run time, so the notice's code is the
        // extension's first event plus its offset. The same root and selection as in the
        // subscription are passed on, because the filter compares both.
        filter_ = std::make_unique<CompositorSelectionFilter>(
            static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY), root, selection, context_,
            std::move(changed));
        QCoreApplication::instance()->installNativeEventFilter(filter_.get());
    }

private:
    void shape(QWindow& window, xcb_shape_kind_t kind, const QRegion& region)
    {
        const std::vector<xcb_rectangle_t> rectangles = xcbRectangles(region);
        // Replaces the whole earlier shape of that kind. With no rectangles the shape becomes
        // empty: the window then takes no input, or is not drawn, depending on the kind. The
        // offsets are zero because the region is already relative to the window.
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                             static_cast<xcb_window_t>(window.winId()), 0, 0,
                             static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
        xcb_flush(connection_);
    }

    // Gives no window when the query fails. The watch then stops, while hasCompositingManager goes
    // on with screen 0.
    xcb_window_t rootOf(xcb_window_t window)
    {
        core::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
    }

    // _NET_WM_CM_S<n> for the screen whose root is `root` (screen 0 when it cannot be told).
    xcb_atom_t compositorSelection(xcb_window_t root)
    {
        int screen = 0;
        int index = 0;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem > 0;
             xcb_screen_next(&it), ++index) {
            if (it.data->root == root)
                screen = index;
        }
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // The zero asks the server to create the atom if it is not there yet. A watch can thus be
        // set up before a compositing manager has ever run on the screen.
        core::XcbReply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    xcb_connection_t* connection_;
    // The compositor notices' callbacks run in its context, so none outlives this object.
    QObject context_;
    // Declared after context_, to which it refers, so it is destroyed first.
    std::unique_ptr<CompositorSelectionFilter> filter_;
};

} // namespace

// Example: a 10 x 10 rectangle at the origin, radius 4, scale 1. Row 0 has its centre at 0.5,
// which is 3.5 into the corner, so the inset is 4 - sqrt(16 - 12.25), about 2.06, and the row
// covers columns 2 to 7. Row 1 covers 1 to 8, and rows 2 to 7 cover 0 to 9 and merge. With rows 8
// and 9 mirroring the top, five rectangles result.
QRegion WindowShape::roundedRegion(const QRectF& rect, double radius, double scale)
{
    const QRectF device(rect.topLeft() * scale, rect.size() * scale);
    // Written as a negation so that a NaN size is refused too, as every comparison with NaN is
    // false. An infinite size would otherwise reach the integer casts below.
    if (!(device.width() > 0 && device.height() > 0) || !std::isfinite(device.width() + device.height()))
        return {};
    const double r = std::clamp(radius * scale, 0.0, std::min(device.width(), device.height()) / 2);
    // Each pixel row is the span of pixel centres inside the shape; equal rows next to each other
    // make one rectangle.
    std::vector<QRect> bands;
    // First and last rows whose centre lies between top and bottom. A top of 0.6 starts at row 1,
    // since the centre of row 0 at 0.5 is above it; a bottom of 10 ends at row 9.
    const int firstRow = static_cast<int>(std::ceil(device.top() - 0.5));
    const int lastRow = static_cast<int>(std::floor(device.bottom() - 0.5));
    for (int y = firstRow; y <= lastRow; ++y) {
        const double centre = y + 0.5;
        // How far the row's centre reaches into the top or bottom corner zone, zero on the
        // straight part. As r is at most half the height, the two zones do not overlap and at most
        // one term is positive.
        const double fromCorner = std::max({device.top() + r - centre, centre - (device.bottom() - r), 0.0});
        // The inner max keeps a rounding error from giving sqrt a negative number.
        const double inset = fromCorner > 0 ? r - std::sqrt(std::max(0.0, r * r - fromCorner * fromCorner)) : 0.0;
        const int left = static_cast<int>(std::ceil(device.left() + inset - 0.5));
        const int right = static_cast<int>(std::floor(device.right() - inset - 0.5));
        if (right < left)
            continue;
        // QRect's right and bottom are inclusive, so a band ending at y - 1 touches this row.
        if (!bands.empty() && bands.back().left() == left && bands.back().right() == right
            && bands.back().bottom() == y - 1) {
            bands.back().setBottom(y);
            continue;
        }
        bands.emplace_back(QPoint(left, y), QPoint(right, y));
    }
    QRegion region;
    // setRects takes the list as it stands and requires rectangles sorted from top to bottom that
    // do not overlap. The loop ensures this by going down the rows with at most one span in each.
    region.setRects(bands.data(), static_cast<int>(bands.size()));
    return region;
}

std::unique_ptr<WindowShape> WindowShape::forPlatform()
{
    if (QGuiApplication::platformName() == "xcb") {
        xcb_connection_t* connection = xcbConnection();
        const xcb_query_extension_reply_t* extension =
            connection ? xcb_get_extension_data(connection, &xcb_shape_id) : nullptr;
        if (extension && extension->present)
            return std::make_unique<XcbWindowShape>(connection);
    }
    return std::make_unique<NullWindowShape>();
}

} // namespace modernui
