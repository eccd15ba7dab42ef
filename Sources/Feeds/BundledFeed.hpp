// The feed.json shipped with the program, trusted without a signature.
//
// Because it is trusted unsigned it is looked for only where the program itself put it: the
// install's data folder (<prefix>/share/quillbox/catalog when the executable is <prefix>/bin/*),
// the build tree's copy (<build>/Resources/catalog, only when the executable lies inside that
// build tree), and the --feed override of debug builds. Never the working directory.
//
//   auto feed = BundledFeed::loadDefault(std::nullopt);     // LoadedFeed of origin bundled
//   if (!feed) fail(feed.error().description());            // "no feed.json found (looked in ...)"
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Catalog/EngineConfig.hpp"
#include "Catalog/FeedDocument.hpp"
#include "Feeds/LoadedFeed.hpp"

namespace feeds {

class FeedLoadError {
public:
    struct NotFound {
        std::vector<std::string> paths;
        bool operator==(const NotFound&) const = default;
    };
    struct Unreadable {
        std::string path;
        bool operator==(const Unreadable&) const = default;
    };
    struct Invalid {
        std::string path;
        catalog::FeedError error;
        bool operator==(const Invalid&) const = default;
    };
    using Payload = std::variant<NotFound, Unreadable, Invalid>;

    static FeedLoadError notFound(std::vector<std::string> paths) { return FeedLoadError(NotFound{std::move(paths)}); }
    static FeedLoadError unreadable(std::string path) { return FeedLoadError(Unreadable{std::move(path)}); }
    static FeedLoadError invalid(std::string path, catalog::FeedError error)
    {
        return FeedLoadError(Invalid{std::move(path), std::move(error)});
    }

    const Payload& payload() const { return payload_; }
    std::string description() const;
    bool operator==(const FeedLoadError&) const = default;

private:
    explicit FeedLoadError(Payload payload)
        : payload_(std::move(payload))
    {
    }
    Payload payload_;
};

// Where the running program lives, for finding what was installed or built beside it.
struct ApplicationPackage {
    std::optional<std::filesystem::path> executable; // /proc/self/exe
    std::optional<std::filesystem::path> buildTree;  // the CMake build folder this binary came from

    // A folder of the files installed or built beside the program.
    struct DataFolder {
        enum class Kind {
            installed, // <prefix>/share/quillbox, for an executable <prefix>/bin/<name>
            buildTree, // <build>/Resources, for an executable inside that build tree
        };
        Kind kind;
        std::filesystem::path path;

        bool operator==(const DataFolder&) const = default;
    };

    static ApplicationPackage current();

    // The program's data folders, in the order they are searched; none for an executable that is
    // neither installed nor in its build tree. The folders need not exist.
    std::vector<DataFolder> dataFolders() const;
    // Folders that hold the shipped catalogue files ("catalog" in each data folder), in that order.
    std::vector<std::filesystem::path> resourceFolders() const;

    bool operator==(const ApplicationPackage&) const = default;
};

namespace BundledFeed {

inline constexpr std::string_view fileName = "feed.json";

// The override, then "feed.json" in each resource folder; repeats (by normalised path) removed.
std::vector<std::filesystem::path> candidates(const std::optional<std::filesystem::path>& override,
                                              const std::vector<std::filesystem::path>& resourceFolders);

// The first candidate that is a readable file. Release builds ignore the override.
std::optional<std::filesystem::path> locate(const std::optional<std::filesystem::path>& override,
                                            const ApplicationPackage& package);

// Finds, reads, decodes (over EngineConfig::defaults()) and measures the shipped feed, and logs
// its warnings and a summary in the "feed" category.
std::expected<LoadedFeed, FeedLoadError> loadDefault(const std::optional<std::filesystem::path>& override,
                                                     const ApplicationPackage& package = ApplicationPackage::current());

// Any feed file, decoded over previousEngine; fails only with unreadable or invalid.
std::expected<LoadedFeed, FeedLoadError> load(const std::filesystem::path& file, FeedOrigin origin,
                                              const catalog::EngineConfig& previousEngine);

// Bytes already in memory; `url` is recorded in the result and named in errors.
std::expected<LoadedFeed, FeedLoadError> load(std::string_view data, const std::string& url, FeedOrigin origin,
                                              const catalog::EngineConfig& previousEngine);

} // namespace BundledFeed
} // namespace feeds
