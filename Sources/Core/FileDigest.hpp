// SHA-256 (and MD5) digests of files and bytes as 64 lower-case hexadecimal characters (OpenSSL's
// digest code, which uses the CPU's SHA instructions where they exist).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "Core/FileSystemError.hpp"

namespace core::FileDigest {

// The chunk size every caller passes.
inline constexpr std::size_t chunkSize = 1'048'576;

// Reads the file in chunks of `chunkSize` bytes; blocks, so call it off the main thread.
std::expected<std::string, FileSystemError> sha256(const std::filesystem::path& file, std::size_t chunkSize);

// MD5 as 32 lower-case hexadecimal characters, read the same way. Only for recognising files whose
// names a third party fixed by MD5; never a proof that two files are equal.
std::expected<std::string, FileSystemError> md5(const std::filesystem::path& file, std::size_t chunkSize);

// The same on a worker thread; resumes on the caller's thread.
QCoro::Task<std::expected<std::string, FileSystemError>> sha256Async(std::filesystem::path file,
                                                                     std::size_t chunkSize = FileDigest::chunkSize);

// The digest of bytes in memory.
std::string sha256(std::string_view bytes);

// Exactly 64 characters, each 0-9 or a-f (upper case is refused).
bool isSHA256Hex(std::string_view text);

} // namespace core::FileDigest
