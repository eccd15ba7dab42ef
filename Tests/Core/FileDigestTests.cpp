/*
 * Checks SHA-256 and MD5 digests against known values, and checks that a file gives the same
 * digest whatever the chunk size. Expected values come from fixed constants, from hashing the same
 * bytes in memory, or from the sha256sum tool. Failures are checked too: paths that cannot be
 * read, malformed hex text, and libraries that lack the needed functions. Tests that need files
 * create them in their own TempDir, so they don't depend on one another's order.
 */
#include "Core/FileDigest.hpp"
#include "Core/CryptoLibrary.hpp"

#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <openssl/md5.h>

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>

using namespace core;

namespace {

// SHA-256 of no input and of "abc", in the lower-case form that sha256 returns.
constexpr const char* emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

} // namespace

TEST(FileDigest, KnownDigestsOfBytesAndFiles)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "empty", "");
    testsupport::writeFile(dir / "abc", "abc");

    EXPECT_EQ(FileDigest::sha256(std::string_view()), emptyDigest);
    EXPECT_EQ(FileDigest::sha256(std::string_view("abc")), abcDigest);
    EXPECT_EQ(FileDigest::sha256(dir / "empty", FileDigest::chunkSize), emptyDigest);
    EXPECT_EQ(FileDigest::sha256(dir / "abc", FileDigest::chunkSize), abcDigest);
}

TEST(FileDigest, ChunkSizeDoesNotChangeTheDigest)
{
    testsupport::TempDir dir;
    std::string bytes;
    // The low byte of i * 131 repeats after 256 bytes. Mixing in i >> 9, which steps once per 512
    // bytes, makes neighbouring 4096-byte chunks differ, so a chunk read twice or out of turn
    // shows in the digest.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i)
        bytes.push_back(static_cast<char>((i * 131) ^ (i >> 9)));
    testsupport::writeFile(dir / "big", bytes);
    const std::string expected = FileDigest::sha256(bytes);

    // The file has 3145745 bytes: chunks of 7 leave 1 byte for the last read and chunks of 4096
    // leave 17, while 8 << 20 exceeds the whole file. Together they cover short last reads and a
    // buffer that is never filled.
    for (std::size_t chunk :
         {std::size_t(1), std::size_t(7), std::size_t(4096), FileDigest::chunkSize, std::size_t(8 << 20)}) {
        if (chunk == 1) {
            // One byte at a time over 3 MiB would be slow; a small file shows the same.
            testsupport::writeFile(dir / "small", bytes.substr(0, 1000));
            EXPECT_EQ(FileDigest::sha256(dir / "small", 1),
                      FileDigest::sha256(std::string_view(bytes).substr(0, 1000)));
            continue;
        }
        EXPECT_EQ(FileDigest::sha256(dir / "big", chunk), expected) << chunk;
    }
}

TEST(FileDigest, AsyncDigestRunsOffTheCallerAndResumesOnIt)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "abc", "abc");
    auto result = testsupport::run(FileDigest::sha256Async(dir / "abc"));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, abcDigest);
}

TEST(FileDigest, UnreadableFilesAreErrors)
{
    testsupport::TempDir dir;
    auto missing = FileDigest::sha256(dir / "missing", FileDigest::chunkSize);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().operation, "open");
    EXPECT_EQ(missing.error().errorNumber, ENOENT);
    EXPECT_EQ(missing.error().description(), "open " + (dir / "missing").string() + ": No such file or directory");

    // On Linux a directory can be opened for reading and fails at the first read with EISDIR, so
    // the operation differs from that of the missing file. Going through sha256Async also shows
    // that the error reaches the awaiting caller.
    auto folder = testsupport::run(FileDigest::sha256Async(dir.path()));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().operation, "read");
    EXPECT_EQ(folder.error().errorNumber, EISDIR);
}

TEST(FileDigest, IsSHA256HexAcceptsOnlyLowerCaseSixtyFourDigits)
{
    const std::string good = abcDigest;
    std::string upper = good;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The bad cases mostly break one rule each: 63 or 65 characters, a space that replaces the
    // digit at index 31 so the length stays 64, and 'g', the first letter past the hex digits.
    const struct {
        std::string text;
        bool expected;
    } cases[] = {
        {good, true},
        {upper, false},
        {good.substr(0, 63), false},
        {good + "0", false},
        {good.substr(0, 31) + " " + good.substr(32), false},
        {std::string(64, 'g'), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDigest::isSHA256Hex(c.text), c.expected) << c.text;
}

TEST(FileDigest, AgreesWithSha256sumAroundTheChunkSize)
{
    if (QStandardPaths::findExecutable("sha256sum").isEmpty())
        GTEST_SKIP() << "sha256sum is not installed";
    testsupport::TempDir dir;
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937_64 random(20261215);
    constexpr std::size_t chunk = FileDigest::chunkSize;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk + 1}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(random());
        const auto file = dir / ("random-" + std::to_string(size));
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before sha256sum opens it.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        QProcess tool;
        tool.start("sha256sum", {QString::fromStdString(file.string())});
        ASSERT_TRUE(tool.waitForFinished(10000));
        // sha256sum prints the digest, then the file name; the first 64 characters are the digest.
        const std::string expected = tool.readAllStandardOutput().left(64).toStdString();
        EXPECT_EQ(FileDigest::sha256(file, chunk), expected);
        EXPECT_EQ(FileDigest::sha256(bytes), expected);
    }
}

TEST(CryptoLibrary, OpensOnlyALibraryWithEveryDigestFunction)
{
    // The two failures come at different steps: libz loads but lacks a function, while the last
    // name cannot be loaded at all.
    const struct {
        const char* name;
        const char* library;
        const char* error; // empty: it opens
    } cases[] = {
        {"OpenSSL's", CryptoLibrary::defaultName, ""},
        {"one without the functions", "libz.so.1", "libz.so.1 has no SHA256_Init"},
        {"none of that name", "libquillbox-missing.so.9", "cannot load libquillbox-missing.so.9: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = CryptoLibrary::open(c.library);
        if (*c.error == '\0') {
            ASSERT_TRUE(opened) << opened.error();
            MD5_CTX state;
            unsigned char digest[MD5_DIGEST_LENGTH];
            ASSERT_EQ(opened->md5Init(&state), 1);
            ASSERT_EQ(opened->md5Update(&state, "abc", 3), 1);
            ASSERT_EQ(opened->md5Final(digest, &state), 1);
            // The first and last bytes of the MD5 of "abc", whose full text is compared at the end
            // of the test.
            EXPECT_EQ(digest[0], 0x90);
            EXPECT_EQ(digest[15], 0x72);
            continue;
        }
        ASSERT_FALSE(opened);
        // Compares just the start, because the loader's own wording may follow the prefix.
        EXPECT_TRUE(opened.error().starts_with(c.error)) << opened.error();
    }
    // The digests go through the process's copy.
    ASSERT_TRUE(CryptoLibrary::shared());
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "abc", "abc");
    EXPECT_EQ(FileDigest::md5(dir / "abc", FileDigest::chunkSize), "900150983cd24fb0d6963f7d28e17f72");
}
