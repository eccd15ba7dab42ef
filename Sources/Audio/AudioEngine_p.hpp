// AudioEngine's state, shared by AudioEngine.cpp and AudioEngineRecovery.cpp; nothing else
// includes it.
//
// Locks: the recursive graph lock, then the config lock, in that order. The real-time side
// (renderInterleaved, renderBlock, feedTap) reads only atomics and buffers sized up front.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <semaphore.h>

#include "Audio/AudioEngine.hpp"
#include "Core/Log.hpp"

namespace audio {

struct AudioEngine::Private {
    // One tap: a single-producer ring the callback writes and the tap thread drains.
    struct Tap {
        static constexpr uint64_t capacity = 1 << 16;
        uint32_t bufferSize = 0;
        TapBlock block;
        std::vector<float> left = std::vector<float>(capacity);
        std::vector<float> right = std::vector<float>(capacity);
        std::atomic<uint64_t> written{0};
        uint64_t read = 0;
        std::atomic<uint64_t> dropped{0};
    };

    // Guarded by the config lock.
    struct ConfigState {
        ConfigurationStats stats;
        int generation = 0;
        uint64_t burstStart = 0;
        int burstCount = 0;
        double burstDebounce = debounceInterval;
        bool recovering = false;
        bool recheck = false;
        bool automatic = true;
        std::optional<SourceControl> sourceControl;
        std::function<void(const RecoveryReport&)> handler;
        bool followsDefault = false;
        uint64_t lastOwnStartNanos = 0;
        bool idleStopped = false;
        int idleGeneration = 0;
        bool ownsHostPause = false; // a failed run left the host pause set
        int retriesLeft = 0;        // of a failed run (AudioEngine::failedRecoveryRetryInterval)
        bool released = false;      // release() was called: nothing opens the output again
    };

    Private(double volume, RenderingMode mode, Options options);

    // The real-time path: the output's callback, with this as its context.
    static void renderInterleaved(void* context, float* interleaved, int frames) noexcept;
    // The render core's first-audio stamp of the current load, 0 before it.
    static uint64_t firstAudio(void* context) noexcept;
    // When the current load was armed while its first audio has not been rendered, else 0.
    static uint64_t awaitingFirstAudio(void* context) noexcept;
    void renderBlock(float* left, float* right, int frames) noexcept;
    void feedTap(TapPoint point, const float* left, const float* right, int frames) noexcept;
    // The tap thread: hands each tap's full buffers to its block.
    void tapLoop();
    // Counts a trigger into the current burst of changes; its debounce in seconds. Under the
    // config lock.
    double joinBurstLocked(bool defaultOutput, bool recheck, uint64_t now);

    // Guarded by the graph lock.
    std::unique_ptr<RenderBridge> bridge;
    RenderingMode mode;
    std::unique_ptr<EqualizerUnit> eq;
    mutable std::recursive_mutex graphLock;
    std::shared_ptr<AudioPlatform> platform;
    std::unique_ptr<AudioOutput> output; // live: the device stream; offline: none
    bool offlineRunning = false;
    double volume = 0;
    EQSettings eqState;
    EQHeadroom headroom = EQHeadroom::defaultValue();
    double balanceValue = 0;
    bool observing = false;
    bool defaultListener = false;

    mutable std::mutex configLock;
    ConfigState state;
    std::shared_ptr<AudioScheduler> configQueue;
    const core::Logger log = core::Log::logger("audio");

    // Real-time side.
    std::atomic<float> mixerGain{0};
    std::vector<float> scratchLeft;
    std::vector<float> scratchRight;
    std::array<std::atomic<Tap*>, 3> taps{};
    std::vector<std::unique_ptr<Tap>> retiredTaps; // kept until destruction: the callback may hold one
    std::mutex tapMutex;
    std::thread tapThread;
    std::atomic<bool> tapStop{false};
    // The tap thread sleeps on this until the render path fed a tap, a tap was installed or the
    // engine stops. The render path posts at most once per scan (the pending flag): sem_post is
    // lock-free and async-signal-safe, unlike a condition variable's notify.
    sem_t tapWake{};
    std::atomic<bool> tapWakePending{false};
    void wakeTapThread() noexcept;
};

} // namespace audio
