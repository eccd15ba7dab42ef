/*
 * Writes the recovery records as JSON and reads them back. Writing emits every plain field and
 * leaves unset optionals out; reading first requires an object, then takes the fields in turn and
 * returns the first DecodingError it meets, so a caller gets a complete record or none. Integers
 * go through whole(), which refuses a value the target type cannot hold instead of wrapping it.
 * ConfigurationStats nests a RecoveryReport under "last" through that type's own pair of
 * functions, and the key strings on both sides have to stay the same.
 */
#include "Audio/RecoveryReport.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace audio {

namespace {

// Reads a required integer into T without silent narrowing. The JSON library stores integers as
// signed or unsigned, so each form has its own range test; a value that fails it drops to the
// dataCorrupted error at the end.
template <typename T>
std::expected<T, DecodingError> whole(const nlohmann::json& json, std::string_view key)
{
    const nlohmann::json* value = JsonFields::optional(json, key);
    if (!value)
        return std::unexpected(DecodingError::keyNotFound(key));
    if (value->is_number_unsigned()) {
        const auto raw = value->get<uint64_t>();
        // For int, 3000000000 is above 2147483647 and is refused; for uint32_t it fits.
        if (raw <= static_cast<uint64_t>(std::numeric_limits<T>::max()))
            return static_cast<T>(raw);
    } else if (value->is_number_integer()) {
        // Parsed negatives land here, as do non-negative values that code built from a signed
        // type. The raw < 0 test keeps a negative out of the unsigned comparison, where -1 would
        // turn into the largest uint64_t. So -5 passes for int, while for uint32_t it already
        // fails against the minimum of 0.
        const auto raw = value->get<int64_t>();
        if (raw >= static_cast<int64_t>(std::numeric_limits<T>::min())
            && (raw < 0 || static_cast<uint64_t>(raw) <= static_cast<uint64_t>(std::numeric_limits<T>::max())))
            return static_cast<T>(raw);
    } else if (!value->is_number()) {
        // Text, booleans and the like are a wrong type. A floating-point number is a number and
        // falls through to the range error, even when it is 2.0.
        return std::unexpected(DecodingError::wrongType(key, "number"));
    }
    return std::unexpected(
        DecodingError{DecodingError::Kind::dataCorrupted, fmt::format("\"{}\" is not a whole number in range", key)});
}

} // namespace

// These words are the stored form of the action, so each must match the one actionFromString
// accepts.
std::string RecoveryReport::toString(Action action)
{
    switch (action) {
    case Action::none:
        return "none";
    case Action::restart:
        return "restart";
    case Action::moveDevice:
        return "moveDevice";
    }
    // Reached only by a value outside the enumerators; leaving out a default label lets the
    // compiler warn when a new one is not handled.
    return "none";
}

// Exact and case-sensitive: "Restart" gives nullopt, which fromJson turns into a dataCorrupted
// error rather than falling back to none.
std::optional<RecoveryReport::Action> RecoveryReport::actionFromString(std::string_view text)
{
    if (text == "none")
        return Action::none;
    if (text == "restart")
        return Action::restart;
    if (text == "moveDevice")
        return Action::moveDevice;
    return std::nullopt;
}

nlohmann::json RecoveryReport::toJson() const
{
    nlohmann::json json{{"action", toString(action)},
                        {"notifications", notifications},
                        {"firstNotificationNanos", firstNotificationNanos},
                        {"recoveryStartNanos", recoveryStartNanos},
                        {"resumedNanos", resumedNanos},
                        {"startAttempts", startAttempts},
                        {"rebuilt", rebuilt},
                        {"succeeded", succeeded},
                        {"outputSampleRate", outputSampleRate},
                        {"pausedAudio", pausedAudio},
                        {"debounceMs", debounceMs}};
    // An unset optional leaves its key out instead of writing null, and fromJson reads the missing
    // key back as unset.
    if (error)
        json["error"] = *error;
    if (outputDevice)
        json["outputDevice"] = *outputDevice;
    return json;
}

