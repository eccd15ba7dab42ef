/*
 * Converts EngineMode to and from its text and reads the text form of the fault switches. parse()
 * cuts the text at commas, trims the pieces and, where one carries a value, cuts that at the slash
 * with the same helper, pieces().
 */
#include "Playback/PlaybackConfiguration.hpp"

#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "Core/Numbers.hpp"
#include "Core/Utf8.hpp"

namespace playback {

std::string_view toString(EngineMode mode)
{
    switch (mode) {
    case EngineMode::automatic:
        return "automatic";
    case EngineMode::install:
        return "install";
    case EngineMode::disabled:
        return "disabled";
    }
    return "automatic";
}

std::optional<EngineMode> engineModeFromString(std::string_view rawValue)
{
    // Searches by way of toString(), so both directions agree; a new mode must be added to this
    // list and to that switch.
    for (auto mode : {EngineMode::automatic, EngineMode::install, EngineMode::disabled}) {
        if (toString(mode) == rawValue)
            return mode;
    }
    return std::nullopt;
}

PlaybackFaults PlaybackFaults::from(const core::Environment&)
{
    return none();
}

namespace {

// Spaces, tabs and the other space separators, but never a line break.
bool isBlank(char32_t c)
{
    // Unicode files the tab under control characters, together with line breaks, so it needs its
    // own test.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Drops empty pieces: "a,,b" gives "a" and "b". The results are views into the text, which must
// outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // After a trailing separator start equals text.size(), which substr still accepts and turns
    // into an empty piece.
    while (start <= text.size()) {
        const auto end = text.find(separator, start);
        const auto piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty())
            result.push_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return result;
}

} // namespace

PlaybackFaults PlaybackFaults::parse(std::string_view text)
{
    static constexpr std::string_view keyword = "stream:expire";
    PlaybackFaults faults = none();
    for (auto raw : pieces(text, ',')) {
        const auto piece = core::Utf8::trim(raw, isBlank);
        if (piece.empty())
            continue;
        const bool bare = piece == keyword;
        const bool withValue = piece.starts_with(std::string(keyword) + "=");
        if (!bare && !withValue)
            continue;
        // Set before the value is looked at, so an unusable one such as "stream:expire=20/10"
        // still turns the fault on and leaves the delays as they were.
        faults.streamExpire = true;
        if (!withValue)
            continue;
        std::vector<double> numbers;
        for (auto part : pieces(piece.substr(keyword.size() + 1), '/')) {
            if (auto number = core::Numbers::parseDouble(part))
                numbers.push_back(*number);
        }
        if (numbers.size() == 2 && 0 < numbers[0] && numbers[0] < numbers[1] && numbers[1] < 3600) {
            faults.expireRefreshAfter = numbers[0];
            faults.expireFailAfter = numbers[1];
        }
    }
    return faults;
}

} // namespace playback
