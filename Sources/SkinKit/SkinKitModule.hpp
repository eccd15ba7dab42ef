// The SkinKit module's name constant.
#pragma once

namespace skinkit {

struct SkinKitModule {
    static constexpr const char* name = "SkinKit";
};

} // namespace skinkit
