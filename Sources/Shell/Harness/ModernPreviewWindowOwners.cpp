/*
 * Tells which window lies under a screen point, who owns it and whether it is the caller's own.
 * The factory picks one of two lookups: one asks the X server and can name other programs'
 * windows, the other asks Qt and knows only this process. Both answer with an optional hit, which
 * the text function shortens to a word for the probe's lines. On X11 the window found may be a
 * window manager's frame, so the owner's name is searched for in the tree below it.
 */
#include "Shell/Harness/ModernPreviewWindowOwners.hpp"

#include "ModernUI/Window/WindowVisibility.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace shell {

namespace {

class InProcessWindowOwners final : public ModernPreviewWindowOwners {
public:
    std::optional<Hit> at(QPointF point, const QWindow& ours) const override
    {
        const QWindow* window = QGuiApplication::topLevelAt(point.toPoint());
        if (!window)
            return std::nullopt;
        return Hit{static_cast<std::uint64_t>(window->winId()), QCoreApplication::applicationName().toStdString(),
                   window == &ours};
    }
};

// WM_CLASS is "instance\0class\0": the class part names the program.
std::optional<std::string> wmClassOf(xcb_connection_t* connection, xcb_window_t window)
{
    // The length 256 counts 32-bit units, so up to 1024 bytes arrive. Errors are not collected: a
    // window that has gone gives a null reply and so no owner.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (!reply)
        return std::nullopt;
    std::optional<std::string> owner;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && length > 0) {
        const std::string_view value(static_cast<const char*>(xcb_get_property_value(reply)),
                                     static_cast<std::size_t>(length));
        const auto split = value.find('\0');
        // For "app\0App\0" the split is at 3 and the name starts at 4, giving "App". A lone
        // "app\0" has nothing after its null and gives no owner.
        if (split != std::string_view::npos && split + 1 < value.size()) {
            auto name = value.substr(split + 1);
            name = name.substr(0, name.find('\0'));
            if (!name.empty())
                owner = std::string(name);
        }
    }
    // The caller must free an xcb reply; the name was copied out before, since the view points
    // into it.
    std::free(reply);
    return owner;
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree);
    std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    return list;
}

struct XcbClient {
    xcb_window_t window = 0;
    std::optional<std::string> owner;
};

// The window itself when it names its class, else the first client below it that does (a
// reparenting manager's frame holds the client one or two levels down).
XcbClient xcbClientOf(xcb_connection_t* connection, xcb_window_t window, int depth)
{
    if (auto owner = wmClassOf(connection, window))
        return {window, std::move(owner)};
    if (depth == 0)
        return {};
    // Depth first, and the first named client wins. Starting at depth 2, the search reaches
    // grandchildren and stops there.
    for (xcb_window_t child : childrenOf(connection, window)) {
        if (auto client = xcbClientOf(connection, child, depth - 1); client.owner)
            return client;
    }
    return {};
}

class XcbWindowOwners final : public ModernPreviewWindowOwners {
public:
    XcbWindowOwners(xcb_connection_t* connection, std::unique_ptr<modernui::WindowList> windows)
        : connection_(connection)
        , windows_(std::move(windows))
    {
    }

    std::optional<Hit> at(QPointF point, const QWindow& ours) const override
    {
        const auto number = windows_->windowAt(point);
        if (!number)
            return std::nullopt;
        const auto ourFrame = windows_->frameOf(ours.winId());
        const auto client = xcbClientOf(connection_, *number, 2);
        // The window found may be our frame or our client window, so either match counts. With no
        // named client, the window stays 0, which is no real window's number.
        const bool isOurs = (ourFrame && *ourFrame == *number) || client.window == ours.winId();
        return Hit{*number, client.owner, isOurs};
    }

private:
    // Borrowed from Qt, which keeps it open; it is not closed here.
    xcb_connection_t* connection_;
    std::unique_ptr<modernui::WindowList> windows_;
};

} // namespace

std::unique_ptr<ModernPreviewWindowOwners> ModernPreviewWindowOwners::platform()
{
    // Null without an application or on another platform such as Wayland, which leads to the
    // in-process lookup.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection())
        return std::make_unique<XcbWindowOwners>(x11->connection(), modernui::WindowList::platform());
    return inProcess();
}

std::unique_ptr<ModernPreviewWindowOwners> ModernPreviewWindowOwners::inProcess()
{
    return std::make_unique<InProcessWindowOwners>();
}

std::string ModernPreviewWindowOwners::text(const std::optional<Hit>& hit)
{
    if (!hit)
        return "?";
    if (hit->ours)
        return "OURS";
    return fmt::format("{}#{}", hit->owner.value_or("?"), hit->number);
}

} // namespace shell
