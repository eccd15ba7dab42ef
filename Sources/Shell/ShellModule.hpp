// The shell module's name constant.
#pragma once

namespace shell {

struct ShellModule {
    static constexpr const char* name = "Shell";
};

} // namespace shell
