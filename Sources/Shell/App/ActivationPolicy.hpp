// Whether the player's windows have taskbar entries: "regular" windows do; "accessory" windows are
// tool windows kept out of the taskbar (the tray-only presence). Process-wide, main thread only.
#pragma once

#include <string_view>

namespace shell {

enum class ActivationPolicy { regular, accessory };

std::string_view toString(ActivationPolicy policy);

namespace Activation {

ActivationPolicy current();
// Takes effect on every top-level window now and on every one made later (needs a QApplication
// for windows; without one only the value is kept).
void set(ActivationPolicy policy);

} // namespace Activation
} // namespace shell
