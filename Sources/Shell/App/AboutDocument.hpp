// The three documents behind the About window's buttons, found in the install's data folder or,
// when run from the build tree, in the source tree above it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class AboutDocument { notices, licence, credits };

// The file name: "THIRD_PARTY_NOTICES.md", "LICENSE", "CREDITS.md".
std::string_view toString(AboutDocument document);
std::optional<AboutDocument> aboutDocumentFromString(std::string_view rawValue);
// "Third-Party Notices", "Licence", "Credits".
std::string_view windowTitle(AboutDocument document);
// The About window's button, ending in "…".
std::string_view buttonTitle(AboutDocument document);

struct AboutDocumentSearch {
    // <prefix>/share/quillbox/ of an installed program; none from the build tree.
    std::optional<std::filesystem::path> resources;
    // Where the upward walk starts: by default the executable.
    std::vector<std::filesystem::path> searchFrom;

    // For this process: /proc/self/exe and the data folder beside its bin folder.
    static AboutDocumentSearch current();
};

// The resources folder first; then, from each start, up to 8 folders upward, the first that holds
// the file and "CMakeLists.txt" (the source tree).
std::optional<std::filesystem::path> url(AboutDocument document, const AboutDocumentSearch& search);
// The file as UTF-8, or "<file> is not included in this build. It is part of Quillbox's source release."
std::string text(AboutDocument document, const AboutDocumentSearch& search);

} // namespace shell
