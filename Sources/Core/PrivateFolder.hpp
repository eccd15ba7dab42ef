// The one private per-user folder for files the harnesses generate (the self-test's audio
// fixture, the modern preview's cover): never a predictable name in the shared temporary folder,
// where another user could plant a file or a link first.
//
//   auto folder = core::PrivateFolder::harness(core::processEnvironment());
//   if (folder) write(*folder / "name.png");
#pragma once

#include "Core/TimeSource.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace core {

struct PrivateFolderError {
    enum class Kind {
        folder, // it could not be created or read
        unsafe, // it is a link, not a folder, another user's, or others can reach it
    };
    Kind kind = Kind::folder;
    std::string path;
    std::string detail;

    std::string description() const;
};

namespace PrivateFolder {

// A real folder (not a link), ours, with no group or other access.
std::expected<void, PrivateFolderError> check(const std::filesystem::path& folder);

// Creates the folder with mode 0700 when it is missing (its parent must exist), then checks it.
std::expected<std::filesystem::path, PrivateFolderError> make(const std::filesystem::path& folder);

// $XDG_RUNTIME_DIR/vardle-selftest when the runtime folder is absolute, ours and private; else
// "vardle-selftest-<uid>" in $TMPDIR (when absolute) or /tmp. Made and checked on every call.
std::expected<std::filesystem::path, PrivateFolderError> harness(const Environment& environment);

} // namespace PrivateFolder

} // namespace core
