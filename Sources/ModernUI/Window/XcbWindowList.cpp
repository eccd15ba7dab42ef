/*
 * Answers stacking, cover and desktop questions with xcb requests over a connection it borrows
 * from Qt. frameOf turns a client window into its root child, and isOnScreen and above start from
 * that; above and windowAt list the root's children through rootChildren and let viewable turn
 * them into entries. Those answers are read afresh on each call. Only the desktop pair is cached:
 * isOnActiveDesktop fills it, and the native event filter drops it when the server reports a
 * change to either property.
 */
#include "ModernUI/Window/XcbWindowList.hpp"

#include "Core/Windowing/XcbReply.hpp"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace modernui {

namespace {

constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

class XcbWindowList final : public WindowList, private QAbstractNativeEventFilter {
public:
    // The atoms are interned here, one blocking round trip each, through connection_. Members are
    // initialised in declaration order, so connection_ must stay declared before them.
    explicit XcbWindowList(xcb_connection_t* connection)
        : connection_(connection)
        , opacityAtom_(atom("_NET_WM_WINDOW_OPACITY"))
        , desktopAtom_(atom("_NET_WM_DESKTOP"))
        , currentDesktopAtom_(atom("_NET_CURRENT_DESKTOP"))
    {
        // The filter is what drops the cached desktops, so it is installed before
        // isOnActiveDesktop can fill them.
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installNativeEventFilter(this);
    }
    ~XcbWindowList() override
    {
        // The application may already be gone when the list is destroyed, hence the second look at
        // instance().
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeNativeEventFilter(this);
    }
    // The filter is registered by address: a copy would carry cached desktops but get no events to
    // drop them.
    XcbWindowList(const XcbWindowList&) = delete;
    XcbWindowList& operator=(const XcbWindowList&) = delete;

