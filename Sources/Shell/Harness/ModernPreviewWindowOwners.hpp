// Which window receives clicks at a screen point, and who owns it, for the modern preview's probe.
// Under xcb the X server answers: the topmost viewable child of the root whose geometry holds the
// point, owned by the class part of WM_CLASS on that window or, under a reparenting window manager,
// on its client window inside. Elsewhere only our own windows can be known. Main thread only.
#pragma once

#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QWindow;

namespace shell {

class ModernPreviewWindowOwners {
public:
    struct Hit {
        std::uint64_t number = 0;         // the window's id
        std::optional<std::string> owner; // none: it names no owner
        bool ours = false;                // it is (or frames) the window asked about
        bool operator==(const Hit&) const = default;
    };

    virtual ~ModernPreviewWindowOwners() = default;
    // The window at the point (Qt's y-down global coordinates); none when no window is there.
    virtual std::optional<Hit> at(QPointF point, const QWindow& ours) const = 0;

    // The X server's answer under xcb, else the in-process one.
    static std::unique_ptr<ModernPreviewWindowOwners> platform();
    // Our own top-level windows (QGuiApplication::topLevelAt), owned by the application's name.
    static std::unique_ptr<ModernPreviewWindowOwners> inProcess();

    // "OURS", the owner, "#" and the number ("?" for a missing owner), or "?" without a window.
    static std::string text(const std::optional<Hit>& hit);
};

} // namespace shell
