/*
 * Exercises the zip reader with archives from three sources: ZipWriter, ZipWriter output with
 * single fields overwritten, and the zip command. Reading has two stages, and the tests follow
 * them: opening finds the end record, applies the archive limits and walks the central directory,
 * while contents later visits the local header and payload of an entry. A fault therefore belongs
 * either to openError or to readError, and moving a check from one stage to the other breaks the
 * matching test. The patched offsets count on ZipWriter's plain layout, with a 22-byte end record
 * closing an archive that has no comment.
 */
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ByteAppend.hpp"
#include "SkinKit/Zip/CP437.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

#include "Core/SeededRandom.hpp"
#include "RandomBytes.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "SkinTools.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace skinkit;
using skintest::randomBytes;
using ZipWriter::Method;

namespace {

// Zip fields are little-endian, so the low byte goes first: 0x1234 becomes 34 12. Bytes are
// overwritten in place and the length stays the same, which keeps offsets computed before a patch
// valid after it.
void put16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char(value >> 8);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, std::uint16_t(value & 0xFFFF));
    put16(bytes, at + 2, std::uint16_t(value >> 16));
}

// Finds a header by its signature, counting from 0. Each further search starts one byte on, or it
// would find the same header again. The search does not know about entry boundaries, so names and
// payloads used with it must not contain the signature.
std::size_t centralHeader(const std::string& zip, int index)
{
    std::size_t at = zip.find("PK\x01\x02");
    for (int i = 0; i < index; ++i)
        at = zip.find("PK\x01\x02", at + 1);
    return at;
}

// With no comment and a single entry, the local header starts at byte 0 and the end record fills
// the last 22 bytes. The fault tests patch by those positions.
std::string oneEntry(const std::string& name, const std::string& data, Method method = Method::stored)
{
    return ZipWriter::archive({{name, data, method, std::nullopt}}, "");
}

// If the archive opens after all, the caller gets an error with the text "opened", which matches
// no expected value, so the caller's comparison fails too and error() is not called on a success.
ZipError openError(const std::string& zip, ZipLimits limits = ZipLimits::skin)
{
    auto archive = ZipArchive::open(std::string_view(zip), limits);
    EXPECT_FALSE(archive);
    return archive ? ZipError::corrupt("opened") : archive.error();
}

// The archive has to open, because these faults must show up only when the first entry is read.
// The made-up errors "no entry" and "read" serve the same purpose as "opened" above.
ZipError readError(const std::string& zip, ZipLimits limits = ZipLimits::skin)
{
    auto archive = ZipArchive::open(std::string_view(zip), limits);
    EXPECT_TRUE(archive);
    if (!archive || archive->entries().empty())
        return ZipError::corrupt("no entry");
    auto contents = archive->contents(archive->entries().front());
    EXPECT_FALSE(contents);
    return contents ? ZipError::corrupt("read") : contents.error();
}

// openFile can fail with a system error as well as a ZipError. This helper accepts the second kind
// only; tests of system errors look into the variant themselves.
ZipError fileError(const std::filesystem::path& path)
{
    auto archive = ZipArchive::openFile(path, ZipLimits::skin);
    EXPECT_FALSE(archive);
    if (archive || !std::holds_alternative<ZipError>(archive.error()))
        return ZipError::corrupt("no zip error");
    return std::get<ZipError>(archive.error());
}

// An archive of no entries, padded in front to exactly `size` bytes (sparse on disk).
void writeEmptyArchiveOfSize(const std::filesystem::path& path, std::int64_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // An archive without entries is nothing but its 22-byte end record. Growing the file to size -
    // 22 leaves a hole, and the record written at that offset brings it to exactly `size`, which
    // must be at least 22.
    std::string end = ZipWriter::archive({}, "");
    ASSERT_EQ(::ftruncate(fd, size - 22), 0);
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), size - 22), 22);
    ::close(fd);
}

