// Where the player shows itself: the tray icon (through the menus), taskbar entries for its
// windows (the activation policy), the stored choice, and the window icon that dances while the
// player tunes, buffers or plays. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QFutureWatcher>
#include <QIcon>
#include <QObject>

#include "Core/Log.hpp"
#include "Core/Paths.hpp"
#include "Playback/AppPresenceDebugInfo.hpp"
#include "Shell/App/ActivationPolicy.hpp"
#include "Shell/App/DockIcon.hpp"
#include "Shell/App/PackedIcon.hpp"
#include "Shell/App/ShowIn.hpp"

namespace shell {

class AppContext;
class AppMenus;

class AppPresence : public QObject {
    Q_OBJECT
public:
    // Makes the icon set once, off the main thread; the installed or built icons by default.
    using IconMaker = std::function<std::optional<DockIcons>()>;
    // The application's own icon, made beside the set when nothing else gave the application one:
    // the installed or built resting image by default.
    using ApplicationIconMaker = std::function<std::optional<IconImage>()>;

    // Reads the choice from the settings; a value that is no ShowIn means "menuBarAndDock".
    AppPresence(AppContext& context, AppMenus& menus, bool automation, IconMaker makeIcons = nullptr,
                ApplicationIconMaker makeApplicationIcon = nullptr);
    ~AppPresence() override;

    // Once, when launch has finished. The icons are made on a worker (decoding and scaling them
    // is tens of milliseconds); until they arrive the window keeps its own icon and the debug
    // state says "pending".
    void start();
    // From the Show In menu.
    void choose(ShowIn showIn);
    // The menu's raw value; anything that is no ShowIn is ignored.
    void choose(std::string_view rawValue);
    // Hands the presence to the controller's debug state.
    void publish();
    playback::AppPresenceDebugInfo debugInfo() const;

    // Before the event loop runs: accessory under automation or for "menuBar", else regular.
    static ActivationPolicy launchPolicy(const core::Paths& paths, bool automation);

    ShowIn showIn() const { return showIn_; }
    bool dancing() const { return dancing_; }
    bool iconsMade() const { return iconsMade_; }

    static QIcon toIcon(const PackedIcon& image);

private:
    void applyIcon();
    // The made set, its bitmaps packed on the worker: unpacked only while a window asks for them.
    struct PackedIcons {
        std::optional<PackedIcon> resting;
        PackedIcon dancing;
        std::string style;
        // The application's icon, when it had none of its own at the start.
        std::optional<PackedIcon> application;
    };
    void iconsArrived(std::optional<PackedIcons> icons);

    AppContext& context_;
    AppMenus& menus_;
    bool automation_;
    ShowIn showIn_;
    bool dancing_ = false;
    std::optional<std::int64_t> snapshotObserver_;
    core::Logger log_;
    std::optional<PackedIcons> icons_;
    bool iconsMade_ = false;
    IconMaker iconMaker_;
    ApplicationIconMaker applicationIconMaker_;
    std::unique_ptr<QFutureWatcher<std::optional<PackedIcons>>> iconJob_;
    // The window icon before the first change: what "none" puts back.
    std::optional<QIcon> ownIcon_;
};

} // namespace shell
