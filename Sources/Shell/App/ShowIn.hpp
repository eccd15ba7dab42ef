// Where the player shows itself. Stored by raw value; on Linux the menu bar is the tray and the
// Dock is the taskbar.
#pragma once

#include <optional>
#include <string_view>

namespace shell {

enum class ShowIn { menuBarAndDock, menuBar, dock };

// The raw value equals the case name.
std::string_view toString(ShowIn showIn);
// Exact match only.
std::optional<ShowIn> showInFromString(std::string_view rawValue);

// The tray icon is shown.
bool showsStatusItem(ShowIn showIn);
// Windows appear in the taskbar ("menuBar" keeps them out as tool windows).
bool showsInTaskbar(ShowIn showIn);
// The item's title in the Show In menu.
std::string_view menuTitle(ShowIn showIn);

} // namespace shell
