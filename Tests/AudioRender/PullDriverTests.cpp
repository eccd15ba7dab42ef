// The pull driver inside the private libmpv, end to end: a real libmpv plays
// the ramp fixture and the render core pulls it through vardle_ao_read.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include <QProcess>

#include "AudioRender/qb_render.hpp"
#include "MPV/LibMPV.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "MpvHarness.hpp"
#include "RenderRecord.hpp"
#include "Support/TempDir.hpp"
#include "VardleAO/vardle_ao.h"

using namespace std::chrono_literals;
using testsupport::MpvHarness;

namespace {

// The ramp fixture, written once per test binary run.
const std::filesystem::path& rampFile()
{
    // Both statics are built on the first call, the directory before the path, and live until the
    // test binary exits, so the tests that play this fixture share one file.
    static testsupport::TempDir dir;
    static const std::filesystem::path path = [] {
        // A failure here is recorded but does not stop the caller: the path is returned anyway and
        // the write is not tried again. ASSERT_TRUE could not stand here, since it returns void
        // and the lambda returns a path.
        auto ensured = mpv::RampFixture::ensure(dir / "ramp60.wav");
        EXPECT_TRUE(ensured) << ensured.error().description();
        return dir / "ramp60.wav";
    }();
    return path;
}

// Gives only the standard output. When ldd cannot start or takes longer than 10 seconds the result
// is empty, so callers must not read an empty string as "library not linked".
std::string runLdd(const std::string& binary)
{
    QProcess ldd;
    ldd.start("ldd", {QString::fromStdString(binary)});
    if (!ldd.waitForFinished(10'000))
        return {};
    return ldd.readAllStandardOutput().toStdString();
}

// Returns the first line naming libmpv, or an empty string when there is none. Empty input gives
// the same answer.
std::string libmpvLine(const std::string& lddOutput)
{
    std::istringstream lines(lddOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("libmpv") != std::string::npos)
            return line;
    }
    return {};
}

const std::string privateLib = std::string(VARDLE_LIBMPV_PREFIX) + "/lib/libmpv.so.2";

} // namespace

// Relies on no player being alive, which holds because each test here keeps its harness in local
// scope. The C entry point and the C++ wrapper must both answer -1, and that refusal must not
// count as an error.
TEST(PullDriver, ReadsAreRefusedWhileNoOutputIsPublished)
{
    ASSERT_TRUE(mpv::LibMPV::shared()) << mpv::LibMPV::shared().error();
    const int64_t errors = mpv::PullAO::errorCount();
    float left[64];
    float right[64];
    EXPECT_EQ(vardle_ao_read(left, right, 64, 0), -1);
    EXPECT_EQ(mpv::PullAO::read(left, right, 64, 0), -1);
    EXPECT_EQ(mpv::PullAO::errorCount(), errors);
    EXPECT_FALSE(mpv::PullAO::isStreaming());
    EXPECT_EQ(mpv::PullAO::driverDescription(), "vardle pull AO");
    EXPECT_EQ(mpv::PullAO::sampleRate, 48'000);
}

TEST(PullDriver, PlaysTheRampThroughTheRenderCore)
{
    const auto& file = rampFile();
    // The counters cover the whole process and earlier tests may have raised them, so only
    // differences are checked.
    const int64_t initsBefore = mpv::PullAO::initCount();
    const int64_t errorsBefore = mpv::PullAO::errorCount();
    MpvHarness player;
    ASSERT_TRUE(player);
    ASSERT_EQ(player.load(file), 0);
    ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); })) << "libmpv never started the output";

    EXPECT_EQ(mpv::PullAO::initCount() - initsBefore, 1);
    EXPECT_EQ(player.property("audio-out-params/format"), "floatp");
    EXPECT_EQ(player.property("audio-out-params/samplerate"), "48000");
    EXPECT_EQ(player.property("audio-out-params/channels"), "stereo");
    EXPECT_EQ(player.property("current-ao"), "pcm");

    testsupport::RenderRecord core(audio::qb_render_create());
    constexpr int32_t read = 1024;
    constexpr uint32_t maxCallbacks = 20'000;
    // The probe has to be on before the first callback, because the loop looks records up by
    // callback number. Its capacity equals the loop's limit, so the index stays in range. Full
    // reads need about 2,813 callbacks for 2,880,000 frames, which leaves plenty for short ones.
    ASSERT_TRUE(audio::qb_render_probe_enable(core.get(), maxCallbacks));

    std::vector<float> left;
    std::vector<float> right;
    left.reserve(3'000'000);
    right.reserve(3'000'000);
    std::vector<float> bufferL(read);
    std::vector<float> bufferR(read);
    bool gone = false;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (uint32_t callback = 0; callback < maxCallbacks && std::chrono::steady_clock::now() < deadline; ++callback) {
        bool silence = false;
        audio::qb_render_process(core.get(), bufferL.data(), bufferR.data(), read, &silence);
        // The record tells what the callback got from the driver: negative when there is no
        // output, otherwise the number of valid frames at the front of the buffers. The negative
        // case must leave the loop before the inserts, where it would form an invalid range.
        const audio::QBProbeRecord& probe = audio::qb_render_probe_records(core.get())[callback];
        if (probe.got < 0) {
            // At the end of the file libmpv closes its output (idle mode).
            gone = true;
            break;
        }
        left.insert(left.end(), bufferL.begin(), bufferL.begin() + probe.got);
        right.insert(right.end(), bufferR.begin(), bufferR.begin() + probe.got);
        for (int32_t i = probe.got; i < read; ++i)
            ASSERT_EQ(bufferL[i], 0.0f) << "short reads are padded with silence";
        if (probe.got < read)
            player.pump(0.001); // libmpv refills its buffer between our faster-than-real-time reads
    }
    ASSERT_TRUE(gone) << "the file did not play to its end; got " << right.size() << " frames";
    const size_t frames = right.size();
    // Resampling may shift the length a little: 2,000 frames are about 42 ms out of 2,880,000.
    EXPECT_NEAR(static_cast<double>(frames), 60.0 * 48'000.0, 2'000.0);
    EXPECT_EQ(mpv::PullAO::errorCount(), errorsBefore);

    // The right channel ramps up without gaps, repeats or restarts: no step between
    // neighbours beyond what one 1,024-frame read advances the ramp.
    const double perRead = 1.8 / 60.0 * read / 48'000.0;
    const size_t edge = 2'000; // the resampler's start and end transients
    // Keeps the unsigned `frames - edge` below from wrapping and leaves a middle part to measure.
    ASSERT_GT(frames, 2 * edge);
    double worstStep = 0;
    // One frame moves the ramp by 1.8 / 2,880,000, about 6.3e-7. Repeating a 1,024-frame read
    // would step back by about 6.4e-4, far past the 1e-5 allowed for rounding. Losing one would
    // step forward by 1,025 frames, just over perRead. Starting at edge + 1 keeps the left
    // neighbour out of the transient.
    for (size_t i = edge + 1; i < frames - edge; ++i) {
        const double step = static_cast<double>(right[i]) - static_cast<double>(right[i - 1]);
        ASSERT_GE(step, -1e-5) << "ramp went back at frame " << i;
        worstStep = std::max(worstStep, std::fabs(step));
    }
    EXPECT_LT(worstStep, perRead);
    RecordProperty("frames", std::to_string(frames));
    RecordProperty("worstRampStep", std::to_string(worstStep));
    // Turns a sample back into seconds of the file: frame 2,000 should lie near 0.042 s. The check
    // at the end is looser, because the total length may itself be off by up to 2,000 frames, or
    // 0.042 s.
    EXPECT_NEAR(mpv::RampFixture::position(right[edge], 60.0), edge / 48'000.0, 0.01);
    EXPECT_NEAR(mpv::RampFixture::position(right[frames - edge], 60.0), 60.0 - edge / 48'000.0, 0.05);

    // The left channel holds the 1 kHz tone at about 0.1.
    float peak = 0;
    double sumSquares = 0;
    int crossings = 0;
    // A sine crosses zero upwards once per cycle, so crossings per second give the frequency. The
    // RMS, 0.1 / sqrt(2) or about 0.0707, also catches a wrong waveform whose peak happens to be
    // right.
    for (size_t i = edge; i < frames - edge; ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        sumSquares += static_cast<double>(left[i]) * left[i];
        if (left[i - 1] < 0 && left[i] >= 0)
            ++crossings;
    }
    const double seconds = static_cast<double>(frames - 2 * edge) / 48'000.0;
    RecordProperty("leftPeak", std::to_string(peak));
    EXPECT_NEAR(peak, 0.1f, 0.003f);
    EXPECT_NEAR(std::sqrt(sumSquares / static_cast<double>(frames - 2 * edge)), 0.1 / std::sqrt(2.0), 0.002);
    EXPECT_NEAR(crossings / seconds, 1000.0, 2.0);

    const audio::QBRenderCounters counters = audio::qb_render_counters(core.get());
    EXPECT_EQ(counters.aoUnavailable, 1u) << "only the read after the end";
    // Each callback delivers at most `read` frames and the last one delivers none, so the count
    // must exceed the rounded-down quotient.
    EXPECT_GT(counters.callbacks, frames / read);
}

// libmpv refills its audio queue only once half of it has been taken, so reads of any size,
// down to one render block and up to more than the whole queue, must still get every frame
// once and in order. The file is at the output's own rate, so each frame is exactly the one
// the file holds.
class PullDriverReadSize : public ::testing::TestWithParam<int32_t> { };

TEST_P(PullDriverReadSize, DeliversEveryFrameOnceAndInOrder)
{
    constexpr int rate = 48'000;
    constexpr double seconds = 4.0;
    // Declared before the player, so the directory is destroyed after the player has let go of the
    // file.
    testsupport::TempDir dir;
    const auto file = dir / "ramp48k.wav";
    ASSERT_TRUE(mpv::RampFixture::write(file, rate, seconds));
    MpvHarness player;
    ASSERT_TRUE(player);
    ASSERT_EQ(player.load(file), 0);
    ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); }));

    const int32_t size = GetParam();
    std::vector<float> left(static_cast<size_t>(size));
    std::vector<float> right(static_cast<size_t>(size));
    std::vector<float> heard;
    heard.reserve(static_cast<size_t>(rate * seconds) + static_cast<size_t>(size));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool gone = false;
    while (std::chrono::steady_clock::now() < deadline) {
        // Reads from the driver directly, without the render core, so the block size under test is
        // exactly what libmpv is asked for.
        const int32_t got = mpv::PullAO::read(left.data(), right.data(), size, 0);
        if (got < 0) {
            gone = true; // libmpv closed its output at the end of the file
            break;
        }
        heard.insert(heard.end(), right.begin(), right.begin() + got);
        for (int32_t i = got; i < size; ++i)
            ASSERT_EQ(right[static_cast<size_t>(i)], 0.0f) << "short reads are padded with silence";
        if (got < size)
            player.pump(0.001);
    }
    ASSERT_TRUE(gone) << "the file did not play to its end; got " << heard.size() << " frames";
    // Without resampling the length is exact: 4 s at 48,000 Hz must give 192,000 frames.
    ASSERT_EQ(heard.size(), static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < heard.size(); ++i) {
        // Converts the sample to a frame number, so the sample heard at index 48,000 must decode
        // to 1.0 s. A tolerance of a quarter frame cannot confuse neighbours, so a lost, repeated
        // or swapped frame fails.
        const double frame = mpv::RampFixture::position(heard[i], seconds) * rate;
        ASSERT_NEAR(frame, static_cast<double>(i), 0.25) << "read " << i / static_cast<size_t>(size);
    }
}

