/*
 * Puts damaged and oversized archives through the zip reader and checks that it refuses them with
 * an error or reads what it can. ZipBomb builds small archives that unpack to huge runs of zeros,
 * with a true or a false declared size. SkinFuzzer damages a sample skin in ways picked by a
 * seeded generator, so a run can be repeated. The helper tests come before the final sweep, which
 * relies on those mutations.
 */
#include "SkinKit/Zip/CRC32.hpp"
#include "SkinKit/Zip/SkinFuzzer.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ZipBomb.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

#include "Core/SeededRandom.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

using namespace skinkit;
using SkinFuzzer::Mutation;
using ZipWriter::Method;

namespace {

// Mixes a folder entry, stored and deflated files, and texts with both kinds of line ending, so
// the mutations have varied material. Tests below count on its six entries, one of them the
// folder.
std::string sampleSkin()
{
    std::string bmp = SkinFuzzer::hugeBMPHeader(4, 4);
    bmp += std::string(200, '\x20');
    return ZipWriter::archive({{"Skin/", "", Method::stored, std::nullopt},
                               {"Skin/main.bmp", bmp, Method::deflate, std::nullopt},
                               {"Skin/cbuttons.bmp", bmp, Method::stored, std::nullopt},
                               {"Skin/viscolor.txt", "0,0,0\r\n24,33,41\r\n", Method::stored, std::nullopt},
                               {"Skin/region.txt", "[Normal]\nNumPoints=4\nPointList=0,0 275,0 275,116 0,116\n",
                                Method::deflate, std::nullopt},
                               {"Skin/pledit.txt", "[Text]\nNormal=#00FF00\n", Method::stored, std::nullopt}},
                              "");
}

// Reads everything the reader will give, as the loader would.
void readAll(const std::string& bytes)
{
    auto archive = ZipArchive::open(std::string_view(bytes), ZipLimits::skin);
    if (!archive)
        return;
    // Results are thrown away on purpose: an error is as good as data here, and only a crash or a
    // sanitizer report counts as failure.
    for (const auto& entry : archive->entries())
        (void)entry.basename();
    (void)archive->contents(archive->entries());
}

} // namespace

