// Whole-file reads of regular files, through EINTR.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace core::FileBytes {

// The file's bytes; a folder or other non-regular file fails with EISDIR or EINVAL.
std::expected<std::string, std::error_code> read(const std::filesystem::path& path);

} // namespace core::FileBytes
