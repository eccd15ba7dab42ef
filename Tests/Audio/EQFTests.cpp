/*
 * Checks the .eqf reader and writer on bytes put together by hand, on round trips and on a stored
 * file. The helpers build the layout the tests rely on: a header of 31 bytes, then 268 bytes for
 * each preset, made of a 257-byte name field, ten band bytes and the preamp byte. A stored byte is
 * 64 minus the value on the 1 to 64 scale, so 0 is +12 dB, 31 is 0 dB and 63 is -12 dB. Names are
 * Windows-1252 in the file and UTF-8 in memory.
 */
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/EQF.hpp"
#include "Audio/EQPresets.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using audio::EQPreset;
namespace EQF = audio::EQF;

namespace {

std::string headerBytes()
{
    // 27 bytes of text and 4 marker bytes make the 31 of the header.
    return std::string(EQF::header) + "\x1A!--";
}

std::string entry(const std::string& nameField, std::vector<std::uint8_t> values = std::vector<std::uint8_t>(11, 31))
{
    std::string bytes = nameField;
    // Fills the field with zero bytes up to its fixed length, and would cut a longer name. The
    // default values of 31 make a flat preset with a preamp of 0 dB.
    bytes.resize(EQF::nameFieldLength, '\0');
    bytes.append(values.begin(), values.end());
    return bytes;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string asString(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(EQF, MalformedFilesFailCleanly)
{
    struct Case {
        const char* name;
        std::string bytes;
        EQF::DecodeError error;
    };
    std::string otherMarker = headerBytes();
    // Index 30 is the last marker byte, and index 26 below is the last digit of the version, which
    // turns v1.1 into v1.2. Each header is wrong in a single byte, so the whole header has to be
    // compared.
    otherMarker[30] = '-' + 1;
    std::string version = headerBytes();
    version[26] = '2';
    const std::vector<Case> cases{
        {"empty", "", EQF::DecodeError::badHeader},
        {"30 bytes", headerBytes().substr(0, 30), EQF::DecodeError::badHeader},
        {"other version", version + entry("x"), EQF::DecodeError::badHeader},
        {"other marker byte", otherMarker + entry("x"), EQF::DecodeError::badHeader},
        {"garbage", std::string(1000, '\xAB'), EQF::DecodeError::badHeader},
        {"header only", headerBytes(), EQF::DecodeError::noPresets},
        {"truncated entry", headerBytes() + entry("x").substr(0, 267), EQF::DecodeError::noPresets},
    };
    for (const Case& c : cases) {
        auto decoded = EQF::decode(c.bytes);
        // Has to stop the test, since error() may be read only when decoding failed.
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
}

TEST(EQF, TrailingBytesAfterTheLastEntryAreIgnored)
{
    // 100 bytes are less than an entry, so they cannot be taken for a second preset.
    auto decoded = EQF::decode(headerBytes() + entry("One") + std::string(100, 'z'));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].name, "One");
}

TEST(EQF, NameFields)
{
    // Fills the whole name field, leaving no zero byte to end the name. The reader must stop at
    // the field's end and not run on into the values.
    const std::string letters(257, 'a');
    std::string full = letters;
    full.append(11, '\x1F');
    auto unterminated = EQF::decode(headerBytes() + full);
    ASSERT_TRUE(unterminated);
    EXPECT_EQ((*unterminated)[0].name, letters);

    // The name ends at the first zero byte, whatever follows it in the field. The explicit length
    // is needed because the literal itself begins with a zero.
    auto empty = EQF::decode(headerBytes() + entry(std::string("\0abc", 4)));
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)[0].name, "");

    // 0x81 has no Windows-1252 character, so the name is read as UTF-8 with replacements.
    auto fallback = EQF::decode(headerBytes()
                                + entry("A\x81"
                                        "B\xC3\xA9"));
    ASSERT_TRUE(fallback);
    // EF BF BD is U+FFFD, the replacement character; the valid é after it survives. The literals
    // are split before the B because it is a hex digit and would be read as part of the escape.
    EXPECT_EQ((*fallback)[0].name, "A\xEF\xBF\xBD"
                                   "B\xC3\xA9");

