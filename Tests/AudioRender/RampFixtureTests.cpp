/*
 * Checks a generated stereo float WAV file, first its bytes in memory, then how it is written,
 * repaired and located on disk. The right channel rises steadily with time, so one of its samples
 * can be turned back into a playback position. The in-memory data whose layout is verified first
 * also serves as the reference for the repaired file. Each test that touches the disk works below
 * its own temporary folder. Failures come back as values with a kind, which the tests compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "MPV/RampFixture.hpp"
#include "Support/TempDir.hpp"

using namespace mpv;
namespace fs = std::filesystem;

namespace {

// Joins four bytes, lowest first, which is the byte order of WAV header fields. The casts come
// before the shifts because a uint8_t is promoted to int, where a top byte of 128 or more shifted
// by 24 does not fit. Nothing checks bounds: at + 3 must lie inside the vector, so callers assert
// the size first.
uint32_t le32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8
           | static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Moves the bit pattern over with memcpy, since reading the integer through a float pointer would
// break the aliasing rules.
float sampleAt(const std::vector<uint8_t>& bytes, size_t at)
{
    const uint32_t bits = le32(bytes, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Writes blocks of at most 1 MiB, so the size need not be a multiple of it: 21,168,044 bytes
// become 20 full blocks and a last one of 196,524.
void writeFile(const fs::path& path, uint64_t size, char fill)
{
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, fill);
    while (size > 0) {
        const auto n = std::min<uint64_t>(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// Uses lstat so that a symbolic link would report its own mode and not its target's. The mask
// drops the file type bits and keeps the permissions, so a private folder compares equal to 0700.
mode_t modeOf(const fs::path& path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

TEST(RampFixture, DefaultFileLayout)
{
    const std::vector<uint8_t> bytes = RampFixture::wavData(RampFixture::sampleRate, RampFixture::seconds);
    ASSERT_EQ(bytes.size(), RampFixture::defaultFileSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size leaves out its own 8 leading bytes: 44 + 21,168,000 - 8 = 21,168,036.
    EXPECT_EQ(le32(bytes, 4), 21'168'036u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(bytes, 16), 16u);
    EXPECT_EQ(le32(bytes, 20), 3u | 2u << 16); // IEEE float, 2 channels
    EXPECT_EQ(le32(bytes, 24), 44'100u);
    // Bytes per second: 44,100 frames of 2 channels with 4 bytes each.
    EXPECT_EQ(le32(bytes, 28), 352'800u);
    EXPECT_EQ(le32(bytes, 32), 8u | 32u << 16);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    // 60 s * 44,100 frames * 8 bytes.
    EXPECT_EQ(le32(bytes, 40), 21'168'000u);
    EXPECT_EQ(sampleAt(bytes, 44), 0.0f);
    EXPECT_EQ(sampleAt(bytes, 48), -0.9f);

    // The left channel is the 1 kHz tone at 0.1; the right channel climbs to just below 0.9.
    const size_t last = bytes.size() - 8;
    EXPECT_LT(sampleAt(bytes, last + 4), 0.9f);
    EXPECT_GT(sampleAt(bytes, last + 4), 0.8999f);
    const size_t quarter = 44 + 11 * 8; // frame 11, about a quarter period of 1 kHz
    EXPECT_NEAR(sampleAt(bytes, quarter), 0.1f * std::sin(11.0 / 44'100.0 * 6283.185307179586), 1e-7);
    // Frame 1,323,000 is 30 s * 44,100; the extra 4 bytes step over the left sample to the right
    // one.
    EXPECT_NEAR(RampFixture::position(sampleAt(bytes, 44 + 1'323'000 * 8 + 4), 60.0), 30.0, 1e-5);
}

TEST(RampFixture, SmallAndInvalidParameters)
{
    const auto tiny = RampFixture::wavData(10, 0.25);
    // 10 Hz for 0.25 s is 2.5 frames; the half frame is dropped, leaving 2 frames of 8 bytes after
    // the 44-byte header.
    ASSERT_EQ(tiny.size(), 44u + 16u);
    EXPECT_EQ(le32(tiny, 40), 16u);
    EXPECT_EQ(le32(tiny, 4), 52u);
    EXPECT_EQ(RampFixture::wavData(44'100, 0).size(), 44u);

    EXPECT_TRUE(RampFixture::wavData(-1, 1.0).empty());
    EXPECT_TRUE(RampFixture::wavData(44'100, -1.0).empty());
    EXPECT_TRUE(RampFixture::wavData(44'100, std::nan("")).empty());
    // The data would be small here, but 2^29 frames per second * 8 bytes is 2^32, one more than
    // the 32-bit byte rate field can hold.
    EXPECT_TRUE(RampFixture::wavData(1 << 29, 0.001).empty());
    // 576,000,000 frames * 8 bytes is 4,608,000,000, above the 32-bit limit of 4,294,967,295.
    EXPECT_TRUE(RampFixture::wavData(48'000, 12'000.0).empty()) << "data size beyond 32 bits";

    testsupport::TempDir dir;
    const auto refused = RampFixture::write(dir / "x.wav", 44'100, -1.0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RampFixtureError::Kind::invalidParameters);
}

TEST(RampFixture, Position)
{
    // The ramp spans -0.9 to 0.9, so the position is (sample + 0.9) / 1.8 of the duration; a
    // sample of 0 is halfway, 30 of 60 seconds.
    EXPECT_EQ(RampFixture::position(-0.9f, 60.0), 0.0);
    EXPECT_EQ(RampFixture::position(0.0f, 60.0), 30.0);
    EXPECT_NEAR(RampFixture::position(0.9f, 60.0), 60.0, 1e-9);
}

TEST(RampFixture, WriteCreatesFoldersAtomically)
{
    testsupport::TempDir dir;
    const fs::path target = dir / "a" / "b" / "tiny.wav";
    ASSERT_TRUE(RampFixture::write(target, 10, 0.25));
    EXPECT_EQ(fs::file_size(target), 60u);
    // Only the file itself is left: the temporary file was renamed into place.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

TEST(RampFixture, EnsureRepairsWhatIsNotTheDefaultFile)
{
    testsupport::TempDir dir;
    const fs::path target = dir / "nested" / "ramp60.wav";
    const auto expected = RampFixture::wavData(RampFixture::sampleRate, RampFixture::seconds);

    struct Case {
        const char* name;
        uint64_t size; // 0 = no file
        char fill;
    };
    // The last case has the right length but wrong content, so a check of the size alone would
    // accept it.
    const Case cases[] = {
        {"missing", 0, 0}, {"short", 1000, 'x'}, {"planted of the right size", RampFixture::defaultFileSize, 'x'}};
    for (const Case& c : cases) {
        // Removing the parent folder as well means that the missing case also needs ensure to
        // create the folder.
        fs::remove_all(dir / "nested");
        if (c.size > 0) {
            fs::create_directories(target.parent_path());
            writeFile(target, c.size, c.fill);
        }
        const auto result = RampFixture::ensure(target);
        // The streamed message is evaluated only when the assertion fails, so error() is not
        // called on a successful result.
        ASSERT_TRUE(result) << c.name << ": " << result.error().description();
        EXPECT_EQ(*result, target);
        std::ifstream in(target, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(bytes == expected) << c.name;
    }

    // The genuine file is kept as it is.
    struct stat before { };
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    ASSERT_TRUE(RampFixture::ensure(target));
    struct stat after { };
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // A replacement renamed into place would show up as another inode, a rewrite in place as a
    // changed modification time.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST(RampFixture, RefusesALinkAtTheLocation)
{
    testsupport::TempDir dir;
    const fs::path victim = dir / "victim";
    writeFile(victim, 10, 'v');
    const fs::path target = dir / "ramp60.wav";
    fs::create_symlink(victim, target);

    const auto ensured = RampFixture::ensure(target);
    ASSERT_FALSE(ensured);
    EXPECT_EQ(ensured.error().kind, RampFixtureError::Kind::link);
    const auto written = RampFixture::write(target, 10, 0.25);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, RampFixtureError::Kind::link);
    // Ten bytes still in the target show that nothing was written through the link, and the next
    // check that the link itself was not replaced.
    EXPECT_EQ(fs::file_size(victim), 10u);
    EXPECT_TRUE(fs::is_symlink(target));
}

TEST(RampFixture, DefaultLocationIsPrivate)
{
    testsupport::TempDir dir;
    const fs::path runtime = dir / "runtime";
    // The mode of a new folder depends on the umask, so it is set explicitly afterwards.
    fs::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);

    const auto inRuntime = RampFixture::defaultLocation({{"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_TRUE(inRuntime) << inRuntime.error().description();
    EXPECT_EQ(*inRuntime, runtime / "vardle-selftest" / "ramp60.wav");
    EXPECT_EQ(modeOf(runtime / "vardle-selftest"), 0700u);

    // A runtime folder others can reach is passed over for a private folder in TMPDIR.
    ::chmod(runtime.c_str(), 0755);
    const fs::path temp = dir / "tmp";
    fs::create_directory(temp);
    // The runtime folder still holds the 0700 subfolder from the first call, so it is the mode of
    // the runtime folder itself that decides.
    const core::Environment environment{{"XDG_RUNTIME_DIR", runtime.string()}, {"TMPDIR", temp.string()}};
    const auto inTemp = RampFixture::defaultLocation(environment);
    ASSERT_TRUE(inTemp) << inTemp.error().description();
    // The effective user id is part of the name, which keeps users of a shared temporary folder
    // apart.
    const fs::path folder = temp / ("vardle-selftest-" + std::to_string(::geteuid()));
    EXPECT_EQ(*inTemp, folder / "ramp60.wav");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(RampFixture::defaultLocation(environment)) << "an existing private folder is reused";

    // A folder planted by someone else (here: loosened, or a link) is refused.
    ::chmod(folder.c_str(), 0777);
    auto loose = RampFixture::defaultLocation(environment);
    ASSERT_FALSE(loose);
    EXPECT_EQ(loose.error().kind, RampFixtureError::Kind::unsafeFolder);
    // fs::remove deletes a directory only if it is empty, which holds because defaultLocation
    // creates the folder but not the WAV file.
    fs::remove(folder);
    fs::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0700);
    // The link's target is a 0700 folder of the same user, so being a link is the only ground for
    // refusal.
    fs::create_directory_symlink(dir / "elsewhere", folder);
    auto linked = RampFixture::defaultLocation(environment);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().kind, RampFixtureError::Kind::unsafeFolder);
    EXPECT_NE(linked.error().description().find("link"), std::string::npos);
}
