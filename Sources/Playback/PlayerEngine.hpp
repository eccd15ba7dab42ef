// The interface the playback controller plays through, and the records that cross it.
//
// Every load gets a PlayerLoadID (1, 2, 3, ... per engine); every event names the load it belongs
// to, so the caller can drop events of loads it has abandoned. All calls are made on the main
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QFuture>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "Audio/EQSettings.hpp"
#include "Audio/RenderBridge.hpp"
#include "Core/AsyncStream.hpp"
#include "MPV/LoadFileOptions.hpp"
#include "Picker/FailureClass.hpp"
#include "Playback/JsonReader.hpp"

namespace playback {

struct PlayerLoadID {
    std::uint64_t raw = 0;

    explicit PlayerLoadID(std::uint64_t value = 0)
        : raw(value)
    {
    }

    // "load#" and the number.
    std::string description() const;

    bool operator==(const PlayerLoadID&) const = default;
    auto operator<=>(const PlayerLoadID&) const = default;
};

struct PlayerLoadRequest {
    std::string url;
    mpv::LoadFileOptions options;

    bool operator==(const PlayerLoadRequest&) const = default;
};

class PlayerEndReason {
public:
    struct Error {
        std::string message;
        picker::FailureClass cls;
        // The load's sound stopped coming (its host went quiet or slow), not an error of the player.
        bool undelivered = false;
        bool operator==(const Error&) const = default;
    };
    struct EndOfFile {
        bool operator==(const EndOfFile&) const = default;
    };

    static PlayerEndReason error(std::string message, picker::FailureClass cls)
    {
        return PlayerEndReason(Error{std::move(message), cls});
    }
    // A load whose sound stopped coming: a transient failure of its host.
    static PlayerEndReason undelivered(std::string message)
    {
        return PlayerEndReason(Error{std::move(message), picker::FailureClass::transient, true});
    }
    static PlayerEndReason endOfFile() { return PlayerEndReason(EndOfFile{}); }

    bool isEndOfFile() const { return std::holds_alternative<EndOfFile>(value_); }
    // Present for an error end.
    const Error* errorInfo() const { return std::get_if<Error>(&value_); }

    // "endOfFile" or "error(<message>, <class>)".
    std::string description() const;

    bool operator==(const PlayerEndReason&) const = default;

private:
    explicit PlayerEndReason(std::variant<Error, EndOfFile> value)
        : value_(std::move(value))
    {
    }
    std::variant<Error, EndOfFile> value_;
};

class PlayerEvent {
public:
    struct FirstAudio {
        PlayerLoadID load;
        std::uint64_t nanos = 0; // the render core's monotonic stamp, not a duration
        bool operator==(const FirstAudio&) const = default;
    };
    struct Ended {
        PlayerLoadID load;
        PlayerEndReason reason;
        bool operator==(const Ended&) const = default;
    };
    // The sound device went or came back (outputLoss()); `load` is the current load, if any.
    struct OutputChanged {
        PlayerLoadID load;
        std::optional<std::string> loss;
        bool operator==(const OutputChanged&) const = default;
    };

    static PlayerEvent firstAudio(PlayerLoadID load, std::uint64_t nanos)
    {
        return PlayerEvent(FirstAudio{load, nanos});
    }
    static PlayerEvent ended(PlayerLoadID load, PlayerEndReason reason)
    {
        return PlayerEvent(Ended{load, std::move(reason)});
    }
    static PlayerEvent outputChanged(PlayerLoadID load, std::optional<std::string> loss)
    {
        return PlayerEvent(OutputChanged{load, std::move(loss)});
    }

    PlayerLoadID load() const;
    const FirstAudio* asFirstAudio() const { return std::get_if<FirstAudio>(&value_); }
    const Ended* asEnded() const { return std::get_if<Ended>(&value_); }
    const OutputChanged* asOutputChanged() const { return std::get_if<OutputChanged>(&value_); }

    // "firstAudio(load#1, <nanos>)", "ended(load#1, <reason>)" or "outputChanged(load#1, <loss>)".
    std::string description() const;

