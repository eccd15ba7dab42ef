/*
 * Lists the audio devices, gives them ids that hold from one listing to the next, and answers
 * queries by id, uid or name. A lookup goes through entries(), which takes the current system
 * layer, asks it for a fresh list and runs that through the shared DeviceTable. The layer is made
 * on first use or put in place by setSystem(), and one mutex guards both it and the table.
 * bufferFrameSize() instead asks the SDL layer directly.
 */
#include "Audio/OutputDevices.hpp"

#include <shared_mutex>

#include <fmt/format.h>

#include <SDL.h>

#include "Audio/PulseAudioOutput.hpp"
#include "Audio/PulseDefaultDevice.hpp"
#include "Audio/PulseServer.hpp"
#include "Audio/SDLAudioOutput.hpp"

namespace audio {

// Collects the ids of this listing in a new map and swaps it in at the end, so a device that is
// not listed now loses its id without a separate removal step.
std::vector<DeviceTable::Entry> DeviceTable::update(const std::vector<DeviceListing>& listings)
{
    std::map<Key, uint32_t> kept;
    std::map<std::pair<bool, std::string>, int> occurrences;
    int outputIndex = 0;
    int captureIndex = 0;
    std::vector<Entry> entries;
    entries.reserve(listings.size());
    for (const DeviceListing& listing : listings) {
        // Counts equal names per direction: two outputs called USB get occurrences 0 and 1, and so
        // the uids output:USB and output:USB#2.
        const int occurrence = occurrences[{listing.capture, listing.name}]++;
        const Key key{listing.capture, listing.name, occurrence};
        uint32_t id = 0;
        if (auto found = ids_.find(key); found != ids_.end()) {
            id = found->second;
        } else {
            id = next_++;
            // 0 is skipped when the counter wraps, so no device ever has it as its id.
            if (next_ == 0)
                next_ = 1;
        }
        kept[key] = id;
        Entry entry;
        entry.listing = listing;
        entry.index = listing.capture ? captureIndex++ : outputIndex++;
        entry.device.id = id;
        entry.device.uid = (listing.capture ? "input:" : "output:") + listing.name
                           + (occurrence > 0 ? fmt::format("#{}", occurrence + 1) : std::string());
        entry.device.name = listing.name.empty() ? "?" : listing.name;
        entry.device.transportType = 0;
        // The 0 for capture devices also keeps them out of builtInOutput(), which asks for more
        // than 0 channels.
        entry.device.outputChannels = listing.capture ? 0 : std::max(listing.channels, 0);
        entry.device.nominalSampleRate = listing.sampleRate > 0 ? listing.sampleRate : 0;
        entries.push_back(std::move(entry));
    }
    ids_ = std::move(kept);
    return entries;
}

namespace {

class SystemOutputDevices final : public OutputDeviceSystem {
public:
    std::vector<DeviceListing> listDevices() override
    {
        std::vector<DeviceListing> listings;
        if (!SDLAudioSystem::shared().initialised())
            return listings;
        const SDLLibrary::Functions& sdl = SDLAudioSystem::sdl();
        // Held for the whole walk, because an index means something only while the subsystem stays
        // up; shared, so other readers can run beside it.
        std::shared_lock subsystem(SDLAudioSystem::shared().subsystemLock());
        for (int capture = 0; capture < 2; ++capture) {
            // SDL returns -1 when it cannot produce a list; the loop below then adds nothing.
            const int count = sdl.getNumAudioDevices(capture);
            for (int index = 0; index < count; ++index) {
                const char* name = sdl.getAudioDeviceName(index, capture);
                DeviceListing listing;
                listing.name = name ? name : "";
                listing.capture = capture != 0;
                SDL_AudioSpec spec{};
                if (sdl.getAudioDeviceSpec(index, capture, &spec) == 0) {
                    listing.channels = spec.channels;
                    listing.sampleRate = spec.freq;
                } else if (!capture) {
                    listing.channels = 2; // SDL lists only devices it can open for output
                }
                listings.push_back(std::move(listing));
            }
        }
        return listings;
    }

    std::expected<std::string, int> defaultOutputName() override
    {
        // idForOutputName() looks for this text among the listed names, so it finds an id only
        // where the sink's description equals the name SDL gives.
        return PulseDefaultDevice::defaultSinkDescription();
    }

