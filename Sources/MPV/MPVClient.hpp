// MPVClient: the one object that drives libmpv. Creates and initialises one
// instance with the given options, observes the playback properties, sends
// every command asynchronously under its own request ids (from 1), answers
// synchronous property reads, and shuts libmpv down in a fixed order.
// Every operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "Core/AsyncStream.hpp"
#include "Core/Log.hpp"
#include "MPV/EngineGuards.hpp"
#include "MPV/EventPump.hpp"
#include "MPV/HandleGuard.hpp"
#include "MPV/LibMPV.hpp"
#include "MPV/LoadFileOptions.hpp"
#include "MPV/MPVError.hpp"
#include "MPV/MPVEvent.hpp"
#include "MPV/MPVNode.hpp"
#include "MPV/MPVOptions.hpp"
#include "MPV/PlaybackSnapshot.hpp"
#include "MPV/WarmUp.hpp"

namespace mpv {

struct MPVOptionResult {
    std::string name;
    std::string value;
    int32_t error = 0;

    bool ok() const { return error >= 0; }
    nlohmann::json toJson() const { return {{"error", error}, {"name", name}, {"value", value}}; }
    bool operator==(const MPVOptionResult&) const = default;
};

class MPVClient {
public:
    enum class LoadMode { replace, append, appendPlay };
    static std::string toString(LoadMode mode);
    static std::optional<LoadMode> loadModeFromString(std::string_view text);

    // The event thread's name: "vardle.mpv.events" cut to the 15 characters a
    // Linux thread name holds.
    static constexpr const char* eventThreadName = "vardle.mpv.even";

    // What a client needs of the process: LC_NUMERIC "C" and SIGPIPE ignored. Must run after the
    // application object exists (Qt sets the locale from the environment); create() calls it,
    // and a caller that makes the client on another thread calls it first on its own.
    static void prepareProcess();

    // Must run after the application object exists: it sets LC_NUMERIC to "C". Opens libmpv
    // (LibMPV::shared()) unless `library` names another loaded table; a library that cannot be
    // opened is MPVError::libraryUnavailable. With `warmUp`, it runs once libmpv is initialised,
    // before anything is observed and before the event thread starts.
    static std::expected<std::unique_ptr<MPVClient>, MPVError>
    create(const std::vector<MPVOption>& options, const std::string& logLevel, EventPump::Handler eventHandler = {},
           const LibMPV::Loaded* library = nullptr, WarmUp* warmUp = nullptr);
    // What the warm-up given to create() did; none without one.
    const std::optional<WarmUp::Outcome>& warmUpOutcome() const { return warmUpOutcome_; }
    ~MPVClient();
    MPVClient(const MPVClient&) = delete;
    MPVClient& operator=(const MPVClient&) = delete;

    // Ends the event thread and destroys libmpv; idempotent; blocks until the
    // event thread has ended. Never call it from the event handler.
    void shutdown();

    // Every event, in order; keeps the 4096 newest not yet taken; ends with the event thread.
    core::AsyncStream<MPVEvent>& events() { return events_; }
    const std::vector<MPVOptionResult>& optionResults() const { return optionResults_; }
    PlaybackSnapshot snapshot() const { return pump_->snapshot(); }
    std::vector<std::string> recentErrors() const { return pump_->recentErrors(); }
    bool isShutDown() const;
    void setEventHandler(EventPump::Handler handler) { pump_->setHandler(std::move(handler)); }

    // Asynchronous commands: the request id libmpv echoes in the command's reply.
    std::expected<uint64_t, MPVError> send(const std::vector<std::string>& words);
    std::expected<uint64_t, MPVError> sendNode(const MPVNode& node);
    std::expected<uint64_t, MPVError> setPause(bool paused);
    std::expected<uint64_t, MPVError> seek(double seconds);
    std::expected<uint64_t, MPVError> stop();
    std::expected<uint64_t, MPVError> setProperty(const std::string& name, const std::string& value);
    std::expected<uint64_t, MPVError> loadfile(const std::string& url, LoadMode mode,
                                               const LoadFileOptions& options = {});

    // Awaited commands: the reply, or error -3 when the event thread ends first.
    QCoro::Task<MPVReply> request(std::vector<std::string> words);
    QCoro::Task<MPVReply> requestNode(MPVNode node);
    QCoro::Task<std::expected<MPVReply, MPVError>> loadfileAndWait(std::string url, LoadMode mode,
                                                                   LoadFileOptions options = {});

    // The loadfile command map (0.35.1 takes no "index").
    static std::expected<MPVNode, MPVError> loadfileNode(const std::string& url, LoadMode mode,
                                                         const LoadFileOptions& options);

    // Synchronous reads: nothing after shutdown or when libmpv refuses.
    std::optional<std::string> getString(const std::string& name);
    std::optional<double> getDouble(const std::string& name);
    std::optional<int64_t> getInt(const std::string& name);
    std::optional<bool> getFlag(const std::string& name);
    std::optional<MPVNode> getNode(const std::string& name);
    std::optional<std::string> mpvVersion() { return getString("mpv-version"); }
    std::optional<AudioParams> audioParams();
    std::optional<AudioParams> audioOutParams();
    EngineGuards guards();

    static std::string errorString(int32_t code) { return mpv::errorString(code); }

    // The id the next command will take.
    uint64_t peekNextRequestID() const { return nextRequestID_.load(); }

private:
    MPVClient() = default;
    uint64_t takeRequestID() { return nextRequestID_.fetch_add(1); }

    const LibMPV::Functions* api_ = nullptr;
    std::vector<MPVOptionResult> optionResults_;
    std::optional<WarmUp::Outcome> warmUpOutcome_;
    core::AsyncStream<MPVEvent> events_;
    std::shared_ptr<HandleGuard> handle_;
    std::shared_ptr<EventPump> pump_;
    std::atomic<uint64_t> nextRequestID_{1};
    mutable std::mutex shutdownMutex_;
    bool shutdownState_ = false;
    std::thread thread_;
    core::Logger log_{"mpv"};
};

} // namespace mpv
