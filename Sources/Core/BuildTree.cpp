/*
 * Finds the build tree by walking up from the running executable until a folder holds the marker
 * file. folder() feeds the walk the real path behind /proc/self/exe and keeps the answer, found or
 * not.
 */
#include "Core/BuildTree.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace core::BuildTree {

std::optional<fs::path> folderHolding(const fs::path& executable, const FileTest& isFile)
{
    if (!executable.is_absolute())
        return std::nullopt;
    fs::path folder = executable.lexically_normal().parent_path();
    while (true) {
        if (isFile(folder / markerFile))
            return folder;
        const fs::path parent = folder.parent_path();
        // The root is its own parent, so /usr/bin/app tries /usr/bin, /usr and /, then stops.
        if (parent == folder || parent.empty())
            return std::nullopt;
        folder = parent;
    }
}

const std::optional<fs::path>& folder()
{
    static const std::optional<fs::path> tree = [] {
        std::error_code error;
        const fs::path exe = fs::read_symlink("/proc/self/exe", error);
        if (error)
            return std::optional<fs::path>();
        return folderHolding(exe, [](const fs::path& file) {
            std::error_code statError;
            return fs::is_regular_file(file, statError);
        });
    }();
    return tree;
}

} // namespace core::BuildTree
