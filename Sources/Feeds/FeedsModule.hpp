/*
 * Gives the module's name as a constant usable at compile time.
 */
#pragma once

#include <string_view>

namespace feeds::FeedsModule {
inline constexpr std::string_view name = "Feeds";
} // namespace feeds::FeedsModule
