// One visualiser picture: 19 spectrum bars, their falling peaks and 76 oscilloscope points.
#pragma once

#include <array>
#include <cstdint>

namespace audio {

// A fixed-size value with no heap storage, so a frame per display tick costs nothing to copy.
// Unused lanes are always 0.
struct VisualiserFrame {
    static constexpr int barCount = 19;
    static constexpr int scopeCount = 76;

    std::array<float, 32> barStorage{};
    std::array<float, 32> peakStorage{};
    std::array<float, 64> scopeLow{};  // scope points 0 to 63
    std::array<float, 16> scopeHigh{}; // scope points 64 to 75 in lanes 0 to 11
    std::uint64_t framesWritten = 0;   // ring count (or fed-sample count) the frame was made from

    // Level of bar or peak i for 0 <= i < barCount, else 0.
    float bar(int index) const;
    float peak(int index) const;
    // Point i (0 <= i < scopeCount), else 0.
    float scope(int index) const;

    // Level times rows, rounded half away from zero; an index out of range counts as level 0.
    int barHeight(int index, int rows) const;
    int peakHeight(int index, int rows) const;
    // Row of scope point i with +1 at row 0 (top) and -1 at the last row.
    int scopeRow(int index, int rows) const;

    std::array<float, barCount> bars() const;
    std::array<float, barCount> peaks() const;
    std::array<float, scopeCount> scope() const;

    // Every bar and peak lane exactly 0; the scope does not count.
    bool isSilent() const;

    bool operator==(const VisualiserFrame&) const = default;
};

} // namespace audio
