#include "Core/FileDigest.hpp"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "Core/CryptoLibrary.hpp"

namespace core::FileDigest {

namespace {

constexpr std::size_t digestBytes = 32;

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

// OpenSSL's EVP digest uses the CPU's SHA instructions where it has them.
struct Context {
    const CryptoLibrary::Functions& crypto;
    EVP_MD_CTX* context;
    const EVP_MD* algorithm;
    std::size_t bytes;
    ~Context()
    {
        if (context)
            crypto.freeContext(context);
    }
    Context(const CryptoLibrary::Functions& crypto, const EVP_MD* algorithm, std::size_t bytes)
        : crypto(crypto)
        , context(crypto.newContext())
        , algorithm(algorithm)
        , bytes(bytes)
    {
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    bool start() { return context && crypto.digestInit(context, algorithm, nullptr) == 1; }
    bool update(const void* data, std::size_t size) { return crypto.digestUpdate(context, data, size) == 1; }
    std::string finish()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (crypto.digestFinal(context, digest, &length) != 1 || length != bytes)
            std::abort();
        return hex(digest, bytes);
    }
};

using Algorithm = decltype(&CryptoLibrary::Functions::sha256);

std::expected<std::string, FileSystemError> fileDigest(const std::filesystem::path& file, std::size_t size,
                                                       Algorithm algorithm, std::size_t bytes)
{
    const auto& crypto = CryptoLibrary::shared();
    if (!crypto)
        return std::unexpected(FileSystemError{"digest", file, ELIBACC});
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(FileSystemError{"open", file, errno});
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(size == 0 ? chunkSize : size);
    Context context(*crypto, ((*crypto).*algorithm)(), bytes);
    if (!context.start()) {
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
        if (!context.update(buffer.data(), static_cast<std::size_t>(n))) {
            ::close(fd);
            return std::unexpected(FileSystemError{"digest", file, ENOMEM});
        }
    }
    ::close(fd);
    return context.finish();
}

} // namespace

std::expected<std::string, FileSystemError> sha256(const std::filesystem::path& file, std::size_t size)
{
    return fileDigest(file, size, &CryptoLibrary::Functions::sha256, digestBytes);
}

std::expected<std::string, FileSystemError> md5(const std::filesystem::path& file, std::size_t size)
{
    return fileDigest(file, size, &CryptoLibrary::Functions::md5, 16);
}

QCoro::Task<std::expected<std::string, FileSystemError>> sha256Async(std::filesystem::path file, std::size_t size)
{
    auto future = QtConcurrent::run([file = std::move(file), size] { return sha256(file, size); });
    co_return co_await future;
}

std::string sha256(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fails only when OpenSSL cannot be loaded or allocate its context; there is no digest to give then.
    const auto& crypto = CryptoLibrary::shared();
    if (!crypto || crypto->digest(bytes.data(), bytes.size(), digest, &length, crypto->sha256(), nullptr) != 1
        || length != digestBytes)
        std::abort();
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
