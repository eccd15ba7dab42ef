// What the About window shows: name, version, the fixed paragraphs, the credits and the skin's credit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

struct AboutContent {
    struct Credit {
        std::string name;
        std::string by;
        std::string role;
        std::string licence;
        std::string url;
        bool operator==(const Credit&) const = default;
    };
    // The active skin as the About window needs it.
    struct Skin {
        std::string name;
        std::optional<std::string> credit;
    };

    std::string appName;
    std::string subtitle;
    std::string version;
    std::optional<std::string> build;
    std::string summary;
    std::string stance;
    std::string licence;
    std::vector<Credit> credits;
    std::optional<std::string> currentSkin;

    // `version` and `build` default to the program's own version and no build number.
    static AboutContent current(const std::optional<Skin>& skin, std::optional<std::string> version = std::nullopt,
                                std::optional<std::string> build = std::nullopt);

    // "Version 0.1.0-dev", with " (build N)" when a different build is known.
    std::string versionLine() const;

    bool operator==(const AboutContent&) const = default;
};

} // namespace shell
