// The error of loading, building and splitting the catalogue source tree.
#pragma once

#include <string>
#include <variant>

namespace curation {

struct CatalogBuildError {
    // A source file at fault: its name ("genres/x.json", "genres" for the folder, "feed.json" for a
    // split) and what is wrong.
    struct File {
        std::string name;
        std::string message;
        bool operator==(const File&) const = default;
    };
    // The engine pin names a version that pins.json has no digest for.
    struct MissingPin {
        std::string version;
        bool operator==(const MissingPin&) const = default;
    };

    std::variant<File, MissingPin> value;

    static CatalogBuildError file(std::string name, std::string message)
    {
        return {File{std::move(name), std::move(message)}};
    }
    static CatalogBuildError missingPin(std::string version) { return {MissingPin{std::move(version)}}; }

    // "<name>: <message>", or "pins.json has no SHA-256 for yt-dlp <version> (run catalog-tool build
    // online to fetch it)".
    std::string description() const;
    bool operator==(const CatalogBuildError&) const = default;
};

} // namespace curation
