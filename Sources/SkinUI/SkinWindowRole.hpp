// The three skinned windows and the window kind each shows, normal or shaded.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "SkinKit/Render/WindowKind.hpp"

namespace skinui {

enum class SkinWindowRole {
    main,
    equalizer,
    playlist,
};

inline constexpr std::array<SkinWindowRole, 3> allSkinWindowRoles{SkinWindowRole::main, SkinWindowRole::equalizer,
                                                                  SkinWindowRole::playlist};

// Raw value, also the description: "main", "equalizer", "playlist".
std::string_view toString(SkinWindowRole role);
std::optional<SkinWindowRole> skinWindowRoleFromString(std::string_view text);
std::string_view title(SkinWindowRole role);
bool supportsShade(SkinWindowRole role);
// The playlist has no shaded form and ignores the flag.
skinkit::WindowKind kind(SkinWindowRole role, bool shaded);

} // namespace skinui
