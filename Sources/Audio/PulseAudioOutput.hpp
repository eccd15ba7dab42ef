// PulseAudioOutput: one playback stream on the sound server's shared connection (PulseServer),
// 48 kHz stereo float (the server converts when its sink differs). The stream is made corked
// and is fed from the graph in the server's own write requests, on the connection's thread:
// nothing reaches the server before the first pull, and when a new load's first audio is
// rendered, what was queued ahead of it (the old station's tail, or silence) is flushed.
//
// Nothing here waits for the server: opening only asks for the stream (its failure arrives as
// a configuration change), and a close drops the stream on the connection's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pulse/pulseaudio.h>

#include "Audio/AudioOutput.hpp"
#include "Audio/PassPacer.hpp"
#include "Audio/PulseServer.hpp"
#include "Core/Log.hpp"

namespace audio {

class OutputDeviceSystem;

class PulseAudioOutput final : public AudioOutput {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int frameBytes = 2 * static_cast<int>(sizeof(float));
    // The graph is pulled in blocks of this size inside each request, so that the block holding
    // a new load's first audio is found and what came before it in the request is dropped.
    static constexpr int blockFrames = 512;
    // While a load waits for its first audio, the graph is also pulled a block this often
    // between the server's requests, and a silent block is dropped: the first audible one is
    // written at once, behind a flush, rather than at the next request. For this long after the
    // load was armed at most.
    static constexpr int awaitPollMicroseconds = 2000;
    static constexpr uint64_t awaitPollLimitNanos = 3'000'000'000;
    // libmpv holds 200 ms of decoded audio (9600 frames) and refills once a quarter has drained,
    // but the server asks for up to 400 ms at once, or for 200 ms in two requests that arrive
    // together: taken in one go, that empties libmpv, which then plays silence until it is full
    // again. So requests are written in passes of at most this many frames, each at least this
    // long after the one before, once libmpv refilled (PassPacer).
    static constexpr int passFrames = 4800;
    static constexpr int passMicroseconds = 40'000;

    // A trial output never makes a stream, and opens while the chosen server is away or hangs:
    // the connection waits for it.
    PulseAudioOutput(PulseServer& server, GraphCallback callback, bool trial = false);
    ~PulseAudioOutput() override;

    std::expected<void, AudioOutputError> prepare() override;
    std::expected<void, AudioOutputError> start() override;
    void stop() override;
    void abandon() override;
    void reset() override;
    bool isRunning() const override;
    std::optional<uint32_t> currentDevice() const override;
    std::expected<void, AudioOutputError> bind(uint32_t device) override;
    double presentationLatency() const override;
    std::optional<double> ioBufferDuration() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;
    void firstAudioAwaited() override;

    // The server's whole buffer for a stream, in milliseconds: PULSE_LATENCY_MSEC when the user
    // set it (libpulse then applies it itself), else bufferMilliseconds.
    static int serverLatencyMilliseconds();
    static constexpr int bufferMilliseconds = 400;
    // How much the server asks for at a time: at most a quarter of the buffer.
    static constexpr int requestMilliseconds = 100;
    // How many times a stream dropped what it had queued for a new load's first audio.
    static uint64_t flushes();

private:
    static void onState(pa_stream* stream, void* userdata);
    static void onWrite(pa_stream* stream, size_t bytes, void* userdata);
    static void onMoved(pa_stream* stream, void* userdata);
    // Under the loop's lock.
    void fillLocked(pa_stream* stream, size_t bytes);
    void uncorkLocked();
    void releaseStreamLocked();
    void changedLocked();
    // The pull between requests while a load waits for its first audio.
    void pollLocked();
    void stopPollLocked();
    static void onPoll(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* userdata);
    // The rest of a request, a pass later.
    void armNextPassLocked(uint64_t waitNanos);
    static void onNextPass(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* userdata);

    PulseServer& server_;
    GraphCallback graph_;
    bool trial_;
    std::optional<std::string> boundSink_; // the sink's name; none: the server's default
    std::optional<uint32_t> boundId_;
    pa_stream* stream_ = nullptr;       // under the loop's lock
    pa_time_event* poll_ = nullptr;     // under the loop's lock
    pa_time_event* nextPass_ = nullptr; // made with the stream, armed while a request is left; the lock
    bool passPending_ = false;          // the loop's thread
    std::function<void()> handler_;     // under the loop's lock
    bool wrote_ = false;                // since the stream was made; the loop's thread
    uint64_t lastFirstAudio_ = 0;       // the loop's thread (and start(), under the lock)
    // The loop's thread.
    PassPacer pacer_{passFrames, static_cast<uint64_t>(passMicroseconds) * 1000};
    std::atomic<bool> open_{false};
    std::atomic<bool> started_{false};
    std::atomic<int> state_{PA_STREAM_UNCONNECTED};
    std::atomic<uint32_t> targetFrames_{0};  // the server's buffer as obtained
    std::atomic<uint32_t> requestFrames_{0}; // one request as obtained
    const core::Logger log_ = core::Log::logger("audio");
};

// The sinks the server lists, by description, and its default sink, for OutputDevices.
std::shared_ptr<OutputDeviceSystem> makePulseOutputDevices(PulseServer& server);

} // namespace audio
