// Commands of the player's own URL scheme: reading them from URLs and writing their text form.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/URLSplitter.hpp"

namespace core {

class RemoteCommand {
public:
    enum class Kind {
        genre,
        surpriseMe,
        toggle,
        play,
        pause,
        stop,
        next,
        previous,
        quit,
        identify,
        show,
    };

    // Every kind but genre; a genre command is made with genre(id).
    explicit RemoteCommand(Kind kind);
    // The id must pass isValidGenreID (catalogue genre ids always do).
    static RemoteCommand genre(std::string id);

    Kind kind() const { return kind_; }
    // The genre id; empty for every other kind.
    const std::string& genreID() const { return id_; }

    // Reads split URL components; none when they name no command.
    static std::optional<RemoteCommand> fromURL(const URLParts& url);
    // Trims white space and line breaks, splits the rest strictly as a URL and reads it.
    static std::optional<RemoteCommand> fromString(std::string_view text);

    // "quillbox://" followed by the command's path ("quillbox://" alone for show).
    std::string description() const;

    // Whether a command-line argument is meant as a command URL (either scheme and ":", any case).
    static bool isURL(std::string_view argument);
    static std::vector<std::string> urls(const std::vector<std::string>& arguments);

    // At most 32 characters of lower-case letters and digits in groups joined by single hyphens.
    static bool isValidGenreID(std::string_view id);

    static constexpr std::string_view scheme = "quillbox";
    static constexpr std::array<std::string_view, 2> schemes = {"quillbox", "vardle"};

    bool operator==(const RemoteCommand&) const = default;

private:
    RemoteCommand(Kind kind, std::string id);

    Kind kind_;
    std::string id_;
};

} // namespace core
