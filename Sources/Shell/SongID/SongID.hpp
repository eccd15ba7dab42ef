// Song identification: gathers the audio being played, asks a recogniser at up to three
// checkpoints, publishes progress through the controller and keeps found songs. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "Catalog/Identifiers.hpp"
#include "Core/Cancellation.hpp"
#include "Core/Completion.hpp"
#include "Core/Log.hpp"
#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"
#include "Shell/SongID/FoundSongs.hpp"
#include "Shell/SongID/SongIDHost.hpp"
#include "Shell/SongID/SongRecognizer.hpp"

namespace shell {

class SongID {
public:
    // Seconds of gathered audio at which a try is made.
    static constexpr double checkpoints[] = {4.5, 8.0, 12.5};
    static constexpr double keptSeconds = 13.5;
    static constexpr double pollInterval = 0.2;
    static constexpr double waitInterval = 0.1;
    static constexpr double listeningLimit = 25;
    static constexpr float silenceThreshold = 0.0001f;
    static constexpr double tryLimit = 10;
    static constexpr double foundShown = 8;
    static constexpr double otherShown = 4;
    static constexpr double nextAfterMatch = 150;
    static constexpr double nextAfterNoMatch = 60;
    static constexpr double firstAfterSwitchOn = 3;
    static constexpr double firstAfterStreamChange = 20;

    // Only the first claim succeeds; the two sides of a try may claim at once.
    class Once {
    public:
        bool claim() { return !done_.exchange(true); }

    private:
        std::atomic<bool> done_{false};
    };

    struct Clocks {
        // Wall clock of the automatic schedule.
        std::function<core::Date()> now;
        // Monotonic seconds for the listening limit.
        std::function<double()> monotonic;
        // Polls, waits, the try limit and the settle delay.
        std::shared_ptr<core::Sleeper> sleeper;

        // The system clock, CLOCK_MONOTONIC and QTimer.
        static Clocks system();
    };

    SongID(SongIDHost& controller, std::shared_ptr<SongRecognizer> recognizer, FoundSongs& found, bool automatic,
           Clocks clocks = Clocks::system());
    ~SongID();
    SongID(const SongID&) = delete;
    SongID& operator=(const SongID&) = delete;

    void identify(bool automatic);
    void snapshotChanged(const playback::PlayerSnapshot& snapshot);

    bool automatic() const { return automatic_; }
    void setAutomatic(bool automatic);

    FoundSongs& found() const { return found_; }
    bool isIdentifying() const { return current_.has_value(); }
    std::int64_t serial() const { return serial_; }
    std::optional<core::Date> nextAutoAt() const { return nextAutoAt_; }
    bool refused() const { return refused_; }

    void cancel();
    void shutdown();

    // Whether the song now playing is unknown.
    static bool needsListening(const playback::PlayerSnapshot& snapshot);

    // One try: the recogniser's answer, or failed("no answer in <limit>") once `timeout` seconds
    // have passed on the sleeper. The loser is not cancelled; its late answer is dropped.
    static QCoro::Task<SongRecognition> recognize(std::shared_ptr<SongRecognizer> recognizer,
                                                  std::vector<float> samples, double timeout,
                                                  std::shared_ptr<core::Sleeper> sleeper);

    // "10.0 seconds", "2.5 seconds".
    static std::string durationText(double seconds);

private:
    struct Current {
        std::int64_t serial = 0;
        bool automatic = false;
        std::shared_ptr<core::CancellationSource> task;
    };
    struct Attempt;
    using Weak = std::weak_ptr<SongID*>;

    static QCoro::Task<> runAttempt(Weak self, std::shared_ptr<Attempt> attempt);
    static QCoro::Task<> runPolling(std::shared_ptr<Attempt> attempt, core::CancellationToken token);
    static QCoro::Task<> runSettle(Weak self, std::shared_ptr<core::Sleeper> sleeper, double seconds,
                                   std::int64_t serial, core::CancellationToken token);
    static QCoro::Task<> runRecognizer(std::shared_ptr<SongRecognizer> recognizer, std::vector<float> samples,
                                       std::shared_ptr<Once> once, core::Completion<SongRecognition> done);
    static QCoro::Task<> runTimeout(std::shared_ptr<core::Sleeper> sleeper, double timeout, std::shared_ptr<Once> once,
                                    core::Completion<SongRecognition> done);

    void noteTry(double seconds, float rms, const std::optional<SongRecognition>& outcome);
    void finish(const SongRecognition& answer, std::int64_t serial, bool automatic,
                const std::optional<playback::StreamInfo>& stream);
    void settle(double seconds, std::int64_t serial);
    void cancelReset();
    void followSnapshot(std::optional<std::string> id, bool due);
    void publish(const playback::SongIDStatus& status);

    SongIDHost& controller_;
    std::shared_ptr<SongRecognizer> recognizer_;
    FoundSongs& found_;
    bool automatic_;
    Clocks clocks_;
    std::int64_t serial_ = 0;
    std::optional<Current> current_;
    std::shared_ptr<core::CancellationSource> resetTask_;
    std::optional<std::string> streamID_;
    std::optional<core::Date> nextAutoAt_;
    bool refused_ = false;
    core::Logger log_;
    // Tasks hold this weakly and end quietly once it is gone.
    std::shared_ptr<SongID*> self_;
};

} // namespace shell
