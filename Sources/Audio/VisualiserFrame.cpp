/*
 * Reads a frame's fixed lanes and turns levels and scope points into whole rows for drawing. The
 * height methods go through the index-checked accessors, so an index out of range gives height 0.
 * Scope points span two arrays, which scopeRow and the array form of scope() reach through the
 * indexed one.
 */
#include "Audio/VisualiserFrame.hpp"

#include <algorithm>
#include <cmath>

namespace audio {

namespace {

// Level 0.5 over 5 rows is 2.5, so height 3; nothing is clamped, so a level above 1 can exceed
// rows.
int levelHeight(float level, int rows)
{
    // std::round rounds halves away from zero.
    return static_cast<int>(std::round(level * static_cast<float>(rows)));
}

} // namespace

float VisualiserFrame::bar(int index) const
{
    return index >= 0 && index < barCount ? barStorage[static_cast<std::size_t>(index)] : 0.0f;
}

float VisualiserFrame::peak(int index) const
{
    return index >= 0 && index < barCount ? peakStorage[static_cast<std::size_t>(index)] : 0.0f;
}

float VisualiserFrame::scope(int index) const
{
    if (index < 0 || index >= scopeCount)
        return 0.0f;
    if (index < 64)
        return scopeLow[static_cast<std::size_t>(index)];
    return scopeHigh[static_cast<std::size_t>(index - 64)];
}

int VisualiserFrame::barHeight(int index, int rows) const
{
    return levelHeight(bar(index), rows);
}

int VisualiserFrame::peakHeight(int index, int rows) const
{
    return levelHeight(peak(index), rows);
}

int VisualiserFrame::scopeRow(int index, int rows) const
{
    if (rows < 1)
        return 0;
    const float point = scope(index);
    // NaN would pass through the clamp and make the integer cast undefined.
    if (!std::isfinite(point))
        return (rows - 1) / 2;
    // With 5 rows, +1 gives row 0, 0 gives row 2 and -1 gives row 4.
    const float row = std::round((1.0f - point) * 0.5f * static_cast<float>(rows - 1));
    return static_cast<int>(std::clamp(row, 0.0f, static_cast<float>(rows - 1)));
}

std::array<float, VisualiserFrame::barCount> VisualiserFrame::bars() const
{
    std::array<float, barCount> out{};
    std::copy_n(barStorage.begin(), barCount, out.begin());
    return out;
}

std::array<float, VisualiserFrame::barCount> VisualiserFrame::peaks() const
{
    std::array<float, barCount> out{};
    std::copy_n(peakStorage.begin(), barCount, out.begin());
    return out;
}

std::array<float, VisualiserFrame::scopeCount> VisualiserFrame::scope() const
{
    std::array<float, scopeCount> out{};
    for (int i = 0; i < scopeCount; ++i)
        out[static_cast<std::size_t>(i)] = scope(i);
    return out;
}

bool VisualiserFrame::isSilent() const
{
    // -0 counts as zero here, NaN does not.
    const auto zero = [](float v) { return v == 0.0f; };
    return std::all_of(barStorage.begin(), barStorage.end(), zero)
           && std::all_of(peakStorage.begin(), peakStorage.end(), zero);
}

} // namespace audio
