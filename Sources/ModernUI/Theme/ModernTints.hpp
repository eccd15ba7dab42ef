// The user's tint set: one main tint and optional per-area overrides (window, controls,
// visualizer). Stored as given: an override may equal the main tint. Plain value; any thread.
#pragma once

#include "ModernUI/Model/ModernTheme.hpp"

#include <map>
#include <string>

namespace modernui {

struct ModernTints {
    ModernTint main = defaultCase<ModernTint>;
    std::map<TintArea, ModernTint> overrides;

    explicit ModernTints(ModernTint main = defaultCase<ModernTint>, std::map<TintArea, ModernTint> overrides = {});

    // The area's override, else main.
    ModernTint window() const;
    ModernTint controls() const;
    ModernTint visualizer() const;
    ModernTint operator[](TintArea area) const;

    // No override differs from main.
    bool isUniform() const;
    // The menu label: main's title, then each differing override's title and area title in area
    // order, joined with " · ": "Red · Green Window · Blue Visualizer".
    std::string title() const;
    // The log form: main's raw value, then "area=tint" for every override in area order: "teal
    // window=teal controls=red".
    std::string description() const;

    bool operator==(const ModernTints&) const = default;
};

} // namespace modernui
