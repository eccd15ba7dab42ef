/*
 * Anchors the updater interface's virtual destructor and words the update menu item by whether a
 * version is pending.
 */
#include "Shell/App/AppUpdater.hpp"

namespace shell {

AppUpdater::~AppUpdater() = default;

std::string AppUpdater::menuTitle(const std::optional<std::string>& pendingVersion)
{
    if (!pendingVersion)
        return "Check for Updates\u2026";
    return "Update to Quillbox " + *pendingVersion + "\u2026";
}

} // namespace shell
