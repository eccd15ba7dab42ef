// Crash-safe replacement of a whole file: the bytes go to a temporary file beside the target,
// are flushed to disk, and the temporary file is renamed over the target in one step. Readers
// see the old file or the new one, never a half-written one.
//
//   if (auto written = core::AtomicFile::write(path, bytes); !written) log(written.error().message());
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace core::AtomicFile {

// The folder must exist. The new file gets `mode` (0600 for secrets). On failure the target is
// unchanged and the temporary file is removed.
std::expected<void, std::error_code> write(const std::filesystem::path& path, std::string_view bytes,
                                           mode_t mode = 0644);

} // namespace core::AtomicFile
