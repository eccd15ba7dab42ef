/*
 * Builds a two-entry ZIP in memory whose first entry is a long run of zeros, without holding that
 * run whole. make() takes the checksum from zerosCRC() and the compressed bytes from
 * deflateZeros(), then writes local headers and payloads to one string and directory records to
 * another. The directory and end record are appended last, once their offsets are known.
 */
#include "SkinKit/Zip/ZipBomb.hpp"

#include <array>
#include <vector>

#include <zlib.h>

#include "SkinKit/Zip/ByteAppend.hpp"
#include "SkinKit/Zip/CRC32.hpp"

namespace skinkit::ZipBomb {

namespace {

using Matrix = std::array<std::uint32_t, 32>; // columns

// XORs together the columns picked by the set bits: 0b101 gives matrix[0] ^ matrix[2]. The loop
// ends when no bits are left, so i stays below 32.
std::uint32_t applyTo(const Matrix& matrix, std::uint32_t vector)
{
    std::uint32_t out = 0;
    for (int i = 0; vector != 0; ++i, vector >>= 1) {
        if (vector & 1)
            out ^= matrix[i];
    }
    return out;
}

// The product applies b first and then a, since each column of b is passed through a.
Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix out{};
    for (int i = 0; i < 32; ++i)
        out[i] = applyTo(a, b[i]);
    return out;
}

// The declared size is kept apart from the payload so that the two can disagree.
struct BombEntry {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc;
    std::string payload;
    std::uint32_t declaredSize;
};

} // namespace

// Feeding a zero byte is a linear step on the CRC register, so many steps become a matrix power
// found by repeated squaring. For a count of 5, binary 101, power gathers step^1 and step^4.
std::uint32_t zerosCRC(std::int64_t count)
{
    if (count <= 0)
        return 0;
    const auto& table = CRC32::table();
    Matrix step{};
    // Column i is what one zero byte makes of a register with only bit i set.
    for (int i = 0; i < 32; ++i) {
        std::uint32_t reg = 1u << i;
        step[i] = table[reg & 0xFF] ^ (reg >> 8);
    }
    // Starts as the identity matrix, which stands for zero steps.
    Matrix power{};
    for (int i = 0; i < 32; ++i)
        power[i] = 1u << i;
    auto remaining = static_cast<std::uint64_t>(count);
    while (remaining != 0) {
        if (remaining & 1)
            power = multiply(step, power);
        remaining >>= 1;
        if (remaining != 0)
            step = multiply(step, step);
    }
    // CRC-32 starts from an all-ones register and inverts the final one.
    return ~applyTo(power, 0xFFFFFFFFu);
}

// A count of zero or less still yields a valid, empty DEFLATE stream; only an encoder error
// returns an empty string.
std::string deflateZeros(std::int64_t count)
{
    constexpr std::size_t chunk = 4'194'304;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::vector<unsigned char> zeros(chunk, 0);
    std::vector<unsigned char> buffer(65'536);
    std::string out;
    auto remaining = static_cast<std::uint64_t>(count > 0 ? count : 0);
    int status = Z_OK;
    do {
        const std::size_t take = remaining < chunk ? static_cast<std::size_t>(remaining) : chunk;
        remaining -= take;
        // Z_FINISH goes only with the last chunk: 5 MiB is fed as 4 MiB with Z_NO_FLUSH, then 1
        // MiB with Z_FINISH.
        const int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = static_cast<uInt>(take);
        // A completely filled buffer may mean more output is pending, so deflate is called again
        // until it leaves room.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                return {};
            }
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (remaining != 0);
    deflateEnd(&stream);
    return out;
}

std::string make(const std::string& name, std::int64_t uncompressedSize, std::optional<std::int64_t> lie)
{
    const std::string viscolor = "0,0,0\r\n";
    // The lie changes only the size written in both headers; the CRC and payload still describe
    // the real zeros.
    const std::int64_t declared = lie.value_or(uncompressedSize);
    std::vector<BombEntry> entries{
        {name, 8, zerosCRC(uncompressedSize), deflateZeros(uncompressedSize),
         static_cast<std::uint32_t>(declared & 0xFFFFFFFF)},
        {"Skin/viscolor.txt", 0, CRC32::checksum(viscolor), viscolor, 7},
    };
    std::string out;
    std::string directory;
    for (const auto& entry : entries) {
        // Taken before the local header is appended, because the directory record must point at
        // that header.
        const auto offset = static_cast<std::uint32_t>(out.size());
        appendU32(out, 0x04034B50);
        appendU16(out, 20);
        appendU16(out, 0);
        appendU16(out, entry.method);
        appendU16(out, 0);
        appendU16(out, 0x0021);
        appendU32(out, entry.crc);
        appendU32(out, static_cast<std::uint32_t>(entry.payload.size()));
        appendU32(out, entry.declaredSize);
        appendU16(out, static_cast<std::uint16_t>(entry.name.size()));
        appendU16(out, 0);
        out += entry.name;
        out += entry.payload;

        appendU32(directory, 0x02014B50);
        appendU16(directory, 20);
        appendU16(directory, 20);
        appendU16(directory, 0);
        appendU16(directory, entry.method);
        appendU16(directory, 0);
        appendU16(directory, 0x0021);
        appendU32(directory, entry.crc);
        appendU32(directory, static_cast<std::uint32_t>(entry.payload.size()));
        appendU32(directory, entry.declaredSize);
        appendU16(directory, static_cast<std::uint16_t>(entry.name.size()));
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU32(directory, 0);
        appendU32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    appendU32(out, 0x06054B50);
    appendU16(out, 0);
    appendU16(out, 0);
    appendU16(out, static_cast<std::uint16_t>(entries.size()));
    appendU16(out, static_cast<std::uint16_t>(entries.size()));
    appendU32(out, static_cast<std::uint32_t>(directory.size()));
    appendU32(out, directoryOffset);
    appendU16(out, 0);
    return out;
}

} // namespace skinkit::ZipBomb
