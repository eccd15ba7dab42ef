// The five classic skinned windows, their fixed sizes and region-file sections.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "SkinKit/Image/IntGeometry.hpp"

namespace skinkit {

enum class WindowKind {
    main,
    shade,
    eq,
    eqShade,
    playlist,
};

inline constexpr std::array<WindowKind, 5> allWindowKinds{WindowKind::main, WindowKind::shade, WindowKind::eq,
                                                          WindowKind::eqShade, WindowKind::playlist};

// "main", "shade", "eq", "eq-shade", "playlist".
constexpr std::string_view toString(WindowKind kind)
{
    switch (kind) {
    case WindowKind::main:
        return "main";
    case WindowKind::shade:
        return "shade";
    case WindowKind::eq:
        return "eq";
    case WindowKind::eqShade:
        return "eq-shade";
    case WindowKind::playlist:
        return "playlist";
    }
    return "main";
}

// Exact, case-sensitive match of a raw value.
constexpr std::optional<WindowKind> windowKindFromString(std::string_view text)
{
    for (WindowKind kind : allWindowKinds) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

// Every window is 275 wide; the shaded strips are 14 high.
constexpr IntSize size(WindowKind kind)
{
    switch (kind) {
    case WindowKind::main:
        return {275, 116};
    case WindowKind::shade:
        return {275, 14};
    case WindowKind::eq:
        return {275, 116};
    case WindowKind::eqShade:
        return {275, 14};
    case WindowKind::playlist:
        return {275, 232};
    }
    return {275, 116};
}

// The section of "region.txt" that shapes the window; the playlist is never masked.
constexpr std::optional<std::string_view> regionSection(WindowKind kind)
{
    switch (kind) {
    case WindowKind::main:
        return "normal";
    case WindowKind::shade:
        return "windowshade";
    case WindowKind::eq:
        return "equalizer";
    case WindowKind::eqShade:
        return "equalizerws";
    case WindowKind::playlist:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace skinkit
