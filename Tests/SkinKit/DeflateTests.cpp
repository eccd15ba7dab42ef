/*
 * Checks the deflate encoder from three sides: exact bits for tiny and repetitive input, round
 * trips through zlib in this process, and the same streams read by Python's zlib. One list of
 * named inputs feeds both round-trip tests, and the names also become file names there, so they
 * must stay unique.
 */
#include "SkinKit/Zip/Deflate.hpp"

#include "Core/SeededRandom.hpp"
#include "RandomBytes.hpp"
#include "Support/TempDir.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace skinkit;
using skintest::randomBytes;

namespace {

std::string inflateRaw(const std::string& encoded, std::size_t expected)
{
    // The 16 spare bytes let a stream that yields a little too much show up as a longer string
    // instead of being cut to the expected length.
    std::string out(expected + 16, '\0');
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data without a zlib header or checksum.
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(encoded.data()));
    stream.avail_in = uInt(encoded.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // Z_FINISH asks for the whole stream in one call, so output that doesn't fit ends in a status
    // other than Z_STREAM_END.
    int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(status, Z_STREAM_END);
    return out;
}

std::vector<std::pair<std::string, std::string>> inputs()
{
    std::vector<std::pair<std::string, std::string>> list;
    list.emplace_back("empty", "");
    list.emplace_back("one", "a");
    list.emplace_back("two", "ab");
    list.emplace_back("run300", std::string(300, 'x'));
    list.emplace_back("text", [] {
        std::string text;
        for (int i = 0; i < 2000; ++i)
            text += "[Text]\nNormal=#00FF00\nCurrent=#FFFFFF\nNormalBG=#000000\nFont=Arial " + std::to_string(i) + "\n";
        return text;
    }());
    list.emplace_back("random", randomBytes(70'000, 1));
    // Rows of a sheet whose repeats lie just inside and just past the 32 KiB window.
    list.emplace_back("rows", [] {
        // Rows are 825 bytes. Random rows stand at 0, 40 and 80, so row 41 finds its nearest copy
        // in row 39, 1,650 bytes back.
        std::string row = randomBytes(275 * 3, 2);
        std::string bytes;
        for (int i = 0; i < 120; ++i)
            bytes += (i % 40 == 0) ? randomBytes(row.size(), 100 + i) : row;
        return bytes;
    }());
    // The second block starts 32,773 bytes after the first, 5 beyond the longest distance deflate
    // can express, so its copy can't be written as a match.
    list.emplace_back("farRepeat", randomBytes(32'768, 3) + randomBytes(5, 4) + randomBytes(32'768, 3));
    list.emplace_back("allBytes", [] {
        std::string bytes;
        for (int round = 0; round < 300; ++round)
            for (int b = 0; b < 256; ++b)
                bytes.push_back(char(b ^ (round & 7)));
        return bytes;
    }());
    list.emplace_back("longW", std::string(70'000, 'W'));
    return list;
}

} // namespace

TEST(Deflate, EmptyInputIsTheFinalFixedBlockAlone)
{
    // Bits 1, 1, 0 mark a final block with fixed codes, and seven zero bits end it: 10 bits,
    // padded to two bytes.
    EXPECT_EQ(Deflate::encode(""), std::string("\x03\x00", 2));
}

// 'x' as a literal (8 bits 0x30 + 120), then symbol 285 with distance code 0, then length 41
// (symbol 273 + 3 extra bits of value 6) at distance 1, then the end of block.
TEST(Deflate, RunOfEqualBytesIsOneLiteralAndTwoMatches)
{
    std::string encoded = Deflate::encode(std::string(300, 'x'));
    // Reads bits from the low end of each byte; both methods advance the same position, so the
    // checks below must follow stream order.
    struct Bits {
        const std::string& bytes;
        std::size_t position = 0;
        std::uint32_t read(int count)
        {
            std::uint32_t value = 0;
            for (int i = 0; i < count; ++i, ++position)
                value |= std::uint32_t((static_cast<unsigned char>(bytes[position / 8]) >> (position % 8)) & 1) << i;
            return value;
        }
        std::uint32_t code(int count) // Huffman codes arrive most significant bit first
        {
            std::uint32_t value = 0;
            for (int i = 0; i < count; ++i)
                value = (value << 1) | read(1);
            return value;
        }
    } bits{encoded};
    EXPECT_EQ(bits.read(3), 3u);
    EXPECT_EQ(bits.code(8), 0x30u + 'x');
    // Fixed codes for symbols 280 to 287 are 8 bits long and start at 0xC0; those for 256 to 279
    // are 7 bits and start at 0, so 273 reads as 17.
    EXPECT_EQ(bits.code(8), 0xC0u + 285 - 280);
    EXPECT_EQ(bits.code(5), 0u);
    EXPECT_EQ(bits.code(7), 273u - 256);
    EXPECT_EQ(bits.read(3), 41u - 35);
    EXPECT_EQ(bits.code(5), 0u);
    EXPECT_EQ(bits.code(7), 0u);
    // The fields add up to 46 bits, which round up to 6 bytes; a longer result would mean trailing
    // data.
    EXPECT_EQ((bits.position + 7) / 8, encoded.size());
    EXPECT_EQ(inflateRaw(encoded, 300), std::string(300, 'x'));
}

TEST(Deflate, EveryInputRoundTripsThroughZlib)
{
    for (const auto& [name, input] : inputs())
        EXPECT_EQ(inflateRaw(Deflate::encode(input), input.size()), input) << name;
}

TEST(Deflate, PythonZlibReadsEveryStream)
{
    SKIN_REQUIRE_TOOL(python, "python3");
    testsupport::TempDir dir;
    // The script must report this same number, so a run that finds no files can't pass.
    int count = 0;
    for (const auto& [name, input] : inputs()) {
        skintools::writeFile(dir / (name + ".in"), input);
        skintools::writeFile(dir / (name + ".deflate"), Deflate::encode(input));
        ++count;
    }
    auto result = skintools::run(python, {"-c", R"(
import glob, sys, zlib
bad = 0
for path in sorted(glob.glob(sys.argv[1] + "/*.deflate")):
    data = open(path, "rb").read()
    want = open(path[:-len(".deflate")] + ".in", "rb").read()
    if zlib.decompress(data, -15) != want:
        print("mismatch", path); bad += 1
print("checked", len(glob.glob(sys.argv[1] + "/*.deflate")), "bad", bad)
)",
                                          dir.path().string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "checked " + std::to_string(count) + " bad 0\n") << result.err;
}

TEST(Deflate, CompressesRepetitiveInput)
{
    // At 258 bytes a match this takes about 388 matches of 13 bits, some 630 bytes.
    std::string text(100'000, 'a');
    EXPECT_LT(Deflate::encode(text).size(), 1'000u);
    std::string random = randomBytes(10'000, 9);
    // Fixed codes spend 8 or 9 bits per literal: random input grows a little.
    EXPECT_GT(Deflate::encode(random).size(), random.size());
}
