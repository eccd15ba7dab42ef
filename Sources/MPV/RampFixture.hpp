// RampFixture: the self-test's generated audio file, a RIFF/WAVE of IEEE float
// stereo. Left: a 1 kHz sine at amplitude 0.1. Right: a linear ramp from -0.9
// up to just below +0.9 over the file, so each right sample tells its own
// position (position()).
//
//   wavData(sampleRate, seconds)      the whole file in memory (empty when the
//                                     parameters cannot be represented)
//   write(to, sampleRate, seconds)    creates missing folders, writes atomically
//                                     (exclusive temporary file, then rename);
//                                     refuses a link at `to`
//   ensure(at)                        keeps a file at `at` only when it is exactly
//                                     the default file (size and content), else
//                                     writes it; refuses a link at `at`
//   defaultLocation(environment)      "ramp60.wav" in a private per-user folder:
//                                     $XDG_RUNTIME_DIR/vardle-selftest when that is
//                                     ours and private, else a 0700 folder
//                                     "vardle-selftest-<uid>" in the temporary folder
//   position(fromRight, seconds)      seconds into the file for a right sample
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Core/TimeSource.hpp"

namespace mpv {

struct RampFixtureError {
    enum class Kind {
        invalidParameters, // sample rate or length out of the format's range
        folder,            // a folder could not be created or read
        write,             // the file could not be written or renamed
        link,              // a link sits where the file goes
        unsafeFolder,      // the folder is not ours alone
    };
    Kind kind;
    std::string path;
    std::string detail;

    std::string description() const;
};

namespace RampFixture {

inline constexpr int sampleRate = 44100;
inline constexpr double seconds = 60.0;
inline constexpr float rampLow = -0.9f;
inline constexpr float rampHigh = 0.9f;
inline constexpr std::string_view defaultRelativePath = ".build/fixtures/ramp60.wav";
inline constexpr uint64_t defaultFileSize = 21'168'044;

std::vector<uint8_t> wavData(int sampleRate, double seconds);
std::expected<void, RampFixtureError> write(const std::filesystem::path& to, int sampleRate, double seconds);
std::expected<std::filesystem::path, RampFixtureError> ensure(const std::filesystem::path& at);
std::expected<std::filesystem::path, RampFixtureError> defaultLocation(const core::Environment& environment);
double position(float fromRight, double seconds);

} // namespace RampFixture

} // namespace mpv