    auto codePage = EQF::decode(headerBytes() + entry("\x80 \x96 \xE9"));
    ASSERT_TRUE(codePage);
    EXPECT_EQ((*codePage)[0].name, "\xE2\x82\xAC \xE2\x80\x93 \xC3\xA9");
}

TEST(EQF, ByteValues)
{
    // Bytes above 63 count as 63, which is -12 dB. Byte 32 is value 32, one step below the middle:
    // the 32 steps down to -12 dB are 0.375 dB each. The eleventh byte is the preamp, here 0 for
    // +12 dB.
    std::vector<std::uint8_t> values{200, 63, 31, 0, 32, 30, 255, 64, 1, 62, 0};
    auto decoded = EQF::decode(headerBytes() + entry("v", values));
    ASSERT_TRUE(decoded);
    const EQPreset& preset = (*decoded)[0];
    EXPECT_EQ(preset.bands, (std::vector<float>{-12, -12, 0, 12, -0.375f, EQF::decibels(34), -12, -12,
                                                EQF::decibels(63), EQF::decibels(2)}));
    EXPECT_EQ(preset.preamp, 12);
}

TEST(EQF, EncodeLayout)
{
    // An empty list gives a bare header, which the reader itself would refuse as having no
    // presets.
    EXPECT_EQ(asString(EQF::encode(std::vector<EQPreset>{})), headerBytes());
    const std::string bytes = asString(EQF::encode(EQPreset("Caf\xC3\xA9", -12, {12, 0, -6})));
    ASSERT_EQ(bytes.size(), EQF::headerLength + EQF::entryLength);
    EXPECT_EQ(bytes.substr(31, 5), std::string("Caf\xE9\0", 5));
    // The rest of the name field, from 36 up to 31 + 257 = 288, must be zero.
    EXPECT_EQ(bytes.substr(36, 252), std::string(252, '\0'));
    // -6 dB is 16 steps of 0.375 below 33, so value 17 and byte 64 - 17 = 47, or 0x2F. The seven
    // bands not given are flat at 0x1F, and the preamp comes last.
    EXPECT_EQ(bytes.substr(288), std::string("\x00\x1F\x2F\x1F\x1F\x1F\x1F\x1F\x1F\x1F\x3F", 11));
}

