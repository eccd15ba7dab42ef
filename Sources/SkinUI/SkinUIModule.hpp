// The SkinUI module's name constant.
#pragma once

namespace skinui {

struct SkinUIModule {
    static constexpr const char* name = "SkinUI";
};

} // namespace skinui
