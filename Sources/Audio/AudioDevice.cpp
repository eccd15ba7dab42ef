/*
 * Turns an AudioDevice into a JSON object and back, and words a failed audio call as one line of
 * text. Writing and reading use the same six keys, so a key changed in one must change in the
 * other. Reading checks that the JSON is an object, then takes the keys in turn and returns the
 * first failure, so a caller gets either a fully read device or an error.
 */
#include "Audio/AudioDevice.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace audio {

nlohmann::json AudioDevice::toJson() const
{
    return nlohmann::json{{"id", id},
                          {"uid", uid},
                          {"name", name},
                          {"transportType", transportType},
                          {"outputChannels", outputChannels},
                          {"nominalSampleRate", nominalSampleRate}};
}

namespace {

// The checks come before the cast because converting a double that does not fit T is undefined
// behaviour. For uint32_t, 2.0 gives 2 and 4294967295 passes, while 1.5, -1 and 4294967296 give
// dataCorrupted.
template <typename T>
std::expected<T, DecodingError> integer(const nlohmann::json& json, std::string_view key)
{
    auto value = JsonFields::number(json, key);
    if (!value)
        return std::unexpected(value.error());
    if (std::floor(*value) != *value || *value < static_cast<double>(std::numeric_limits<T>::min())
        || *value > static_cast<double>(std::numeric_limits<T>::max()))
        return std::unexpected(DecodingError{DecodingError::Kind::dataCorrupted,
                                             fmt::format("\"{}\" is not a whole number in range", key)});
    return static_cast<T>(*value);
}

} // namespace

std::expected<AudioDevice, DecodingError> AudioDevice::fromJson(const nlohmann::json& json)
{
    if (auto object = JsonFields::requireObject(json, "AudioDevice"); !object)
        return std::unexpected(object.error());
    auto id = integer<uint32_t>(json, "id");
    if (!id)
        return std::unexpected(id.error());
    auto uid = JsonFields::string(json, "uid");
    if (!uid)
        return std::unexpected(uid.error());
    auto name = JsonFields::string(json, "name");
    if (!name)
        return std::unexpected(name.error());
    auto transport = integer<uint32_t>(json, "transportType");
    if (!transport)
        return std::unexpected(transport.error());
    auto channels = integer<int>(json, "outputChannels");
    if (!channels)
        return std::unexpected(channels.error());
    // Read as a plain number, not through integer(), so a fractional rate is accepted.
    auto rate = JsonFields::number(json, "nominalSampleRate");
    if (!rate)
        return std::unexpected(rate.error());
    // Filled only once all six reads have succeeded, so the dereferences below are valid.
    AudioDevice device;
    device.id = *id;
    device.uid = *uid;
    device.name = *name;
    device.transportType = *transport;
    device.outputChannels = *channels;
    device.nominalSampleRate = *rate;
    return device;
}

std::string CoreAudioError::description() const
{
    return fmt::format("{} failed ({} status {})", operation, source, status);
}

} // namespace audio
