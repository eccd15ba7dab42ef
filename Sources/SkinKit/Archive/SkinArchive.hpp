// A skin archive's entries sorted into the files a classic skin consists of: sheet images, the
// three text files and cursors. Only those are read, in one batch under the archive's limits;
// an entry that fails to read is listed, the rest still load.
//
//   auto classified = SkinArchive::classify(*zip);   // throws nothing; errors are values
//   classified->images.at("main").path               // "SkinName/Main.BMP"
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "SkinKit/Archive/SkinTextFile.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"

namespace skinkit {

struct SkinFile {
    // The entry's full path as stored in the archive.
    std::string path;
    std::string data;

    bool operator==(const SkinFile&) const = default;
};

struct SkinEntryError {
    std::string path;
    ZipError error;

    bool operator==(const SkinEntryError&) const = default;
};

struct SkinArchive {
    struct ImageKind {
        std::string base;
        bool operator==(const ImageKind&) const = default;
    };
    struct TextKind {
        SkinTextFile file;
        bool operator==(const TextKind&) const = default;
    };
    struct CursorKind {
        std::string base;
        bool operator==(const CursorKind&) const = default;
    };
    using Kind = std::variant<ImageKind, TextKind, CursorKind>;

    // Keyed by lower-case base name without extension ("main", "nums_ex", "genex").
    std::map<std::string, SkinFile> images;
    std::map<SkinTextFile, SkinFile> texts;
    std::map<std::string, SkinFile> cursors;
    // Kept entries that could not be read, in reading order.
    std::vector<SkinEntryError> entryErrors;
    std::int64_t ignoredCount = 0;
    // Directory entries included.
    std::int64_t entryCount = 0;

    // A file name without folders; nothing when it is no skin file.
    static std::optional<Kind> classify(const std::string& name);

    // Fails only when the batch read fails as a whole (entryTooLarge, totalTooLarge).
    static std::expected<SkinArchive, ZipError> classify(const ZipArchive& archive);
    // Files already in memory, by the same rules (no directory test); never fails.
    static SkinArchive fromFiles(const std::vector<SkinFile>& files);

    // The 16 sheet file bases plus "genex".
    static const std::set<std::string>& imageNames();
    static const std::set<std::string>& cursorNames();

    bool operator==(const SkinArchive&) const = default;
};

} // namespace skinkit
