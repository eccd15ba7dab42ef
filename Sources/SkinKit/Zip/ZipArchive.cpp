/*
 * Parses a ZIP's central directory once at open, then copies or inflates entries on demand from
 * the archive bytes it keeps. The opens that succeed all end in the rvalue overload of open(),
 * which runs readCentralDirectory() and then moves the bytes into a shared, read-only string.
 * contents() goes by the sizes, method and flags in the Entry and reads the local header only to
 * confirm its signature and find where the data starts. Deflated data goes on to inflate(), which
 * relies on the range checks contents() has already made.
 */
#include "SkinKit/Zip/ZipArchive.hpp"

#include <algorithm>
#include <climits>

#include <zlib.h>

#include "Core/FileBytes.hpp"
#include "SkinKit/Text/SkinTextDecoding.hpp"
#include "SkinKit/Zip/CP437.hpp"

namespace skinkit {

namespace {

constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
// The end record plus the longest comment.
constexpr std::size_t endSearchSpan = 22 + 65'535;

// Little-endian read: bytes 0x80 0x01 give 0x0180. The casts to unsigned char stop bytes of 0x80
// and above from sign-extending over the other half. The caller must have checked that at + 1 is
// in range.
std::uint16_t u16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at])
                                      | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::uint32_t u32(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(bytes, at)) | (static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16);
}

