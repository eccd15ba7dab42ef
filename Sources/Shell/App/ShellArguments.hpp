// The shell's own part of the command line (skins, style, scale, window and snapshot options);
// everything else passes on, in order, to core::LaunchArguments.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct ShellArguments {
    struct ParseError {
        enum class Kind {
            missingValue,
            badValue,
            statesWithoutSnapshot,
        };

        Kind kind = Kind::missingValue;
        std::string option;
        std::string value; // only for badValue

        static ParseError missingValue(std::string option) { return {Kind::missingValue, std::move(option), {}}; }
        static ParseError badValue(std::string option, std::string value)
        {
            return {Kind::badValue, std::move(option), std::move(value)};
        }
        static ParseError statesWithoutSnapshot() { return {Kind::statesWithoutSnapshot, {}, {}}; }

        std::string description() const;

        bool operator==(const ParseError&) const = default;
    };

    std::vector<std::string> skinFiles; // as typed
    std::optional<std::string> style;   // "modern" or "classic"
    std::optional<double> scale;
    bool noRegion = false;
    bool ignoreOcclusion = false;
    std::optional<std::string> snapshotDirectory; // as typed
    std::vector<std::string> states;              // as typed
    std::vector<std::string> remaining;

    bool operator==(const ShellArguments&) const = default;

    // The arguments after the program path. The first error ends the parse.
    static std::expected<ShellArguments, ParseError> parse(const std::vector<std::string>& arguments);

    // What a second launch sends to the running instance: skin files made absolute against
    // `directory`, everything else unchanged.
    static std::vector<std::string> forwardedArguments(const std::vector<std::string>& arguments,
                                                       const std::string& directory);

    // The skin files among the arguments, in order. (Named apart from the field.)
    static std::vector<std::string> skinFilesIn(const std::vector<std::string>& arguments);

    // A leading tilde expanded, a relative path put under `directory`, then "." and ".." and
    // redundant separators removed. Never touches the disk.
    static std::string absolute(const std::string& path, const std::string& directory);

    // Not an option, not a URL, and the extension is "wsz" or "zip" in any letter case.
    static bool isSkinFile(const std::string& argument);
};

} // namespace shell
