// "tree.json": what an unpacked engine folder holds (every non-folder item with its mode, and its
// size and digest or its link target), and the check of a folder against it. Blocking file work:
// callers on the main thread run it with QtConcurrent::run and await it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Core/FileSystemError.hpp"
#include "Core/TimeSource.hpp"

namespace resolver {

struct TreeVerification {
    std::int64_t checked = 0;
    std::vector<std::string> missing;
    std::vector<std::string> modified;
    std::vector<std::string> modeChanged;
    std::vector<std::string> unexpected;
    double elapsedMs = 0;

    bool ok() const { return missing.empty() && modified.empty() && modeChanged.empty() && unexpected.empty(); }
    // "TreeVerification(checked: 2, missing: [\"a\"], modified: [], modeChanged: [], unexpected: [],
    // elapsedMs: 0.25)".
    std::string description() const;

    bool operator==(const TreeVerification&) const = default;
};

struct EngineTree {
    struct Entry {
        // Relative to the root, "/"-separated, no leading "./".
        std::string path;
        // "%04o" of the mode masked with 07777.
        std::string mode;
        // Files only.
        std::optional<std::int64_t> size;
        std::optional<std::string> sha256;
        // Symbolic links only: the target as stored.
        std::optional<std::string> link;

        bool operator==(const Entry&) const = default;
    };

    static constexpr std::string_view fileName = "tree.json";

    std::string version;
    double createdAt = 0;
    // Sorted by path.
    std::vector<Entry> entries;

    std::int64_t fileCount() const { return static_cast<std::int64_t>(entries.size()); }
    std::int64_t totalBytes() const;

    // Every non-folder item below the root in walk order (links are not followed). A root that
    // cannot be walked fails with ENOENT and the root's path.
    static std::expected<std::vector<std::string>, core::FileSystemError>
    relativePaths(const std::filesystem::path& root);
    // One item, examined without following links.
    static std::expected<Entry, core::FileSystemError> entry(const std::filesystem::path& root,
                                                             const std::string& path);
    // The manifest of a tree; the root's own "tree.json" is left out.
    static std::expected<EngineTree, core::FileSystemError> scan(const std::filesystem::path& root,
                                                                 const std::string& version, core::Date now);

    std::expected<TreeVerification, core::FileSystemError> verify(const std::filesystem::path& root) const;

    // Indented, sorted keys.
    std::string encoded() const;
    // None for bytes that are not a manifest.
    static std::optional<EngineTree> decode(std::string_view bytes);

    bool operator==(const EngineTree&) const = default;
};

// from_json throws nlohmann errors.
void to_json(nlohmann::json& json, const EngineTree::Entry& entry);
void from_json(const nlohmann::json& json, EngineTree::Entry& entry);
void to_json(nlohmann::json& json, const EngineTree& tree);
void from_json(const nlohmann::json& json, EngineTree& tree);
void to_json(nlohmann::json& json, const TreeVerification& verification);
void from_json(const nlohmann::json& json, TreeVerification& verification);

} // namespace resolver
