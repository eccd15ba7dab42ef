// The application updater as the menus see it. None ships on Linux, where the package manager
// updates the player; the menus then show no update item and no dot. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

class AppUpdater {
public:
    AppUpdater() = default;
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;
    virtual ~AppUpdater();

    // The version an update would bring, once one is known.
    virtual std::optional<std::string> pendingVersion() const = 0;
    // An update waits for the listener (the tray icon shows a dot).
    virtual bool needsAttention() const = 0;
    // The update item's action.
    virtual void checkForUpdates() = 0;

    // Run when pendingVersion or needsAttention change; the menus replace it.
    std::function<void()> onChange;

    // "Check for Updates…", or "Update to Quillbox <version>…".
    static std::string menuTitle(const std::optional<std::string>& pendingVersion);
};

} // namespace shell
