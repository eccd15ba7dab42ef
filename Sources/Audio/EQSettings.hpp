// What the listener set on the 10-band equalizer: on/off, preamp and ten band gains in dB.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"

namespace audio {

struct GainRange {
    float lowerBound;
    float upperBound;
    constexpr bool contains(float value) const { return value >= lowerBound && value <= upperBound; }
};

struct EQSettings {
    static constexpr int bandCount = 10;
    static constexpr GainRange gainRange{-12.0f, 12.0f};

    bool enabled = true;
    float preamp = 0;
    std::vector<float> bands = std::vector<float>(bandCount, 0.0f);

    // Flat and enabled.
    EQSettings() = default;
    // Clamps the preamp and normalises the bands.
    EQSettings(bool enabled, float preamp, std::span<const float> bands);
    EQSettings(bool enabled, float preamp, std::initializer_list<float> bands)
        : EQSettings(enabled, preamp, std::span<const float>(bands.begin(), bands.size()))
    {
    }

    static EQSettings flat() { return EQSettings(); }

    // NaN is 0; otherwise limited to gainRange.
    static float clamp(float gain);
    // Exactly ten clamped gains: missing ones are 0, extras are dropped.
    static std::vector<float> normalize(std::span<const float> bands);

    // Preamp and every band exactly 0 (the enabled flag does not count).
    bool isFlat() const;

    nlohmann::json toJson() const;
    static std::expected<EQSettings, DecodingError> fromJson(const nlohmann::json& json);

    bool operator==(const EQSettings&) const = default;
};

std::size_t hashValue(const EQSettings& settings);

namespace detail {
// Hash of a float with negative zero as zero, so equal values hash alike.
std::size_t hashFloat(float value);
inline void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace detail

} // namespace audio

template <>
struct std::hash<audio::EQSettings> {
    std::size_t operator()(const audio::EQSettings& settings) const { return audio::hashValue(settings); }
};
