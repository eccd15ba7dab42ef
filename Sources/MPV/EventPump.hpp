// EventPump: the event thread's loop and state. It waits for libmpv's events,
// folds them into the playback snapshot and the recent error lines, finishes
// awaited commands, then hands each event to the handler and the stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <vector>

#include "Core/AsyncStream.hpp"
#include "Core/Completion.hpp"
#include "MPV/HandleGuard.hpp"
#include "MPV/MPVEvent.hpp"
#include "MPV/PlaybackSnapshot.hpp"

namespace mpv {

// The outcome of an awaited command.
struct MPVReply {
    int32_t error = 0;
    MPVNode result;

    bool ok() const { return error >= 0; }
    bool operator==(const MPVReply&) const = default;
};

class EventPump {
public:
    using Handler = std::function<void(const MPVEvent&)>;
    static constexpr std::size_t maxErrorLines = 50;
    static constexpr std::size_t streamCapacity = 4096;
    static constexpr int32_t uninitialized = MPV_ERROR_UNINITIALIZED; // -3
    // The reply id of the pump's own reads of audio-params; the client's ids count up from 1.
    static constexpr uint64_t audioParamsRequest = UINT64_MAX;

    EventPump(std::shared_ptr<HandleGuard> handle, core::AsyncStream<MPVEvent>::Continuation continuation,
              Handler handler);

    // The event thread's loop; returns when stopped or after libmpv's shutdown event.
    void run();

    // Adds an awaited command, or finishes it at once with -3 when the loop has ended.
    void registerRequest(uint64_t requestID, core::Completion<MPVReply> completion);
    // Finishes the command of that id; nothing for an id that is not pending.
    void resolve(uint64_t requestID, MPVReply reply);

    // One event's bookkeeping, then the handler, then the stream. The loop's
    // step; callable directly to feed a pump without libmpv.
    void deliver(const MPVEvent& event);

    // What a warm-up cut short left behind is dropped: the start, load, log lines and end of its
    // playlist entry (`playing`: it has started already). Its replies are always dropped. Called
    // before run().
    void skipWarmUp(int64_t entry, bool playing);

    PlaybackSnapshot snapshot() const;
    std::vector<std::string> recentErrors() const;
    void setHandler(Handler handler);
    std::size_t pendingCount() const;

    void requestStop() { stopping_.store(true, std::memory_order_release); }
    bool isFinished() const;
    // Returns once the loop has ended (any number of waiters).
    void waitUntilFinished();

private:
    void noteError(std::string line);
    void askForAudioParams();
    void takeAudioParams(const MPVEvent::GetPropertyReply& reply);
    void finishLoop();
    bool isWarmUpLeftover(const MPVEvent& event);

    std::shared_ptr<HandleGuard> handle_;
    core::AsyncStream<MPVEvent>::Continuation continuation_;

    mutable std::mutex handlerMutex_;
    std::shared_ptr<const Handler> handler_;

    mutable std::mutex pendingMutex_;
    std::map<uint64_t, core::Completion<MPVReply>> pending_;

    mutable std::mutex stateMutex_;
    PlaybackSnapshot state_;
    // Counts the changes of the snapshot's audio parameters, so that a read that an observed change
    // overtook is dropped; at most one read is out at a time.
    uint64_t audioParamsGeneration_ = 0;
    std::optional<uint64_t> audioParamsAsked_;

    std::atomic<bool> stopping_{false};

    // Only the event thread reads these once it runs.
    std::optional<int64_t> warmUpEntry_;
    bool inWarmUp_ = false;

    mutable std::mutex finishedMutex_;
    bool finished_ = false;
    std::counting_semaphore<> finishedSignal_{0};

    mutable std::mutex errorsMutex_;
    std::vector<std::string> errors_;
};

} // namespace mpv
