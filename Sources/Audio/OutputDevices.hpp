// OutputDevices: the audio devices SDL lists, the sound server's default output, and
// the table that gives each device an id that stays the same while it exists.
//
// Every call reads the system afresh (SDL's device list; the sound server for the
// default output). Ids are assigned per (direction, name, occurrence of that name) and
// dropped when the device leaves the list; a device that comes back gets a new id.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Audio/AudioDevice.hpp"

namespace audio {

// One entry of the system's list, as SDL reports it.
struct DeviceListing {
    std::string name;
    bool capture = false;
    int channels = 0;      // 0 when SDL cannot tell
    double sampleRate = 0; // 0 when SDL cannot tell
    bool operator==(const DeviceListing&) const = default;
};

class DeviceTable {
public:
    struct Entry {
        AudioDevice device;
        DeviceListing listing;
        int index = 0; // position in the system's list of its direction
    };

    // Assigns ids for the current list (in the list's order) and forgets devices that left.
    std::vector<Entry> update(const std::vector<DeviceListing>& listings);

private:
    using Key = std::tuple<bool, std::string, int>;
    std::map<Key, uint32_t> ids_;
    uint32_t next_ = 1;
};

// What the device functions read; replaceable in tests.
class OutputDeviceSystem {
public:
    virtual ~OutputDeviceSystem() = default;
    virtual std::vector<DeviceListing> listDevices() = 0;
    // The SDL name of the default output device, or a sound-server error code.
    virtual std::expected<std::string, int> defaultOutputName() = 0;
    // Makes the device with that SDL name (none: unknown device) the default.
    virtual std::expected<void, int> setDefaultOutputName(const std::optional<std::string>& name) = 0;
};

// The sound server's sinks when it answered at the process's choice (PulseServer), else SDL's
// list and the server's default sink.
std::shared_ptr<OutputDeviceSystem> makeSystemOutputDevices();

namespace OutputDevices {

std::vector<AudioDevice> all();
std::optional<AudioDevice> device(uint32_t id);
std::optional<AudioDevice> device(const std::string& uid);
std::optional<AudioDevice> builtInOutput();
int outputChannelCount(uint32_t id);
std::optional<uint32_t> defaultOutput();
std::expected<void, CoreAudioError> setDefaultOutput(uint32_t id);
std::optional<uint32_t> bufferFrameSize(uint32_t id);
std::optional<double> nominalSampleRate(uint32_t id);

// The table entry of an id as of the latest read (refreshes the list first).
std::optional<DeviceTable::Entry> entry(uint32_t id);
// The id SDL's output device of that name has now (first occurrence).
std::optional<uint32_t> idForOutputName(const std::string& name);

// Replaces the system layer (tests); null restores SDL and the sound server. Resets the table.
void setSystem(std::shared_ptr<OutputDeviceSystem> system);

} // namespace OutputDevices

} // namespace audio
