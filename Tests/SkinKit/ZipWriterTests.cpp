/*
 * Builds ZIP archives in memory and checks them from three sides: raw bytes at fixed offsets, a
 * read back through ZipArchive, and the outside tools unzip, zipinfo and Python's zipfile. One
 * list of sample entries feeds the tests that need files, so their expected indexes, sizes and
 * names are tied to its order and contents. The CRC is checked on known values first and then
 * against what the reader reports for each entry.
 */
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"
#include "SkinKit/Zip/CRC32.hpp"

#include "Core/SeededRandom.hpp"
#include "RandomBytes.hpp"
#include "Support/TempDir.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

using namespace skinkit;
using skintest::randomBytes;
using ZipWriter::Method;

namespace {

// Reads a little-endian 16-bit field. The casts keep a byte of 0x80 or more from sign-extending
// into the high bits. Both `at` and `at + 1` must lie inside the string.
std::uint16_t u16(const std::string& bytes, std::size_t at)
{
    return std::uint16_t(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

std::vector<ZipWriter::Entry> sampleEntries()
{
    return {
        {"main.bmp", std::string(5000, 'B') + "tail", Method::deflate, std::nullopt},
        {"\xC3\xA9t\xC3\xA9.txt", "accent", Method::stored, std::nullopt},
        {"random.bin", randomBytes(4096, 5), Method::deflate, std::nullopt},
        {"empty.txt", "", Method::deflate, std::nullopt},
    };
}

} // namespace

TEST(CRC32, MatchesTheStandardCheckValue)
{
    EXPECT_EQ(CRC32::checksum("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32::checksum(""), 0u);
    // Entry 1 differs between the two bit orders of the CRC-32 table, so it pins the reflected
    // form that ZIP uses.
    EXPECT_EQ(CRC32::table()[1], 0x77073096u);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAndComment)
{
    std::string zip = ZipWriter::archive({}, "hello");
    ASSERT_EQ(zip.size(), 22u + 5);
    EXPECT_EQ(zip.substr(0, 4), "PK\x05\x06");
    EXPECT_EQ(zip.substr(22), "hello");
    // Offset 20 of the end record holds the comment length, the last field before the comment
    // itself.
    EXPECT_EQ(u16(zip, 20), 5);
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->entries().empty());
    // That length has 16 bits, so a comment of 70,000 bytes is cut to 65,535.
    EXPECT_EQ(ZipWriter::archive({}, std::string(70'000, 'c')).size(), 22u + 65'535);
}

TEST(ZipWriter, MethodsAndFlags)
{
    auto entries = sampleEntries();
    // The fourth field replaces the name in the archive: the bytes 0x80 0x81 are written, not the
    // UTF-8 path, and the UTF-8 flag stays clear.
    entries.push_back({"\xC3\xA9raw", "r", Method::stored, std::string("\x80\x81", 2)});
    std::string zip = ZipWriter::archive(entries, "");
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    ASSERT_TRUE(archive);
    const auto& read = archive->entries();
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].method, 8);
    EXPECT_EQ(read[0].flags, 0);
    // Bit 11 marks a UTF-8 name; the plain ASCII names leave it unset.
    EXPECT_EQ(read[1].flags, 0x0800);
    EXPECT_EQ(read[1].path, "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(read[2].method, 0) << "random bytes do not shrink, so they are stored";
    EXPECT_EQ(read[3].method, 0) << "an empty file is always stored";
    EXPECT_EQ(read[4].flags, 0);
    EXPECT_EQ(read[4].path, "\xC3\x87\xC3\xBC") << "a raw name reads back through code page 437";
    // Version made by / needed: 20 for deflated, 10 for stored.
    std::size_t central = zip.find("PK\x01\x02");
    EXPECT_EQ(u16(zip, central + 4), 20);
    EXPECT_EQ(u16(zip, central + 6), 20);
    // Starting one byte further on skips the first central header and finds that of the stored
    // accented entry.
    std::size_t second = zip.find("PK\x01\x02", central + 1);
    EXPECT_EQ(u16(zip, second + 6), 10);

    auto contents = archive->contents(read);
    ASSERT_TRUE(contents);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_TRUE((*contents)[i]) << i;
        EXPECT_EQ(*(*contents)[i], entries[i].data);
        EXPECT_EQ(read[i].crc32, CRC32::checksum(entries[i].data));
    }
}

TEST(ZipWriter, InfoZipTestsTheArchive)
{
    SKIN_REQUIRE_TOOL(unzip, "unzip");
    SKIN_REQUIRE_TOOL(zipinfo, "zipinfo");
    testsupport::TempDir dir;
    skintools::writeFile(dir / "x.zip", ZipWriter::archive(sampleEntries(), "a comment"));
    auto tested = skintools::run(unzip, {"-t", "x.zip"}, dir.path());
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

    auto info = skintools::run(zipinfo, {"-v", "x.zip", "random.bin"}, dir.path());
    EXPECT_EQ(info.exitCode, 0) << info.err;
    // The sample asks for deflate here, so this shows the fallback to stored in the file itself.
    EXPECT_NE(info.out.find("compression method:                             none (stored)"), std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("1980 Jan 1 00:00"), std::string::npos) << info.out;
}

TEST(ZipWriter, PythonSeesTheUTF8FlagOnlyOnTheAccentedName)
{
    SKIN_REQUIRE_TOOL(python, "python3");
    testsupport::TempDir dir;
    skintools::writeFile(dir / "x.zip", ZipWriter::archive(sampleEntries(), ""));
    auto result = skintools::run(python, {"-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print(info.filename, hex(info.flag_bits & 0x800), len(z.read(info)))
)",
                                          (dir / "x.zip").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The first size is 5000 + 4 bytes, and reading each entry also makes zipfile check its CRC.
    EXPECT_EQ(result.out, "main.bmp 0x0 5004\n\xC3\xA9t\xC3\xA9.txt 0x800 6\nrandom.bin 0x0 4096\nempty.txt 0x0 0\n")
        << result.err;
}
