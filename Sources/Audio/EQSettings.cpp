/*
 * Keeps equalizer settings within range at construction, stores them as JSON and hashes them. The
 * constructor clamps the preamp and sizes the band list; fromJson ends in it, so decoded values
 * obey the same limits. The fields are public, so a later write can still leave them out of range.
 */
#include "Audio/EQSettings.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace audio {

EQSettings::EQSettings(bool enabled, float preamp, std::span<const float> bands)
    : enabled(enabled)
    , preamp(clamp(preamp))
    , bands(normalize(bands))
{
}

float EQSettings::clamp(float gain)
{
    // NaN fails both comparisons in std::clamp and would come out unchanged, so it is caught
    // first.
    if (std::isnan(gain))
        return 0.0f;
    return std::clamp(gain, gainRange.lowerBound, gainRange.upperBound);
}

std::vector<float> EQSettings::normalize(std::span<const float> bands)
{
    std::vector<float> result(bandCount, 0.0f);
    // Both bounds matter: three input gains fill slots 0 to 2 and leave seven zeros, while twelve
    // fill ten slots and the last two are ignored.
    for (std::size_t i = 0; i < result.size() && i < bands.size(); ++i)
        result[i] = clamp(bands[i]);
    return result;
}

bool EQSettings::isFlat() const
{
    return preamp == 0.0f && std::all_of(bands.begin(), bands.end(), [](float gain) { return gain == 0.0f; });
}

nlohmann::json EQSettings::toJson() const
{
    return nlohmann::json{
        {"enabled", enabled},
        {"preamp", JsonFields::fromFloat(preamp)},
        {"bands", JsonFields::floatArray(bands)},
    };
}

std::expected<EQSettings, DecodingError> EQSettings::fromJson(const nlohmann::json& json)
{
    if (auto object = JsonFields::requireObject(json, "EQSettings"); !object)
        return std::unexpected(object.error());
    // These stand in for fields the JSON leaves out; an empty band list becomes ten zeros in the
    // constructor.
    bool enabled = true;
    float preamp = 0;
    std::vector<float> bands;
    if (JsonFields::optional(json, "enabled")) {
        auto value = JsonFields::boolean(json, "enabled");
        if (!value)
            return std::unexpected(value.error());
        enabled = *value;
    }
    if (JsonFields::optional(json, "preamp")) {
        auto value = JsonFields::number(json, "preamp");
        if (!value)
            return std::unexpected(value.error());
        preamp = static_cast<float>(*value);
    }
    if (JsonFields::optional(json, "bands")) {
        auto value = JsonFields::floats(json, "bands");
        if (!value)
            return std::unexpected(value.error());
        bands = std::move(*value);
    }
    return EQSettings(enabled, preamp, bands);
}

namespace detail {
std::size_t hashFloat(float value)
{
    // -0.0 and 0.0 compare equal but differ in their bits, so both take the hash of 0.0.
    return std::hash<float>{}(value == 0.0f ? 0.0f : value);
}
} // namespace detail

std::size_t hashValue(const EQSettings& settings)
{
    std::size_t seed = std::hash<bool>{}(settings.enabled);
    detail::hashCombine(seed, detail::hashFloat(settings.preamp));
    detail::hashCombine(seed, settings.bands.size());
    for (float gain : settings.bands)
        detail::hashCombine(seed, detail::hashFloat(gain));
    return seed;
}

} // namespace audio
