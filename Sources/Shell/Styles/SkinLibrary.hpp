// The classic skins the player knows: the painted default, the skins shipped beside the catalogue,
// the shipped skin-museum selection with its listing, and the skins imported into the profile's
// "Skins" folder. It loads listed skins on demand and keeps them for the run, imports outside
// files (or recognises them as a skin it already has), and turns a refused archive into a
// SkinRejection with a sentence for the listener.
//
//   SkinLibrary library(SkinLibrary::defaultBundledDirectory(), paths.appSupport / "Skins");
//   for (const SkinEntry& entry : library.entries()) menu.add(entry.name);
//   auto imported = library.importSkin(droppedFile);
//
// Main thread only. Listings, loads, digests and copies are synchronous: a skin load takes a few
// tens of milliseconds and the cache makes a second choice of the same skin instant.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Feeds/BundledFeed.hpp"
#include "Playback/AppSkinDebugInfo.hpp"
#include "Shell/Styles/SkinEntry.hpp"
#include "Shell/Styles/SkinRejection.hpp"
#include "SkinKit/Archive/Skin.hpp"
#include "SkinKit/Zip/ZipError.hpp"

namespace shell {

class SkinLibrary {
public:
    static constexpr const char* museumFolder = "Museum";
    static constexpr const char* museumListing = "museum.json";
    static constexpr const char* defaultID = "vardle-dark";
    static constexpr const char* defaultName = "Quillbox Dark";

    struct Imported {
        SkinEntry entry;
        skinkit::Skin skin;
    };

    // One record of "museum.json" as written (md5 not yet checked).
    struct MuseumRecord {
        std::string md5;
        std::string file;
        std::string name;
        bool operator==(const MuseumRecord&) const = default;
    };

    // The "Skins" folder beside the first shipped catalogue folder that has one; none otherwise.
    static std::optional<std::filesystem::path>
    defaultBundledDirectory(const feeds::ApplicationPackage& package = feeds::ApplicationPackage::current());

    SkinLibrary(std::optional<std::filesystem::path> bundledDirectory, std::filesystem::path userDirectory);

    const std::optional<std::filesystem::path>& bundledDirectory() const { return bundledDirectory_; }
    const std::filesystem::path& userDirectory() const { return userDirectory_; }

    // The painted default entry.
    static SkinEntry defaultEntry();

    // Menu order: the painted default, shipped, museum, imported. Lists both folders again.
    std::vector<SkinEntry> entries();
    std::optional<SkinEntry> entry(std::string_view id);
    // Cached by id for the rest of the run once loaded.
    std::expected<skinkit::Skin, SkinRejection> load(const SkinEntry& entry);
    static std::expected<skinkit::Skin, SkinRejection> loadFile(const std::filesystem::path& file);
    // The entry the file became (a copy in the user folder) or already was, with its skin.
    std::expected<Imported, SkinRejection> importSkin(const std::filesystem::path& file);

    static playback::AppSkinDebugInfo debugInfo(const SkinEntry& entry, const skinkit::Skin& skin);
    static std::vector<SkinEntry> museumEntries(const std::optional<std::filesystem::path>& bundledDirectory);
    // The listing's records; none when it is not an object with a "skins" array of complete records.
    static std::optional<std::vector<MuseumRecord>> decodeMuseumListing(std::string_view bytes);

    // One folder's archives as entries, sorted by name; an id met twice keeps its first file.
    static std::vector<SkinEntry> scan(const std::optional<std::filesystem::path>& folder, SkinEntry::Origin origin);
    static std::string explanation(const skinkit::ZipError& error);
    // Lower-case hex; none when the file cannot be read.
    static std::optional<std::string> digest(const std::filesystem::path& file);
    static std::optional<std::string> md5(const std::filesystem::path& file);
    // The museum's address, a build setting.
    static std::string museumSite();
    // Case-insensitive under the user's locale, stable.
    static void sortByName(std::vector<SkinEntry>& entries);

    // Skins cached so far, by id.
    const std::map<std::string, skinkit::Skin>& cache() const { return cache_; }

private:
    // The file's bytes, bounded as the loader bounds them, or the refusal the loader would give.
    static std::expected<std::string, SkinRejection> readSkinFile(const std::filesystem::path& file);
    static std::expected<skinkit::Skin, SkinRejection> loadBytes(std::string_view bytes,
                                                                 const std::filesystem::path& file);
    std::optional<SkinEntry> recognise(const std::filesystem::path& file, std::string_view bytes,
                                       const std::vector<SkinEntry>& listed);
    std::optional<std::filesystem::path> copyIntoUserFolder(const std::filesystem::path& file, std::string_view bytes);

    std::optional<std::filesystem::path> bundledDirectory_;
    std::filesystem::path userDirectory_;
    std::map<std::string, skinkit::Skin> cache_;
    std::optional<std::vector<SkinEntry>> museumEntries_;
};

} // namespace shell
