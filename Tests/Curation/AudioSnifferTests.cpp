/*
 * Checks how audio formats are recognised from raw bytes and how ICY metadata is cut out of a
 * capture. The helpers build minimal MPEG, ADTS and Ogg units whose headers imply their own
 * length, so that sniff() can step from one header to the next and count the chain. Its second
 * argument is the least chain length accepted and its third the number of start offsets tried.
 * Fixture files then repeat the checks on whole audio files, and the last test joins both halves
 * by stripping a capture before sniffing it.
 */
#include "Catalog/Curation/AudioSniffer.hpp"
#include "Core/FileBytes.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using curation::AudioSniffer::Format;
using curation::AudioSniffer::Match;
using curation::AudioSniffer::sniff;
using curation::AudioSniffer::strippingICYMetadata;

// Takes ints so that values above 127 can be written plainly; the cast keeps their bit pattern.
// Zero bytes are kept too, which a C string literal would not allow.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

// `count` MPEG frames with the given header bytes 1 and 2, each `length` bytes long.
std::string mpegRun(int byte1, int byte2, std::size_t length, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) {
        // The zero filling keeps stray 0xFF bytes out of the frame body, so only the real headers
        // can match. The length must be at least 3, since three header bytes are written.
        std::string frame(length, '\0');
        frame[0] = static_cast<char>(0xFF);
        frame[1] = static_cast<char>(byte1);
        frame[2] = static_cast<char>(byte2);
        out += frame;
    }
    return out;
}

