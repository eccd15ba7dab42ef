// The player's own command-line options, parsed from what the shell's parser leaves over.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Core/TimeSource.hpp"

namespace core {

struct LaunchArgumentsError {
    enum class Kind {
        missingValue,
        badValue,
        requiresAutomation,
    };

    Kind kind = Kind::missingValue;
    std::string option; // as it was matched, e.g. "--skips"
    std::string value;  // only for badValue

    static LaunchArgumentsError missingValue(std::string option);
    static LaunchArgumentsError badValue(std::string option, std::string value);
    static LaunchArgumentsError requiresAutomation(std::string option);

    std::string description() const;

    // Four lines joined by line feeds, no line feed after the last.
    static const std::string usage;

    bool operator==(const LaunchArgumentsError&) const = default;
};

struct LaunchArguments {
    bool plain = false;
    bool mute = false;
    bool json = false;
    std::optional<std::string> profile;
    std::optional<std::string> automation;
    int skips = 0;
    std::optional<double> skipDwell;
    std::optional<std::string> feed;
    std::optional<std::vector<std::string>> sources;
    bool noResume = false;
    std::vector<std::string> urls;
    std::vector<std::string> unknown;

    // The arguments without the program name. The first failure ends the parse.
    static std::expected<LaunchArguments, LaunchArgumentsError> parse(const std::vector<std::string>& arguments);

    // The option, or VARDLE_MUTE set to 1, true or yes in any letter case. The sentinel is
    // accepted for the shell's sake but does not change the answer.
    bool isMuted(const Environment& environment,
                 const std::optional<std::filesystem::path>& sentinel = std::nullopt) const;

    static constexpr const char* debugMuteSentinel = "/tmp/vardle-force-mute";

    bool operator==(const LaunchArguments&) const = default;
};

} // namespace core
