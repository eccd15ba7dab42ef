// Opens the audio output once a load has sound, from a thread of its own. The output must open
// then and not before (a device opened early plays silence that the sound server queues ahead of
// the first sample), and the main thread may be busy drawing a window just when the sound comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QFuture>

#include "Playback/PlayerEngine.hpp"

namespace playback {

class OutputWake {
public:
    using HasSound = std::function<bool()>;
    using Open = std::function<std::expected<void, PlayerEngineError>()>;

    struct Outcome {
        bool opened = false; // false: cancelled before the sound came
        std::optional<PlayerEngineError> error;
    };

    // Asks `hasSound` every `interval` and calls `open` once, when it first says yes.
    OutputWake(HasSound hasSound, Open open, std::chrono::microseconds interval);
    ~OutputWake();
    OutputWake(const OutputWake&) = delete;
    OutputWake& operator=(const OutputWake&) = delete;

    // Once it returns, `open` is not running and will not run.
    void cancel();
    // Finished when `open` has run or the wake was cancelled.
    QFuture<Outcome> outcome() const { return outcome_; }

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        bool cancelled = false;
    };
    std::shared_ptr<Shared> shared_;
    QFuture<Outcome> outcome_;
    std::thread thread_;
};

} // namespace playback
