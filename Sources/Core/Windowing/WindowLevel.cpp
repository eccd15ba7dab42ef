#include "Core/Windowing/WindowLevel.hpp"

#include "Core/Windowing/XcbReply.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace core {

namespace {

void recordFloating(QWidget& window, bool on)
{
    // Bookkeeping only: overrideWindowFlags leaves an existing native window alone.
    window.overrideWindowFlags(on ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                  : window.windowFlags() & ~Qt::WindowStaysOnTopHint);
}

class QtFlagsWindowLevel final : public WindowLevel {
public:
    void setFloating(QWidget& window, bool on) override
    {
        recordFloating(window, on);
        if (QWindow* handle = window.windowHandle())
            handle->setFlag(Qt::WindowStaysOnTopHint, on);
    }
    void windowWillShow(QWidget&) override { }
};

// The EWMH way: a client message to the root while the window manager manages the window
// (shown or minimised), the _NET_WM_STATE property itself while the window is withdrawn.
class XcbWindowLevel final : public WindowLevel {
public:
    explicit XcbWindowLevel(xcb_connection_t* connection)
        : connection_(connection)
        , root_(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
    {
        // All three asked before the first answer is read: one round trip, not three.
        const char* names[] = {"_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STAYS_ON_TOP"};
        xcb_intern_atom_cookie_t cookies[3];
        for (int i = 0; i < 3; ++i)
            cookies[i] = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&state_, &above_, &staysOnTop_};
        for (int i = 0; i < 3; ++i) {
            XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookies[i], nullptr));
            *atoms[i] = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        }
    }

    void setFloating(QWidget& window, bool on) override
    {
        // The native window is made before the flag is recorded, so Qt never creates it with the
        // flag and never owns the level.
        if (on && !window.internalWinId())
            window.winId();
        recordFloating(window, on);
        const auto id = static_cast<xcb_window_t>(window.internalWinId());
        // A window that never carried the level has nothing to take off: no round trip at creation.
        if (id == XCB_WINDOW_NONE || (!on && !carriers_.contains(id)))
            return;
        if (window.isVisible())
            askWindowManager(id, on);
        else
            writeState(id, on);
    }

    void windowWillShow(QWidget& window) override
    {
        const auto id = static_cast<xcb_window_t>(window.internalWinId());
        if (id == XCB_WINDOW_NONE)
            return;
        if (!(window.windowState() & Qt::WindowMinimized))
            startNormal(id);
        // A window that never carried the level has nothing to take off: no round trip to read it.
        const bool on = isFloating(window);
        if (on || carriers_.contains(id))
            writeState(id, on);
    }

private:
    // Qt writes "start iconic" into WM_HINTS when it minimises a window and leaves it there when
    // the window manager restores the window: a window hidden after that would be mapped straight
    // back into its minimised state.
    void startNormal(xcb_window_t window)
    {
        constexpr std::uint32_t stateHint = 1U << 1;
        constexpr std::uint32_t normalState = 1;
        constexpr std::uint32_t iconicState = 3;
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9),
            nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 3 * 4)
            return;
        const int count = xcb_get_property_value_length(reply.get()) / 4;
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        std::vector<std::uint32_t> hints(values, values + count);
        if (!(hints[0] & stateHint) || hints[2] != iconicState)
            return;
        hints[2] = normalState;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            static_cast<std::uint32_t>(hints.size()), hints.data());
        xcb_flush(connection_);
    }

    void askWindowManager(xcb_window_t window, bool on)
    {
        if (on)
            carriers_.insert(window);
        else
            carriers_.erase(window);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state_;
        event.data.data32[0] = on ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        event.data.data32[1] = above_;
        event.data.data32[2] = staysOnTop_;
        event.data.data32[3] = 1; // from an application
        xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // The window's other states (those Qt writes before mapping it) are kept.
    void writeState(xcb_window_t window, bool on)
    {
        if (on)
            carriers_.insert(window);
        else
            carriers_.erase(window);
        std::vector<xcb_atom_t> atoms;
        XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, state_, XCB_ATOM_ATOM, 0, 1024), nullptr));
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            const int count = xcb_get_property_value_length(reply.get()) / static_cast<int>(sizeof(xcb_atom_t));
            atoms.assign(values, values + std::max(count, 0));
        }
        std::erase_if(atoms, [this](xcb_atom_t atom) { return atom == above_ || atom == staysOnTop_; });
        if (on) {
            atoms.push_back(above_);
            atoms.push_back(staysOnTop_);
        }
        if (atoms.empty())
            xcb_delete_property(connection_, window, state_);
        else
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, state_, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(atoms.size()), atoms.data());
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t state_ = XCB_ATOM_NONE;
    xcb_atom_t above_ = XCB_ATOM_NONE;
    xcb_atom_t staysOnTop_ = XCB_ATOM_NONE;
    // The windows this gave the level (in their state or through the window manager) and has not
    // taken it off again.
    std::set<xcb_window_t> carriers_;
};

std::unique_ptr<WindowLevel> makeWindowLevel()
{
    if (QGuiApplication::platformName() == "xcb") {
        const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->connection())
            return std::make_unique<XcbWindowLevel>(x11->connection());
    }
    return std::make_unique<QtFlagsWindowLevel>();
}

} // namespace

bool WindowLevel::isFloating(const QWidget& window)
{
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

WindowLevel& WindowLevel::forPlatform()
{
    static const std::unique_ptr<WindowLevel> level = makeWindowLevel();
    return *level;
}

} // namespace core