// The keys are the paths expected inside the archive, so the map can be compared whole with what
// was read. The contents mix a long run that compresses well, random bytes that hardly do, and a
// file of no bytes, whose payload is empty.
struct InfoZipFiles {
    std::map<std::string, std::string> files{
        {"Skin/main.bmp", std::string("BM") + std::string(20000, '\x10') + randomBytes(3000, 8)},
        {"Skin/viscolor.txt", "0,0,0\r\n24,33,41\r\n"},
        {"Skin/Sub/random.bin", randomBytes(9000, 9)},
        {"Skin/empty.txt", ""},
    };
    void write(const std::filesystem::path& root) const
    {
        for (const auto& [name, bytes] : files)
            skintools::writeFile(root / name, bytes);
    }
};

} // namespace

TEST(ZipErrorTexts, KindsDescriptionsAndRejection)
{
    struct Case {
        ZipError error;
        const char* kind;
        const char* description;
        bool rejects;
    };
    // The last column separates errors that reject the archive outright, such as limits, zip64 or
    // a file that is no zip, from the four that do not: corrupt, unsupportedMethod, encrypted and
    // sizeMismatch. The numbers in the texts are the offending values, not the limits: 513
    // entries, 134217729 bytes.
    const Case cases[] = {
        {ZipError::corrupt("multi-disk archive"), "corrupt", "corrupt archive: multi-disk archive", false},
        {ZipError::tooManyEntries(513), "tooManyEntries", "too many entries (513)", true},
        {ZipError::archiveTooLarge(134217729), "archiveTooLarge", "archive too large (134217729 bytes)", true},
        {ZipError::entryTooLarge("main.bmp", 5), "entryTooLarge", "entry main.bmp too large (5 bytes)", true},
        {ZipError::totalTooLarge(7), "totalTooLarge", "entries too large in total (7 bytes)", true},
        {ZipError::unsupportedMethod("main.bmp", 12), "unsupportedMethod", "entry main.bmp uses unsupported method 12",
         false},
        {ZipError::encrypted("a"), "encrypted", "entry a is encrypted", false},
        {ZipError::sizeMismatch("a"), "sizeMismatch", "entry a does not inflate to its declared size", false},
        {ZipError::notAZip(), "notAZip", "not a zip archive", true},
        {ZipError::notASkin(), "notASkin",
         "no skin files (bitmaps, viscolor.txt, pledit.txt or region.txt) in the archive", true},
        {ZipError::zip64(), "zip64", "zip64 archives are not supported", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind);
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.rejectsArchive(), c.rejects) << c.kind;
    }
}

TEST(ZipArchive, EntryNames)
{
    ZipArchive::Entry entry;
    struct Case {
        const char* path;
        const char* basename;
        bool directory;
    };
    // Both slashes separate, even mixed in one path. Trailing separators mark a directory and are
    // dropped before the last component is taken, so "//a//" gives "a". A lone "/" is a directory
    // with an empty basename, while the empty path is no directory.
    const Case cases[] = {
        {"skins/main.bmp", "main.bmp", false},
        {"skins\\main.bmp", "main.bmp", false},
        {"Skin/Sub\\MAIN.BMP", "MAIN.BMP", false},
        {"dir/", "dir", true},
        {"Skin\\", "Skin", true},
        {"Skin", "Skin", false},
        {"", "", false},
        {"/", "", true},
        {"//a//", "a", true},
    };
    for (const auto& c : cases) {
        entry.path = c.path;
        EXPECT_EQ(entry.basename(), c.basename) << c.path;
        EXPECT_EQ(entry.isDirectory(), c.directory) << c.path;
    }
    // Bytes below 0x80 pass through as ASCII, and the upper 128 go through the table, which is why
    // it has 128 entries. Here 0x80 becomes Ç, 0x81 becomes ü and 0xFF a no-break space, written
    // as UTF-8.
    EXPECT_EQ(CP437::decode("A\x80\x81\xFF"), "A\xC3\x87\xC3\xBC\xC2\xA0");
    EXPECT_EQ(CP437::high().size(), 128u);
}