    bool operator==(const PlayerEvent&) const = default;

private:
    explicit PlayerEvent(std::variant<FirstAudio, Ended, OutputChanged> value)
        : value_(std::move(value))
    {
    }
    std::variant<FirstAudio, Ended, OutputChanged> value_;
};

struct PlayerPosition {
    std::optional<double> timePos;
    std::optional<double> duration;
    std::optional<bool> seekable;
    std::optional<std::string> mediaTitle;
    std::optional<std::string> icyTitle;
    std::optional<double> audioBitrate; // bits per second
    std::optional<bool> pausedForCache;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> channelCount;

    nlohmann::json encode() const;
    static std::expected<PlayerPosition, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const PlayerPosition&) const = default;
};

struct PlayerDiagnostics {
    std::uint64_t callbacks = 0;
    std::uint64_t shortReads = 0;
    std::uint64_t silentCallbacks = 0;
    std::int64_t aoInitCount = 0;
    std::int64_t aoErrorCount = 0;
    bool outputRunning = false;
    float mixerVolume = 0;
    bool outputMuted = false;

    nlohmann::json encode() const;
    static std::expected<PlayerDiagnostics, DecodingError> decode(const nlohmann::json& json, const JsonCoding& coding);

    bool operator==(const PlayerDiagnostics&) const = default;
};

// Why a load could not be issued.
struct PlayerEngineError {
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const PlayerEngineError&) const = default;
};

class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;

    // One consumer for the engine's whole life; buffers without limit; finishes at shutdown.
    virtual core::AsyncStream<PlayerEvent>& events() = 0;
    // The checks that can be made before anything has played.
    virtual std::vector<std::string> startupGuardFailures() = 0;
    virtual std::vector<std::string> guardFailures() = 0;
    // Supersedes whatever plays; the id comes back at once, the result later as events.
    virtual std::expected<PlayerLoadID, PlayerEngineError> load(const PlayerLoadRequest& request) = 0;
    // Ramps the output to silence, then pauses the media.
    virtual QCoro::Task<> pause() = 0;
    virtual void resume(double fadeSeconds) = 0;
    // No event follows for the stopped load.
    virtual void stop() = 0;
    virtual void setVolume(double percent) = 0;
    virtual void setBalance(double balance) = 0;
    virtual PlayerPosition position() = 0;
    virtual PlayerDiagnostics diagnostics() = 0;
    // Why the sound device is gone (the sound server went away and the output could not be
    // opened again); none while it works. Cleared when the output comes back by itself. Each
    // change is also sent as an outputChanged event.
    virtual std::optional<std::string> outputLoss() { return std::nullopt; }
    // Releases the system output while nothing plays; the next load or resume takes it back.
    virtual void suspendOutput() = 0;
    virtual bool isOutputSuspended() const = 0;
    // Idempotent; the last call.
    virtual void shutdown() = 0;

    // A load is coming: make ready in the background what the first one needs, so that load()
    // does not wait for it on the calling thread. Idempotent.
    virtual void prepareForLoad() { }
    // A load may come later: make ready what the first one needs at a low priority, so that the
    // rest of the process is not slowed meanwhile. A load or prepareForLoad() that comes during
    // it joins it. Idempotent.
    virtual void prepareInBackground() { }
    // Finished once what either of them started has ended, ready or failed; at once when
    // nothing was started.
    virtual QFuture<void> whenPrepared() { return QtFuture::makeReadyFuture(); }
    virtual void fadeIn(double seconds) { (void)seconds; }
    virtual void seek(double seconds) { (void)seconds; }
    virtual void applyEqualizer(const audio::EQSettings& settings) { (void)settings; }
    // For the visualisers and song sampling; none when the engine has no bridge.
    virtual audio::RenderBridge* renderBridge() { return nullptr; }
};

} // namespace playback

template <>
struct std::hash<playback::PlayerLoadID> {
    std::size_t operator()(const playback::PlayerLoadID& id) const noexcept
    {
        return std::hash<std::uint64_t>()(id.raw);
    }
};
