// Whole-file reads of regular files, through EINTR.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace core::FileBytes {

// The file's bytes; a folder or other non-regular file fails with EISDIR or EINVAL.
std::expected<std::string, std::error_code> read(const std::filesystem::path& path);

// A read of at most maxBytes bytes. `tooLarge` when the open file's size, or what it yielded, was
// more; `bytes` is then empty and `size` the larger of the two.
struct BoundedBytes {
    std::string bytes;
    std::uint64_t size = 0;
    bool tooLarge = false;
};

// Opens once without blocking (a FIFO never waits for a writer), requires a regular file by fstat of
// the open descriptor, and never maps it, so a file that shrinks or grows meanwhile cannot fault.
// A folder fails with EISDIR, any other non-regular file with EINVAL.
std::expected<BoundedBytes, std::error_code> read(const std::filesystem::path& path, std::uint64_t maxBytes);

} // namespace core::FileBytes
