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

// How far a write goes before it returns.
enum class Durability {
    // The bytes and the rename are on disk: the file survives a power cut. Each write waits for
    // the disk (tens of milliseconds on a busy one).
    synced,
    // Readers see the new file at once, whole; the kernel writes it back when it will. For a file
    // that is rewritten every few seconds and only read while the process runs: after a power cut
    // it may be the previous one, or empty.
    cached,
};

// The folder must exist. The new file gets `mode` (0600 for secrets). On failure the target is
// unchanged and the temporary file is removed. The bytes go to an unnamed file (O_TMPFILE) that is
// linked beside the target just before the rename, so a process killed meanwhile leaves no
// ".<name>.tmp-*" file behind except in that instant (or where the file system has no unnamed
// files). Every successful write then removes such leftovers of the same target (cleanUp()).
std::expected<void, std::error_code> write(const std::filesystem::path& path, std::string_view bytes,
                                           mode_t mode = 0644, Durability durability = Durability::synced);

// Removes the target's leftover temporary files. A file whose writer is still at work holds a lock
// on it from before its name appears (or, where a named file must be made first, the writer checks
// after locking that its name survived), so an unlocked one belongs to a writer that died.
void cleanUp(const std::filesystem::path& path);

} // namespace core::AtomicFile
