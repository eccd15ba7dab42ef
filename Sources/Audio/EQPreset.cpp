/*
 * Builds presets from plain gains, equalizer settings or .eqf file values, and converts them to
 * settings, JSON and hashes. The constructors with arguments bring gains into range, while
 * fromJson() deliberately does not.
 */
#include "Audio/EQPreset.hpp"

#include <functional>

#include "Audio/EQF.hpp"

namespace audio {

EQPreset::EQPreset(std::string name, float preamp, std::span<const float> bands)
    : name(std::move(name))
    , preamp(EQSettings::clamp(preamp))
    , bands(EQSettings::normalize(bands))
{
}

EQPreset::EQPreset(std::string name, const EQSettings& settings)
    : EQPreset(std::move(name), settings.preamp, settings.bands)
{
}

EQPreset EQPreset::fromWinampValues(std::string name, std::span<const int> values)
{
    // The first value is the preamp, 0 dB if the list is empty. The values {33, 64} give a preamp
    // of 0 dB and a first band of 12 dB, and the constructor normalises the band list.
    const float preamp = values.empty() ? 0.0f : EQF::decibels(values[0]);
    std::vector<float> bands;
    for (std::size_t i = 1; i < values.size(); ++i)
        bands.push_back(EQF::decibels(values[i]));
    return EQPreset(std::move(name), preamp, bands);
}

EQSettings EQPreset::settings(bool enabled) const
{
    return EQSettings(enabled, preamp, bands);
}

nlohmann::json EQPreset::toJson() const
{
    return nlohmann::json{
        {"name", name},
        {"preamp", JsonFields::fromFloat(preamp)},
        {"bands", JsonFields::floatArray(bands)},
    };
}

std::expected<EQPreset, DecodingError> EQPreset::fromJson(const nlohmann::json& json)
{
    if (auto object = JsonFields::requireObject(json, "EQPreset"); !object)
        return std::unexpected(object.error());
    auto name = JsonFields::string(json, "name");
    if (!name)
        return std::unexpected(name.error());
    auto preamp = JsonFields::number(json, "preamp");
    if (!preamp)
        return std::unexpected(preamp.error());
    auto bands = JsonFields::floats(json, "bands");
    if (!bands)
        return std::unexpected(bands.error());
    // Filling a default preset field by field bypasses the normalising constructor, so a stored
    // list of three bands stays three long.
    EQPreset preset;
    preset.name = std::move(*name);
    preset.preamp = static_cast<float>(*preamp);
    preset.bands = std::move(*bands);
    return preset;
}

std::size_t hashValue(const EQPreset& preset)
{
    std::size_t seed = std::hash<std::string>{}(preset.name);
    detail::hashCombine(seed, detail::hashFloat(preset.preamp));
    // The length is mixed in because a band list read from JSON can have any size.
    detail::hashCombine(seed, preset.bands.size());
    for (float gain : preset.bands)
        detail::hashCombine(seed, detail::hashFloat(gain));
    return seed;
}

} // namespace audio
