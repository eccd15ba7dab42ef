// AudioDevice: one audio device as the system lists it. CoreAudioError: a failed call
// into the Linux audio layer (the sound server or SDL).
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"

namespace audio {

struct AudioDevice {
    static constexpr uint32_t transportBuiltIn = 0x626c746e;   // 'bltn'
    static constexpr uint32_t transportAggregate = 0x67727570; // 'grup'

    uint32_t id = 0;
    std::string uid;
    std::string name;
    uint32_t transportType = 0;
    int outputChannels = 0;
    double nominalSampleRate = 0;

    bool isBuiltIn() const { return transportType == transportBuiltIn; }
    bool isAggregate() const { return transportType == transportAggregate; }
    bool hasOutput() const { return outputChannels > 0; }

    nlohmann::json toJson() const;
    static std::expected<AudioDevice, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const AudioDevice&) const = default;
};

// `source` names the layer whose status this is: "PulseAudio" or "SDL".
struct CoreAudioError {
    std::string operation;
    int32_t status = -1;
    std::string source = "PulseAudio";

    CoreAudioError() = default;
    CoreAudioError(std::string operation, int32_t status, std::string source = "PulseAudio")
        : operation(std::move(operation))
        , status(status)
        , source(std::move(source))
    {
    }
    // "<operation> failed (<source> status <status>)"
    std::string description() const;
    bool operator==(const CoreAudioError&) const = default;
};

} // namespace audio
