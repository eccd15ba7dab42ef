/*
 * Lowers the preamp so that preamp and band boosts together stay within a cap, and stores that
 * policy as JSON with a single key, "cap" or "off". The peak of the bands comes from EQResponse.
 */
#include "Audio/EQHeadroom.hpp"

#include <algorithm>

#include "Audio/EQResponse.hpp"

namespace audio {

float EQHeadroom::appliedPreamp(const EQSettings& settings) const
{
    if (kind_ == Kind::off)
        return settings.preamp;
    // What the cap leaves after the bands' peak. With a cap of 6 dB and a peak of 9 dB the limit
    // is -3 dB: a preamp of 0 drops to -3, while one of -5 stays, as the preamp is never raised.
    const float limit = static_cast<float>(static_cast<double>(maxBoostDB_) - EQResponse::peakGainDB(settings.bands));
    const float result = std::min(settings.preamp, limit);
    return result <= -96.0f ? -96.0f : result;
}

nlohmann::json EQHeadroom::toJson() const
{
    if (kind_ == Kind::off)
        return nlohmann::json{{"off", nlohmann::json::object()}};
    return nlohmann::json{{"cap", nlohmann::json{{"maxBoostDB", JsonFields::fromFloat(maxBoostDB_)}}}};
}

std::expected<EQHeadroom, DecodingError> EQHeadroom::fromJson(const nlohmann::json& json)
{
    if (auto object = JsonFields::requireObject(json, "EQHeadroom"); !object)
        return std::unexpected(object.error());
    const bool hasCap = json.contains("cap");
    const bool hasOff = json.contains("off");
    // Equal flags mean both keys or neither; other keys are not looked at.
    if (hasCap == hasOff)
        return std::unexpected(DecodingError::typeMismatch("Invalid number of keys found, expected one."));
    if (hasOff) {
        if (!json["off"].is_object())
            return std::unexpected(DecodingError::wrongType("off", "an object"));
        return off();
    }
    const nlohmann::json& payload = json["cap"];
    if (!payload.is_object())
        return std::unexpected(DecodingError::wrongType("cap", "an object"));
    auto maxBoost = JsonFields::number(payload, "maxBoostDB");
    if (!maxBoost)
        return std::unexpected(maxBoost.error());
    return cap(static_cast<float>(*maxBoost));
}

std::size_t hashValue(const EQHeadroom& headroom)
{
    if (headroom.kind() == EQHeadroom::Kind::off)
        return 0;
    // Starts apart from the 0 of off, whose unused boost is left out here just as equality ignores
    // it.
    std::size_t seed = 1;
    detail::hashCombine(seed, detail::hashFloat(headroom.maxBoostDB()));
    return seed;
}

} // namespace audio
