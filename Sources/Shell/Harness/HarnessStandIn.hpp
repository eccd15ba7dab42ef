// Until the harnesses are built: one line on standard error and status 1.
#pragma once

#include <string_view>

namespace shell::HarnessStandIn {

// Writes "vardle: <what> is not built yet" and ends the process with status 1.
[[noreturn]] void notBuilt(std::string_view what);

} // namespace shell::HarnessStandIn
