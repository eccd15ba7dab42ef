/*
 * Computes SHA-256 and MD5 digests with OpenSSL functions obtained through CryptoLibrary and
 * returns them as hexadecimal text. File digests of both kinds run through one template, which a
 * small adapter per algorithm supplies with init, update, finish and digest length. File failures
 * come back as errors naming the step that failed, while the in-memory digest has no way to return
 * an error and ends the process instead. The async form runs the blocking one on a pool thread.
 */
#include "Core/FileDigest.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Core/CryptoLibrary.hpp"

namespace core::FileDigest {

namespace {

constexpr std::size_t digestBytes = 32;

// Writes the high half of each byte first, so 0xa7 becomes "a7"; 32 bytes give 64 characters,
// MD5's 16 give 32.
std::string hex(const unsigned char* digest, std::size_t bytes = digestBytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0x0f]);
    }
    return out;
}

// One algorithm's plain OpenSSL functions over its context type.
template <typename State>
struct Algorithm {
    int (*init)(State*);
    int (*update)(State*, const void*, std::size_t);
    int (*finish)(unsigned char*, State*);
    std::size_t bytes;
};

Algorithm<SHA256_CTX> sha256Of(const CryptoLibrary::Functions& crypto)
{
    return {crypto.sha256Init, crypto.sha256Update, crypto.sha256Final, digestBytes};
}

Algorithm<MD5_CTX> md5Of(const CryptoLibrary::Functions& crypto)
{
    return {crypto.md5Init, crypto.md5Update, crypto.md5Final, MD5_DIGEST_LENGTH};
}

// State is deduced from the function passed as `of`, which keeps the context type and the three
// functions working on it matched.
template <typename State>
std::expected<std::string, FileSystemError> fileDigest(const std::filesystem::path& file, std::size_t size,
                                                       Algorithm<State> (*of)(const CryptoLibrary::Functions&))
{
    const auto& crypto = CryptoLibrary::shared();
    if (!crypto)
        return std::unexpected(FileSystemError{"digest", file, ELIBACC});
    const Algorithm<State> algorithm = of(*crypto);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FileSystemError{"open", file, errno});
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // A zero-length buffer would make read return 0 at once, as at end of file, and the result
    // would be the digest of no bytes; so 0 selects the default chunk.
    std::vector<unsigned char> buffer(size == 0 ? chunkSize : size);
    State state;
    if (algorithm.init(&state) != 1) {
        ::close(fd);
        return std::unexpected(FileSystemError{"digest", file, ENOMEM});
    }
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
        // Only the n bytes just read are fed in; after a short read the rest of the buffer holds
        // older data.
        if (algorithm.update(&state, buffer.data(), static_cast<std::size_t>(n)) != 1) {
            ::close(fd);
            return std::unexpected(FileSystemError{"digest", file, ENOMEM});
        }
    }
    ::close(fd);
    // Sized for the longer digest. MD5 fills the first 16 bytes, and algorithm.bytes keeps hex
    // from reading the unset rest.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (algorithm.finish(digest, &state) != 1)
        std::abort();
    return hex(digest, algorithm.bytes);
}

} // namespace

std::expected<std::string, FileSystemError> sha256(const std::filesystem::path& file, std::size_t size)
{
    return fileDigest(file, size, sha256Of);
}

std::expected<std::string, FileSystemError> md5(const std::filesystem::path& file, std::size_t size)
{
    return fileDigest(file, size, md5Of);
}

QCoro::Task<std::expected<std::string, FileSystemError>> sha256Async(std::filesystem::path file, std::size_t size)
{
    // The lambda owns the path, so the worker does not depend on the caller's arguments.
    auto future = QtConcurrent::run([file = std::move(file), size] { return sha256(file, size); });
    co_return co_await future;
}

std::string sha256(std::string_view bytes)
{
    // Fails only when OpenSSL cannot be loaded; there is no digest to give then.
    const auto& crypto = CryptoLibrary::shared();
    if (!crypto)
        std::abort();
    SHA256_CTX state;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The || chain fixes the order init, update, final and stops at the first failure.
    if (crypto->sha256Init(&state) != 1 || crypto->sha256Update(&state, bytes.data(), bytes.size()) != 1
        || crypto->sha256Final(digest, &state) != 1)
        std::abort();
    return hex(digest);
}

bool isSHA256Hex(std::string_view text)
{
    // Two characters for each of the 32 digest bytes.
    if (text.size() != 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace core::FileDigest
