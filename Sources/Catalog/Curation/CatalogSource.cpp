/*
 * Loads the catalogue source tree from a folder into memory and writes it back. Loading reads the
 * release, engine and pin files, then the genre files in text order, then the blocklist if there
 * is one, and returns the first error it meets. The constructor sorts the genres again, so a
 * source built in memory has the same order as a loaded one. Writing first checks the file names,
 * then renders all texts, and only then touches the files one after another.
 */
#include "Catalog/Curation/CatalogSource.hpp"

#include "Catalog/Curation/Blocklist.hpp"
#include "Catalog/Curation/CatalogLayout.hpp"
#include "Catalog/Curation/TextOrder.hpp"
#include "Core/AtomicFile.hpp"
#include "Core/FileBytes.hpp"

#include <algorithm>

namespace curation {

namespace fs = std::filesystem;

namespace {

// `name` is both the path below the directory and the label in errors, so a parse failure says
// which file it came from.
std::expected<CatalogSource::File, CatalogBuildError> readSourceFile(const fs::path& directory, const std::string& name)
{
    auto bytes = core::FileBytes::read(directory / name);
    if (!bytes)
        return std::unexpected(CatalogBuildError::file(name, "cannot read"));
    auto json = OrderedJSON::parse(*bytes);
    if (!json)
        return std::unexpected(CatalogBuildError::file(name, json.error().description()));
    return CatalogSource::File{name, std::move(*json)};
}

std::expected<std::vector<std::string>, CatalogBuildError> genreFileNames(const fs::path& directory)
{
    std::error_code error;
    // The error_code overloads turn file system failures into returned errors instead of
    // exceptions. A missing genres folder therefore fails the load.
    fs::directory_iterator it(directory / CatalogSource::genresDirectory, error);
    if (error)
        return std::unexpected(CatalogBuildError::file(CatalogSource::genresDirectory, "cannot list"));
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.ends_with(".json"))
            names.push_back(std::move(name));
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
    // done. Without this check a partial listing would pass for a complete one.
    if (error)
        return std::unexpected(CatalogBuildError::file(CatalogSource::genresDirectory, "cannot list"));
    // Directory iteration has no specified order; sorting makes the read order, and so which
    // broken file is reported first, repeatable.
    std::stable_sort(names.begin(), names.end(), TextOrder::Less());
    return names;
}

std::string fileText(const OrderedJSON& json)
{
    return json.pretty(0) + "\n";
}

} // namespace

CatalogSource::CatalogSource(File release, File engine, PinLock pins, std::vector<File> genres,
                             std::optional<File> blocked)
    : release(std::move(release))
    , engine(std::move(engine))
    , pins(std::move(pins))
    , genres(std::move(genres))
    , blocked(std::move(blocked))
{
    // `this->` is needed: the parameter of the same name hides the member and has already been
    // moved from.
    std::stable_sort(this->genres.begin(), this->genres.end(),
                     [](const File& a, const File& b) { return TextOrder::compare(a.name, b.name) < 0; });
}

std::expected<CatalogSource, CatalogBuildError> CatalogSource::load(const fs::path& directory)
{
    auto release = readSourceFile(directory, releaseFile);
    if (!release)
        return std::unexpected(release.error());
    auto engine = readSourceFile(directory, engineFile);
    if (!engine)
        return std::unexpected(engine.error());
    auto pinsJSON = readSourceFile(directory, pinsFile);
    if (!pinsJSON)
        return std::unexpected(pinsJSON.error());
    auto pins = PinLock::fromFile(*pinsJSON);
    if (!pins)
        return std::unexpected(pins.error());
    auto names = genreFileNames(directory);
    if (!names)
        return std::unexpected(names.error());
    std::vector<File> genres;
    for (const auto& name : *names) {
        // The folder prefix becomes part of File::name, the form that isWritableName expects when
        // the source is written back.
        auto genre = readSourceFile(directory, std::string(genresDirectory) + "/" + name);
        if (!genre)
            return std::unexpected(genre.error());
        genres.push_back(std::move(*genre));
    }
    std::optional<File> blocked;
    std::error_code error;
    if (fs::exists(directory / blockedFile, error)) {
        auto file = readSourceFile(directory, blockedFile);
        if (!file)
            return std::unexpected(file.error());
        blocked = std::move(*file);
    }
    return CatalogSource(std::move(*release), std::move(*engine), std::move(*pins), std::move(genres),
                         std::move(blocked));
}

bool CatalogSource::isWritableName(std::string_view name)
{
    if (name == releaseFile || name == engineFile || name == blockedFile)
        return true;
    constexpr std::string_view prefix = "genres/";
    if (!name.starts_with(prefix))
        return false;
    const std::string_view component = name.substr(prefix.size());
    // The explicit length 3 keeps the NUL in the set of refused characters; without it the view
    // would end before the NUL. "genres/../x.json" is refused because the part after the prefix,
    // "../x.json", contains a slash.
    return component.ends_with(".json")
           && component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<void, std::error_code> CatalogSource::write(const fs::path& directory) const
{
    // The pin file is not checked because its name is a constant. This must stay ahead of
    // create_directories, so that a refused name leaves the disk untouched.
    bool namesAreSafe =
        isWritableName(release.name) && isWritableName(engine.name) && (!blocked || isWritableName(blocked->name));
    for (const auto& genre : genres)
        namesAreSafe = namesAreSafe && isWritableName(genre.name);
    if (!namesAreSafe)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));

    std::error_code error;
    fs::create_directories(directory / genresDirectory, error);
    if (error)
        return std::unexpected(error);
    // All texts are rendered before the first write, and the list order is the write order.
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back(release.name, fileText(release.json));
    files.emplace_back(engine.name, fileText(engine.json));
    files.emplace_back(pinsFile, fileText(pins.json()));
    // Genre files have their own layout; the others use the plain pretty form with a final
    // newline.
    for (const auto& genre : genres)
        files.emplace_back(genre.name, CatalogLayout::genreFileText(genre.json));
    if (blocked)
        files.emplace_back(blocked->name, fileText(blocked->json));
    for (const auto& [name, text] : files) {
        if (auto written = core::AtomicFile::write(directory / name, text); !written)
            return std::unexpected(written.error());
    }
    return {};
}

std::expected<Blocklist, FollowRuleError> CatalogSource::blocklist() const
{
    if (!blocked)
        return Blocklist{};
    // Parsed anew on each call, so a later change to `blocked` is picked up.
    return Blocklist::fromFile(*blocked);
}

} // namespace curation
