// Where a program run from its build tree finds that tree: the nearest folder above the executable
// that holds CMake's cache, which every build tree has and no install does. Nothing of the build is
// compiled in, so an installed program carries no path of the machine it was built on, and looks
// only at a few names above its own folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace core::BuildTree {

inline constexpr const char* markerFile = "CMakeCache.txt";
// Where the build keeps its private libmpv (the prefix it was built into, or a link to it).
inline constexpr const char* libmpvFile = "mpv-prefix/lib/libmpv.so.2";

using FileTest = std::function<bool(const std::filesystem::path&)>;

// The nearest folder above `executable` (an absolute path) that holds the marker, by `isFile`.
std::optional<std::filesystem::path> folderHolding(const std::filesystem::path& executable, const FileTest& isFile);

// The build tree of the running program, when it runs from there; looked up once.
const std::optional<std::filesystem::path>& folder();

} // namespace core::BuildTree
