/*
 * Holds the option and property names used to set up an mpv client. defaults() builds its list
 * from two fixed switches, the built-in scripts and a table of settings; merged lays a second list
 * over such a base. The three fixed lists are function-local statics, built once on first use and
 * returned by reference for the life of the program.
 */
#include "MPVOptions.hpp"

namespace mpv {

nlohmann::json toJson(const MPVOption& option)
{
    return nlohmann::json{{"name", option.name}, {"value", option.value}};
}

namespace MPVOptions {

const std::vector<std::string>& builtinScriptOptions()
{
    // 0.35.1 calls the console "load-osd-console" and has no select,
    // positioning, commands or context-menu scripts.
    static const std::vector<std::string> names = {
        "osc", "ytdl", "load-stats-overlay", "load-osd-console", "load-auto-profiles",
    };
    return names;
}

const std::vector<MPVOption>& defaults()
{
    static const std::vector<MPVOption> options = [] {
        std::vector<MPVOption> list = {{"config", "no"}, {"load-scripts", "no"}};
        // A script name added to builtinScriptOptions is thereby switched off here as well.
        for (const auto& name : builtinScriptOptions())
            list.emplace_back(name, "no");
        const std::vector<MPVOption> fixed = {
            {"vid", "no"},
            {"vo", "null"},
            {"audio-display", "no"},
            {"ao", "pcm"}, // our pull driver sits in the pcm slot
            {"audio-samplerate", "48000"},
            {"audio-channels", "stereo"},
            {"audio-buffer", "0.2"},
            {"gapless-audio", "weak"},
            {"volume", "100"}, // the audio engine applies the user's volume
            {"volume-max", "100"},
            {"af", ""},
            {"cache", "yes"},
            {"demuxer-max-bytes", "64MiB"},
            {"demuxer-readahead-secs", "30"},
            {"network-timeout", "15"},
            {"idle", "yes"},
            {"load-unsafe-playlists", "no"},
            {"input-media-keys", "no"},
            {"msg-level", "all=warn"},
        };
        list.insert(list.end(), fixed.begin(), fixed.end());
        return list;
    }();
    return options;
}

const std::vector<std::string>& observedProperties()
{
    static const std::vector<std::string> names = {
        "pause",        "time-pos",         "duration",      "seekable",         "media-title", "metadata",
        "audio-params", "audio-out-params", "audio-bitrate", "paused-for-cache", "idle-active",
    };
    return names;
}

std::vector<MPVOption> merged(const std::vector<MPVOption>& base, const std::vector<MPVOption>& overrides)
{
    // Works on a copy, so the shared defaults stay untouched.
    std::vector<MPVOption> result = base;
    for (const auto& option : overrides) {
        bool replaced = false;
        for (auto& existing : result) {
            if (existing.name == option.name) {
                // Replaces in place, so the option keeps its position in the base order; new names
                // go to the end. Appended options are searched too, so a later override beats an
                // earlier one: vid=no with a=1 and a=2 gives vid=no, a=2.
                existing = option;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result.push_back(option);
    }
    return result;
}

} // namespace MPVOptions
} // namespace mpv
