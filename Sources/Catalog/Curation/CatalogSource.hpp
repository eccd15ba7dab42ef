// The editors' catalogue source tree in memory, with its loader and writer:
//
//   release.json   the feed's release values        engine.json  the feed's engine section
//   pins.json      the engine pin lock (PinLock)    genres/<id>.json  one file per genre
//   blocked.json   optional blocklist               feed.json    the built feed (not read here)
//
//   auto source = CatalogSource::load(dir);   // expected<CatalogSource, CatalogBuildError>
//   if (!source) fail(source.error().description());   // "genres/x.json: cannot read"
//
// Every file is kept as an OrderedJSON value, so member order and number texts survive a load and
// a write. load() checks only that each file is readable JSON and that the pin lock is valid.
// Called on any one thread; load() and write() do their file I/O synchronously.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "Catalog/Curation/CatalogBuildError.hpp"
#include "Catalog/Curation/OrderedJSON.hpp"
#include "Catalog/Curation/PinLock.hpp"

namespace curation {

struct Blocklist;
struct FollowRuleError;

// One source file: its path relative to the source folder, as messages show it, and its content.
struct CatalogSourceFile {
    std::string name;
    OrderedJSON json;
    bool operator==(const CatalogSourceFile&) const = default;
};

struct CatalogSource {
    using File = CatalogSourceFile;

    static constexpr const char* releaseFile = "release.json";
    static constexpr const char* engineFile = "engine.json";
    static constexpr const char* pinsFile = "pins.json";
    static constexpr const char* genresDirectory = "genres";
    static constexpr const char* blockedFile = "blocked.json";
    static constexpr const char* feedFile = "feed.json";

    File release;
    File engine;
    PinLock pins;
    // In text order of their names (stable), from construction on.
    std::vector<File> genres;
    std::optional<File> blocked;

    CatalogSource(File release, File engine, PinLock pins, std::vector<File> genres,
                  std::optional<File> blocked = std::nullopt);

    static std::expected<CatalogSource, CatalogBuildError> load(const std::filesystem::path& directory);

    // Writes release, engine, pins, the genre files and, when present, the blocklist, each
    // atomically, in that order; stops at the first failure (files written so far stay). Files the
    // source does not name are left alone. A file name that could leave the folder fails the whole
    // write with invalid_argument before anything is written.
    std::expected<void, std::error_code> write(const std::filesystem::path& directory) const;

    // The blocklist of `blocked`, or an empty one.
    std::expected<Blocklist, FollowRuleError> blocklist() const;

    // "release.json", "engine.json", "blocked.json" or "genres/<one name>.json".
    static bool isWritableName(std::string_view name);

    bool operator==(const CatalogSource&) const = default;
};

} // namespace curation