std::expected<RecoveryReport, DecodingError> RecoveryReport::fromJson(const nlohmann::json& json)
{
// Evaluates expr into a new variable of the enclosing scope and returns its error if it failed;
// afterwards *var is the value. It expands to two statements, so it needs a braced block and a
// name not yet used there. The definition stays in force for ConfigurationStats::fromJson below.
#define QB_TRY(var, expr)                                                                                              \
    auto var = (expr);                                                                                                 \
    if (!var)                                                                                                          \
        return std::unexpected(var.error());
    if (auto object = JsonFields::requireObject(json, "RecoveryReport"); !object)
        return std::unexpected(object.error());
    RecoveryReport report;
    QB_TRY(action, JsonFields::string(json, "action"));
    auto parsed = actionFromString(*action);
    if (!parsed)
        return std::unexpected(
            DecodingError{DecodingError::Kind::dataCorrupted, fmt::format("unknown action \"{}\"", *action)});
    report.action = *parsed;
    QB_TRY(notifications, whole<int>(json, "notifications"));
    QB_TRY(first, whole<uint64_t>(json, "firstNotificationNanos"));
    QB_TRY(start, whole<uint64_t>(json, "recoveryStartNanos"));
    QB_TRY(resumed, whole<uint64_t>(json, "resumedNanos"));
    QB_TRY(attempts, whole<int>(json, "startAttempts"));
    QB_TRY(rebuilt, JsonFields::boolean(json, "rebuilt"));
    QB_TRY(succeeded, JsonFields::boolean(json, "succeeded"));
    QB_TRY(rate, JsonFields::number(json, "outputSampleRate"));
    // Reached only when all the required fields were read, so a missing key or a wrong type has
    // already ended the call.
    report.notifications = *notifications;
    report.firstNotificationNanos = *first;
    report.recoveryStartNanos = *start;
    report.resumedNanos = *resumed;
    report.startAttempts = *attempts;
    report.rebuilt = *rebuilt;
    report.succeeded = *succeeded;
    report.outputSampleRate = *rate;
    // Presence is tested first: a missing key leaves the optional unset, but one that is there
    // with the wrong type still fails the whole report.
    if (JsonFields::optional(json, "error")) {
        QB_TRY(error, JsonFields::string(json, "error"));
        report.error = *error;
    }
    if (JsonFields::optional(json, "outputDevice")) {
        QB_TRY(device, whole<uint32_t>(json, "outputDevice"));
        report.outputDevice = *device;
    }
    // toJson writes this key and debounceMs every time, yet reading tolerates their absence and
    // keeps the defaults, false and 0.
    if (JsonFields::optional(json, "pausedAudio")) {
        QB_TRY(paused, JsonFields::boolean(json, "pausedAudio"));
        report.pausedAudio = *paused;
    }
    if (JsonFields::optional(json, "debounceMs")) {
        QB_TRY(debounce, JsonFields::number(json, "debounceMs"));
        report.debounceMs = *debounce;
    }
    return report;
}

nlohmann::json ConfigurationStats::toJson() const
{
    nlohmann::json json{{"notifications", notifications},
                        {"lastNotificationNanos", lastNotificationNanos},
                        {"defaultOutputChanges", defaultOutputChanges},
                        {"lastDefaultOutputChangeNanos", lastDefaultOutputChangeNanos},
                        {"ignoredDuringRecovery", ignoredDuringRecovery},
                        {"recoveries", recoveries},
                        {"failedRecoveries", failedRecoveries}};
    // Left out until there is a report, which tells "no report yet" apart from a report full of
    // zeros.
    if (last)
        json["last"] = last->toJson();
    return json;
}

std::expected<ConfigurationStats, DecodingError> ConfigurationStats::fromJson(const nlohmann::json& json)
{
    if (auto object = JsonFields::requireObject(json, "ConfigurationStats"); !object)
        return std::unexpected(object.error());
    ConfigurationStats stats;
    // All seven counters are required; unlike the report, no counter here falls back to a default
    // when its key is missing.
    QB_TRY(notifications, whole<int>(json, "notifications"));
    QB_TRY(lastNotification, whole<uint64_t>(json, "lastNotificationNanos"));
    QB_TRY(changes, whole<int>(json, "defaultOutputChanges"));
    QB_TRY(lastChange, whole<uint64_t>(json, "lastDefaultOutputChangeNanos"));
    QB_TRY(ignored, whole<int>(json, "ignoredDuringRecovery"));
    QB_TRY(recoveries, whole<int>(json, "recoveries"));
    QB_TRY(failed, whole<int>(json, "failedRecoveries"));
    stats.notifications = *notifications;
    stats.lastNotificationNanos = *lastNotification;
    stats.defaultOutputChanges = *changes;
    stats.lastDefaultOutputChangeNanos = *lastChange;
    stats.ignoredDuringRecovery = *ignored;
    stats.recoveries = *recoveries;
    stats.failedRecoveries = *failed;
    // A bad nested report fails the whole of the statistics, with the inner error passed on
    // unchanged.
    if (const nlohmann::json* last = JsonFields::optional(json, "last")) {
        QB_TRY(report, RecoveryReport::fromJson(*last));
        stats.last = *report;
    }
    return stats;
#undef QB_TRY
}

} // namespace audio