    std::expected<void, int> setDefaultOutputName(const std::optional<std::string>& name) override
    {
        return PulseDefaultDevice::setDefaultSinkByDescription(name.value_or(std::string()));
    }
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<OutputDeviceSystem> system;
    DeviceTable table;
};

Registry& registry()
{
    static Registry* shared = new Registry; // used by the audio threads until exit
    return *shared;
}

// Makes the layer on first use, under the mutex so that two threads cannot make two. The caller
// gets shared ownership, so a layer replaced by setSystem() lives on until calls already using it
// are done.
std::shared_ptr<OutputDeviceSystem> currentSystem()
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (!reg.system)
        reg.system = makeSystemOutputDevices();
    return reg.system;
}

// Takes the mutex only for the table update: currentSystem() locks the same non-recursive mutex,
// so holding it across that call would deadlock, and a slow device listing does not block other
// users of the registry.
std::vector<DeviceTable::Entry> entries()
{
    auto system = currentSystem();
    auto listings = system->listDevices();
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.table.update(listings);
}

} // namespace

// currentSystem() calls this with the registry's mutex held, so nothing here may call an
// OutputDevices function that takes it.
std::shared_ptr<OutputDeviceSystem> makeSystemOutputDevices()
{
    // The same layer as the outputs: the server's own list where it answered, SDL's elsewhere.
    if (PulseServer* server = PulseServer::shared())
        return makePulseOutputDevices(*server);
    return std::make_shared<SystemOutputDevices>();
}

std::vector<AudioDevice> OutputDevices::all()
{
    std::vector<AudioDevice> devices;
    for (auto& entry : entries())
        devices.push_back(std::move(entry.device));
    return devices;
}

std::optional<DeviceTable::Entry> OutputDevices::entry(uint32_t id)
{
    for (auto& entry : entries()) {
        if (entry.device.id == id)
            return entry;
    }
    return std::nullopt;
}

std::optional<AudioDevice> OutputDevices::device(uint32_t id)
{
    if (auto found = entry(id))
        return found->device;
    return std::nullopt;
}

std::optional<AudioDevice> OutputDevices::device(const std::string& uid)
{
    for (auto& device : all()) {
        if (device.uid == uid)
            return device;
    }
    return std::nullopt;
}

std::optional<AudioDevice> OutputDevices::builtInOutput()
{
    for (auto& device : all()) {
        if (device.isBuiltIn() && device.outputChannels > 0)
            return device;
    }
    return std::nullopt;
}

// An unknown id and a capture device both give 0.
int OutputDevices::outputChannelCount(uint32_t id)
{
    auto found = device(id);
    return found ? found->outputChannels : 0;
}

std::optional<uint32_t> OutputDevices::idForOutputName(const std::string& name)
{
    for (auto& entry : entries()) {
        if (!entry.listing.capture && entry.listing.name == name)
            return entry.device.id;
    }
    return std::nullopt;
}

// Goes by name, from the default's name to the id in a fresh listing. None means that the default
// could not be read or that no listed output has its name.
std::optional<uint32_t> OutputDevices::defaultOutput()
{
    auto name = currentSystem()->defaultOutputName();
    if (!name)
        return std::nullopt;
    return idForOutputName(*name);
}

std::expected<void, CoreAudioError> OutputDevices::setDefaultOutput(uint32_t id)
{
    // Stays empty for an unknown id or a capture device. The system layer is still called, so that
    // the failure carries its error code.
    std::optional<std::string> name;
    if (auto found = entry(id); found && !found->listing.capture)
        name = found->listing.name;
    auto result = currentSystem()->setDefaultOutputName(name);
    if (!result)
        return std::unexpected(CoreAudioError(fmt::format("set default output device {}", id), result.error()));
    return {};
}

std::optional<uint32_t> OutputDevices::bufferFrameSize(uint32_t id)
{
    return SDLAudioSystem::shared().openedBufferFrames(id);
}

std::optional<double> OutputDevices::nominalSampleRate(uint32_t id)
{
    // The table stores 0 for an unknown rate, which becomes none here.
    auto found = device(id);
    if (!found || !(found->nominalSampleRate > 0))
        return std::nullopt;
    return found->nominalSampleRate;
}

// The layer and the table change under one lock, since ids given for the old layer's devices mean
// nothing for the new one. Numbering starts again at 1, so callers must drop ids they got before.
// After a null, the next currentSystem() call makes the default layer.
void OutputDevices::setSystem(std::shared_ptr<OutputDeviceSystem> system)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.system = std::move(system);
    reg.table = DeviceTable();
}

} // namespace audio
