// Shared by the resolver's service and resolver tests: a profile-like layout in a temporary
// folder, a fake engine script steered by files in its HOME, and the metrics lines of one event.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Core/FileBytes.hpp"
#include "Resolver/Store/EngineLayout.hpp"
#include "Support/TestFiles.hpp"

namespace resolvertest {

inline resolver::EngineLayout layoutIn(const std::filesystem::path& root)
{
    resolver::EngineLayout layout;
    layout.enginesRoot = root / "support/engines/yt-dlp";
    layout.home = root / "support/engine-home";
    layout.xdgCache = root / "caches/xdg";
    layout.tmp = root / "caches/tmp";
    layout.cacheDir = root / "caches/yt-dlp";
    layout.canaryCacheDir = root / "caches/yt-dlp-canary";
    return layout;
}

using testsupport::writeFile;

// Writes the bytes and then sets the mode, whatever the file had before.
inline void writeWithMode(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644)
{
    writeFile(path, bytes);
    ::chmod(path.c_str(), mode);
}

// Whether the tools that build and check engine releases are installed.
inline bool toolsPresent()
{
    namespace fs = std::filesystem;
    return fs::exists("/usr/bin/zip") && fs::exists("/usr/bin/unzip") && fs::exists("/usr/bin/gpgv");
}

// The engine's stable repository on the code host.
inline const std::string stableRepo = "yt-dlp/yt-dlp";

// Engine release versions the tests install and update between, oldest first.
inline const std::string engineDec30 = "2024.12.30";
inline const std::string engineJan02 = "2025.01.02";
inline const std::string engineFeb01 = "2025.02.01";
inline const std::string engineFeb03 = "2025.02.03";

// The engine's behaviour for one page URL is keyed by the text after the URL's last "=" (the
// video id of a watch URL), or by the last argument itself ("--version", "-v"). For key K it
// writes its arguments to $HOME/K.args, sleeps $HOME/K.sleep seconds, prints $HOME/K.out and
// $HOME/K.err, and exits with $HOME/K.exit (default 0).
inline std::filesystem::path writeFakeEngine(const std::filesystem::path& folder)
{
    const auto path = folder / "fake-yt-dlp";
    writeFile(path, R"SH(#!/bin/sh
for last in "$@"; do :; done
key=${last##*=}
printf '%s\n' "$@" > "$HOME/$key.args"
[ -f "$HOME/$key.sleep" ] && sleep "$(cat "$HOME/$key.sleep")" && : > "$HOME/$key.slept"
[ -f "$HOME/$key.out" ] && cat "$HOME/$key.out"
[ -f "$HOME/$key.err" ] && cat "$HOME/$key.err" >&2
if [ -f "$HOME/$key.exit" ]; then exit "$(cat "$HOME/$key.exit")"; fi
exit 0
)SH");
    ::chmod(path.c_str(), 0755);
    return path;
}

// What the engine prints for a stream on the video site's media host.
inline std::string
streamDocument(const std::string& mediaURL = "https://rr1---sn-a.googlevideo.com/videoplayback?expire=1900000000",
               const std::string& formatID = "251")
{
    return nlohmann::json{{"id", "x"},
                          {"title", "A Mix"},
                          {"url", mediaURL},
                          {"format_id", formatID},
                          {"acodec", "opus"},
                          {"protocol", "https"},
                          {"http_headers", {{"User-Agent", "UA"}}}}
        .dump();
}

// Every metrics line with this event name, in order.
inline std::vector<nlohmann::json> events(const std::filesystem::path& metricsFile, const std::string& name)
{
    std::vector<nlohmann::json> out;
    auto text = core::FileBytes::read(metricsFile);
    if (!text)
        return out;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        auto line = nlohmann::json::parse(text->substr(start, end - start), nullptr, false);
        if (line.is_object() && line.value("event", "") == name)
            out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

} // namespace resolvertest
