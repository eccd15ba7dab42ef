// A failed file-system call: what was done, on which path, and the system error number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace core {

struct FileSystemError {
    // "open", "read", "create folder", …
    std::string operation;
    std::filesystem::path path;
    std::int32_t errorNumber = 0;

    // "open /path/file: No such file or directory".
    std::string description() const
    {
        return operation + " " + path.string() + ": " + std::system_category().message(errorNumber);
    }

    bool operator==(const FileSystemError&) const = default;
};

} // namespace core
