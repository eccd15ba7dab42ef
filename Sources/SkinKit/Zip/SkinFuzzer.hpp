// Damages a valid skin archive in one of nine ways, every random decision drawn from the caller's
// generator (see RandomDraws.hpp), so a seed gives the same archive again. Produces bytes only.
//
//   core::SeededRandom random(7);
//   std::string bad = SkinFuzzer::mutate(skin, SkinFuzzer::Mutation::wrongSizes, random);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/SeededRandom.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

namespace skinkit::SkinFuzzer {

enum class Mutation {
    truncate,
    bitFlips,
    wrongSizes,
    nestedFolders,
    cp437Names,
    duplicates,
    corruptImages,
    endRecord,
    hostileText,
};

inline constexpr std::array<Mutation, 9> allMutations{
    Mutation::truncate,   Mutation::bitFlips,      Mutation::wrongSizes, Mutation::nestedFolders, Mutation::cp437Names,
    Mutation::duplicates, Mutation::corruptImages, Mutation::endRecord,  Mutation::hostileText,
};

// The case name: "truncate", "bitFlips", ...
std::string_view toString(Mutation mutation);
std::optional<Mutation> mutationFromString(std::string_view text);

// Never fails: a mutation that cannot apply returns the input unchanged.
std::string mutate(std::string_view archive, Mutation mutation, core::SeededRandom& random);

// The six hostile text files, built once.
const std::vector<std::string>& hostileTexts();

// 70 bytes: a 24-bit BMP header claiming the size, then 16 bytes of 0x7F.
std::string hugeBMPHeader(std::int32_t width, std::int32_t height);

// Every offset of the 4-byte signature, overlapping ones included, ascending.
std::vector<std::size_t> signatureOffsets(std::string_view bytes, std::string_view signature);

// Writes the value little-endian when 0 <= offset and offset + 4 <= size; otherwise nothing.
void write32(std::string& bytes, std::int64_t offset, std::uint32_t value);

} // namespace skinkit::SkinFuzzer