    std::optional<std::uint32_t> frameOf(WId window) const override
    {
        // Walk up until the parent is the root: that child is our top-level or the frame
        // the window manager reparented it into.
        auto current = static_cast<xcb_window_t>(window);
        // Each level costs a round trip. The limit bounds the walk, and a window nested deeper
        // than 32 levels counts as unknown.
        for (int depth = 0; depth < 32; ++depth) {
            core::XcbReply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, current), nullptr));
            // The reply is null when the window does not exist, which can also happen halfway up
            // if it is destroyed during the walk.
            if (!tree)
                return std::nullopt;
            // A parent of none means that the window handed in is itself a root, which is returned
            // as it is.
            if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
                return current;
            current = tree->parent;
        }
        return std::nullopt;
    }

    bool isOnScreen(WId window) const override
    {
        const auto frame = frameOf(window);
        if (!frame)
            return false;
        core::XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, *frame), nullptr));
        // Viewable means mapped with every ancestor mapped too. Attributes that cannot be read
        // count as not on screen.
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    std::vector<Entry> above(WId window) const override
    {
        const auto frame = frameOf(window);
        if (!frame)
            return {};
        const std::vector<xcb_window_t> stack = rootChildren(*frame);
        std::size_t first = 0;
        while (first < stack.size() && stack[first] != *frame)
            ++first;
        // The stack comes from a later request than the frame, so the frame may have left the
        // root's children in between; the answer is then an empty list.
        if (first == stack.size())
            return {};
        // With a stack of {10, 20, 30} and frame 20, first is 1 and higher is {30}. A frame at the
        // top leaves an empty range.
        const std::vector<xcb_window_t> higher(stack.begin() + static_cast<std::ptrdiff_t>(first) + 1, stack.end());
        return viewable(higher, true);
    }

    std::optional<std::uint32_t> windowAt(QPointF point) const override
    {
        // A point belongs to no window, so the first screen's root is used. Passing false below
        // keeps input-only windows in the list and saves the opacity requests.
        const std::vector<xcb_window_t> stack = rootChildren(XCB_WINDOW_NONE);
        const std::vector<Entry> shown = viewable(stack, false);
        // The entries run bottom to top, so walking them backwards makes the first hit the topmost
        // window.
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            const QRectF& r = it->bounds;
            // The right and bottom edges are excluded: bounds from 0 to 100 hold x = 0 but not x =
            // 100, so a point on the border between two adjoining windows falls in just one of
            // them.
            if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom())
                return it->id;
        }
        return std::nullopt;
    }

    bool isOnActiveDesktop(WId window) const override
    {
        // Asked with every state push and every second while the window plays: both desktops are
        // read once and kept until the server says either property changed, so a steady answer
        // costs no round trip.
        const auto client = static_cast<xcb_window_t>(window);
        // One window is remembered at a time. Asking about another replaces it and discards its
        // desktops, so alternating between two windows reads the properties again on every call.
        if (client != rootFor_.first) {
            const xcb_window_t root = rootOf(client);
            if (root == XCB_WINDOW_NONE)
                return true; // no current desktop to compare with
            rootFor_ = {client, root};
            desktops_.reset();
            // Property changes must be selected before the values are read below. The server
            // handles a connection's requests in order, so a change after the read is reported;
            // the other way round, one falling in between would go unnoticed and leave a stale
            // cache.
            watchProperties(client);
            watchProperties(root);
        }
        if (!desktops_) {
            const auto oursCookie = askCardinal(client, desktopAtom_);
            const auto currentCookie = askCardinal(rootFor_.second, currentDesktopAtom_);
            // A property that could not be read is cached as none as well, so its absence is not
            // asked about again until a change is reported.
            desktops_ = Desktops{readCardinal(oursCookie), readCardinal(currentCookie)};
        }
        const auto& [ours, current] = *desktops_;
        if (!ours || *ours == allDesktops)
            return true;
        // Desktop 2 for ours against 1 for the current one gives false.
        return !current || *current == *ours;
    }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        // This runs for every native event, so the cheap test comes first: with nothing cached
        // there is nothing to drop. Each path returns false so that Qt still handles the event.
        if (!desktops_ || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client with SendEvent; masking it lets
        // both forms match.
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        // The cache is only dropped here, without a request from inside event handling; the next
        // isOnActiveDesktop reads the values again.
        if ((notify->window == rootFor_.first && notify->atom == desktopAtom_)
            || (notify->window == rootFor_.second && notify->atom == currentDesktopAtom_))
            desktops_.reset();
        return false;
    }

    // Adds property changes to what the server tells us of `window`, keeping what Qt asked for.
    void watchProperties(xcb_window_t window) const
    {
        core::XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0)
            return;
        // Setting the event mask replaces this connection's whole mask for the window, and Qt
        // shares the connection. Sending the new bit alone would cut off the events Qt selected.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    }

    xcb_atom_t atom(std::string_view name) const
    {
        // The 0 asks the server to create a missing atom, so the atom is valid even if the
        // property is first set later. A failed request gives XCB_ATOM_NONE, which askCardinal
        // treats as no property.
        core::XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    xcb_window_t rootOf(xcb_window_t window) const
    {
        core::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        return tree ? tree->root : xcb_window_t{XCB_WINDOW_NONE};
    }

    // The root's children, bottom to top; the root of `near`'s screen, else of the first screen.
    std::vector<xcb_window_t> rootChildren(xcb_window_t near) const
    {
        xcb_window_t root = near != XCB_WINDOW_NONE ? rootOf(near) : xcb_window_t{XCB_WINDOW_NONE};
        // This also catches a `near` that the server no longer knows, for which rootOf gives none.
        if (root == XCB_WINDOW_NONE) {
            const auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
            if (screens.rem == 0)
                return {};
            root = screens.data->root;
        }
        core::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root), nullptr));
        if (!tree)
            return {};
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        // The child ids lie inside the reply's memory, so they are copied out before the reply
        // goes out of scope.
        return {children, children + xcb_query_tree_children_length(tree.get())};
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, xcb_atom_t property) const
    {
        return readCardinal(askCardinal(window, property));
    }

    // A CARDINAL property's request, none for no window or property; its answer is read apart, so
    // that several go out in one round trip.
    std::optional<xcb_get_property_cookie_t> askCardinal(xcb_window_t window, xcb_atom_t property) const
    {
        if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE)
            return std::nullopt;
        // Reads without deleting, from offset 0, one 32-bit unit long.
        return xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1);
    }

    std::optional<std::uint32_t> readCardinal(const std::optional<xcb_get_property_cookie_t>& cookie) const
    {
        if (!cookie)
            return std::nullopt;
        core::XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, *cookie, nullptr));
        // An absent property answers with format 0, and one of another type with no value bytes;
        // both come out as none.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
            return std::nullopt;
        return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    }

    // The opacity set on the frame, else on the client inside it (window managers differ on
    // whether they copy it to the frame).
    std::optional<double> opacity(xcb_window_t window, int depth) const
    {
        // The window's own value wins over its children's. 0xFFFFFFFF gives 1.0 and 0x7FFFFFFF
        // about 0.5.
        if (const auto value = cardinal(window, opacityAtom_))
            return static_cast<double>(*value) / 0xFFFFFFFFu;
        if (depth == 0)
            return std::nullopt;
        core::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr));
        if (!tree)
            return std::nullopt;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // Depth first, and the first value found wins. Called with depth 2, the search covers the
        // window, its children and its grandchildren, with blocking requests for each window
        // visited.
        for (int i = 0; i < count; ++i) {
            if (const auto value = opacity(children[i], depth - 1))
                return value;
        }
        return std::nullopt;
    }

    // The viewable ones of `windows` in the same order, with their bounds in Qt's global
    // coordinates. Input-only windows draw nothing, so they are left out of a cover list.
    std::vector<Entry> viewable(const std::vector<xcb_window_t>& windows, bool withAlpha) const
    {
        // Ask for every window first and read the answers after: one round trip, not two a window.
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        attributeCookies.reserve(windows.size());
        geometryCookies.reserve(windows.size());
        for (const xcb_window_t window : windows) {
            attributeCookies.push_back(xcb_get_window_attributes(connection_, window));
            geometryCookies.push_back(xcb_get_geometry(connection_, window));
        }
        const double ratio = pixelRatio();
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // Both replies are taken before any test can skip the window, so no answer is left
            // unread on the connection. Index i ties the two cookie lists to `windows`.
            core::XcbReply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection_, attributeCookies[i], nullptr));
            core::XcbReply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(connection_, geometryCookies[i], nullptr));
            // A window destroyed since the list was read has no reply and is passed over.
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (withAlpha && attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
                continue;
            // X gives the position of the border's outer corner but a size without the border, so
            // the border is added twice. At ratio 2, x 100, width 800 and border 2 give a left
            // edge of 50 and a width of 402.
            const double border = geometry->border_width;
            Entry entry;
            entry.id = windows[i];
            entry.bounds = QRectF(geometry->x / ratio, geometry->y / ratio, (geometry->width + 2 * border) / ratio,
                                  (geometry->height + 2 * border) / ratio);
            // Asked last, since it costs round trips for each window that is kept.
            if (withAlpha)
                entry.alpha = opacity(windows[i], 2);
            entries.push_back(entry);
        }
        return entries;
    }

    static double pixelRatio()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double ratio = screen ? screen->devicePixelRatio() : 1.0;
        // Callers divide by this, so a missing screen or a ratio that is not positive becomes 1.
        return ratio > 0 ? ratio : 1.0;
    }

    // Borrowed from Qt and not closed here; it must outlive the list.
    xcb_connection_t* connection_;
    xcb_atom_t opacityAtom_;
    xcb_atom_t desktopAtom_;
    xcb_atom_t currentDesktopAtom_;
    // The last window asked about and its root, which a window keeps for its life.
    mutable std::pair<xcb_window_t, xcb_window_t> rootFor_{XCB_WINDOW_NONE, XCB_WINDOW_NONE};
    // Its desktop and the current one as last read; dropped when the server reports a change.
    struct Desktops {
        std::optional<std::uint32_t> ours;
        std::optional<std::uint32_t> current;
    };
    // Mutable because the const isOnActiveDesktop fills it; none means both values must be read
    // again.
    mutable std::optional<Desktops> desktops_;
};

} // namespace

std::unique_ptr<WindowList> makeXcbWindowList()
{
    if (QGuiApplication::platformName() != "xcb")
        return nullptr;
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // An xcb connection that has failed stays unusable, so no list is built on it.
    if (connection == nullptr || xcb_connection_has_error(connection) != 0)
        return nullptr;
    return std::make_unique<XcbWindowList>(connection);
}

} // namespace modernui
