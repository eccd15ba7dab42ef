// The presets the player offers: "Flat" and seventeen built-in curves, in menu order.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Audio/EQPreset.hpp"

namespace audio::EQPresets {

const EQPreset& flat();
const std::vector<EQPreset>& builtIn();

// "Flat" first, then the built-in presets; the name compares ignoring case.
std::optional<EQPreset> named(std::string_view name);

} // namespace audio::EQPresets
