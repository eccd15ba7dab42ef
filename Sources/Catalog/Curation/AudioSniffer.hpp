// Tells whether a block of fetched bytes holds MPEG audio, ADTS (AAC) or Ogg data, by looking for
// runs of back-to-back valid frame headers near its start; and removes the ICY metadata blocks that
// internet radio servers interleave with the audio. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace curation::AudioSniffer {

enum class Format { mpeg, adts, ogg };

std::string_view toString(Format format);
std::optional<Format> fromString(std::string_view text);

struct Match {
    Format format = Format::mpeg;
    // Consecutive frames (Ogg: pages) in the run; 1 or more.
    std::int64_t chained = 0;
    // Where the run's first frame begins in the sniffed data.
    std::int64_t offset = 0;
    // Of the first frame; 0 for Ogg.
    std::int64_t sampleRate = 0;
    // Of the first frame; 0 for ADTS and Ogg.
    std::int64_t kbps = 0;

    bool operator==(const Match&) const = default;
};

// The longest run starting at one of the first `window` offsets; the earlier one of equal runs. A
// run of 32 frames ends the search. None when the best run is shorter than `minimum`.
std::optional<Match> sniff(std::string_view data, std::int64_t minimum, std::int64_t window);

// The audio bytes alone: after every `interval` bytes a length byte L and 16 × L bytes of metadata
// are dropped. An interval below 1 returns the data unchanged.
std::string strippingICYMetadata(std::string_view data, std::int64_t interval);

} // namespace curation::AudioSniffer