// One render block, one device buffer, and more than libmpv's whole 0.2 s queue.
INSTANTIATE_TEST_SUITE_P(Sizes, PullDriverReadSize, ::testing::Values(512, 2048, 16'384));

// Values that are not numbers, infinite or too small to be normal play as +0 (and so does -0);
// every other sample comes out bit for bit as the file has it. The file is at the output's rate,
// so no resampling stands between them.
TEST(PullDriver, SamplesThatAreNotNormalPlayAsZeroAndTheRestAsTheyAre)
{
    constexpr int rate = 48'000;
    constexpr double seconds = 1.0;
    constexpr size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<uint8_t> bytes = mpv::RampFixture::wavData(rate, seconds);
    ASSERT_EQ(bytes.size(), 44 + frames * 8);
    // Byte offset of a sample: a 44-byte header, then 8 bytes per frame holding left and right as
    // 4-byte floats. Frame 1,000, channel 1 is at 44 + 8,000 + 4 = 8,048.
    const auto sampleAt = [&](size_t frame, int channel) { return 44 + frame * 8 + static_cast<size_t>(channel) * 4; };
    std::vector<float> expected(frames * 2);
    // Copied before the odd values go in, so the expectation holds the original samples and only
    // the patched places are set to zero below.
    std::memcpy(expected.data(), bytes.data() + 44, frames * 8);
    struct Odd {
        size_t frame;
        int channel;
        float value;
    };
    // The list covers both channels, both infinities and subnormals of either sign.
    const Odd odd[] = {
        {1'000, 0, std::numeric_limits<float>::quiet_NaN()},
        {1'000, 1, std::numeric_limits<float>::infinity()},
        {20'000, 0, -std::numeric_limits<float>::infinity()},
        {20'000, 1, std::numeric_limits<float>::denorm_min()},
        {30'000, 0, -0.0f},
        {30'001, 1, -std::numeric_limits<float>::min() / 2},
    };
    for (const Odd& o : odd) {
        std::memcpy(bytes.data() + sampleAt(o.frame, o.channel), &o.value, sizeof(float));
        expected[o.frame * 2 + static_cast<size_t>(o.channel)] = 0.0f;
    }
    testsupport::TempDir dir;
    const auto file = dir / "odd48k.wav";
    {
        // The scope closes the stream, so the whole file is written out before libmpv opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    MpvHarness player;
    ASSERT_TRUE(player);
    ASSERT_EQ(player.load(file), 0);
    ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); }));

    constexpr int32_t size = 2'048;
    std::vector<float> left(size);
    std::vector<float> right(size);
    std::vector<float> heard;
    heard.reserve(frames * 2 + size * 2);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    bool gone = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const int32_t got = mpv::PullAO::read(left.data(), right.data(), size, 0);
        if (got < 0) {
            gone = true;
            break;
        }
        // Interleaves the two planes again to match the file's layout, so index i is frame i / 2,
        // channel i % 2.
        for (int32_t i = 0; i < got; ++i) {
            heard.push_back(left[static_cast<size_t>(i)]);
            heard.push_back(right[static_cast<size_t>(i)]);
        }
        if (got < size)
            player.pump(0.001);
    }
    ASSERT_TRUE(gone) << "the file did not play to its end";
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        uint32_t got = 0;
        uint32_t want = 0;
        // Compares bit patterns, because == would accept -0 in place of +0.
        std::memcpy(&got, &heard[i], sizeof got);
        std::memcpy(&want, &expected[i], sizeof want);
        ASSERT_EQ(got, want) << "frame " << i / 2 << ", channel " << i % 2;
    }
}

TEST(PullDriver, PausedStreamingResetAndReload)
{
    const auto& file = rampFile();
    const int64_t initsBefore = mpv::PullAO::initCount();
    MpvHarness player({{"pause", "yes"}});
    ASSERT_TRUE(player);
    ASSERT_EQ(player.load(file), 0);
    // Waits for the init count, since a paused player does not raise the streaming flag.
    ASSERT_TRUE(player.waitFor([&] { return mpv::PullAO::initCount() > initsBefore; }));

    // Initialised but not started: reads reach libmpv, which delivers silence.
    std::vector<float> left(1024, 5.0f);
    // Filled with 5 so that zeros afterwards prove the read wrote silence instead of leaving the
    // buffers alone.
    std::vector<float> right(1024, 5.0f);
    EXPECT_FALSE(mpv::PullAO::isStreaming());
    // Zero means an output exists but has nothing to deliver, unlike the -1 given when none is
    // published.
    EXPECT_EQ(vardle_ao_read(left.data(), right.data(), 1024, 0), 0);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(left[i], 0.0f);
        ASSERT_EQ(right[i], 0.0f);
    }
    EXPECT_EQ(vardle_ao_read(left.data(), right.data(), 0, 0), 0);

    ASSERT_EQ(player.setProperty("pause", "no"), 0);
    ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); }));
    int32_t got = 0;
    // The first reads after the start may still be empty, so it polls. Empty reads take no frames,
    // so the first positive one begins at the file's start, where the ramp is at -0.9.
    ASSERT_TRUE(player.waitFor([&] { return (got = vardle_ao_read(left.data(), right.data(), 1024, 0)) > 0; }));
    EXPECT_NEAR(right[0], -0.9f, 0.05f) << "the start of the file";

    // Pausing resets the output: the streaming flag drops and reads deliver nothing.
    ASSERT_EQ(player.setProperty("pause", "yes"), 0);
    ASSERT_TRUE(player.waitFor([] { return !mpv::PullAO::isStreaming(); }));
    EXPECT_EQ(vardle_ao_read(left.data(), right.data(), 1024, 0), 0);

    // Reloading the output initialises the driver again; the new output replaces the old.
    ASSERT_EQ(player.command({"ao-reload"}), 0);
    // One initialisation came from loading and one from the reload. The player is still paused, so
    // the next read gives 0, and resuming must not initialise a third time.
    ASSERT_TRUE(player.waitFor([&] { return mpv::PullAO::initCount() == initsBefore + 2; }));
    EXPECT_EQ(vardle_ao_read(left.data(), right.data(), 1024, 0), 0);
    ASSERT_EQ(player.setProperty("pause", "no"), 0);
    ASSERT_TRUE(player.waitFor([&] { return vardle_ao_read(left.data(), right.data(), 1024, 0) > 0; }));
    EXPECT_EQ(mpv::PullAO::initCount(), initsBefore + 2);
}

