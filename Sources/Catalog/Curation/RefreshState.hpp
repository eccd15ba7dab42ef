// What the feed refresh run remembers between runs, kept by the catalogue tool as "state.json",
// with the health records of failing streams, the verdicts that build them and the probe targets.
//
// The file is one JSON object, pretty printed with sorted keys and one line feed at the end:
//   {"discovery": {…}, "follows": {"<rule key>": {"items": […], …}}, "health": {"<id>": {…}},
//    "judged": {"<id>": "2026-12-13T10:00:00Z"}, "publishedAt": …, "revision": 2026121300,
//    "rotation": {…}, "version": 3}
// Reading is lenient only about missing top-level keys ("version" missing reads as 1); a key that
// is there must hold the right form, and dates are strict "YYYY-MM-DDTHH:MM:SSZ". The file is
// edited by maintainers, so it is outside input: decode never throws. Pure values.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Catalog/Curation/DiscoveredStream.hpp"
#include "Catalog/Curation/FollowedStream.hpp"
#include "Catalog/Curation/RotationState.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/Json.hpp"

namespace curation {

// One health probe's answer, handed in by the catalogue tool; never stored.
struct HealthVerdict {
    enum class Kind { gone, unreachable, unknown, ok };

    Kind kind = Kind::ok;
    // Empty for ok.
    std::string reason;

    static HealthVerdict gone(std::string reason) { return {Kind::gone, std::move(reason)}; }
    static HealthVerdict unreachable(std::string reason) { return {Kind::unreachable, std::move(reason)}; }
    static HealthVerdict unknown(std::string reason) { return {Kind::unknown, std::move(reason)}; }
    static HealthVerdict ok() { return {Kind::ok, {}}; }

    bool isFailure() const { return kind == Kind::gone || kind == Kind::unreachable; }

    bool operator==(const HealthVerdict&) const = default;
};

// One failing stream's current failure streak.
struct HealthRecord {
    std::chrono::sys_seconds failingSince{};
    std::chrono::sys_seconds lastChecked{};
    // Failing verdicts since failingSince, at least 1.
    std::int64_t failures = 1;
    // The latest failing verdict was "gone".
    bool definitive = false;
    std::string reason;

    nlohmann::json encode() const;
    static std::expected<HealthRecord, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const HealthRecord&) const = default;
};

// One stream the catalogue tool is asked to probe.
struct HealthTarget {
    std::string id;
    catalog::SourceKind source = catalog::SourceKind::youtube;
    std::string ref;

    bool operator==(const HealthTarget&) const = default;
};

// One follow rule's memory, keyed by the rule's key.
struct FollowState {
    std::vector<FollowedStream> items;
    std::optional<std::chrono::sys_seconds> listedAt;
    // Absent after a successful listing.
    std::optional<std::chrono::sys_seconds> failingSince;
    std::optional<std::string> lastError;
    // The rule's wording when its items were last selected.
    std::optional<std::string> wording;

    nlohmann::json encode() const;
    static std::expected<FollowState, RecordDecodeError> decode(const nlohmann::json& json);

    bool operator==(const FollowState&) const = default;
};

// A state file that does not decode, or one written by a newer tool.
struct StateDecodeError {
    std::string message;

    const std::string& description() const { return message; }
    bool operator==(const StateDecodeError&) const = default;
};

struct RefreshState {
    static constexpr std::int64_t currentVersion = 3;

    std::int64_t version = currentVersion;
    std::int64_t revision = 0;
    std::optional<std::chrono::sys_seconds> publishedAt;
    // By follow rule key.
    std::map<std::string, FollowState> follows;
    // By stream id; only failing streams have a record.
    std::map<std::string, HealthRecord> health;
    // By genre id.
    std::map<std::string, DiscoveryState> discovery;
    // Candidate stream id to when it was last judged.
    std::map<std::string, std::chrono::sys_seconds> judged;
    RotationState rotation;

    // Versions up to 3 (a missing one included) come back as 3; 4 and above are refused, but only
    // once the file has decoded.
    static std::expected<RefreshState, StateDecodeError> decode(std::string_view bytes);
    // The file's bytes, ending in one line feed.
    std::expected<std::string, core::JsonError> encoded() const;
    nlohmann::json encode() const;

    // Folds one probe result into `health`: unknown changes nothing, ok clears the record, gone and
    // unreachable start or extend the streak.
    void record(const HealthVerdict& verdict, const std::string& id, std::chrono::sys_seconds now);

    bool operator==(const RefreshState&) const = default;
};

} // namespace curation
