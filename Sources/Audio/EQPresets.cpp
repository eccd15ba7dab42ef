/*
 * Holds the fixed preset tables and finds a preset by name. Both tables are built once, on first
 * use, and handed out by reference, while named() returns a copy that the caller may change.
 */
#include "Audio/EQPresets.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace audio::EQPresets {

const EQPreset& flat()
{
    // Initialisation of a local static runs once even if several threads call at the same time,
    // and later calls return the same object.
    static const EQPreset preset("Flat", 0.0f, std::vector<float>(EQSettings::bandCount, 0.0f));
    return preset;
}

// Every row has eleven values, and its leading 33 is a preamp of 0 dB. The others are converted by
// EQF::decibels(): the closing 16 of "Classical" is 17 steps below 33, or -6.375 dB. The order of
// the rows is the order callers see.
const std::vector<EQPreset>& builtIn()
{
    // File values (1...64), preamp first.
    static const std::vector<EQPreset> presets{
        EQPreset::fromWinampValues("Classical", {33, 33, 33, 33, 33, 33, 33, 20, 20, 20, 16}),
        EQPreset::fromWinampValues("Club", {33, 33, 33, 38, 42, 42, 42, 38, 33, 33, 33}),
        EQPreset::fromWinampValues("Dance", {33, 48, 44, 36, 32, 32, 22, 20, 20, 32, 32}),
        EQPreset::fromWinampValues("Laptop speakers/headphones", {33, 40, 50, 41, 26, 28, 35, 40, 48, 53, 56}),
        EQPreset::fromWinampValues("Large hall", {33, 49, 49, 42, 42, 33, 24, 24, 24, 33, 33}),
        EQPreset::fromWinampValues("Party", {33, 44, 44, 33, 33, 33, 33, 33, 33, 44, 44}),
        EQPreset::fromWinampValues("Pop", {33, 29, 40, 44, 45, 41, 30, 28, 28, 29, 29}),
        EQPreset::fromWinampValues("Reggae", {33, 33, 33, 31, 22, 33, 43, 43, 33, 33, 33}),
        EQPreset::fromWinampValues("Rock", {33, 45, 40, 23, 19, 26, 39, 47, 50, 50, 50}),
        EQPreset::fromWinampValues("Soft", {33, 40, 35, 30, 28, 30, 39, 46, 48, 50, 52}),
        EQPreset::fromWinampValues("Ska", {33, 28, 24, 25, 31, 39, 42, 47, 48, 50, 48}),
        EQPreset::fromWinampValues("Full Bass", {33, 48, 48, 48, 42, 35, 25, 18, 15, 14, 14}),
        EQPreset::fromWinampValues("Soft Rock", {33, 39, 39, 36, 31, 25, 23, 26, 31, 37, 47}),
        EQPreset::fromWinampValues("Full Treble", {33, 16, 16, 16, 25, 37, 50, 58, 58, 58, 60}),
        EQPreset::fromWinampValues("Full Bass & Treble", {33, 44, 42, 33, 20, 24, 35, 46, 50, 52, 52}),
        EQPreset::fromWinampValues("Live", {33, 24, 33, 39, 41, 42, 42, 39, 37, 37, 36}),
        EQPreset::fromWinampValues("Techno", {33, 45, 42, 33, 23, 24, 33, 45, 48, 48, 47}),
    };
    return presets;
}

std::optional<EQPreset> named(std::string_view name)
{
    // Converted once, outside the lambda, as it is compared with each preset in turn.
    const icu::UnicodeString wanted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    auto matches = [&](const EQPreset& preset) {
        // Unicode case folding makes "ROCK" match "Rock". The whole name must match, so extra
        // spaces or a part of a name find nothing.
        return icu::UnicodeString::fromUTF8(preset.name).caseCompare(wanted, U_FOLD_CASE_DEFAULT) == 0;
    };
    if (matches(flat()))
        return flat();
    for (const EQPreset& preset : builtIn())
        if (matches(preset))
            return preset;
    return std::nullopt;
}

} // namespace audio::EQPresets
