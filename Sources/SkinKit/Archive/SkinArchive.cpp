/*
 * Sorts the entries of a ZIP archive, or files already in memory, into sheet images, text files
 * and cursors, judging by file name alone. Both entry points feed a Collector, which asks the name
 * test for a kind, settles duplicates and counts the names it turns away. The archive route
 * collects pointers first, so an entry that loses to a duplicate is not requested from the
 * archive; it then reads the winners as one batch and matches results to slots by index. The
 * in-memory route moves the collector's maps straight into the result.
 */
#include "SkinKit/Archive/SkinArchive.hpp"
#include "Core/ASCII.hpp"

#include "SkinKit/Generated/SpriteSheet.hpp"

namespace skinkit {

namespace {

// The last non-empty piece between "/" and "\"; empty when there is none.
std::string baseName(const std::string& path)
{
    // Borrows the archive entry's own splitting, so in-memory paths are cut exactly as stored ones
    // are.
    ZipArchive::Entry entry;
    entry.path = path;
    return entry.basename();
}

// Remembers kept files by the duplicate rules: images and cursors, viscolor and region: the last
// wins; pledit: the first wins.
template <typename Value>
struct Collector {
    std::map<std::string, Value> images;
    std::map<SkinTextFile, Value> texts;
    std::map<std::string, Value> cursors;
    // Counts names without a kind; a duplicate that loses its place is not counted.
    std::int64_t ignored = 0;

    void add(const std::string& name, Value value)
    {
        auto kind = SkinArchive::classify(name);
        if (!kind) {
            ++ignored;
            return;
        }
        if (auto* image = std::get_if<SkinArchive::ImageKind>(&*kind)) {
            images.insert_or_assign(image->base, std::move(value));
        } else if (auto* cursor = std::get_if<SkinArchive::CursorKind>(&*kind)) {
            cursors.insert_or_assign(cursor->base, std::move(value));
        } else {
            // With A/pledit.txt followed by B/pledit.txt, try_emplace leaves A's in place; the
            // same pair of viscolor.txt ends with B's.
            SkinTextFile file = std::get<SkinArchive::TextKind>(*kind).file;
            if (file == SkinTextFile::pledit)
                texts.try_emplace(file, std::move(value));
            else
                texts.insert_or_assign(file, std::move(value));
        }
    }
};

} // namespace

const std::set<std::string>& SkinArchive::imageNames()
{
    // Built on the first call and shared afterwards. The bases must be lower case, because
    // classify looks up a lower-cased name.
    static const std::set<std::string> names = [] {
        std::set<std::string> set;
        for (SpriteSheet sheet : allSpriteSheets)
            set.insert(std::string(fileBase(sheet)));
        set.insert("genex");
        return set;
    }();
    return names;
}

const std::set<std::string>& SkinArchive::cursorNames()
{
    static const std::set<std::string> names{"close",    "eqclose",  "eqnormal", "eqslid",  "eqtitle",  "mainmenu",
                                             "mmenu",    "min",      "normal",   "pclose",  "pnormal",  "posbar",
                                             "psize",    "ptbar",    "pvscroll", "pwinbut", "pwsnorm",  "pwssize",
                                             "songname", "titlebar", "volbal",   "winbut",  "wsnormal", "wsposbar"};
    return names;
}

std::optional<SkinArchive::Kind> SkinArchive::classify(const std::string& name)
{
    const std::string lower = core::ASCII::lower(name);
    // The last dot splits the name: "Main.BMP" gives "main" and "bmp", while "main.old.bmp" is
    // looked up as "main.old".
    const auto dot = lower.rfind('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::string base = lower.substr(0, dot);
    const std::string extension = lower.substr(dot + 1);
    if (extension == "bmp" || extension == "png") {
        if (imageNames().contains(base))
            return ImageKind{base};
        return std::nullopt;
    }
    if (extension == "txt") {
        // Text files are matched by the whole lower-cased name, extension included, not by the
        // base.
        if (auto file = skinTextFileFromString(lower))
            return TextKind{*file};
        return std::nullopt;
    }
    if (extension == "cur") {
        if (cursorNames().contains(base))
            return CursorKind{base};
        return std::nullopt;
    }
    return std::nullopt;
}

std::expected<SkinArchive, ZipError> SkinArchive::classify(const ZipArchive& archive)
{
    // Holds pointers into the archive's entry list, so entries() must refer to storage that stays
    // put until the copies below are made.
    Collector<const ZipArchive::Entry*> kept;
    for (const auto& entry : archive.entries()) {
        if (entry.isDirectory())
            continue;
        kept.add(entry.basename(), &entry);
    }

    enum class Slot { image, text, cursor };
    struct Wanted {
        Slot slot;
        std::string imageKey;
        SkinTextFile text = SkinTextFile::viscolor;
    };
    // Parallel lists: wanted[i] says where the content of list[i] belongs, so every push to one
    // needs a push to the other.
    std::vector<ZipArchive::Entry> list;
    std::vector<Wanted> wanted;
    for (const auto& [base, entry] : kept.images) {
        list.push_back(*entry);
        wanted.push_back({Slot::image, base});
    }
    for (SkinTextFile file : allSkinTextFiles) {
        if (auto found = kept.texts.find(file); found != kept.texts.end()) {
            list.push_back(*found->second);
            wanted.push_back({Slot::text, {}, file});
        }
    }
    for (const auto& [base, entry] : kept.cursors) {
        list.push_back(*entry);
        wanted.push_back({Slot::cursor, base});
    }

    auto results = archive.contents(list);
    if (!results)
        return std::unexpected(results.error());

    SkinArchive classified;
    classified.ignoredCount = kept.ignored;
    classified.entryCount = static_cast<std::int64_t>(archive.entries().size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Relies on one result per requested entry, in request order. A failed one goes to
        // entryErrors and leaves no trace in the three maps.
        auto& result = (*results)[i];
        if (!result) {
            classified.entryErrors.push_back({list[i].path, result.error()});
            continue;
        }
        SkinFile file{list[i].path, std::move(*result)};
        switch (wanted[i].slot) {
        case Slot::image:
            classified.images.emplace(wanted[i].imageKey, std::move(file));
            break;
        case Slot::text:
            classified.texts.emplace(wanted[i].text, std::move(file));
            break;
        case Slot::cursor:
            classified.cursors.emplace(wanted[i].imageKey, std::move(file));
            break;
        }
    }
    return classified;
}

SkinArchive SkinArchive::fromFiles(const std::vector<SkinFile>& files)
{
    Collector<SkinFile> kept;
    for (const auto& file : files) {
        // The bare name serves the lookup; the stored SkinFile keeps its full path.
        std::string name = baseName(file.path);
        // A path of nothing but separators is classified as it stands.
        kept.add(name.empty() ? file.path : name, file);
    }
    SkinArchive classified;
    classified.images = std::move(kept.images);
    classified.texts = std::move(kept.texts);
    classified.cursors = std::move(kept.cursors);
    classified.ignoredCount = kept.ignored;
    classified.entryCount = static_cast<std::int64_t>(files.size());
    return classified;
}

} // namespace skinkit
