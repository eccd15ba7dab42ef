// Reading where playback stands from the player's debug-state file, and waiting for a wanted state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Core/Sleeper.hpp"
#include "Core/TimeSource.hpp"

namespace core {

struct DebugStateSample {
    std::optional<std::string> state = {};
    std::optional<std::string> genre = {};
    std::optional<std::string> streamID = {};
    std::optional<bool> resumed = {};
    std::optional<std::int32_t> pid = {};
    std::optional<std::string> nowPlayingState = {};

    // None when the bytes are not JSON or not an object; a key of the wrong type leaves its field absent.
    static std::optional<DebugStateSample> fromJSON(std::string_view bytes);

    // "state=… genre=… stream=… resumed=…", "-" for each absent value.
    std::string summary() const;

    bool operator==(const DebugStateSample&) const = default;
};

struct DebugStateWaitResult {
    std::optional<DebugStateSample> matched = {};
    std::optional<DebugStateSample> last = {}; // the most recent sample that could be read
    bool operator==(const DebugStateWaitResult&) const = default;
};

struct DebugStateQuery {
    std::set<std::string> states = {};
    std::optional<std::string> genre = {};
    std::optional<std::string> streamNot = {};
    std::optional<bool> resumed = {};
    std::optional<std::string> nowPlayingState = {};

    bool matches(const DebugStateSample& sample) const;

    // Reads the file every `interval` seconds until a sample matches or `timeout` seconds of the
    // wall clock have passed. Never fails; the query is copied, so the value may go away.
    // Without a clock or sleeper the system clock and a timer are used.
    QCoro::Task<DebugStateWaitResult> wait(std::filesystem::path file, double timeout, double interval,
                                           std::shared_ptr<const TimeSource> clock = nullptr,
                                           std::shared_ptr<Sleeper> sleeper = nullptr) const;

    bool operator==(const DebugStateQuery&) const = default;
};

} // namespace core
