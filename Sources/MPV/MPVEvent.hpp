// MPVEvent: one libmpv event as an owned value, with its log and end-file
// records; MPVInfo: facts about the loaded libmpv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <mpv/client.h>
#include <nlohmann/json.hpp>

#include "MPV/MPVNode.hpp"

namespace mpv {

struct MPVLogMessage {
    std::string prefix;
    std::string level;
    std::string text; // without trailing line feeds

    bool operator==(const MPVLogMessage&) const = default;
};

nlohmann::json toJson(const MPVLogMessage& message);

struct MPVEndFile {
    enum class Reason { eof, stop, quit, error, redirect, unknown };

    Reason reason = Reason::unknown;
    int32_t error = 0;
    int64_t playlistEntryID = 0;

    static std::string toString(Reason reason);
    static std::optional<Reason> fromString(std::string_view text);
    // libmpv's mpv_end_file_reason value.
    static Reason reasonFromC(int value);

    // libmpv's text for `error` when the file ended in error.
    std::optional<std::string> errorDescription() const;

    nlohmann::json toJson() const;
    static std::optional<MPVEndFile> fromJson(const nlohmann::json& json);

    bool operator==(const MPVEndFile&) const = default;
};

struct MPVEvent {
    struct Log {
        MPVLogMessage message;
    };
    struct PropertyChange {
        std::string name;
        MPVNode value;
    };
    struct StartFile {
        int64_t playlistEntryID = 0;
    };
    struct EndFile {
        MPVEndFile endFile;
    };
    struct CommandReply {
        uint64_t requestID = 0;
        int32_t error = 0;
        MPVNode result;
    };
    struct SetPropertyReply {
        uint64_t requestID = 0;
        int32_t error = 0;
    };
    struct GetPropertyReply {
        uint64_t requestID = 0;
        int32_t error = 0;
        std::string name;
        MPVNode value;
    };
    struct Other {
        int32_t id = 0;
        std::string name;
    };
    struct FileLoaded { };
    struct PlaybackRestart { };
    struct Seek { };
    struct Idle { };
    struct AudioReconfig { };
    struct Shutdown { };

    using Payload =
        std::variant<Log, PropertyChange, StartFile, EndFile, CommandReply, SetPropertyReply, GetPropertyReply, Other,
                     FileLoaded, PlaybackRestart, Seek, Idle, AudioReconfig, Shutdown>;
    Payload payload;

    // Copy of a C event and its payload; the C event stays libmpv's.
    static MPVEvent fromC(const mpv_event& event);

    template <typename T>
    bool is() const
    {
        return std::holds_alternative<T>(payload);
    }
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&payload);
    }

    // A short name for logs and tests ("start-file", "command-reply", ...).
    std::string name() const;

private:
    static MPVNode valueOf(const mpv_event_property& property);
};

namespace MPVInfo {
// libmpv's client API version; 0 when libmpv cannot be opened.
unsigned long clientAPIVersion();
} // namespace MPVInfo

} // namespace mpv
