// Reader and writer of .eqf equalizer preset libraries ("Winamp EQ library file v1.1").
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/EQPreset.hpp"

namespace audio::EQF {

inline constexpr std::string_view header = "Winamp EQ library file v1.1";
inline constexpr std::size_t headerLength = 31;
inline constexpr std::size_t nameFieldLength = 257;
inline constexpr std::size_t entryLength = nameFieldLength + 11;
inline constexpr int zeroValue = 33;
struct ValueRange {
    int lowerBound;
    int upperBound;
};
inline constexpr ValueRange valueRange{1, 64};

// The largest file readFile() accepts: thousands of presets, far more than any real library.
inline constexpr std::uintmax_t maxFileBytes = 1 << 20;

enum class DecodeError { badHeader, noPresets };

// File value (clamped to 1...64) to dB, and dB (NaN as 0, clamped to -12...12) to file value.
float decibels(int value);
int value(float decibels);

std::expected<std::vector<EQPreset>, DecodeError> decode(std::span<const std::uint8_t> bytes);
std::expected<std::vector<EQPreset>, DecodeError> decode(std::string_view bytes);

std::vector<std::uint8_t> encode(std::span<const EQPreset> presets);
std::vector<std::uint8_t> encode(const EQPreset& preset);

// Reading a library from disk: the file is outside input.
struct FileError {
    enum class Kind { unreadable, notRegularFile, tooLarge, badHeader, noPresets };
    Kind kind;
    std::string detail;

    std::string description() const;
    bool operator==(const FileError&) const = default;
};

std::expected<std::vector<EQPreset>, FileError> readFile(const std::filesystem::path& path);

} // namespace audio::EQF
