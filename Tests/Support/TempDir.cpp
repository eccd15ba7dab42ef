/*
 * Makes a uniquely named folder with mkdtemp, which fills in the pattern's X's in place, and
 * deletes the whole tree on destruction, ignoring removal errors.
 */
#include "Support/TempDir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace testsupport {

TempDir::TempDir()
{
    auto base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "vardle-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace testsupport