TEST(ZipArchive, ReadsInfoZipArchivesByteForByte)
{
    SKIN_REQUIRE_TOOL(zip, "zip");
    testsupport::TempDir dir;
    InfoZipFiles files;
    files.write(dir / "src");
    // The three rounds cover zip's own choice of method, storing without compression, and the
    // strongest deflate.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-0"}, {"-9"}}) {
        std::string name = "skin" + (options.empty() ? std::string() : options[0]) + ".zip";
        std::vector<std::string> arguments{"-q", "-X", "-r"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        // With -z, zip takes the archive comment from standard input, which is the last argument
        // of run. The end record is then not at the very end of the file, and the reader has to
        // search back past the comment. Running in "src" makes the stored paths start with
        // "Skin/".
        arguments.insert(arguments.end(), {"-z", (dir / name).string(), "Skin"});
        auto made = skintools::run(zip, arguments, dir / "src", "a comment for " + name + "\n");
        ASSERT_EQ(made.exitCode, 0) << made.err;

        auto archive = ZipArchive::openFile(dir / name, ZipLimits::skin);
        ASSERT_TRUE(archive) << name;
        std::set<std::string> folders;
        std::map<std::string, std::string> read;
        // The batch call has two layers of result: the outer one fails for the batch as a whole,
        // the inner ones stand for single entries. They come in the order of the entries, so the
        // loop can pair them by index.
        auto contents = archive->contents(archive->entries());
        ASSERT_TRUE(contents);
        for (std::size_t i = 0; i < archive->entries().size(); ++i) {
            const auto& entry = archive->entries()[i];
            ASSERT_TRUE((*contents)[i]) << (*contents)[i].error().description();
            if (entry.isDirectory())
                folders.insert(entry.path);
            else
                read[entry.path] = *(*contents)[i];
        }
        EXPECT_EQ(read, files.files) << name;
        // Recursion makes zip store folders as entries of their own, with a trailing slash.
        EXPECT_EQ(folders, (std::set<std::string>{"Skin/", "Skin/Sub/"})) << name;
    }
}

TEST(ZipArchive, InfoZipEncryptedBzip2AndZip64)
{
    SKIN_REQUIRE_TOOL(zip, "zip");
    testsupport::TempDir dir;
    skintools::writeFile(dir / "main.bmp", std::string(50000, 'A') + "BM");

    // Encryption applies to the entry and leaves the directory readable, so the archive must open
    // and the refusal comes from contents.
    ASSERT_EQ(skintools::run(zip, {"-q", "-X", "-e", "-P", "x", "enc.zip", "main.bmp"}, dir.path()).exitCode, 0);
    auto encrypted = ZipArchive::openFile(dir / "enc.zip", ZipLimits::skin);
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(encrypted->contents(encrypted->entries()[0]).error().description(), "entry main.bmp is encrypted");

    // Support for bzip2 is a build option of zip. Where it is missing, the test fails with zip's
    // own message but does not return, so the zip64 check below still runs.
    auto bzip = skintools::run(zip, {"-q", "-X", "-Z", "bzip2", "bz.zip", "main.bmp"}, dir.path());
    if (bzip.exitCode == 0) {
        auto archive = ZipArchive::openFile(dir / "bz.zip", ZipLimits::skin);
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->contents(archive->entries()[0]).error().description(),
                  "entry main.bmp uses unsupported method 12");
    } else {
        ADD_FAILURE() << "this zip cannot write bzip2: " << bzip.err;
    }

    // -fz forces zip64 structures even for a small file. Unlike the two cases above, this is
    // refused on opening.
    ASSERT_EQ(skintools::run(zip, {"-q", "-X", "-fz", "z64.zip", "main.bmp"}, dir.path()).exitCode, 0);
    EXPECT_EQ(fileError(dir / "z64.zip").description(), "zip64 archives are not supported");
}

