#include "Core/FileDigest.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <sodium.h>

namespace core::FileDigest {

namespace {

std::string hex(const unsigned char (&digest)[crypto_hash_sha256_BYTES])
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * crypto_hash_sha256_BYTES);
    for (unsigned char byte : digest) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

void ensureSodium()
{
    // Thread-safe and idempotent; the hash itself needs no state, but libsodium asks for it once.
    static const int ready = sodium_init();
    (void)ready;
}

} // namespace

std::expected<std::string, FileSystemError> sha256(const std::filesystem::path& file, std::size_t size)
{
    ensureSodium();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FileSystemError{"open", file, errno});
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(size == 0 ? chunkSize : size);
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(FileSystemError{"read", file, error});
        }
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
    }
    ::close(fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hex(digest);
}

QCoro::Task<std::expected<std::string, FileSystemError>> sha256Async(std::filesystem::path file, std::size_t size)
{
    auto future = QtConcurrent::run([file = std::move(file), size] { return sha256(file, size); });
    co_return co_await future;
}

std::string sha256(std::string_view bytes)
{
    ensureSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hex(digest);
}

bool isSHA256Hex(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace core::FileDigest
