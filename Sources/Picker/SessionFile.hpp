// "session.json": the picker state, the source breakers, the radio redirect hop counts and what
// was playing when the session was last saved.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "Catalog/Identifiers.hpp"
#include "Core/TimeSource.hpp"
#include "Picker/DecodeError.hpp"
#include "Picker/PickerState.hpp"
#include "Picker/SourceBreakers.hpp"

namespace picker {

struct LastSession {
    catalog::GenreID genre;
    std::optional<catalog::StreamID> stream;
    std::optional<double> positionSec; // only for mixes
    bool wasPlaying = false;           // tuning, buffering or playing
    core::Date savedAt;

    nlohmann::json encode() const;
    static std::expected<LastSession, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const LastSession&) const = default;
};

struct SessionFile {
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    PickerState picker;
    std::optional<LastSession> last;
    std::optional<SourceBreakers> breakers;
    std::optional<std::map<catalog::StreamID, std::int64_t>> radioRedirectHops;

    // A new file always carries the current version.
    static SessionFile make(PickerState picker, std::optional<LastSession> last, std::optional<SourceBreakers> breakers,
                            std::optional<std::map<catalog::StreamID, std::int64_t>> radioRedirectHops);

    // Absent members are left out; a malformed member present fails the whole document.
    nlohmann::json encode() const;
    static std::expected<SessionFile, DecodeError> decode(const nlohmann::json& json);

    bool operator==(const SessionFile&) const = default;
};

} // namespace picker
