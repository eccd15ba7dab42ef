/*
 * Maps each About document to its file name and titles, finds the file on disk and loads its text.
 * A search value says where to look: the installed data folder is tried first, then the folders
 * above each starting point. A document that can't be found, read or decoded yields a sentence to
 * display in its place, so callers need no error path.
 */
#include "Shell/App/AboutDocument.hpp"

#include <array>
#include <system_error>

#include "Core/FileBytes.hpp"
#include "Core/Utf8.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

// This table and the two below are indexed by the enum's numeric value, so their order has to stay
// notices, licence, credits.
constexpr std::array<std::string_view, 3> fileNames = {"THIRD_PARTY_NOTICES.md", "LICENSE", "CREDITS.md"};
constexpr std::array<std::string_view, 3> titles = {"Third-Party Notices", "Licence", "Credits"};
constexpr std::array<std::string_view, 3> buttons = {"Third-Party Notices\u2026", "Licence\u2026", "Credits\u2026"};
constexpr int walkLimit = 8;

bool isFile(const fs::path& path)
{
    // The error_code overload turns a filesystem error into false instead of an exception.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

std::string_view toString(AboutDocument document)
{
    return fileNames[static_cast<std::size_t>(document)];
}

std::optional<AboutDocument> aboutDocumentFromString(std::string_view rawValue)
{
    // The match is exact and case-sensitive: "LICENSE" gives the licence, "license" gives nothing.
    for (std::size_t i = 0; i < fileNames.size(); ++i)
        if (fileNames[i] == rawValue)
            return static_cast<AboutDocument>(i);
    return std::nullopt;
}

std::string_view windowTitle(AboutDocument document)
{
    return titles[static_cast<std::size_t>(document)];
}

std::string_view buttonTitle(AboutDocument document)
{
    return buttons[static_cast<std::size_t>(document)];
}

AboutDocumentSearch AboutDocumentSearch::current()
{
    AboutDocumentSearch search;
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // With the link unreadable the search stays empty, and url() then finds nothing.
    if (error)
        return search;
    search.searchFrom.push_back(exe);
    const fs::path bin = exe.parent_path();
    // For /usr/bin/quillbox this tries /usr/share/quillbox; an executable in a folder of another
    // name gets no resources folder.
    if (bin.filename() == "bin") {
        const fs::path data = bin.parent_path() / "share" / "quillbox";
        if (fs::is_directory(data, error))
            search.resources = data;
    }
    return search;
}

std::optional<fs::path> url(AboutDocument document, const AboutDocumentSearch& search)
{
    const fs::path name{std::string(toString(document))};
    if (search.resources && isFile(*search.resources / name))
        return *search.resources / name;
    for (const auto& start : search.searchFrom) {
        std::error_code error;
        // A start that is a file, such as the executable, begins the walk in its containing
        // folder.
        fs::path folder = fs::is_directory(start, error) ? start : start.parent_path();
        // The starting folder counts as the first of the eight: from /a/b/prog the walk tests
        // /a/b, /a and /, then stops because the root is its own parent.
        for (int step = 0; step < walkLimit; ++step) {
            // Requiring CMakeLists.txt beside it keeps an unrelated LICENSE higher up from being
            // taken for this program's.
            if (isFile(folder / name) && isFile(folder / "CMakeLists.txt"))
                return folder / name;
            const fs::path parent = folder.parent_path();
            if (parent == folder)
                break;
            folder = parent;
        }
    }
    return std::nullopt;
}

std::string text(AboutDocument document, const AboutDocumentSearch& search)
{
    const std::string missing =
        std::string(toString(document)) + " is not included in this build. It is part of Quillbox's source release.";
    const auto path = url(document, search);
    if (!path)
        return missing;
    auto bytes = core::FileBytes::read(*path);
    // Bytes that aren't valid UTF-8 are replaced by the same notice as a missing file, so the
    // result can go straight into a text widget.
    if (!bytes || !core::Utf8::isValid(*bytes))
        return missing;
    return std::move(*bytes);
}

} // namespace shell
