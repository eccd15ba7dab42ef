/*
 * Stateless lookups from a window role to its name, caption, shading ability and window kind, plus
 * the way back from a name to a role.
 */
#include "SkinUI/SkinWindowRole.hpp"

namespace skinui {

std::string_view toString(SkinWindowRole role)
{
    switch (role) {
    case SkinWindowRole::main:
        return "main";
    case SkinWindowRole::equalizer:
        return "equalizer";
    case SkinWindowRole::playlist:
        return "playlist";
    }
    // Reached only by a value outside the enum, which counts as the main window here, in title and
    // in kind.
    return "main";
}

std::optional<SkinWindowRole> skinWindowRoleFromString(std::string_view text)
{
    // Matching against toString keeps the two directions in step. The comparison is exact, case
    // included, and a role left out of allSkinWindowRoles would not be found.
    for (SkinWindowRole role : allSkinWindowRoles) {
        if (toString(role) == text)
            return role;
    }
    return std::nullopt;
}

std::string_view title(SkinWindowRole role)
{
    switch (role) {
    case SkinWindowRole::main:
        return "Quillbox";
    case SkinWindowRole::equalizer:
        return "Equalizer";
    case SkinWindowRole::playlist:
        return "Playlist";
    }
    return "Quillbox";
}

bool supportsShade(SkinWindowRole role)
{
    return role != SkinWindowRole::playlist;
}

skinkit::WindowKind kind(SkinWindowRole role, bool shaded)
{
    switch (role) {
    case SkinWindowRole::main:
        return shaded ? skinkit::WindowKind::shade : skinkit::WindowKind::main;
    case SkinWindowRole::equalizer:
        return shaded ? skinkit::WindowKind::eqShade : skinkit::WindowKind::eq;
    case SkinWindowRole::playlist:
        return skinkit::WindowKind::playlist;
    }
    return skinkit::WindowKind::main;
}

} // namespace skinui