// Leaving the inner scope destroys the player in mid-play. That call returns only once the core is
// gone, so the read is checked at once, without polling.
TEST(PullDriver, OutputIsUnpublishedWhenLibmpvGoes)
{
    const auto& file = rampFile();
    {
        MpvHarness player;
        ASSERT_TRUE(player);
        ASSERT_EQ(player.load(file), 0);
        ASSERT_TRUE(player.waitFor([] { return mpv::PullAO::isStreaming(); }));
    }
    float left[32];
    float right[32];
    EXPECT_EQ(vardle_ao_read(left, right, 32, 0), -1);
    EXPECT_FALSE(mpv::PullAO::isStreaming());
}

TEST(PrivateLibmpv, TestsLoadThePrivateBuild)
{
    // The link is resolved here because inside ldd /proc/self/exe would name another process's
    // executable.
    const std::string line = libmpvLine(runLdd(std::filesystem::read_symlink("/proc/self/exe").string()));
    EXPECT_NE(line.find("=> " + privateLib), std::string::npos) << line;

    std::ifstream maps("/proc/self/maps");
    std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    // The version suffix is left off because maps shows the real file behind the symlink. The loop
    // below then rejects a second libmpv mapped from elsewhere.
    EXPECT_NE(mapped.find(std::string(VARDLE_LIBMPV_PREFIX) + "/lib/libmpv.so"), std::string::npos);
    std::istringstream lines(mapped);
    for (std::string entry; std::getline(lines, entry);) {
        if (entry.find("libmpv.so") != std::string::npos) {
            EXPECT_NE(entry.find(VARDLE_LIBMPV_PREFIX), std::string::npos) << entry;
        }
    }
}

TEST(PrivateLibmpv, ExecutableDoesNotLinkItAndOpensThePrivateBuild)
{
    // Both paths are resolved first, so different spellings or symlinks to one file compare equal.
    EXPECT_EQ(std::filesystem::weakly_canonical(mpv::LibMPV::defaultPath()),
              std::filesystem::weakly_canonical(privateLib));
    const std::string vardle = std::string(VARDLE_BINARY_DIR) + "/vardle";
    if (!std::filesystem::exists(vardle))
        GTEST_SKIP() << "no vardle executable in " << VARDLE_BINARY_DIR;
    const std::string ldd = runLdd(vardle);
    // Shows that ldd really produced a listing; with empty output the check for no libmpv line
    // would pass without proving anything.
    ASSERT_NE(ldd.find("libc.so"), std::string::npos) << ldd;
    EXPECT_EQ(libmpvLine(ldd), "");
}
