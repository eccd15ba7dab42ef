/*
 * Sets the input and bounding shapes of X11 windows and finds out whether a compositor is running.
 * forPlatform() picks the xcb implementation if there is a connection and the server has the SHAPE
 * extension, and the do-nothing one otherwise. Regions are turned into xcb rectangles and sent in
 * a single request, while the compositor check waits for replies from the server. Replies belong
 * to the caller and are freed once the needed value has been copied out.
 */
#include "ModernUI/Window/WindowShape.hpp"

#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace modernui {

namespace {

// Null when there is no application object or it does not run on X11.
xcb_connection_t* xcbConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_rectangle_t> xcbRectangles(const QRegion& region)
{
    std::vector<xcb_rectangle_t> rectangles;
    constexpr int coordinateLimit = std::numeric_limits<std::int16_t>::max();
    for (const QRect& rect : region) {
        // The protocol carries 16-bit values, so a rectangle wider or higher than 32767 is left
        // out rather than wrapped by the casts below.
        if (rect.isEmpty() || rect.width() > coordinateLimit || rect.height() > coordinateLimit)
            continue;
        rectangles.push_back({static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                              static_cast<std::uint16_t>(rect.width()), static_cast<std::uint16_t>(rect.height())});
    }
    return rectangles;
}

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

    // Up to three round trips to the server: the window's root, the atom and the selection's
    // owner. A missing reply counts as no compositor.
    bool hasCompositingManager(QWindow& window) override
    {
        const int screen = screenNumber(static_cast<xcb_window_t>(window.winId()));
        // Screen 0 gives _NET_WM_CM_S0; a compositor announces itself by owning that selection.
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(name.size()), name.data());
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection_, cookie, nullptr);
        if (!atom)
            return false;
        const xcb_atom_t selection = atom->atom;
        std::free(atom);
        if (selection == XCB_ATOM_NONE)
            return false;
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr);
        if (!owner)
            return false;
        const bool owned = owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return owned;
    }

private:
    void shape(QWindow& window, xcb_shape_kind_t kind, const QRegion& region)
    {
        const std::vector<xcb_rectangle_t> rectangles = xcbRectangles(region);
        // SET replaces the earlier shape instead of adding to it. An empty region sends zero
        // rectangles, which makes the shape empty: no input at all, or nothing drawn.
        xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED,
                             static_cast<xcb_window_t>(window.winId()), 0, 0,
                             static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
        // xcb buffers requests; without the flush the new shape could wait until something else is
        // sent.
        xcb_flush(connection_);
    }

    // The index of the screen whose root is the window's root; 0 when it cannot be told.
    int screenNumber(xcb_window_t window)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t root = tree->root;
        std::free(tree);
        int index = 0;
        // Roots come in screen order, so the count of steps taken is the screen number.
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem > 0;
             xcb_screen_next(&it), ++index) {
            if (it.data->root == root)
                return index;
        }
        return 0;
    }

    xcb_connection_t* connection_;
};

} // namespace

std::unique_ptr<WindowShape> WindowShape::forPlatform()
{
    if (QGuiApplication::platformName() == "xcb") {
        xcb_connection_t* connection = xcbConnection();
        // The extension data is cached by xcb and stays its property, so it is not freed here.
        const xcb_query_extension_reply_t* extension =
            connection ? xcb_get_extension_data(connection, &xcb_shape_id) : nullptr;
        if (extension && extension->present)
            return std::make_unique<XcbWindowShape>(connection);
    }
    return std::make_unique<NullWindowShape>();
}

} // namespace modernui