// Fails as a whole on the first bad entry, so a returned list is complete. Local header offsets
// are only copied here; contents() checks them against the archive when an entry is read.
std::expected<std::vector<ZipArchive::Entry>, ZipError> readCentralDirectory(std::string_view bytes,
                                                                             std::int64_t maxEntries)
{
    const std::size_t count = bytes.size();
    if (count < 22)
        return std::unexpected(ZipError::notAZip());
    // Starts at the last place a 22-byte end record fits and walks backwards past a trailing
    // comment. In a 100-byte archive with a 10-byte comment it starts at 78 and finds the record
    // at 68.
    std::size_t p = count - 22;
    const std::size_t lowest = count > endSearchSpan ? count - endSearchSpan : 0;
    for (;;) {
        if (u32(bytes, p) == endSignature)
            break;
        // Tested before the decrement, so p cannot wrap below zero when lowest is 0.
        if (p == lowest)
            return std::unexpected(ZipError::notAZip());
        --p;
    }
    const std::uint16_t thisDisk = u16(bytes, p + 4);
    const std::uint16_t directoryDisk = u16(bytes, p + 6);
    const std::uint16_t entriesHere = u16(bytes, p + 8);
    const std::uint16_t totalEntries = u16(bytes, p + 10);
    const std::uint32_t directorySize = u32(bytes, p + 12);
    const std::uint32_t directoryOffset = u32(bytes, p + 16);

    // All-ones fields are the zip64 markers. Testing them first makes such an archive report zip64
    // rather than a misleading entry count or range error.
    if (totalEntries == 0xFFFF || directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF)
        return std::unexpected(ZipError::zip64());
    if (thisDisk != 0 || directoryDisk != 0 || entriesHere != totalEntries)
        return std::unexpected(ZipError::corrupt("multi-disk archive"));
    // Comes before the reserve below, so the caller's limit also bounds that allocation.
    if (maxEntries < totalEntries)
        return std::unexpected(ZipError::tooManyEntries(totalEntries));
    // The offset is compared first so the unsigned subtraction cannot wrap. With the end record at
    // 1000 and an offset of 900, a size of 100 passes and 101 fails.
    if (directoryOffset > p || p - directoryOffset < directorySize)
        return std::unexpected(ZipError::corrupt("central directory out of range"));

    std::vector<ZipArchive::Entry> entries;
    entries.reserve(totalEntries);
    std::size_t o = directoryOffset;
    for (std::uint32_t i = 0; i < totalEntries; ++i) {
        // The 46 fixed bytes must end before the end record, which keeps every fixed-field read
        // below in range.
        if (o + 46 > p || u32(bytes, o) != centralSignature)
            return std::unexpected(ZipError::corrupt("bad central directory entry"));
        ZipArchive::Entry entry;
        entry.flags = u16(bytes, o + 8);
        entry.method = u16(bytes, o + 10);
        entry.crc32 = u32(bytes, o + 16);
        const std::uint32_t compressed = u32(bytes, o + 20);
        const std::uint32_t uncompressed = u32(bytes, o + 24);
        const std::size_t nameLength = u16(bytes, o + 28);
        const std::size_t extraLength = u16(bytes, o + 30);
        const std::size_t commentLength = u16(bytes, o + 32);
        const std::uint32_t localOffset = u32(bytes, o + 42);
        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            return std::unexpected(ZipError::zip64());
        if (o + 46 + nameLength > p)
            return std::unexpected(ZipError::corrupt("entry name out of range"));
        std::string_view name = bytes.substr(o + 46, nameLength);
        // isUTF8() reads entry.flags, so the flags must be filled in before this line.
        entry.path = entry.isUTF8() ? SkinTextDecoding::repair(name) : CP437::decode(name);
        entry.compressedSize = compressed;
        entry.uncompressedSize = uncompressed;
        entry.localHeaderOffset = localOffset;
        entries.push_back(std::move(entry));
        // Steps over the three variable-length parts. If they lead past the end record, the check
        // at the top of the next round rejects it.
        o += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

} // namespace

// Skips trailing separators, then walks back to the one before: "a/b//" gives end 3 and start 2,
// so "b". A path of separators only brings both to 0 and gives an empty string.
std::string ZipArchive::Entry::basename() const
{
    std::size_t end = path.size();
    while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\'))
        --end;
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\')
        --start;
    return path.substr(start, end - start);
}

std::expected<ZipArchive, ZipError> ZipArchive::open(std::string_view bytes, ZipLimits limits)
{
    // Repeats the check of the other overload so that an over-sized view is refused before it is
    // copied.
    if (limits.maxArchiveBytes < 0 || static_cast<std::uint64_t>(limits.maxArchiveBytes) < bytes.size())
        return std::unexpected(ZipError::archiveTooLarge(static_cast<std::int64_t>(bytes.size())));
    return open(std::string(bytes), limits);
}

std::expected<ZipArchive, ZipError> ZipArchive::open(std::string&& bytes, ZipLimits limits)
{
    // The sign is tested first because the cast would turn a negative limit into a huge one.
    if (limits.maxArchiveBytes < 0 || static_cast<std::uint64_t>(limits.maxArchiveBytes) < bytes.size())
        return std::unexpected(ZipError::archiveTooLarge(static_cast<std::int64_t>(bytes.size())));
    auto entries = readCentralDirectory(bytes, limits.maxEntries);
    if (!entries)
        return std::unexpected(entries.error());
    // The bytes are moved only after parsing succeeds, so a failed open leaves the caller's string
    // as it was.
    return ZipArchive(std::make_shared<const std::string>(std::move(bytes)), std::move(*entries), limits);
}

std::expected<ZipArchive, ZipFileError> ZipArchive::openFile(const std::filesystem::path& path, ZipLimits limits)
{
    // A negative limit is read with a bound of 0; open() tests the sign itself and refuses the
    // result.
    const std::uint64_t bound = limits.maxArchiveBytes > 0 ? static_cast<std::uint64_t>(limits.maxArchiveBytes) : 0;
    auto read = core::FileBytes::read(path, bound);
    if (!read)
        return std::unexpected(ZipFileError(read.error()));
    if (read->tooLarge) {
        // The error holds a signed number, so a larger size is clamped rather than turned
        // negative.
        auto size = static_cast<std::int64_t>(std::min<std::uint64_t>(read->size, INT64_MAX));
        return std::unexpected(ZipFileError(ZipError::archiveTooLarge(size)));
    }
    auto archive = open(std::move(read->bytes), limits);
    if (!archive)
        return std::unexpected(ZipFileError(archive.error()));
    return std::move(*archive);
}

// The order of the checks decides which error is reported: an encrypted entry with an unknown
// method counts as encrypted. The Entry comes from the caller, so its offset and sizes are tested
// against this archive's bytes.
ZipArchive::EntryResult ZipArchive::contents(const Entry& entry) const
{
    if (limits_.maxEntryBytes < entry.uncompressedSize)
        return std::unexpected(ZipError::entryTooLarge(entry.path, entry.uncompressedSize));
    if (limits_.maxEntryBytes < entry.compressedSize)
        return std::unexpected(ZipError::entryTooLarge(entry.path, entry.compressedSize));
    if (entry.isEncrypted())
        return std::unexpected(ZipError::encrypted(entry.path));
    if (entry.method != 0 && entry.method != 8)
        return std::unexpected(ZipError::unsupportedMethod(entry.path, entry.method));

    std::string_view bytes = *bytes_;
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t l = entry.localHeaderOffset;
    if (l < 0 || l + 30 > size || u32(bytes, static_cast<std::size_t>(l)) != localSignature)
        return std::unexpected(ZipError::corrupt("bad local header for " + entry.path));
    // The name and extra lengths come from the local header, as they may differ from the central
    // directory's. A header at 0 with an 8-byte name and no extra field puts the data at 38.
    const std::int64_t d =
        l + 30 + u16(bytes, static_cast<std::size_t>(l + 26)) + u16(bytes, static_cast<std::size_t>(l + 28));
    // d > size is tested first, so size - d is not negative when compared.
    if (d > size || size - d < entry.compressedSize || entry.compressedSize < 0)
        return std::unexpected(ZipError::corrupt("entry " + entry.path + " runs past the end of the archive"));

    if (entry.method == 0) {
        if (entry.compressedSize != entry.uncompressedSize)
            return std::unexpected(ZipError::sizeMismatch(entry.path));
        return std::string(bytes.substr(static_cast<std::size_t>(d), static_cast<std::size_t>(entry.compressedSize)));
    }
    return inflate(entry, static_cast<std::size_t>(d));
}

ZipArchive::EntryResult ZipArchive::inflate(const Entry& entry, std::size_t dataOffset) const
{
    // Nothing is decoded for an entry declared empty, and a negative size never reaches the cast
    // below.
    if (entry.uncompressedSize <= 0)
        return std::string();
    // One byte more than declared catches a stream that produces more.
    std::string output(static_cast<std::size_t>(entry.uncompressedSize) + 1, '\0');
    z_stream stream{};
    // Negative window bits select raw DEFLATE, which is what ZIP entries hold, without a zlib
    // header.
    if (inflateInit2(&stream, -15) != Z_OK)
        return std::unexpected(ZipError::sizeMismatch(entry.path));
    // Entry sizes come from 32-bit fields, so they fit zlib's counters.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes_->data() + dataOffset));
    stream.avail_in = static_cast<uInt>(entry.compressedSize);
    stream.next_out = reinterpret_cast<Bytef*>(output.data());
    stream.avail_out = static_cast<uInt>(output.size());
    // One call is enough because all input and output room is supplied at once. With 100 bytes
    // declared, a stream of 5,000 stops at 101 and one of 60 ends at 60; neither equals 100.
    int status = ::inflate(&stream, Z_FINISH);
    const auto written = static_cast<std::int64_t>(stream.total_out);
    inflateEnd(&stream);
    // A stream error, a short stream and an over-long one all end up here.
    if ((status != Z_STREAM_END && status != Z_BUF_ERROR && status != Z_OK) || written != entry.uncompressedSize)
        return std::unexpected(ZipError::sizeMismatch(entry.path));
    output.resize(static_cast<std::size_t>(entry.uncompressedSize));
    return output;
}

// Checks all declared sizes before reading anything, single entries first, so entryTooLarge wins
// over totalTooLarge.
std::expected<std::vector<ZipArchive::EntryResult>, ZipError> ZipArchive::contents(std::span<const Entry> entries) const
{
    for (const auto& entry : entries) {
        if (limits_.maxEntryBytes < entry.uncompressedSize || limits_.maxEntryBytes < entry.compressedSize)
            return std::unexpected(
                ZipError::entryTooLarge(entry.path, std::max(entry.compressedSize, entry.uncompressedSize)));
    }
    // An entry listed twice counts twice. Under ZipLimits::skin, three entries of 32 MiB just fit
    // the 96 MiB total and a fourth fails the batch.
    std::int64_t sum = 0;
    for (const auto& entry : entries)
        sum += entry.uncompressedSize;
    if (limits_.maxTotalBytes < sum)
        return std::unexpected(ZipError::totalTooLarge(sum));
    std::vector<EntryResult> results;
    results.reserve(entries.size());
    // A failed entry keeps its slot as an error, so results[i] belongs to entries[i].
    for (const auto& entry : entries)
        results.push_back(contents(entry));
    return results;
}

} // namespace skinkit
