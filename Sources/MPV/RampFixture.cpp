/*
 * Generates the fixture in memory and puts it on disk under its final name only once it is
 * complete. wavData() makes the bytes, write() and ensure() hand them to writeBytes(), and
 * ensure() first asks holdsExactly() whether the file already there can stay. position() inverts
 * the right channel's formula in wavData(), so the two must change together.
 */
#include "MPV/RampFixture.hpp"

#include "Core/PrivateFolder.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mpv {

namespace {

using Kind = RampFixtureError::Kind;

RampFixtureError failure(Kind kind, const std::filesystem::path& path, std::string detail)
{
    return RampFixtureError{kind, path.string(), std::move(detail)};
}

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Stores the lowest byte first, as RIFF requires, whatever the host's byte order: 44100 (0xAC44)
// becomes 44 AC 00 00. The vector must already reach past at + 3.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The parameter type admits only four-letter literals; their terminator is not copied.
void putTag(std::vector<uint8_t>& out, size_t at, const char (&tag)[5])
{
    std::memcpy(out.data() + at, tag, 4);
}

void putFloat(std::vector<uint8_t>& out, size_t at, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    put32(out, at, bits);
}

// write() may accept only part of the data, so the loop goes on from where it stopped. On failure
// errno is left for the caller to read at once.
bool writeAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// True when the file at `path` (not followed if a link) holds exactly `expected`.
bool holdsExactly(const std::filesystem::path& path, const std::vector<uint8_t>& expected)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info { };
    // Asked of the open descriptor, so type and size belong to the file being read even if the
    // path is replaced meanwhile.
    bool same =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == expected.size();
    std::vector<uint8_t> chunk(1 << 20);
    size_t offset = 0;
    while (same && offset < expected.size()) {
        const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), expected.size() - offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 means the file shrank after fstat, which counts as different. Short reads
        // are fine, since offset advances by what came.
        if (n <= 0 || std::memcmp(chunk.data(), expected.data() + offset, static_cast<size_t>(n)) != 0) {
            same = false;
            break;
        }
        offset += static_cast<size_t>(n);
    }
    ::close(fd);
    return same && offset == expected.size();
}

std::expected<void, RampFixtureError> writeBytes(const std::filesystem::path& to, const std::vector<uint8_t>& bytes)
{
    struct stat existing { };
    // lstat looks at the link itself, where stat would report its target.
    if (::lstat(to.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode))
        return std::unexpected(failure(Kind::link, to, "a link is in the way"));

    // A bare file name has an empty parent, which stands for the current folder.
    const std::filesystem::path parent = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        return std::unexpected(failure(Kind::folder, parent, ec.message()));

    // mkostemp opens with O_CREAT | O_EXCL, so a planted file or link is never reused.
    std::string temp = (parent / ("." + to.filename().string() + ".XXXXXX")).string();
    // mkostemp writes the chosen name over the X's in temp. The file sits in the target's own
    // folder because rename() cannot cross file systems.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(failure(Kind::write, parent, errnoText(errno)));
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    // Saved at once, as close() and unlink() below may overwrite errno.
    int error = ok ? 0 : errno;
    // Flushed before the rename, so that the final name is not given to data still waiting to be
    // stored.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // Closed in either case, but an earlier error is kept as the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), to.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return std::unexpected(failure(Kind::write, to, errnoText(error)));
    }
    return {};
}

} // namespace

std::string RampFixtureError::description() const
{
    switch (kind) {
    case Kind::invalidParameters:
        return fmt::format("ramp fixture parameters out of range: {}", detail);
    case Kind::folder:
        return fmt::format("ramp fixture folder {}: {}", path, detail);
    case Kind::write:
        return fmt::format("ramp fixture could not be written to {}: {}", path, detail);
    case Kind::link:
        return fmt::format("ramp fixture refused at {}: {}", path, detail);
    case Kind::unsafeFolder:
        return fmt::format("ramp fixture folder {} is not private: {}", path, detail);
    }
    // Reached only if kind holds a value outside the enumerators.
    return "ramp fixture error";
}

