/*
 * Serializes in-memory files into one ZIP string in a single pass over the entries. Each round
 * appends a local header, name and payload to the output and a matching record to a separate
 * directory string, both from the same values so that they agree. The directory, end record and
 * comment follow once all offsets are known.
 */
#include "SkinKit/Zip/ZipWriter.hpp"

#include <algorithm>
#include <cstdint>

#include "SkinKit/Zip/ByteAppend.hpp"
#include "SkinKit/Zip/CRC32.hpp"
#include "SkinKit/Zip/Deflate.hpp"

namespace skinkit::ZipWriter {

namespace {

// A DOS date packs the years since 1980 above four month bits and five day bits, so 0x0021 is year
// 0, month 1, day 1. Month and day count from 1, so plain zero would not be a real date.
constexpr std::uint16_t dosDate1980 = 0x0021;

} // namespace

std::string archive(const std::vector<Entry>& entries, const std::string& comment)
{
    std::string out;
    std::string directory;
    for (const auto& entry : entries) {
        const std::string& name = entry.rawName ? *entry.rawName : entry.path;
        const bool nonASCII = std::any_of(entry.path.begin(), entry.path.end(),
                                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        // A raw name has no promised encoding, so it never gets the UTF-8 flag, even when path has
        // non-ASCII bytes.
        const std::uint16_t flags = !entry.rawName && nonASCII ? 0x0800 : 0;
        const std::uint32_t crc = CRC32::checksum(entry.data);

        // Declared outside the branch because payload may refer to it until the entry is written.
        std::string encoded;
        bool deflated = false;
        if (entry.method == Method::deflate) {
            encoded = Deflate::encode(entry.data);
            // Deflate must win outright: 100 bytes that encode to 100 are stored, and so is empty
            // data.
            deflated = encoded.size() < entry.data.size();
        }
        const std::string& payload = deflated ? encoded : entry.data;
        const std::uint16_t version = deflated ? 20 : 10;
        const std::uint16_t method = deflated ? 8 : 0;
        // Where this entry's local header will start, so it must be read before anything is
        // appended.
        const auto offset = static_cast<std::uint32_t>(out.size());

        appendU32(out, 0x04034B50);
        appendU16(out, version);
        appendU16(out, flags);
        appendU16(out, method);
        appendU16(out, 0);
        appendU16(out, dosDate1980);
        appendU32(out, crc);
        appendU32(out, static_cast<std::uint32_t>(payload.size()));
        appendU32(out, static_cast<std::uint32_t>(entry.data.size()));
        appendU16(out, static_cast<std::uint16_t>(name.size()));
        appendU16(out, 0);
        out += name;
        out += payload;

        appendU32(directory, 0x02014B50);
        appendU16(directory, version);
        appendU16(directory, version);
        appendU16(directory, flags);
        appendU16(directory, method);
        appendU16(directory, 0);
        appendU16(directory, dosDate1980);
        appendU32(directory, crc);
        appendU32(directory, static_cast<std::uint32_t>(payload.size()));
        appendU32(directory, static_cast<std::uint32_t>(entry.data.size()));
        appendU16(directory, static_cast<std::uint16_t>(name.size()));
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU16(directory, 0);
        appendU32(directory, 0);
        appendU32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // The comment's length field has 16 bits, so a comment of 70,000 bytes keeps its first 65,535
    // and the length still matches.
    const std::string commentBytes = comment.substr(0, 65'535);
    appendU32(out, 0x06054B50);
    appendU16(out, 0);
    appendU16(out, 0);
    appendU16(out, static_cast<std::uint16_t>(entries.size()));
    appendU16(out, static_cast<std::uint16_t>(entries.size()));
    appendU32(out, static_cast<std::uint32_t>(directory.size()));
    appendU32(out, directoryOffset);
    appendU16(out, static_cast<std::uint16_t>(commentBytes.size()));
    out += commentBytes;
    return out;
}

} // namespace skinkit::ZipWriter
