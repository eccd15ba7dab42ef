/*
 * Finds the feed file shipped with the program, decodes it, and says why when that fails. The
 * search runs from the executable's location to data folders, then catalogue folders, then
 * candidate files, and the first readable candidate is loaded. Both load overloads, for a file and
 * for bytes in memory, end in decodeFeed, so they share one decoding and coverage step.
 */
#include "Feeds/BundledFeed.hpp"

#include <algorithm>
#include <iterator>
#include <unistd.h>

#include <fmt/format.h>

#include "Catalog/Coverage.hpp"
#include "Catalog/FeedDecoder.hpp"
#include "Core/BuildTree.hpp"
#include "Core/Log.hpp"
#include "Core/FileBytes.hpp"

namespace feeds {

namespace fs = std::filesystem;

std::string FeedLoadError::description() const
{
    struct Describe {
        std::string operator()(const NotFound& p) const
        {
            std::string joined;
            for (const auto& path : p.paths) {
                if (!joined.empty())
                    joined += ", ";
                joined += path;
            }
            return "no feed.json found (looked in " + joined + ")";
        }
        std::string operator()(const Unreadable& p) const { return "cannot read " + p.path; }
        std::string operator()(const Invalid& p) const { return p.path + ": " + p.error.description(); }
    };
    // std::visit needs an overload for each alternative, so a new payload type does not compile
    // until it is given a text here.
    return std::visit(Describe{}, payload_);
}

namespace {

// Compares whole path components, not text, so "/a/build2/x" is not inside "/a/build". The test is
// lexical: callers pass normalised paths, symbolic links are not followed, and a path equal to the
// folder counts as inside.
bool isInside(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // "/a/build/" iterates with an empty last element, which would match no component of the
        // file's path, so it ends the comparison as a match.
        if (f->empty() && std::next(f) == folder.end())
            return true; // trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

bool isReadableFile(const fs::path& file)
{
    std::error_code error;
    // The error_code overload turns a missing or unreachable file into false instead of an
    // exception.
    return fs::is_regular_file(file, error) && ::access(file.c_str(), R_OK) == 0;
}

} // namespace

ApplicationPackage ApplicationPackage::current()
{
    ApplicationPackage package;
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // When the link cannot be read the executable stays empty; dataFolders() then returns nothing,
    // which leaves an honoured override as the only possible candidate.
    if (!error && exe.is_absolute())
        package.executable = exe;
    package.buildTree = core::BuildTree::folder();
    return package;
}

std::vector<ApplicationPackage::DataFolder> ApplicationPackage::dataFolders() const
{
    std::vector<DataFolder> folders;
    if (!executable)
        return folders;
    const fs::path exe = executable->lexically_normal();
    const fs::path bin = exe.parent_path();
    // "/usr/bin/app" yields "/usr/share/quillbox". A relative "bin/app" has no parent above "bin"
    // and yields nothing.
    if (bin.filename() == "bin" && bin.has_parent_path() && bin.parent_path() != bin)
        folders.push_back({DataFolder::Kind::installed, bin.parent_path() / "share" / "quillbox"});
    // Not an alternative to the installed case: with build tree "/b", the executable "/b/bin/app"
    // yields "/b/share/quillbox" first and "/b/Resources" second.
    if (buildTree && buildTree->is_absolute() && isInside(exe, buildTree->lexically_normal()))
        folders.push_back({DataFolder::Kind::buildTree, buildTree->lexically_normal() / "Resources"});
    return folders;
}

std::vector<fs::path> ApplicationPackage::resourceFolders() const
{
    std::vector<fs::path> folders;
    for (const auto& folder : dataFolders())
        folders.push_back(folder.path / "catalog");
    return folders;
}

namespace BundledFeed {

std::vector<fs::path> candidates(const std::optional<fs::path>& override, const std::vector<fs::path>& resourceFolders)
{
    std::vector<fs::path> all;
    if (override)
        all.push_back(*override);
    for (const auto& folder : resourceFolders)
        all.push_back(folder / fileName);

    std::vector<fs::path> unique;
    std::vector<fs::path> seen;
    // The normalised form is used only for comparing; the result keeps the spelling that came
    // first. "/a/./feed.json" followed by "/a/feed.json" leaves just the former. Because the
    // override was added first, it keeps its place ahead of an equal resource path.
    for (const auto& path : all) {
        fs::path normal = path.lexically_normal();
        if (std::find(seen.begin(), seen.end(), normal) != seen.end())
            continue;
        seen.push_back(normal);
        unique.push_back(path);
    }
    return unique;
}

namespace {

// The --feed override is a debug-build option: a release build never acts on it.
std::optional<fs::path> honouredOverride(const std::optional<fs::path>& override)
{
#ifdef VARDLE_DEBUG_BUILD
    return override;
#else
    (void) override;
    return std::nullopt;
#endif
}

} // namespace

std::optional<fs::path> locate(const std::optional<fs::path>& override, const ApplicationPackage& package)
{
    // Only readability decides. If the chosen file later fails to decode, loadDefault() returns
    // that error and does not go on to the next candidate.
    for (const auto& candidate : candidates(honouredOverride(override), package.resourceFolders()))
        if (isReadableFile(candidate))
            return candidate;
    return std::nullopt;
}

namespace {

std::expected<LoadedFeed, FeedLoadError> decodeFeed(std::string_view data, std::string url, std::string path,
                                                    FeedOrigin origin, const catalog::EngineConfig& previousEngine)
{
    auto decoded = catalog::FeedDecoder::decode(data, previousEngine);
    if (!decoded)
        return std::unexpected(FeedLoadError::invalid(std::move(path), decoded.error()));
    // Must run before the document is moved into the result below, since it reads the catalogue
    // and engine from it. The coverage is stored in the LoadedFeed and not tested here, so a poor
    // result does not make the load fail.
    auto coverage = catalog::CoverageValidator::check(decoded->document.catalog, decoded->document.engine,
                                                      catalog::CoverageRule::m1());
    return LoadedFeed{std::move(decoded->document),
                      origin,
                      std::move(url),
                      std::move(decoded->dropped),
                      std::move(decoded->engineIssues),
                      std::move(coverage)};
}

} // namespace

std::expected<LoadedFeed, FeedLoadError> load(std::string_view data, const std::string& url, FeedOrigin origin,
                                              const catalog::EngineConfig& previousEngine)
{
    return decodeFeed(data, url, pathOfURL(url), origin, previousEngine);
}

std::expected<LoadedFeed, FeedLoadError> load(const fs::path& file, FeedOrigin origin,
                                              const catalog::EngineConfig& previousEngine)
{
    auto bytes = core::FileBytes::read(file);
    // Covers a file that disappeared or lost its permissions after locate() had found it.
    if (!bytes)
        return std::unexpected(FeedLoadError::unreadable(file.string()));
    return decodeFeed(*bytes, fileURL(file), file.string(), origin, previousEngine);
}

std::expected<LoadedFeed, FeedLoadError> loadDefault(const std::optional<fs::path>& override,
                                                     const ApplicationPackage& package)
{
    auto found = locate(override, package);
    if (!found) {
        std::vector<std::string> paths;
        // Rebuilt from the same inputs as in locate(), override rule included, so the error lists
        // exactly the paths that were tried.
        for (const auto& candidate : candidates(honouredOverride(override), package.resourceFolders()))
            paths.push_back(candidate.string());
        return std::unexpected(FeedLoadError::notFound(std::move(paths)));
    }
    auto feed = load(*found, FeedOrigin::bundled, catalog::EngineConfig::defaults());
    if (!feed)
        return feed;

    auto log = core::Log::logger("feed");
    // Warnings are logged but do not stop the load; the feed is still returned.
    for (const auto& warning : feed->warnings())
        log.error(warning);
    log.info(fmt::format("bundled feed r{} from {}: {} streams", feed->document.revision, found->string(),
                         feed->document.catalog.streams().size()));
    return feed;
}

} // namespace BundledFeed
} // namespace feeds
