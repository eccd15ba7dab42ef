// PlaybackSnapshot: the latest observed playback properties, folded from
// libmpv's events; AudioParams: a parsed audio-params / audio-out-params.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "MPV/MPVEvent.hpp"
#include "MPV/MPVNode.hpp"

namespace mpv {

struct AudioParams {
    std::string format;
    int64_t samplerate = 0;
    std::string channels;
    int64_t channelCount = 0;

    AudioParams() = default;
    AudioParams(std::string f, int64_t rate, std::string layout, int64_t count)
        : format(std::move(f))
        , samplerate(rate)
        , channels(std::move(layout))
        , channelCount(count)
    {
    }
    // Absent when the node does not describe audio parameters.
    static std::optional<AudioParams> fromNode(const MPVNode& node);

    // Float planar, 48,000 Hz, stereo: the pull driver's format.
    bool isPullAOFormat() const
    {
        return format == "floatp" && samplerate == 48000 && (channels == "stereo" || channelCount == 2);
    }

    nlohmann::json toJson() const;
    static std::optional<AudioParams> fromJson(const nlohmann::json& json);

    bool operator==(const AudioParams&) const = default;
};

struct PlaybackSnapshot {
    std::optional<bool> pause;
    std::optional<double> timePos;
    std::optional<double> duration;
    std::optional<bool> seekable;
    std::optional<std::string> mediaTitle;
    std::map<std::string, std::string> metadata; // keys in lower case
    std::optional<AudioParams> audioParams;
    std::optional<AudioParams> audioOutParams;
    std::optional<double> audioBitrate;
    std::optional<bool> pausedForCache;
    std::optional<bool> idleActive;
    int64_t filesLoaded = 0;
    int64_t playbackRestarts = 0;
    std::optional<MPVEndFile> lastEndFile;

    // Folds one property change; unknown names change nothing.
    void apply(std::string_view property, const MPVNode& value);

    std::optional<std::string> icyTitle() const;

    // Absent fields are left out.
    nlohmann::json toJson() const;
    static std::optional<PlaybackSnapshot> fromJson(const nlohmann::json& json);

    bool operator==(const PlaybackSnapshot&) const = default;
};

} // namespace mpv