// Builds a frame whose header claims `length` bytes. At least the 7 header bytes are always
// present, so that a claimed length of 6 can be tested as a bad value and not as missing data.
std::string adtsFrame(int rateIndex, int length)
{
    std::string frame(static_cast<std::size_t>(length < 7 ? 7 : length), '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xF1);
    frame[2] = static_cast<char>(0x40 | (rateIndex << 2));
    // The 13-bit length is spread over three bytes. For 100 they get 0, 12 and 0x80: 100 >> 3 is
    // 12, and the remaining 4 moves up five bits.
    frame[3] = static_cast<char>((length >> 11) & 0x3);
    frame[4] = static_cast<char>((length >> 3) & 0xFF);
    frame[5] = static_cast<char>((length & 0x7) << 5);
    return frame;
}

// The header is 27 bytes (4 + 1 + 21 + 1), followed by one table byte per segment and then the
// body, whose size is the sum of the table. {255, 10} gives 27 + 2 + 265 = 294 bytes. A segment
// must not exceed 255, or its table byte would no longer match the body.
std::string oggPage(int version, const std::vector<int>& segments)
{
    std::string page = "OggS";
    page.push_back(static_cast<char>(version));
    page += std::string(21, '\0');
    page.push_back(static_cast<char>(segments.size()));
    std::size_t body = 0;
    for (int s : segments) {
        page.push_back(static_cast<char>(s));
        body += static_cast<std::size_t>(s);
    }
    return page + std::string(body, 'x');
}

std::string fixtureBytes(const char* name)
{
    auto read = core::FileBytes::read(testsupport::fixture(std::string("Audio/") + name));
    EXPECT_TRUE(read.has_value()) << name;
    // A failed read is recorded above and yields an empty string, so the calling test goes on and
    // fails at its own checks.
    return read.value_or(std::string());
}

TEST(AudioSnifferTest, FormatTexts)
{
    EXPECT_EQ(curation::AudioSniffer::toString(Format::adts), "adts");
    EXPECT_EQ(curation::AudioSniffer::fromString("ogg"), Format::ogg);
    EXPECT_EQ(curation::AudioSniffer::fromString("MPEG"), std::nullopt);
}

TEST(AudioSnifferTest, MpegFrameLengths)
{
    // MPEG-1 Layer III, 128 kb/s (index 9), 44100 Hz: 417 bytes, 418 with padding.
    auto plain = sniff(mpegRun(0xFB, 0x90, 417, 3), 3, 1);
    ASSERT_TRUE(plain);
    // 144 × 128000 / 44100 is 417.96, cut down to 417. The padding bit, set in 0x92 below, adds
    // the one byte.
    EXPECT_EQ(*plain, (Match{Format::mpeg, 3, 0, 44100, 128}));
    EXPECT_EQ(sniff(mpegRun(0xFB, 0x92, 418, 3), 3, 1)->chained, 3);
    // The headers say 417 but stand 418 bytes apart, so the second is missed and no chain of two
    // forms.
    EXPECT_EQ(sniff(mpegRun(0xFB, 0x90, 418, 3), 2, 1), std::nullopt);
    // MPEG-2 Layer III, 64 kb/s (index 8), 22050 Hz: 208 bytes.
    auto mpeg2 = sniff(mpegRun(0xF3, 0x80, 208, 4), 4, 1);
    ASSERT_TRUE(mpeg2);
    // MPEG-2 Layer III frames hold half the samples, so the factor is 72: 72 × 64000 / 22050 is
    // 208.98, cut down to 208.
    EXPECT_EQ(*mpeg2, (Match{Format::mpeg, 4, 0, 22050, 64}));
}

TEST(AudioSnifferTest, InvalidMpegHeadersStartAndEndNoRun)
{
    struct Case {
        int byte1;
        int byte2;
        const char* what;
    };
    const Case cases[] = {
        {0xFB, 0x00, "bit-rate index 0"}, {0xFB, 0xF0, "bit-rate index 15"}, {0xFB, 0x9C, "sample-rate index 3"},
        {0xEB, 0x90, "version bits 01"},  {0xE1, 0x90, "layer bits 00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniff(mpegRun(c.byte1, c.byte2, 417, 3), 1, 1), std::nullopt) << c.what;
        // The same bad header now follows two good frames. It must end the chain at 2 without
        // spoiling what was already counted.
        const std::string data = mpegRun(0xFB, 0x90, 417, 2) + mpegRun(c.byte1, c.byte2, 417, 2);
        auto ended = sniff(data, 1, 1);
        ASSERT_TRUE(ended) << c.what;
        EXPECT_EQ(ended->chained, 2) << c.what;
    }
}

TEST(AudioSnifferTest, AdtsFrames)
{
    std::string run;
    for (int i = 0; i < 3; ++i)
        run += adtsFrame(4, 100);
    auto match = sniff(run, 3, 1);
    ASSERT_TRUE(match);
    // ADTS leaves the bit rate at 0; only the sample rate is read, from index 4.
    EXPECT_EQ(*match, (Match{Format::adts, 3, 0, 44100, 0}));
    EXPECT_EQ(sniff(adtsFrame(13, 100), 1, 1), std::nullopt);
    // A claimed length of 6 is shorter than the 7-byte header itself, so the frame is refused.
    EXPECT_EQ(sniff(adtsFrame(4, 6), 1, 1), std::nullopt);
}

TEST(AudioSnifferTest, OggPages)
{
    // The last page has an empty segment table and is just its 27 header bytes, yet it counts as a
    // link of the chain.
    const std::string run = oggPage(0, {255, 10}) + oggPage(0, {3}) + oggPage(0, {});
    auto match = sniff(run, 3, 1);
    ASSERT_TRUE(match);
    EXPECT_EQ(*match, (Match{Format::ogg, 3, 0, 0, 0}));
    EXPECT_EQ(sniff(oggPage(1, {3}), 1, 1), std::nullopt);
    std::string cut = oggPage(0, {1, 2, 3});
    cut.resize(28); // the table's three bytes run past the end
    EXPECT_EQ(sniff(cut, 1, 1), std::nullopt);
}

TEST(AudioSnifferTest, WindowsMinimumsAndTies)
{
    const std::string run = mpegRun(0xFB, 0x90, 417, 2);
    // A window of zero or less leaves no offset to try, so even good data gives no match.
    EXPECT_EQ(sniff(run, 1, 0), std::nullopt);
    EXPECT_EQ(sniff(run, 1, -5), std::nullopt);
    EXPECT_EQ(sniff("", 1, 100), std::nullopt);
    EXPECT_EQ(sniff(run, 3, 100), std::nullopt);
    // Four header bytes are enough for a chain of one, although the 417-byte frame runs past the
    // end. A minimum of 0 does not produce a match with an empty chain.
    EXPECT_EQ(sniff(run.substr(0, 4), 0, 100)->chained, 1);
    // Garbage before the frames: found at its offset when that lies in the window.
    const std::string shifted = std::string(5, 'g') + run;
    // A window of 6 tries offsets 0 to 5 and just reaches the first frame; a window of 5 stops at
    // offset 4.
    EXPECT_EQ(sniff(shifted, 2, 6)->offset, 5);
    EXPECT_EQ(sniff(shifted, 1, 5), std::nullopt);
    // Two runs of one frame each (a truncated ADTS header after an MPEG one): the lower wins.
    const std::string ties = mpegRun(0xFB, 0x90, 21, 1).substr(0, 4) + adtsFrame(4, 100);
    auto tie = sniff(ties, 1, 16);
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->offset, 0);
    EXPECT_EQ(tie->format, Format::mpeg);
}

TEST(AudioSnifferTest, FixtureFiles)
{
    const std::string mp3 = fixtureBytes("tone-128k-44100.mp3");
    auto match = sniff(mp3, 3, 16384);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->format, Format::mpeg);
    EXPECT_EQ(match->offset, 0);
    EXPECT_EQ(match->sampleRate, 44100);
    EXPECT_EQ(match->kbps, 128);

    // An ID3v2 tag of 10 + 300 bytes (size 300 as a syncsafe integer: 2 × 128 + 44).
    const std::string tagged = "ID3" + bytes({3, 0, 0, 0, 0, 2, 44}) + std::string(300, '\0') + mp3;
    EXPECT_EQ(sniff(tagged, 3, 16384)->offset, 310);

    auto mpeg2 = sniff(fixtureBytes("tone-64k-22050.mp3"), 3, 16384);
    ASSERT_TRUE(mpeg2);
    EXPECT_EQ(mpeg2->sampleRate, 22050);
    EXPECT_EQ(mpeg2->kbps, 64);

    auto adts = sniff(fixtureBytes("tone-44100.aac"), 3, 16384);
    ASSERT_TRUE(adts);
    EXPECT_EQ(adts->format, Format::adts);
    EXPECT_EQ(adts->sampleRate, 44100);
    EXPECT_EQ(adts->kbps, 0);

    auto ogg = sniff(fixtureBytes("tone.ogg"), 3, 16384);
    ASSERT_TRUE(ogg);
    EXPECT_EQ(ogg->format, Format::ogg);
    EXPECT_EQ(ogg->sampleRate, 0);
    EXPECT_EQ(ogg->kbps, 0);
}

