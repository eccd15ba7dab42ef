// The tracklist of a mix, from the engine's chapters or from timestamp lines in its description.
//
//   Tracklist::parseLine("01. 0:00 Artist - Title") -> {0, "Title", "Artist"}
//   Tracklist::parseLine("Artist - Title (1:02:03)") -> {3723, "Title", "Artist"}
//   Tracklist::index(99.8, tracks starting at 0 and 100) -> 1 (a quarter second early counts)
//
// A list is returned whole or not at all: strictly increasing starts, the first within 10 minutes,
// the last before the stream's end, at most maxTracks. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Resolver/Resolution/MixTrack.hpp"

namespace resolver::Tracklist {

inline constexpr std::size_t maxTracks = 250;

// A time found at the start or end of a text, and how many characters it takes (brackets included).
struct TimeMatch {
    double seconds = 0;
    std::size_t length = 0;
    bool operator==(const TimeMatch&) const = default;
};

// `root` is the top-level object of the engine's document.
std::optional<std::vector<MixTrack>> parse(const nlohmann::json& root, std::optional<double> duration);

// The track playing at `position` seconds.
std::optional<std::size_t> index(double position, const std::vector<MixTrack>& tracks);

std::optional<std::vector<MixTrack>> fromChapters(const nlohmann::json& chapters, std::optional<double> duration);
std::optional<std::vector<MixTrack>> fromDescription(std::string_view description, std::optional<double> duration);

std::optional<MixTrack> parseLine(std::string_view line);
std::optional<TimeMatch> leadingTime(std::string_view text);
std::optional<TimeMatch> trailingTime(std::string_view text);

// "m:ss", "mmm:ss" or "h:mm:ss" as seconds.
std::optional<double> clock(std::string_view text);

std::optional<MixTrack> track(double start, std::string_view text);

std::optional<std::vector<MixTrack>> validated(std::vector<MixTrack> candidates, std::optional<double> duration,
                                               std::size_t minimum);

} // namespace resolver::Tracklist
