/*
 * Records the contents of an engine folder as a manifest and later compares the folder with it.
 * Scanning and verifying share the same walk and the same description of an item, so both sides
 * are measured alike. Neither follows symbolic links: a link is judged by its stored target. A
 * difference between folder and manifest is a normal result held in lists, whereas a failure to
 * examine an item ends the operation with an error. The JSON conversions at the end carry
 * manifests and verification results.
 */
#include "Resolver/Store/EngineTree.hpp"

#include "Core/QuotedLiteral.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/FileDigest.hpp"
#include "Core/Numbers.hpp"
#include "Resolver/Store/EngineJson.hpp"
#include "Resolver/Store/EngineText.hpp"

namespace fs = std::filesystem;

namespace resolver {
namespace {

// Joins quoted items as ["a", "b"]; an empty list gives [].
std::string quotedList(const std::vector<std::string>& items)
{
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += core::quotedLiteral(items[i]);
    }
    return text + "]";
}

// Returns the link's target as stored, without resolving it or checking that it exists.
std::expected<std::string, core::FileSystemError> readLink(const fs::path& path)
{
    std::string target(256, '\0');
    while (true) {
        const auto length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0)
            return std::unexpected(core::FileSystemError{"read link", path, errno});
        // readlink cuts a long target silently and adds no terminator, so a result that fills the
        // buffer may be incomplete. A 256-byte target fills the first buffer exactly and is read
        // again with 512 bytes.
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

} // namespace

std::string TreeVerification::description() const
{
    return fmt::format("TreeVerification(checked: {}, missing: {}, modified: {}, modeChanged: {}, unexpected: {}, "
                       "elapsedMs: {})",
                       checked, quotedList(missing), quotedList(modified), quotedList(modeChanged),
                       quotedList(unexpected), core::Numbers::format(elapsedMs));
}

std::int64_t EngineTree::totalBytes() const
{
    std::int64_t total = 0;
    // Links have no size and count as zero.
    for (const auto& entry : entries)
        total += entry.size.value_or(0);
    return total;
}

std::expected<std::vector<std::string>, core::FileSystemError> EngineTree::relativePaths(const fs::path& root)
{
    // The error-code overloads keep the walk from throwing on file system errors.
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error)
        return std::unexpected(core::FileSystemError{"read", root, ENOENT});
    std::vector<std::string> paths;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            break;
        struct stat status { };
        // lstat looks at the item itself, so a link to a folder is listed as a link. Items that
        // cannot be examined are skipped here, and verify then reports them as missing if the
        // manifest lists them.
        if (::lstat(walk->path().c_str(), &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        // The relative path is worked out from the text alone, so links inside it are not
        // resolved.
        paths.push_back(walk->path().lexically_relative(root).generic_string());
    }
    return paths;
}

// Which optional fields are filled depends on the item: a link gets only its target, a regular
// file its size and digest, and other items only a size. Comparing those fields thus also reveals
// a change of type.
std::expected<EngineTree::Entry, core::FileSystemError> EngineTree::entry(const fs::path& root, const std::string& path)
{
    const auto full = root / path;
    struct stat status { };
    if (::lstat(full.c_str(), &status) != 0)
        return std::unexpected(core::FileSystemError{"read", full, ENOENT});
    Entry entry;
    entry.path = path;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100755
    // becomes "0755".
    entry.mode = fmt::format("{:04o}", status.st_mode & 07777);
    if (S_ISLNK(status.st_mode)) {
        auto target = readLink(full);
        if (!target)
            return std::unexpected(target.error());
        entry.link = std::move(*target);
        return entry;
    }
    entry.size = static_cast<std::int64_t>(status.st_size);
    if (!S_ISREG(status.st_mode)) {
        // A pipe, socket or device never belongs in an engine tree; opening one could block, so
        // it is described by its size alone.
        return entry;
    }
    auto digest = core::FileDigest::sha256(full, core::FileDigest::chunkSize);
    if (!digest)
        return std::unexpected(digest.error());
    entry.sha256 = std::move(*digest);
    return entry;
}

// Fails as a whole on the first item that cannot be described, so a returned manifest has no entry
// left half filled.
std::expected<EngineTree, core::FileSystemError> EngineTree::scan(const fs::path& root, const std::string& version,
                                                                  core::Date now)
{
    auto paths = relativePaths(root);
    if (!paths)
        return std::unexpected(paths.error());
    EngineTree tree;
    tree.version = version;
    tree.createdAt = core::secondsSince1970(now);
    for (const auto& path : *paths) {
        // The manifest cannot hold its own digest. Only the one at the root is skipped;
        // "sub/tree.json" is listed like other files.
        if (path == fileName)
            continue;
        auto described = entry(root, path);
        if (!described)
            return std::unexpected(described.error());
        tree.entries.push_back(std::move(*described));
    }
    // Walk order is unspecified, so sorting keeps the entries of an unchanged folder in the same
    // order from scan to scan.
    std::sort(tree.entries.begin(), tree.entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return tree;
}

// Sorts differences into four lists, with a path landing in at most one of them. A difference in
// content, link target or size takes precedence over a changed mode.
std::expected<TreeVerification, core::FileSystemError> EngineTree::verify(const fs::path& root) const
{
    const auto start = std::chrono::steady_clock::now();
    // The pointers refer into entries, which stays untouched during the check. For a repeated path
    // the first entry is kept and the path is remembered as duplicated.
    std::map<std::string, const Entry*> listed;
    std::set<std::string> duplicated;
    for (const auto& e : entries)
        if (!listed.emplace(e.path, &e).second)
            duplicated.insert(e.path);

    auto paths = relativePaths(root);
    if (!paths)
        return std::unexpected(paths.error());
    std::set<std::string> onDisk(paths->begin(), paths->end());
    // Without this the manifest would show up as unexpected. A manifest that lists "tree.json"
    // itself gets that path reported as missing.
    onDisk.erase(std::string(fileName));

    TreeVerification result;
    for (const auto& [path, expected] : listed) {
        if (!onDisk.contains(path)) {
            result.missing.push_back(path);
            continue;
        }
        // An item that is present but cannot be read fails the whole check instead of counting as
        // modified.
        auto actual = entry(root, path);
        if (!actual)
            return std::unexpected(actual.error());
        // A manifest that lists a path twice was not written by scan: it cannot vouch for it.
        if (duplicated.contains(path) || actual->sha256 != expected->sha256 || actual->link != expected->link
            || actual->size != expected->size)
            result.modified.push_back(path);
        else if (actual->mode != expected->mode)
            result.modeChanged.push_back(path);
    }
    for (const auto& path : onDisk)
        if (!listed.contains(path))
            result.unexpected.push_back(path);
    // Counts distinct listed paths, missing ones included; unexpected items are not part of it.
    result.checked = static_cast<std::int64_t>(listed.size());
    result.elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

std::string EngineTree::encoded() const
{
    return EngineJson::encode(*this);
}

// A path listed twice is not rejected by the conversions below; verify deals with it.
std::optional<EngineTree> EngineTree::decode(std::string_view bytes)
{
    return EngineJson::decode<EngineTree>(bytes);
}

void to_json(nlohmann::json& json, const EngineTree::Entry& entry)
{
    json = nlohmann::json{{"path", entry.path}, {"mode", entry.mode}};
    EngineJson::put(json, "size", entry.size);
    EngineJson::put(json, "sha256", entry.sha256);
    EngineJson::put(json, "link", entry.link);
}

void from_json(const nlohmann::json& json, EngineTree::Entry& entry)
{
    entry.path = EngineJson::required<std::string>(json, "path");
    entry.mode = EngineJson::required<std::string>(json, "mode");
    // These three are optional because a link has no size or digest and a regular file has no link
    // target.
    entry.size = EngineJson::optional<std::int64_t>(json, "size");
    entry.sha256 = EngineJson::optional<std::string>(json, "sha256");
    entry.link = EngineJson::optional<std::string>(json, "link");
}

void to_json(nlohmann::json& json, const EngineTree& tree)
{
    json = nlohmann::json{{"version", tree.version}, {"createdAt", tree.createdAt}, {"entries", tree.entries}};
}

void from_json(const nlohmann::json& json, EngineTree& tree)
{
    tree.version = EngineJson::required<std::string>(json, "version");
    tree.createdAt = EngineJson::required<double>(json, "createdAt");
    // The stored order is kept without sorting again; verify does not depend on it, as it builds
    // its own map.
    tree.entries = EngineJson::required<std::vector<EngineTree::Entry>>(json, "entries");
}

void to_json(nlohmann::json& json, const TreeVerification& v)
{
    // The overall verdict is not written, because ok() derives it from the four lists.
    json = nlohmann::json{{"checked", v.checked},         {"missing", v.missing},       {"modified", v.modified},
                          {"modeChanged", v.modeChanged}, {"unexpected", v.unexpected}, {"elapsedMs", v.elapsedMs}};
}

void from_json(const nlohmann::json& json, TreeVerification& v)
{
    v.checked = EngineJson::required<std::int64_t>(json, "checked");
    v.missing = EngineJson::required<std::vector<std::string>>(json, "missing");
    v.modified = EngineJson::required<std::vector<std::string>>(json, "modified");
    v.modeChanged = EngineJson::required<std::vector<std::string>>(json, "modeChanged");
    v.unexpected = EngineJson::required<std::vector<std::string>>(json, "unexpected");
    v.elapsedMs = EngineJson::required<double>(json, "elapsedMs");
}

} // namespace resolver
