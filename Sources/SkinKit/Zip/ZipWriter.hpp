// A small ZIP writer: in-memory files to one archive, deflated with our own fixed-Huffman encoder
// where that makes the entry smaller. No zip64, data descriptors, extra fields or encryption; every
// entry is dated 1 January 1980, 00:00.
//
//   std::string zip = ZipWriter::archive({{"main.bmp", bmp, ZipWriter::Method::deflate}}, "");
//
// Sizes stay within the format's 16- and 32-bit fields: no caller comes near them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace skinkit::ZipWriter {

enum class Method {
    stored,
    deflate,
};

struct Entry {
    // UTF-8; written with the UTF-8 flag when it has any byte of 0x80 or above.
    std::string path;
    std::string data;
    Method method = Method::stored;
    // Written as the name instead of `path`, unchanged and without the UTF-8 flag.
    std::optional<std::string> rawName;

    bool operator==(const Entry&) const = default;
};

// Entries go out in the given order and form (duplicates and folder names included). The comment
// is cut at 65,535 bytes.
std::string archive(const std::vector<Entry>& entries, const std::string& comment);

} // namespace skinkit::ZipWriter