TEST(ZipBomb, OneGibibyteOfZerosIsRefusedByItsDeclaredSize)
{
    std::string bomb = ZipBomb::make("main.bmp", 1'073'741'824);
    // Deflate shrinks zeros by at most about 1,032 to 1, so 1 GiB still needs roughly 1 MiB.
    EXPECT_LT(bomb.size(), 2u * 1024 * 1024);
    auto archive = ZipArchive::open(std::string_view(bomb), ZipLimits::skin);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries().size(), 2u);
    EXPECT_EQ(archive->entries()[0].uncompressedSize, 1'073'741'824);
    EXPECT_EQ(archive->contents(archive->entries()[0]).error().description(),
              "entry main.bmp too large (1073741824 bytes)");
    // The oversized entry doesn't spoil its neighbour when that is read alone, but reading the
    // whole list fails as one.
    EXPECT_EQ(archive->contents(archive->entries()[1]).value(), "0,0,0\r\n");
    EXPECT_EQ(archive->contents(archive->entries()).error().description(),
              "entry main.bmp too large (1073741824 bytes)");
}

TEST(ZipBomb, ALyingSizeStopsTheInflate)
{
    // The third argument is the declared size. 1,000 bytes pass the size limit, so the mismatch
    // can only come to light while inflating.
    std::string bomb = ZipBomb::make("main.bmp", 1'073'741'824, 1000);
    auto archive = ZipArchive::open(std::string_view(bomb), ZipLimits::skin);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->contents(archive->entries()[0]).error().description(),
              "entry main.bmp does not inflate to its declared size");

    // A declared size of 0 yields an empty string, not an error, although a million zeros were
    // packed.
    std::string zero = ZipBomb::make("main.bmp", 1'000'000, 0);
    auto empty = ZipArchive::open(std::string_view(zero), ZipLimits::skin);
    EXPECT_EQ(empty->contents(empty->entries()[0]).value(), "");

    std::string honest = ZipBomb::make("main.bmp", 1'000'000);
    auto small = ZipArchive::open(std::string_view(honest), ZipLimits::skin);
    auto bytes = small->contents(small->entries()[0]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, std::string(1'000'000, '\0'));
    EXPECT_EQ(small->entries()[0].crc32, CRC32::checksum(*bytes));
}

TEST(ZipBomb, ZerosCRCAgreesWithByteByByteAndPython)
{
    EXPECT_EQ(ZipBomb::zerosCRC(0), 0u);
    EXPECT_EQ(ZipBomb::zerosCRC(-5), 0u);
    // Each length is compared with a checksum over real zeros, up to 65,537, one past 2 to the
    // 16th.
    for (std::int64_t n : {1, 2, 7, 1000, 65'537})
        EXPECT_EQ(ZipBomb::zerosCRC(n), CRC32::checksum(std::string(std::size_t(n), '\0'))) << n;

    SKIN_REQUIRE_TOOL(python, "python3");
    // Python feeds 1 MiB at a time and carries the CRC along, so it never holds the full 1 GiB.
    auto result = skintools::run(python, {"-c", R"(
import zlib
chunk = bytes(1 << 20)
for n in (1, 1000, 1 << 20, 1 << 30):
    crc = 0
    left = n
    while left:
        take = min(left, len(chunk))
        crc = zlib.crc32(chunk[:take], crc)
        left -= take
    print(crc)
)"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string expected;
    // These lengths must match the script's list in value and order, since the outputs are
    // compared as one text.
    for (std::int64_t n : {1LL, 1000LL, 1LL << 20, 1LL << 30})
        expected += std::to_string(ZipBomb::zerosCRC(n)) + "\n";
    EXPECT_EQ(result.out, expected);
}

TEST(SkinFuzzer, MutationNames)
{
    ASSERT_EQ(SkinFuzzer::allMutations.size(), 9u);
    for (Mutation mutation : SkinFuzzer::allMutations)
        EXPECT_EQ(SkinFuzzer::mutationFromString(SkinFuzzer::toString(mutation)), mutation);
    EXPECT_EQ(SkinFuzzer::toString(Mutation::cp437Names), "cp437Names");
    EXPECT_FALSE(SkinFuzzer::mutationFromString("Truncate"));
}

TEST(SkinFuzzer, HostileTextsHaveTheirSizes)
{
    const auto& texts = SkinFuzzer::hostileTexts();
    ASSERT_EQ(texts.size(), 6u);
    // Pins the length of each text, so an edit to one of them must be matched here.
    const std::size_t sizes[] = {106, 44'030, 95, 4'819, 70'064, 59};
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i].size(), sizes[i]) << i;
    EXPECT_EQ(SkinFuzzer::hugeBMPHeader(60'000, -60'000).size(), 70u);
}

TEST(SkinFuzzer, SignatureOffsetsAndWrite32)
{
    // Matches may overlap: "aaaa" is found at both 0 and 1. A text shorter than the pattern gives
    // no offsets.
    EXPECT_EQ(SkinFuzzer::signatureOffsets("aaaaa", "aaaa"), (std::vector<std::size_t>{0, 1}));
    EXPECT_TRUE(SkinFuzzer::signatureOffsets("aaa", "aaaa").empty());
    std::string bytes(6, '\0');
    // Four bytes from offset 3 would run past the end of 6, so nothing is written, not even the
    // part that fits. Offset -1 is ignored too, while offset 2 just fits and shows the low byte
    // first.
    SkinFuzzer::write32(bytes, 3, 0x01020304);
    EXPECT_EQ(bytes, std::string(6, '\0'));
    SkinFuzzer::write32(bytes, -1, 1);
    SkinFuzzer::write32(bytes, 2, 0x01020304);
    EXPECT_EQ(bytes, std::string("\0\0\x04\x03\x02\x01", 6));
}

TEST(SkinFuzzer, EmptyAndNonArchiveInputs)
{
    core::SeededRandom random(1);
    for (Mutation mutation : SkinFuzzer::allMutations)
        EXPECT_EQ(SkinFuzzer::mutate("", mutation, random), "") << SkinFuzzer::toString(mutation);
    EXPECT_EQ(SkinFuzzer::mutate("not a zip at all, not at all", Mutation::duplicates, random),
              "not a zip at all, not at all");
    // An archive with no entries and a comment comes back unchanged from this mutation.
    std::string commented = ZipWriter::archive({}, "a comment");
    EXPECT_EQ(SkinFuzzer::mutate(commented, Mutation::endRecord, random), commented);
}

TEST(SkinFuzzer, SeededRunsRepeat)
{
    std::string skin = sampleSkin();
    for (Mutation mutation : SkinFuzzer::allMutations) {
        // Two generators with one seed, because a shared one would have moved on before the second
        // call.
        core::SeededRandom a(42), b(42);
        EXPECT_EQ(SkinFuzzer::mutate(skin, mutation, a), SkinFuzzer::mutate(skin, mutation, b))
            << SkinFuzzer::toString(mutation);
    }
}

TEST(SkinFuzzer, MutationsDoWhatTheySay)
{
    std::string skin = sampleSkin();
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        // One generator serves all three mutations in turn, so the order of these calls decides
        // what the later ones draw.
        core::SeededRandom random(seed);
        EXPECT_LT(SkinFuzzer::mutate(skin, Mutation::truncate, random).size(), skin.size());

        std::string nested = SkinFuzzer::mutate(skin, Mutation::nestedFolders, random);
        auto archive = ZipArchive::open(std::string_view(nested), ZipLimits::skin);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->entries().size(), 5u) << "the folder entry is dropped";
        for (const auto& entry : archive->entries()) {
            EXPECT_TRUE(entry.path.starts_with("Skin") || entry.path.starts_with("my skin")
                        || entry.path.starts_with("__MACOSX") || entry.path.starts_with("x")
                        || entry.path.starts_with("Winamp Skins"))
                << entry.path;
        }

        // Clearing the UTF-8 flag must reach each entry, or the reader would take some names as
        // UTF-8.
        std::string cp437 = SkinFuzzer::mutate(skin, Mutation::cp437Names, random);
        archive = ZipArchive::open(std::string_view(cp437), ZipLimits::skin);
        ASSERT_TRUE(archive);
        for (const auto& entry : archive->entries())
            EXPECT_FALSE(entry.isUTF8());
    }
}

// Every mutation over 1,000 seeds: the reader refuses or reads, and never crashes. The fuzz
// script runs the same sweep under the address and undefined-behaviour sanitizers.
TEST(SkinFuzzer, ReaderSurvivesEveryMutation)
{
    std::string skin = sampleSkin();
    for (Mutation mutation : SkinFuzzer::allMutations) {
        for (std::uint64_t seed = 0; seed < 1000; ++seed) {
            // A fresh generator for each pair means a failure can be replayed from its mutation
            // and seed alone.
            core::SeededRandom random(seed);
            readAll(SkinFuzzer::mutate(skin, mutation, random));
        }
    }
}
