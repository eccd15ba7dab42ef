// A small archive whose first entry inflates to a huge run of zero bytes, optionally declaring a
// false size, for exercising the reader's limits. Produces bytes only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skinkit::ZipBomb {

// Entries: `name` (deflated zeros, declared as `lie` when given) and "Skin/viscolor.txt".
std::string make(const std::string& name, std::int64_t uncompressedSize,
                 std::optional<std::int64_t> lie = std::nullopt);

// Raw DEFLATE of `count` zeros through zlib, fed 4 MiB at a time: the zeros never exist whole.
// Empty when the encoder cannot start.
std::string deflateZeros(std::int64_t count);

// The ZIP CRC-32 of `count` zero bytes by GF(2) matrix powers, without the bytes; 0 for count <= 0.
std::uint32_t zerosCRC(std::int64_t count);

} // namespace skinkit::ZipBomb
