// The shareable link of the stream now playing, with a time offset where the site takes one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Playback/PlaybackModels.hpp"

namespace shell::CopyLink {

struct Link {
    std::string url;
    std::string text; // the stream's name, a blank and the link
    bool operator==(const Link&) const = default;
};

std::optional<Link> link(const playback::StreamInfo& stream, std::optional<double> position);

// Whole seconds as minutes and two-digit seconds: 75 -> "1:15", 3725 -> "62:05".
std::string soundCloudTime(std::int64_t seconds);

} // namespace shell::CopyLink