TEST(ZipArchive, EntryCountAndArchiveSizeLimits)
{
    // One byte short of the 22 an end record needs, so there is no place to look for one.
    EXPECT_EQ(openError(std::string(21, 'P')), ZipError::notAZip());
    std::vector<ZipWriter::Entry> entries;
    // One entry over the limit; after pop_back the remaining 512 must open, which shows that the
    // limit itself is allowed.
    for (int i = 0; i < 513; ++i)
        entries.push_back({"f" + std::to_string(i), "x", Method::stored, std::nullopt});
    EXPECT_EQ(openError(ZipWriter::archive(entries, "")).description(), "too many entries (513)");
    entries.pop_back();
    EXPECT_TRUE(ZipArchive::open(ZipWriter::archive(entries, ""), ZipLimits::skin));

    // 134,217,728 bytes is 128 MiB, reached by zeros in front of the 22-byte record. That size
    // still opens, and one more byte in front makes 134,217,729, which does not.
    std::string exact(134'217'728 - 22, '\0');
    exact += ZipWriter::archive({}, "");
    EXPECT_TRUE(ZipArchive::open(std::string_view(exact), ZipLimits::skin));
    exact.insert(exact.begin(), '\0');
    EXPECT_EQ(openError(exact).description(), "archive too large (134217729 bytes)");
}

TEST(ZipArchive, FileSizeLimitHoldsBeforeReading)
{
    testsupport::TempDir dir;
    // The same boundary as for archives in memory, now through openFile. The files are sparse, so
    // the test needs little disk space.
    writeEmptyArchiveOfSize(dir / "exact.zip", 134'217'728);
    auto exact = ZipArchive::openFile(dir / "exact.zip", ZipLimits::skin);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->entries().empty());
    writeEmptyArchiveOfSize(dir / "over.zip", 134'217'729);
    EXPECT_EQ(fileError(dir / "over.zip").description(), "archive too large (134217729 bytes)");
}

// None of these may block or read without bound: a FIFO with no writer, an endless device and a
// sparse file far over the limit.
TEST(ZipArchive, RefusesFifoDevicesAndHugeSparseFilesAtOnce)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.wsz").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.wsz");
    int fd = ::open((dir / "sparse.wsz").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::ftruncate(fd, 200 * 1024 * 1024), 0);
    ::close(fd);

    // A blocking open or an endless read would hang here; what is read at all is counted.
    const std::uint64_t before = testsupport::bytesReadSoFar();
    // Both are answered with EINVAL as a system error, not with notAZip, since their bytes are not
    // to be examined at all. The device is reached through a symlink, so the check must look at
    // the target and not at the link.
    for (const char* name : {"fifo.wsz", "zero.wsz"}) {
        auto archive = ZipArchive::openFile(dir / name, ZipLimits::skin);
        ASSERT_FALSE(archive) << name;
        ASSERT_TRUE(std::holds_alternative<std::error_code>(archive.error())) << name;
        EXPECT_EQ(std::get<std::error_code>(archive.error()).value(), EINVAL) << name;
    }
    // 200 * 1024 * 1024 is 209,715,200, the size reported by the file system. There is no end
    // record in the file, so any attempt to parse it would give another error.
    EXPECT_EQ(fileError(dir / "sparse.wsz"), ZipError::archiveTooLarge(209'715'200));
    // Refused by its size: the 200 MB body is never read.
    EXPECT_LT(testsupport::bytesReadSoFar() - before, 1'000'000u);

    auto missing = ZipArchive::openFile(dir / "missing.wsz", ZipLimits::skin);
    ASSERT_FALSE(missing);
    EXPECT_EQ(std::get<std::error_code>(missing.error()).value(), ENOENT);
    // A directory keeps its own code, EISDIR, apart from the EINVAL of the FIFO and the device.
    auto folder = ZipArchive::openFile(dir.path(), ZipLimits::skin);
    ASSERT_FALSE(folder);
    EXPECT_EQ(std::get<std::error_code>(folder.error()).value(), EISDIR);
}

