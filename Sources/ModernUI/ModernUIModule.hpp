// The ModernUI module's name constant.
#pragma once

namespace modernui {

struct ModernUIModule {
    static constexpr const char* name = "ModernUI";
};

} // namespace modernui
