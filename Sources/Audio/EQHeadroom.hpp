// The limit on the combined boost of preamp and bands, and the preamp it lets through.
#pragma once

#include <cstddef>
#include <expected>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"
#include "Audio/EQSettings.hpp"

namespace audio {

class EQHeadroom {
public:
    enum class Kind { cap, off };

    static EQHeadroom cap(float maxBoostDB) { return EQHeadroom(Kind::cap, maxBoostDB); }
    static EQHeadroom off() { return EQHeadroom(Kind::off, 0); }
    // A cap of +6 dB.
    static EQHeadroom defaultValue() { return cap(6.0f); }

    Kind kind() const { return kind_; }
    // Meaningful for `cap` only.
    float maxBoostDB() const { return maxBoostDB_; }

    // The preamp in dB the equalizer unit gets for these settings.
    float appliedPreamp(const EQSettings& settings) const;

    nlohmann::json toJson() const;
    static std::expected<EQHeadroom, DecodingError> fromJson(const nlohmann::json& json);

    bool operator==(const EQHeadroom& other) const
    {
        return kind_ == other.kind_ && (kind_ == Kind::off || maxBoostDB_ == other.maxBoostDB_);
    }

private:
    EQHeadroom(Kind kind, float maxBoostDB)
        : kind_(kind)
        , maxBoostDB_(maxBoostDB)
    {
    }

    Kind kind_;
    float maxBoostDB_;
};

std::size_t hashValue(const EQHeadroom& headroom);

} // namespace audio

template <>
struct std::hash<audio::EQHeadroom> {
    std::size_t operator()(const audio::EQHeadroom& headroom) const { return audio::hashValue(headroom); }
};