TEST(ZipArchive, EndRecordSearch)
{
    std::string empty = ZipWriter::archive({}, "");
    EXPECT_TRUE(ZipArchive::open(std::string_view(empty), ZipLimits::skin));

    // A comment length is a 16-bit field, so at most 65,535 bytes can follow the end record, and
    // the search reaches back 22 + 65,535 bytes. One more byte of junk puts the record out of
    // reach. The junk is not declared in the record, whose comment length is 0, and the archive
    // still opens.
    std::string farJunk = empty + std::string(65'536, 'j');
    EXPECT_EQ(openError(farJunk), ZipError::notAZip());
    std::string nearJunk = empty + std::string(65'535, 'j');
    EXPECT_TRUE(ZipArchive::open(std::string_view(nearJunk), ZipLimits::skin));

    // A second end record inside the comment wins; this one claims an entry that is not there.
    std::string fake = ZipWriter::archive({}, "");
    // The count is stored twice, for this disk and in total. Both have to say 1, or the record
    // would be refused as multi-disk before the directory is read.
    put16(fake, 8, 1);
    put16(fake, 10, 1);
    std::string zip = oneEntry("a.txt", "hello");
    zip += fake;
    EXPECT_EQ(openError(zip), ZipError::corrupt("bad central directory entry"));
}

TEST(ZipArchive, DirectoryFaults)
{
    std::string base = oneEntry("a.txt", "hello");
    const std::size_t end = base.size() - 22;
    const std::size_t central = centralHeader(base, 0);
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
        ZipError expected;
    };
    // Patches at `end` change the end record: disk number at 4, the two counts at 8 and 10,
    // directory size at 12 and offset at 16. Those at `central` change the directory entry:
    // compressed size at 20, name length at 28, local header offset at 42. The all-ones values are
    // zip64 markers and must be reported as such, ahead of the range checks they would also fail.
    // The offset end + 1 is the smallest that lies past the record.
    const Case cases[] = {
        {"total 0xFFFF",
         [&](std::string& z) {
             put16(z, end + 8, 0xFFFF);
             put16(z, end + 10, 0xFFFF);
         },
         ZipError::zip64()},
        {"offset 0xFFFFFFFF", [&](std::string& z) { put32(z, end + 16, 0xFFFFFFFF); }, ZipError::zip64()},
        {"size 0xFFFFFFFF", [&](std::string& z) { put32(z, end + 12, 0xFFFFFFFF); }, ZipError::zip64()},
        {"local offset 0xFFFFFFFF", [&](std::string& z) { put32(z, central + 42, 0xFFFFFFFF); }, ZipError::zip64()},
        {"compressed 0xFFFFFFFF", [&](std::string& z) { put32(z, central + 20, 0xFFFFFFFF); }, ZipError::zip64()},
        {"disk 1", [&](std::string& z) { put16(z, end + 4, 1); }, ZipError::corrupt("multi-disk archive")},
        {"entries here differ", [&](std::string& z) { put16(z, end + 8, 2); }, ZipError::corrupt("multi-disk archive")},
        {"offset past record", [&](std::string& z) { put32(z, end + 16, std::uint32_t(end + 1)); },
         ZipError::corrupt("central directory out of range")},
        {"size past record", [&](std::string& z) { put32(z, end + 12, 1000); },
         ZipError::corrupt("central directory out of range")},
        {"bad signature", [&](std::string& z) { z[central] = 'X'; }, ZipError::corrupt("bad central directory entry")},
        {"name too long", [&](std::string& z) { put16(z, central + 28, 200); },
         ZipError::corrupt("entry name out of range")},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the faults from adding up, so the error seen belongs to
        // one patch.
        std::string zip = base;
        c.patch(zip);
        EXPECT_EQ(openError(zip), c.expected) << c.what;
    }
}

TEST(ZipArchive, EntryFaults)
{
    std::string stored = oneEntry("a.txt", "hello");
    const std::size_t central = centralHeader(stored, 0);
    struct Case {
        const char* what;
        std::function<void(std::string&)> patch;
        ZipError expected;
    };
    // Patches relative to `central` hit the directory entry, and z[0] and offset 26 hit the local
    // header. Offset 26 is the local copy of the name length: raising it to 0xFFFF pushes the
    // start of the data past the end, which shows that the payload is located by the local header
    // and not by the directory. An offset of size - 29 leaves 29 bytes, one fewer than the fixed
    // part of a local header.
    const Case cases[] = {
        {"stored sizes differ", [&](std::string& z) { put32(z, central + 24, 4); }, ZipError::sizeMismatch("a.txt")},
        {"method 12", [&](std::string& z) { put16(z, central + 10, 12); }, ZipError::unsupportedMethod("a.txt", 12)},
        {"encrypted before method",
         [&](std::string& z) {
             // Two faults at once fix the order of the checks: bit 0 of the flags marks
             // encryption, and it has to be reported before the unknown method 12.
             put16(z, central + 10, 12);
             put16(z, central + 8, 1);
         },
         ZipError::encrypted("a.txt")},
        {"bad local signature", [&](std::string& z) { z[0] = 'X'; }, ZipError::corrupt("bad local header for a.txt")},
        {"local offset past end", [&](std::string& z) { put32(z, central + 42, std::uint32_t(z.size() - 29)); },
         ZipError::corrupt("bad local header for a.txt")},
        {"local name runs past", [&](std::string& z) { put16(z, 26, 0xFFFF); },
         ZipError::corrupt("entry a.txt runs past the end of the archive")},
        {"payload runs past",
         [&](std::string& z) {
             // Both sizes are raised together. With only one changed, a stored entry would count
             // as a size mismatch and the range check would not be what is tested.
             put32(z, central + 20, 1000);
             put32(z, central + 24, 1000);
         },
         ZipError::corrupt("entry a.txt runs past the end of the archive")},
    };
    for (const auto& c : cases) {
        std::string zip = stored;
        c.patch(zip);
        EXPECT_EQ(readError(zip), c.expected) << c.what;
    }

    // A wrong CRC is not looked at.
    std::string zip = stored;
    put32(zip, central + 16, 0x12345678);
    // The entry comes from a second opening of the same bytes: contents works from the positions
    // and sizes an entry carries, not from its being an element of this archive's own list.
    EXPECT_EQ(ZipArchive::open(std::string_view(zip), ZipLimits::skin)
                  ->contents(ZipArchive::open(std::string_view(zip), ZipLimits::skin)->entries()[0])
                  .value(),
              "hello");
}

TEST(ZipArchive, InflateChecksTheDeclaredSize)
{
    std::string data(1000, 'z');
    std::string deflated = oneEntry("d.bin", data, Method::deflate);
    const std::size_t central = centralHeader(deflated, 0);
    // Method 8 is deflate. Without this the checks below could pass on a stored entry for the
    // wrong reason, since differing sizes give sizeMismatch there too.
    ASSERT_EQ(ZipArchive::open(std::string_view(deflated), ZipLimits::skin)->entries()[0].method, 8);

    // The data is 1000 bytes long, so the stream yields one byte more than declared in the first
    // round and one fewer in the second. Both directions must fail.
    for (std::uint32_t declared : {999u, 1001u}) {
        std::string zip = deflated;
        put32(zip, central + 24, declared);
        EXPECT_EQ(readError(zip), ZipError::sizeMismatch("d.bin")) << declared;
    }
    std::string zero = deflated;
    // A declared size of 0 gives empty contents with no mismatch, although the stream holds 1000
    // bytes.
    put32(zero, central + 24, 0);
    auto archive = ZipArchive::open(std::string_view(zero), ZipLimits::skin);
    EXPECT_EQ(archive->contents(archive->entries()[0]).value(), "");

    std::string garbage = deflated;
    // The fixed local header takes 30 bytes and the name "d.bin" 5, so the deflate stream starts
    // at 35. Its lowest three bits hold the final-block flag and the block type, which 0xFF sets
    // to 1 and 11.
    std::size_t payload = 30 + 5;
    garbage[payload] = '\xFF'; // BTYPE 11 is reserved
    EXPECT_EQ(readError(garbage), ZipError::sizeMismatch("d.bin"));

    std::string truncated = deflated;
    // The compressed size now ends the stream after three bytes, before its final block is
    // complete. Broken and cut streams share the error used for a wrong length.
    put32(truncated, central + 20, 3);
    EXPECT_EQ(readError(truncated), ZipError::sizeMismatch("d.bin"));
}

TEST(ZipArchive, LimitsPerEntryAndPerBatch)
{
    // The first two numbers are at work here: 100 bytes for an entry and 150 for a batch. Entry
    // "a" just fits, and "c" is refused for its 101 declared bytes however small it deflates. The
    // full batch adds up to 261 and breaks both limits, but the entry is the one reported. "a" and
    // "b" pass singly and fail together at 100 + 60 = 160.
    ZipLimits limits{100, 150, 512, 1'000'000};
    std::string zip = ZipWriter::archive({{"a", std::string(100, 'a'), Method::stored, std::nullopt},
                                          {"b", std::string(60, 'b'), Method::stored, std::nullopt},
                                          {"c", std::string(101, 'c'), Method::deflate, std::nullopt}},
                                         "");
    auto archive = ZipArchive::open(std::string_view(zip), limits);
    ASSERT_TRUE(archive);
    const auto& entries = archive->entries();
    EXPECT_EQ(archive->contents(entries[0]).value(), std::string(100, 'a'));
    EXPECT_EQ(archive->contents(entries[2]).error(), ZipError::entryTooLarge("c", 101));
    EXPECT_EQ(archive->contents(entries).error(), ZipError::entryTooLarge("c", 101));
    EXPECT_EQ(archive->contents(std::span(entries).first(2)).error(), ZipError::totalTooLarge(160));
    EXPECT_EQ(archive->contents(std::span(entries).first(1))->size(), 1u);
}

TEST(ZipArchive, BatchKeepsGoingPastABadEntry)
{
    std::string zip = ZipWriter::archive({{"a", "first", Method::stored, std::nullopt},
                                          {"b", "second", Method::stored, std::nullopt},
                                          {"c", "third", Method::stored, std::nullopt}},
                                         "");
    // Starting at 1 skips the header of "a" at byte 0, so the match is the local header of "b".
    // The directory is untouched, and opening still succeeds.
    std::size_t localB = zip.find("PK\x03\x04", 1);
    zip[localB] = 'X';
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    auto results = archive->contents(archive->entries());
    // A damaged entry fills its own slot with an error and leaves the outer result good, whereas a
    // broken limit fails the whole batch.
    ASSERT_TRUE(results);
    EXPECT_EQ((*results)[0].value(), "first");
    EXPECT_EQ((*results)[1].error(), ZipError::corrupt("bad local header for b"));
    EXPECT_EQ((*results)[2].value(), "third");
}

TEST(ZipArchive, NameDecoding)
{
    // The fourth field supplies the raw name bytes in place of "x"; they are not marked as UTF-8
    // and so are decoded as CP437. The second name is marked as UTF-8: its valid é survives, and
    // the stray 0xFF becomes the replacement character EF BF BD without the entry being refused.
    std::string zip = ZipWriter::archive({{"x", "1", Method::stored, std::string("\x80\x81", 2)},
                                          {"ok\xC3\xA9\xFF.txt", "2", Method::stored, std::nullopt}},
                                         "");
    auto archive = ZipArchive::open(std::string_view(zip), ZipLimits::skin);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->entries()[0].path, "\xC3\x87\xC3\xBC");
    EXPECT_TRUE(archive->entries()[1].isUTF8());
    EXPECT_EQ(archive->entries()[1].path, "ok\xC3\xA9\xEF\xBF\xBD.txt");
}
