// PulseServer: the process's one connection to the sound server (PulseAudio, or PipeWire
// through pipewire-pulse), on libpulse's threaded main loop. The outputs' streams live on it,
// and it keeps what the server lists: its sinks and its default sink, followed through the
// server's subscription, so that reading them never waits for the server.
//
// When the connection ends (the server quit, crashed or restarted) the loop tries again every
// reconnectMilliseconds; once a new one is ready and its sinks are read, the listeners hear of
// it. Nothing polls while connected.
//
// Threads: the loop's thread runs every libpulse callback with the loop's lock held; the
// listeners run there too, so they must be short and must not wait for another thread that may
// take the lock. Anyone else takes the lock (lock()/unlock()) around libpulse calls; the lock is
// recursive and held only for calls that do not wait for the server.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pulse/pulseaudio.h>

#include "Audio/PulseLibrary.hpp"
#include "Core/Log.hpp"

namespace audio {

// Which layer plays: chosen once, at the first output the process makes.
struct AudioLayerChoice {
    bool pulse = false;
    std::string reason; // why, as the log gave it
};

class PulseServer {
public:
    // How long the first connection may take to say whether a server answers, and how long a
    // request that must wait for the server (setting the default sink) may take.
    static constexpr int connectTimeoutMilliseconds = 1000;
    // Between attempts to reach a server that went away: a restarted one answers within
    // moments, and the sound waits for it.
    static constexpr int reconnectMilliseconds = 200;

    struct Sink {
        std::string name;
        std::string description;
        int channels = 0;
        double rate = 0;
        bool operator==(const Sink&) const = default;
    };

    // Each runs on the loop's thread with the loop locked.
    struct Listener {
        std::function<void()> sinksChanged;      // a sink came or went
        std::function<void()> defaultChanged;    // the default sink moved
        std::function<void()> connectionChanged; // the connection ended, or a new one is ready
    };

    // The layer this process plays through. libpulse when a server answers at the first call
    // (and SDL_AUDIODRIVER does not ask for one of SDL's own drivers), else SDL. Logged once.
    static const AudioLayerChoice& choice();
    // The shared connection when choice() took libpulse; null otherwise.
    static PulseServer* shared();
    // A connection of its own (tests, SDL's device watch; the shared one is made with it): null,
    // with the reason in `why`, when no server answered within connectTimeoutMilliseconds.
    // `client` is the name the server lists it under. libpulse must load.
    static std::unique_ptr<PulseServer> open(std::string& why, std::string client = "Quillbox");
    // The same through another table of libpulse's functions, which must outlive the connection
    // (tests wrap some of them).
    static std::unique_ptr<PulseServer> open(std::string& why, std::string client, const PulseLibrary::Functions& pa);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    const PulseLibrary::Functions& pa() const { return pa_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    void lock() const;
    void unlock() const;
    // The ready context, or null while there is none. Under the lock.
    pa_context* readyContextLocked() const;
    // libpulse's text for why there is no ready context.
    std::string notConnectedText() const;
    bool connected() const { return ready_.load(std::memory_order_acquire); }

    // What the server listed last (empty while not connected).
    std::vector<Sink> sinks() const;
    std::optional<std::string> defaultSinkName() const;
    std::optional<std::string> sinkNameForDescription(const std::string& description) const;
    std::optional<std::string> descriptionForSinkName(const std::string& name) const;
    // Makes that sink the server's default; waits at most connectTimeoutMilliseconds for the
    // answer. Errors are libpulse codes.
    std::expected<void, int> setDefaultSink(const std::string& name);

    // Listeners, one per owner; the removal returns once the owner's can no longer run.
    void addListener(const void* owner, Listener listener);
    void removeListener(const void* owner);

private:
    enum class FirstOutcome { pending, ready, failed };

    PulseServer(const PulseLibrary::Functions& pa, std::string client);
    // Connects for the first time; false when no server answered (the reason in `why`).
    bool start(std::string& why);
    // Under the lock, on any thread.
    void connectLocked();
    void scheduleReconnectLocked();
    void readServerLocked();
    void finishReadLocked();
    void noteFirstOutcomeLocked(FirstOutcome outcome);
    void notifyLocked(std::function<void()> (*pick)(const Listener&));

    static void onContextState(pa_context* context, void* userdata);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* userdata);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* userdata);
    static void onReconnectTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* userdata);

    const PulseLibrary::Functions& pa_;
    const std::string client_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;      // under the lock
    pa_time_event* reconnect_ = nullptr; // under the lock
    bool everReady_ = false;             // the current context was ready once; under the lock
    bool reported_ = false;              // the current context's sinks are read; under the lock
    bool lost_ = false;                  // a connection ended and none is back yet; under the lock
    bool starting_ = false;              // start() waits for the first connection; under the lock
    int pendingReads_ = 0;               // server info and sink list under way; under the lock
    int lastError_ = PA_ERR_CONNECTIONREFUSED;
    std::atomic<bool> ready_{false};
    std::map<const void*, Listener> listeners_; // under the lock
    std::vector<Sink> reading_;                 // the sink list being read; under the lock

    mutable std::mutex cacheMutex_; // taken last, held only to copy the cache
    std::vector<Sink> sinks_;
    std::string defaultSink_;
    bool seenServer_ = false;

    std::mutex waitMutex_; // the first connection's and setDefaultSink's waits
    std::condition_variable waitChanged_;
    FirstOutcome firstOutcome_ = FirstOutcome::pending; // under waitMutex_

    const core::Logger log_ = core::Log::logger("audio");
};

} // namespace audio
