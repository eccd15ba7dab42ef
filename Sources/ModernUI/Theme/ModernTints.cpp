/*
 * Resolves a tint for each area from a main tint and a sparse map of overrides, and renders the
 * set as text. The named getters go through operator[], so the fallback to main lives in one
 * place.
 */
#include "ModernUI/Theme/ModernTints.hpp"

#include <utility>

namespace modernui {

ModernTints::ModernTints(ModernTint main, std::map<TintArea, ModernTint> overrides)
    : main(main)
    , overrides(std::move(overrides))
{
}

ModernTint ModernTints::window() const
{
    return (*this)[TintArea::window];
}

ModernTint ModernTints::controls() const
{
    return (*this)[TintArea::controls];
}

ModernTint ModernTints::visualizer() const
{
    return (*this)[TintArea::visualizer];
}

ModernTint ModernTints::operator[](TintArea area) const
{
    // find() leaves the map unchanged, so an area without an override stays absent and keeps
    // following main.
    const auto found = overrides.find(area);
    return found == overrides.end() ? main : found->second;
}

bool ModernTints::isUniform() const
{
    for (const auto& [area, tint] : overrides) {
        if (tint != main)
            return false;
    }
    return true;
}

std::string ModernTints::title() const
{
    std::string result(modernui::title(main));
    for (TintArea area : allCases<TintArea>) {
        const auto found = overrides.find(area);
        // An override equal to main is skipped here but still printed by description(), so two
        // sets with the same title can compare unequal.
        if (found == overrides.end() || found->second == main)
            continue;
        result += " \u00B7 ";
        result += modernui::title(found->second);
        result += ' ';
        result += modernui::title(area);
    }
    return result;
}

std::string ModernTints::description() const
{
    std::string result(toString(main));
    for (TintArea area : allCases<TintArea>) {
        const auto found = overrides.find(area);
        if (found == overrides.end())
            continue;
        result += ' ';
        result += toString(area);
        result += '=';
        result += toString(found->second);
    }
    return result;
}

} // namespace modernui
