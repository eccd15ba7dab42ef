// A named equalizer curve: preamp and ten band gains in dB.
#pragma once

#include <cstddef>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"
#include "Audio/EQSettings.hpp"

namespace audio {

struct EQPreset {
    std::string name;
    float preamp = 0;
    std::vector<float> bands = std::vector<float>(EQSettings::bandCount, 0.0f);

    EQPreset() = default;
    // Clamps the preamp and normalises the bands.
    EQPreset(std::string name, float preamp, std::span<const float> bands);
    EQPreset(std::string name, float preamp, std::initializer_list<float> bands)
        : EQPreset(std::move(name), preamp, std::span<const float>(bands.begin(), bands.size()))
    {
    }
    // The settings' curve; the enabled flag is not part of a preset.
    EQPreset(std::string name, const EQSettings& settings);

    // From .eqf file values (1...64) with the preamp FIRST, then the bands.
    static EQPreset fromWinampValues(std::string name, std::span<const int> values);
    static EQPreset fromWinampValues(std::string name, std::initializer_list<int> values)
    {
        return fromWinampValues(std::move(name), std::span<const int>(values.begin(), values.size()));
    }

    EQSettings settings(bool enabled) const;

    nlohmann::json toJson() const;
    // Values are taken as stored: no clamping on reading.
    static std::expected<EQPreset, DecodingError> fromJson(const nlohmann::json& json);

    bool operator==(const EQPreset&) const = default;
};

std::size_t hashValue(const EQPreset& preset);

} // namespace audio

template <>
struct std::hash<audio::EQPreset> {
    std::size_t operator()(const audio::EQPreset& preset) const { return audio::hashValue(preset); }
};