TEST(EQF, LongAndUnrepresentableNames)
{
    std::string longName;
    for (int i = 0; i < 300; ++i)
        longName += "\xC3\xA9"; // é, one byte in the code page
    auto decoded = EQF::decode(EQF::encode(EQPreset(longName, 0, {})));
    ASSERT_TRUE(decoded);
    std::string expected;
    // 256 characters remain because the 257th byte of the field stays zero. The cut counts code
    // page bytes, not the two UTF-8 bytes that each é takes in memory.
    for (int i = 0; i < 256; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ((*decoded)[0].name, expected);

    auto lossy = EQF::decode(EQF::encode(EQPreset("\xE6\x97\xA5 ok \xFF", 0, {})));
    ASSERT_TRUE(lossy);
    // The three bytes of the first character become a single question mark, and so does the stray
    // 0xFF, which is not valid UTF-8.
    EXPECT_EQ((*lossy)[0].name, "? ok ?");
}

TEST(EQF, GainsRoundTripThroughTheValueScale)
{
    const EQPreset preset("Gains", 0, {-12, -6, 0, 6, 12});
    auto decoded = EQF::decode(EQF::encode(preset));
    ASSERT_TRUE(decoded);
    const auto& bands = (*decoded)[0].bands;
    EXPECT_EQ(bands[0], -12);
    EXPECT_EQ(bands[1], -6);
    EXPECT_EQ(bands[2], 0);
    // Above the middle there are only 31 steps, so +6 dB would be step 15.5. It is stored as step
    // 16, which reads back as 16 * 12 / 31 = 6.19, while -6 dB is met exactly.
    EXPECT_NEAR(bands[3], 6.19, 0.01);
    EXPECT_EQ(bands[4], 12);

    auto all = EQF::decode(EQF::encode(audio::EQPresets::builtIn()));
    ASSERT_TRUE(all);
    // Exact equality holds because the built-in gains already lie on steps of the scale.
    EXPECT_EQ(*all, audio::EQPresets::builtIn());
}

TEST(EQF, FixtureRoundTrip)
{
    const std::string bytes = readAll(testsupport::fixture("eqf/two-presets.eqf"));
    ASSERT_EQ(bytes.size(), 31u + 2 * 268u);
    auto decoded = EQF::decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);

    const EQPreset& cafe = (*decoded)[0];
    EXPECT_EQ(cafe.name, "Caf\xC3\xA9");
    EXPECT_EQ(cafe.preamp, 0);
    const std::vector<int> cafeValues{64, 33, 1, 54, 44, 24, 14, 33, 33, 33};
    for (std::size_t i = 0; i < cafeValues.size(); ++i)
        EXPECT_EQ(cafe.bands[i], EQF::decibels(cafeValues[i])) << i;

    const EQPreset& bass = (*decoded)[1];
    EXPECT_EQ(bass.name, "Bass \xE2\x80\x93 boost");
    // Nine steps of 0.375 below zero. The bands above zero use the other step size: 23 * 12 / 31 =
    // 8.903 and 19 * 12 / 31 = 7.355.
    EXPECT_EQ(bass.preamp, -3.375f);
    EXPECT_NEAR(bass.bands[0], 8.903, 0.001);
    EXPECT_NEAR(bass.bands[2], 7.355, 0.001);

    // Writing the decoded presets again must reproduce the file byte for byte, padding included.
    EXPECT_EQ(asString(EQF::encode(*decoded)), bytes);

    auto fromFile = EQF::readFile(testsupport::fixture("eqf/two-presets.eqf"));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(*fromFile, *decoded);
}

TEST(EQF, ReadFileRefusesWhatIsNotALibrary)
{
    testsupport::TempDir dir;
    const auto garbage = dir.path() / "garbage.eqf";
    writeAll(garbage, std::string(500, '\x01'));
    const auto headerOnly = dir.path() / "empty.eqf";
    writeAll(headerOnly, headerBytes() + "short");

    // 4 GB without writing it: a sparse file.
    const auto huge = dir.path() / "huge.eqf";
    // The header is valid, so the size is the only ground for refusing this file.
    writeAll(huge, headerBytes());
    const int fd = ::open(huge.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4LL * 1024 * 1024 * 1024), 0);
    ::close(fd);

    struct Case {
        std::filesystem::path path;
        EQF::FileError::Kind kind;
    };
    for (const Case& c : std::vector<Case>{{dir.path() / "missing.eqf", EQF::FileError::Kind::unreadable},
                                           {dir.path(), EQF::FileError::Kind::notRegularFile},
                                           {garbage, EQF::FileError::Kind::badHeader},
                                           {headerOnly, EQF::FileError::Kind::noPresets},
                                           {huge, EQF::FileError::Kind::tooLarge}}) {
        auto result = EQF::readFile(c.path);
        ASSERT_FALSE(result) << c.path;
        EXPECT_EQ(result.error().kind, c.kind) << c.path;
        EXPECT_FALSE(result.error().description().empty());
    }
    // 4 * 1024^3 = 4294967296, so the message must give the full size without wrapping at 32 bits.
    EXPECT_EQ(EQF::readFile(huge).error().description(), "not an equalizer preset file: 4294967296 bytes is too large");
}
