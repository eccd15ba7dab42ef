// A read-only reader of single-disk, non-zip64 ZIP archives that refuses hostile input with a
// precise reason. The whole archive is held in memory; entries are copied or inflated on demand,
// each into one buffer sized from its declared size.
//
//   auto archive = ZipArchive::openFile(path, ZipLimits::skin);
//   auto results = archive->contents(archive->entries());   // one result per entry
//
// Both size limits hold from the declared sizes before any byte is inflated.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "SkinKit/Zip/ZipError.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"

namespace skinkit {

// Opening a file fails with a ZipError, or with the file system's own error unchanged.
using ZipFileError = std::variant<ZipError, std::error_code>;

class ZipArchive {
public:
    struct Entry {
        // As decoded (UTF-8 with the flag, else code page 437), folders and all; never a file name
        // to open on disk.
        std::string path;
        std::uint16_t method = 0;
        std::uint16_t flags = 0;
        // As stored; the reader never checks it.
        std::uint32_t crc32 = 0;
        std::int64_t compressedSize = 0;
        std::int64_t uncompressedSize = 0;
        std::int64_t localHeaderOffset = 0;

        bool isEncrypted() const { return (flags & 0x0001) != 0; }
        bool isUTF8() const { return (flags & 0x0800) != 0; }
        bool isDirectory() const { return path.ends_with('/') || path.ends_with('\\'); }
        // The last non-empty piece between "/" and "\"; empty when there is none.
        std::string basename() const;

        bool operator==(const Entry&) const = default;
    };

    using EntryResult = std::expected<std::string, ZipError>;

    // archiveTooLarge, notAZip, zip64, tooManyEntries or corrupt.
    static std::expected<ZipArchive, ZipError> open(std::string_view bytes, ZipLimits limits);
    static std::expected<ZipArchive, ZipError> open(std::string&& bytes, ZipLimits limits);
    // One open of a regular file, fstat of it, and a read of at most maxArchiveBytes + 1 bytes:
    // a FIFO, a device or an over-sized (also sparse) file is refused before anything is read.
    static std::expected<ZipArchive, ZipFileError> openFile(const std::filesystem::path& path, ZipLimits limits);

    const std::vector<Entry>& entries() const { return entries_; }
    const ZipLimits& limits() const { return limits_; }

    // entryTooLarge, encrypted, unsupportedMethod, corrupt or sizeMismatch.
    EntryResult contents(const Entry& entry) const;
    // One result per entry, in order. Fails as a whole only for entryTooLarge or totalTooLarge.
    std::expected<std::vector<EntryResult>, ZipError> contents(std::span<const Entry> entries) const;

private:
    ZipArchive(std::shared_ptr<const std::string> bytes, std::vector<Entry> entries, ZipLimits limits)
        : bytes_(std::move(bytes))
        , entries_(std::move(entries))
        , limits_(limits)
    {
    }

    EntryResult inflate(const Entry& entry, std::size_t dataOffset) const;

    std::shared_ptr<const std::string> bytes_;
    std::vector<Entry> entries_;
    ZipLimits limits_;
};

} // namespace skinkit
