/*
 * Probes a tree for the mark by testing the root first and then every item the recursive walk
 * reaches, reporting paths relative to the root.
 */
#include "Resolver/Store/Quarantine.hpp"

#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace resolver::Quarantine {

bool has(const fs::path& path)
{
    // A size query: no buffer, so nothing of the value is read.
    return ::lgetxattr(path.c_str(), std::string(attribute).c_str(), nullptr, 0) >= 0;
}

std::vector<std::string> scan(const fs::path& root)
{
    std::vector<std::string> found;
    if (has(root))
        found.push_back(".");
    // With an error code the iterator reports trouble instead of throwing; a walk that cannot
    // start or continue ends the scan with the paths found so far.
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error)
        return found;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error)
            break;
        if (has(walk->path()))
            found.push_back(walk->path().lexically_relative(root).generic_string());
    }
    return found;
}

} // namespace resolver::Quarantine
