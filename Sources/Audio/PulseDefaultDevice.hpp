// PulseDefaultDevice: the sound server's default output (sink), for SDL's output, which lists
// the sinks under their descriptions. PipeWire serves the same interface. Each call connects
// afresh through PulseServer with its short deadline and never spawns a server; errors are
// libpulse error codes (PA_ERR_*), and PA_ERR_NOTSUPPORTED when libpulse itself cannot be loaded
// (PulseLibrary; logged once).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace audio {

namespace PulseDefaultDevice {

// The description of the default sink: the name SDL lists the device under.
std::expected<std::string, int> defaultSinkDescription();
// Makes the sink with that description the default.
std::expected<void, int> setDefaultSinkByDescription(const std::string& description);
// libpulse's text for an error code; without libpulse, why it could not be loaded.
std::string errorText(int code);

} // namespace PulseDefaultDevice

class PulseServer;

// Watches the server for default-sink changes and sinks coming and going, on a PulseServer
// connection of its own (SDL's output has no shared one: it plays where that one could not be
// made). No server at start, or no libpulse: start() fails and nothing runs.
class PulseServerWatcher {
public:
    // Each runs on libpulse's thread with its main loop locked: none may call stop().
    struct Events {
        std::function<void()> defaultChanged;
        std::function<void()> sinksChanged;
        std::function<void()> lost; // the connection ended after start() succeeded
    };
    PulseServerWatcher();
    ~PulseServerWatcher();
    PulseServerWatcher(const PulseServerWatcher&) = delete;
    PulseServerWatcher& operator=(const PulseServerWatcher&) = delete;

    bool start(Events events);
    void stop();
    bool isRunning() const;

private:
    std::unique_ptr<PulseServer> server_;
    bool lostReported_ = false; // under the connection's lock once started
};

} // namespace audio