TEST(AudioSnifferTest, IcyIntervalsOutsideTheDataReturnItUnchanged)
{
    const std::string data = "abcdefgh";
    // An interval of 8 equals the data length, so no length byte follows the audio and nothing is
    // cut. The largest 64-bit value must not overflow when a position is advanced by it.
    for (std::int64_t interval : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{8}, std::int64_t{100},
                                  std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(strippingICYMetadata(data, interval), data) << interval;
    EXPECT_EQ(strippingICYMetadata("", 4), "");
}

TEST(AudioSnifferTest, IcyLengthBytes)
{
    EXPECT_EQ(strippingICYMetadata("abc" + bytes({0}) + "def", 3), "abcdef");
    // The length byte counts units of 16, so 2 announces 32 bytes of metadata; 0 means that audio
    // follows at once.
    EXPECT_EQ(strippingICYMetadata("abc" + bytes({2}) + std::string(32, 'm') + "def", 3), "abcdef");
    // A metadata block cut off by the end ends the output.
    EXPECT_EQ(strippingICYMetadata("abc" + bytes({2}) + "mm", 3), "abc");
    EXPECT_EQ(strippingICYMetadata("abc" + bytes({0}), 3), "abc");
}

TEST(AudioSnifferTest, IcyCaptureStrippedIsOneRun)
{
    const std::string mp3 = fixtureBytes("tone-128k-44100.mp3");
    ASSERT_GT(mp3.size(), 8192u);
    const std::string block = "StreamTitle='Test';";
    // Padded with zeros from 19 to 32 bytes to match the length byte 2 written below.
    std::string metadata = block + std::string(32 - block.size(), '\0');
    // Only one block is inserted, so the rest of the fixture must fit in one further interval of
    // 8192 bytes. With a longer file an audio byte would be taken for the next length byte, and
    // the comparison would fail.
    const std::string capture = mp3.substr(0, 8192) + bytes({2}) + metadata + mp3.substr(8192);
    const std::string stripped = strippingICYMetadata(capture, 8192);
    EXPECT_EQ(stripped, mp3);
    auto whole = sniff(stripped, 3, 16384);
    auto raw = sniff(capture, 3, 16384);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(raw);
    EXPECT_EQ(whole->offset, 0);
    // In the raw capture the 33 inserted bytes shift later frames away from where the chain
    // expects them, so it breaks off.
    EXPECT_GT(whole->chained, raw->chained);
    // 417 is the shorter of the two frame sizes, so the product is a low estimate of the bytes
    // covered; no more than 418 bytes of the file may be left over.
    EXPECT_GE(whole->chained * 417, static_cast<std::int64_t>(mp3.size()) - 418);
}

} // namespace