namespace RampFixture {

std::vector<uint8_t> wavData(int rate, double length)
{
    const double product = static_cast<double>(rate) * length;
    // The byte rate in the header is rate x 8 and must fit 32 bits; 2^29 x 8 is already 2^32. A
    // product of 0 passes and gives a bare header.
    if (rate < 0 || rate >= (1 << 29) || !std::isfinite(product) || product < 0)
        return {};
    const double framesExact = std::trunc(product);
    // Every header field must fit 32 bits: frames x 8 + 36 below 2^32.
    if (framesExact * 8.0 + 36.0 >= 4294967296.0)
        return {};
    const auto frames = static_cast<uint64_t>(framesExact);
    // A frame is two 4-byte samples. The defaults give 44100 x 60 = 2,646,000 frames, 21,168,000
    // bytes, and with the 44 of the header exactly defaultFileSize.
    const uint64_t dataSize = frames * 8;

    std::vector<uint8_t> out(44 + dataSize);
    putTag(out, 0, "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, hence 36 and not 44.
    put32(out, 4, static_cast<uint32_t>(36 + dataSize));
    putTag(out, 8, "WAVE");
    putTag(out, 12, "fmt ");
    put32(out, 16, 16);
    // Format 3 is IEEE float. The fields after it are 2 channels, the rate, bytes per second, 8
    // bytes per frame and 32 bits per sample.
    put16(out, 20, 3);
    put16(out, 22, 2);
    put32(out, 24, static_cast<uint32_t>(rate));
    put32(out, 28, static_cast<uint32_t>(rate) * 8);
    put16(out, 32, 8);
    put16(out, 34, 32);
    putTag(out, 36, "data");
    put32(out, 40, static_cast<uint32_t>(dataSize));

    const double low = static_cast<double>(rampLow);
    const double span = static_cast<double>(rampHigh) - low;
    for (uint64_t i = 0; i < frames; ++i) {
        // Computed from the index rather than summed up, so rounding errors do not pile up over
        // the file.
        const double t = static_cast<double>(i) / static_cast<double>(rate);
        const auto left = static_cast<float>(std::sin(t * 6283.185307179586) * 0.1);
        // With the defaults, t = 30 gives 30 x 1.8 / 60 - 0.9 = 0, the middle of the ramp.
        const auto right = static_cast<float>(t * span / length + low);
        putFloat(out, 44 + i * 8, left);
        putFloat(out, 48 + i * 8, right);
    }
    return out;
}

std::expected<void, RampFixtureError> write(const std::filesystem::path& to, int rate, double length)
{
    std::vector<uint8_t> bytes = wavData(rate, length);
    // Zero frames still yield 44 bytes, so empty can only mean refused parameters.
    if (bytes.empty())
        return std::unexpected(failure(Kind::invalidParameters, to, fmt::format("{} Hz for {} s", rate, length)));
    return writeBytes(to, bytes);
}

std::expected<std::filesystem::path, RampFixtureError> ensure(const std::filesystem::path& at)
{
    struct stat info { };
    const bool exists = ::lstat(at.c_str(), &info) == 0;
    if (exists && S_ISLNK(info.st_mode))
        return std::unexpected(failure(Kind::link, at, "a link is in the way"));

    const std::vector<uint8_t> expected = wavData(sampleRate, seconds);
    // A file of the right size is still read back: anyone could have put it there.
    if (exists && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == defaultFileSize
        && holdsExactly(at, expected))
        return at;
    if (auto written = writeBytes(at, expected); !written)
        return std::unexpected(written.error());
    return at;
}

std::expected<std::filesystem::path, RampFixtureError> defaultLocation(const core::Environment& environment)
{
    auto folder = core::PrivateFolder::harness(environment);
    if (!folder) {
        const auto kind =
            folder.error().kind == core::PrivateFolderError::Kind::unsafe ? Kind::unsafeFolder : Kind::folder;
        return std::unexpected(failure(kind, folder.error().path, folder.error().detail));
    }
    return *folder / "ramp60.wav";
}

// Undoes the ramp: 0 in a 60 s file gives 60 x 0.9 / 1.8 = 30 s. The float constants are widened
// just as wavData() widens its own. Nothing is clamped, so a sample outside the ramp gives a time
// outside the file.
double position(float fromRight, double length)
{
    return length * (static_cast<double>(fromRight) + static_cast<double>(0.9f)) / static_cast<double>(1.8f);
}

} // namespace RampFixture

} // namespace mpv
