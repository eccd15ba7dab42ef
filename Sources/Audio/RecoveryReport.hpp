// The records of the audio engine's configuration-change handling: source hooks,
// one report per recovery run, and the running counters.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Audio/DecodingError.hpp"

namespace audio {

// A pair of hooks through which a source is paused and resumed. Either may be empty, and calling
// an empty std::function throws std::bad_function_call, so test before calling.
struct SourceControl {
    std::function<void()> pause;
    std::function<void()> resume;
};

// One recovery run as plain data. A new field also needs a line in toJson and in fromJson, or it
// is lost on the way through JSON.
struct RecoveryReport {
    enum class Action { none, restart, moveDevice };
    static std::string toString(Action action);
    static std::optional<Action> actionFromString(std::string_view text);

    Action action = Action::none;
    int notifications = 0;
    uint64_t firstNotificationNanos = 0;
    uint64_t recoveryStartNanos = 0;
    uint64_t resumedNanos = 0;
    int startAttempts = 0;
    bool rebuilt = false;
    bool succeeded = false;
    // Left out of the JSON when unset, as is outputDevice.
    std::optional<std::string> error;
    std::optional<uint32_t> outputDevice;
    double outputSampleRate = 0;
    bool pausedAudio = false;
    double debounceMs = 0;

    nlohmann::json toJson() const;
    static std::expected<RecoveryReport, DecodingError> fromJson(const nlohmann::json& json);
    // Compares every field, the doubles exactly, so a NaN makes a report unequal even to itself.
    bool operator==(const RecoveryReport&) const = default;
};

// Running totals plus the last report; a default-constructed one has zero counts and no report.
struct ConfigurationStats {
    int notifications = 0;
    uint64_t lastNotificationNanos = 0;
    int defaultOutputChanges = 0;
    uint64_t lastDefaultOutputChangeNanos = 0;
    int ignoredDuringRecovery = 0;
    int recoveries = 0;
    int failedRecoveries = 0;
    std::optional<RecoveryReport> last;

    nlohmann::json toJson() const;
    static std::expected<ConfigurationStats, DecodingError> fromJson(const nlohmann::json& json);
    bool operator==(const ConfigurationStats&) const = default;
};

} // namespace audio
