/*
 * Checks the audio engine by what comes out of it, on two paths. Offline tests pull blocks
 * themselves and read the samples back; live tests either run on a fake platform or play through
 * SDL's disk driver, whose raw file holds what a device would get. Both signal paths end as
 * interleaved stereo floats, so the same peak measurement serves both and one test can compare
 * them sample by sample. Where timing matters without a real device, a manual scheduler stands in
 * for the clock. The disk tests set the driver's delay before they create an engine.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AudioEngineFakes.hpp"
#include "Audio/SDLAudioOutput.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace audio;
using namespace audiotest;

namespace {

// The frame count is the most that one renderOffline call may ask for, and renderInterleaved reads
// it back as its slice size.
std::shared_ptr<AudioEngine> offlineEngine(double volume, uint32_t frames = 512,
                                           std::shared_ptr<AudioScheduler> scheduler = nullptr)
{
    auto engine =
        AudioEngine::create(volume, RenderingMode::offline(frames), {.platform = nullptr, .scheduler = scheduler});
    EXPECT_TRUE(engine);
    return *engine;
}

// Interleaved frames of the whole offline render, in slices of the engine's maximum.
std::vector<float> renderInterleaved(AudioEngine& engine, uint32_t frames)
{
    const uint32_t slice = engine.renderingMode().maximumFrameCount;
    PCMBuffer buffer(slice);
    std::vector<float> out;
    // Only whole slices are rendered, so the engine can move past `frames`: 9600 frames in slices
    // of 512 take 19 renders, 9728 frames, and the resize below drops the last 128. A second call
    // continues after the rendered slices, not after the returned frames.
    for (uint32_t done = 0; done < frames; done += slice) {
        EXPECT_EQ(engine.renderOffline(slice, buffer), ManualRenderingStatus::success);
        for (uint32_t i = 0; i < slice; ++i) {
            // The engine's buffer keeps the channels apart; left before right gives the same order
            // as the disk file, which the exact comparison relies on.
            out.push_back(buffer.left[i]);
            out.push_back(buffer.right[i]);
        }
    }
    out.resize(static_cast<size_t>(frames) * 2);
    return out;
}

// Largest absolute sample of one channel, 0 for left and 1 for right, from a given frame on. Frame
// 512 of the right channel starts at index 512 * 2 + 1 = 1025. A start past the end gives 0, the
// same answer as silence.
float peak(const std::vector<float>& interleaved, int channel, size_t fromFrame)
{
    float value = 0;
    for (size_t i = fromFrame * 2 + static_cast<size_t>(channel); i < interleaved.size(); i += 2)
        value = std::max(value, std::fabs(interleaved[i]));
    return value;
}

std::vector<float> readFloats(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Integer division drops an incomplete float at the end, which can occur because capture reads
    // the file while the device thread is still writing it. A file that does not exist yet gives
    // an empty vector.
    std::vector<float> floats(bytes.size() / sizeof(float));
    std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

// Every SDL test in this binary plays to the disk driver, which writes what the device gets.
class DiskDriver : public ::testing::Environment {
public:
    // googletest sets up its environments before the first test, so the variables are in place
    // before a test opens an SDL device.
    void SetUp() override
    {
        // The process id keeps test processes that run side by side from writing to the same file.
        path = std::string(VARDLE_BINARY_DIR) + "/audio-engine-disk-" + std::to_string(::getpid()) + ".raw";
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    }
    void TearDown() override { std::remove(path.c_str()); }
    // Static, so that capture can read the path without reaching the environment object.
    static inline std::string path;
};
// Initialized before main, so the registration comes before the tests run. googletest owns the
// object and deletes it, which is why nothing here does.
[[maybe_unused]] auto* const diskDriver = ::testing::AddGlobalTestEnvironment(new DiskDriver);

// The disk driver sleeps a buffer's time after each buffer, as a device plays it. Without the delay
// it writes as fast as the disk takes it, silence included while the device waits to start: on a
// busy machine gigabytes before the first callback, and a capture that never ends.
void diskDelayOfOneBuffer()
{
    ::setenv("SDL_DISKAUDIODELAY", std::to_string(SDLAudioOutput::requestedFrames * 1000 / 48000).c_str(), 1);
}

// Whole device buffers of silence at the start of a capture. SDL's thread plays silence while the
// device is open but not yet started: on a loaded machine some buffers of it come before the first
// callback's.
size_t leadingSilence(const std::vector<float>& floats)
{
    const size_t block = static_cast<size_t>(SDLAudioOutput::requestedFrames) * 2;
    size_t skip = 0;
    // Only a complete block of zeros is skipped. A sine may begin with a zero sample, but its
    // first block also holds other values and so stays whole; a partial block of zeros at the end
    // is not counted either.
    while (skip + block <= floats.size()
           && std::all_of(floats.begin() + static_cast<std::ptrdiff_t>(skip),
                          floats.begin() + static_cast<std::ptrdiff_t>(skip + block),
                          [](float v) { return v == 0.0f; }))
        skip += block;
    return skip;
}

// Plays the engine to the disk file until it holds `frames` frames of what the engine rendered,
// then stops.
std::vector<float> capture(AudioEngine& engine, size_t frames)
{
    EXPECT_TRUE(engine.start());
    // The silence is measured again on each poll, because it may still be growing while the device
    // waits for its first callback. `frames` is doubled since the file holds two floats per frame.
    EXPECT_TRUE(testsupport::spinUntil([&] {
        const auto floats = readFloats(DiskDriver::path);
        return floats.size() >= leadingSilence(floats) + frames * 2;
    }));
    engine.stop();
    // Callbacks can add frames between the last poll and the stop, so the file is read once more
    // and cut to length. After a wait that fails, the result can be shorter than asked.
    auto floats = readFloats(DiskDriver::path);
    floats.erase(floats.begin(), floats.begin() + static_cast<std::ptrdiff_t>(leadingSilence(floats)));
    if (floats.size() > frames * 2)
        floats.resize(frames * 2);
    return floats;
}

} // namespace

TEST(AudioEngine, VolumeCurve)
{
    // The expected gain is the square of volume / 100, held to 0 to 1: 50 gives 0.5 * 0.5 = 0.25
    // and 10 gives 0.01. 150 counts as 100, while -5 and NAN count as 0.
    struct Case {
        double volume;
        float mixer;
    } cases[] = {{50, 0.25f}, {100, 1.0f}, {150, 1.0f}, {-5, 0.0f}, {NAN, 0.0f}, {0, 0.0f}, {10, 0.01f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(AudioEngine::mixerVolume(c.volume), c.mixer) << c.volume;
    // The volume given at creation goes through the same limit as a later setVolume.
    auto engine = offlineEngine(150);
    EXPECT_EQ(engine->mixerOutputVolume(), 1.0f);
    engine->setVolume(50);
    EXPECT_EQ(engine->mixerOutputVolume(), 0.25f);
}

TEST(AudioEngine, BalanceAndEqualizerSetters)
{
    auto engine = offlineEngine(100);
    EXPECT_EQ(engine->eqSettings(), EQSettings::flat());
    EXPECT_EQ(engine->appliedPreamp(), 0);
    // A balance that is not a number falls back to the centre, and one out of range stops at the
    // nearest end, so 3 becomes 1.
    engine->setBalance(NAN);
    EXPECT_EQ(engine->balance(), 0);
    engine->setBalance(3);
    EXPECT_EQ(engine->balance(), 1);
    // Bands are numbered 0 to 9. An index on either side of that changes nothing, while a valid
    // index with too high a gain is cut to 12 dB.
    engine->setEQBand(10, 5);
    engine->setEQBand(-1, 5);
    EXPECT_EQ(engine->eqBandGains(), std::vector<float>(10, 0.0f));
    engine->setEQBand(0, 20);
    EXPECT_EQ(engine->eqBandGains()[0], 12);

    // Without headroom the applied preamp is the one that was set. With the default headroom, ten
    // bands at +12 dB pull it below zero although the setting itself still says 12.
    engine->setEQHeadroom(EQHeadroom::off());
    engine->apply(EQSettings(true, 12, std::vector<float>(10, 12.0f)));
    EXPECT_FLOAT_EQ(engine->appliedPreamp(), 12);
    engine->setEQHeadroom(EQHeadroom::defaultValue());
    EXPECT_LT(engine->appliedPreamp(), 0);

    // A preset brings gains and a preamp but no on/off state, so applying one must leave a
    // disabled equalizer bypassed.
    engine->setEQEnabled(false);
    engine->apply(EQPreset("Rock", 3, {1, 2, 3}));
    EXPECT_FALSE(engine->eqSettings().enabled);
    EXPECT_TRUE(engine->eqUnit().isBypassed());
    EXPECT_EQ(engine->eqSettings().preamp, 3);
}

TEST(AudioEngine, OfflineVolumeAndBalanceShapeTheSignal)
{
    auto engine = offlineEngine(50);
    engine->bridge().setTestSignal(TestSignal::sine(1000, 0.8f));
    // Volume 50 is a gain of 0.25, and 0.8 * 0.25 = 0.2. Measuring from frame 512 leaves out the
    // start of the render.
    auto half = renderInterleaved(*engine, 9600);
    EXPECT_NEAR(peak(half, 0, 512), 0.2f, 0.002f);
    // Full left silences the right channel and leaves the left at 0.2: balance only attenuates and
    // does not boost the other side. The frames just after the change are again left out.
    engine->setBalance(-1);
    auto left = renderInterleaved(*engine, 4096);
    EXPECT_EQ(peak(left, 1, 512), 0.0f);
    EXPECT_NEAR(peak(left, 0, 512), 0.2f, 0.002f);
}

TEST(AudioEngine, RenderOfflineRefusesOversizedRequests)
{
    auto engine = offlineEngine(100, 256);
    PCMBuffer small(128);
    // Two separate limits: here the buffer has room for only 128 frames, and below the request
    // exceeds the engine's maximum of 256 although the buffer could hold it. Neither refusal keeps
    // the next valid render from succeeding.
    EXPECT_FALSE(engine->renderOffline(256, small));
    PCMBuffer buffer(1024);
    EXPECT_FALSE(engine->renderOffline(512, buffer));
    EXPECT_EQ(engine->renderOffline(256, buffer), ManualRenderingStatus::success);
    // The length is the number of frames rendered, not the buffer's capacity of 1024.
    EXPECT_EQ(buffer.frameLength, 256u);
}

TEST(AudioEngine, HostPauseWaitsForTheRamp)
{
    auto clock = std::make_shared<ManualScheduler>();
    auto engine = offlineEngine(100, 512, clock);
    engine->bridge().setTestSignal(TestSignal::sine(440, 0.5f));
    renderInterleaved(*engine, 512);
    const uint64_t before = clock->now;
    EXPECT_FALSE(engine->hostPauseAndWaitForRamp(0.03)); // nothing renders: times out
    // The scheduler counts nanoseconds, so 0.03 s is 30,000,000. The wait moves the manual clock
    // itself.
    EXPECT_GE(clock->now - before, 30'000'000ull);
    renderInterleaved(*engine, 512); // the 240-frame ramp settles within one block
    // The pause asked for by the timed-out call stayed in force, so the block rendered in between
    // carried the ramp to its end and this call finds it settled.
    EXPECT_TRUE(engine->hostPauseAndWaitForRamp(0.03));
    auto silent = renderInterleaved(*engine, 512);
    // Measured from frame 0 and compared exactly: once the ramp is over, not even the first sample
    // may carry signal.
    EXPECT_EQ(peak(silent, 0, 0), 0.0f);
    engine->hostResume(0);
    EXPECT_FALSE(engine->bridge().isHostPaused());
}

TEST(AudioEngine, IdleStopTokens)
{
    auto system = std::make_shared<FakeSystem>();
    auto clock = std::make_shared<ManualScheduler>();
    auto engine = *AudioEngine::create(100, RenderingMode::live(),
                                       {.platform = std::make_shared<FakePlatform>(system), .scheduler = clock});
    using Step = std::function<void(AudioEngine&)>;
    // Each of these calls must cancel an idle stop that is already scheduled. An ASSERT in a step
    // returns only from its lambda, so the loop goes on to the check.
    const std::vector<std::pair<const char*, Step>> cancellers = {
        {"start", [](AudioEngine& e) { ASSERT_TRUE(e.start()); }},
        {"stop", [](AudioEngine& e) { e.stop(); }},
        {"cancel", [](AudioEngine& e) { e.cancelIdleStop(); }},
        {"resume", [](AudioEngine& e) { ASSERT_TRUE(e.resumeFromIdleStop()); }},
    };
    for (const auto& [name, step] : cancellers) {
        // Started anew in each round, since the "stop" step leaves the engine stopped.
        ASSERT_TRUE(engine->start());
        engine->scheduleIdleStop(AudioEngine::idleStopDelay);
        clock->advance(10);
        step(*engine);
        clock->advance(30);
        EXPECT_FALSE(engine->isIdleStopped()) << name;
    }
    ASSERT_TRUE(engine->start());
    // A negative delay is due at once: advancing the clock by 0 is enough for the stop to have
    // happened.
    engine->scheduleIdleStop(-1);
    clock->advance(0);
    EXPECT_TRUE(engine->isIdleStopped());
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(engine->resumeFromIdleStop(), true);
    EXPECT_TRUE(engine->isRunning());
    // An explicit stop is not an idle stop, so there is nothing to resume: the call answers false
    // and the engine stays stopped, whereas above it restarted the engine and answered true.
    engine->stop();
    EXPECT_EQ(engine->resumeFromIdleStop(), false);
    EXPECT_FALSE(engine->isRunning());
}

TEST(AudioEngine, LatencyFigures)
{
    auto system = std::make_shared<FakeSystem>();
    auto engine = *AudioEngine::create(100, RenderingMode::live(),
                                       {.platform = std::make_shared<FakePlatform>(system), .scheduler = nullptr});
    EXPECT_DOUBLE_EQ(engine->presentationLatency(), 0.012);
    ASSERT_TRUE(engine->start());
    // Starting hands the platform's latency on to the bridge, whose figure must agree to within a
    // microsecond.
    EXPECT_NEAR(engine->bridge().latencySeconds(), 0.012, 1e-6);
    EXPECT_DOUBLE_EQ(engine->refreshLatency(), 0.012);
}

TEST(AudioEngine, TapsDeliverBuffersAndReplace)
{
    auto engine = offlineEngine(50);
    engine->bridge().setTestSignal(TestSignal::sine(1000, 0.8f));
    // Atomic because the handlers run on the tap thread while the test thread polls the values.
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<float> mixerPeak{0};
    engine->installTap(TapPoint::mixerOutput, 1024, [&](const PCMBuffer&, AudioTime) { ++first; });
    // A second tap on the same point takes the place of the first, whose count must therefore stay
    // 0.
    engine->installTap(TapPoint::mixerOutput, 1024, [&](const PCMBuffer& buffer, AudioTime) {
        ++second;
        float p = 0;
        for (float v : buffer.left)
            p = std::max(p, std::fabs(v));
        mixerPeak = p;
    });
    renderInterleaved(*engine, 8192);
    // 8192 frames in buffers of 1024 make exactly 8 deliveries, so none may be lost.
    EXPECT_TRUE(testsupport::spinUntil([&] { return second.load() >= 8; }));
    EXPECT_EQ(first.load(), 0);
    EXPECT_NEAR(mixerPeak.load(), 0.2f, 0.002f);
    // The handlers refer to locals declared after the engine, which are destroyed before it, so
    // the tap is taken off first.
    engine->removeTap(TapPoint::mixerOutput);
}

// The tap thread sleeps until something is rendered: each render wakes it, also after it has
// blocked with a partial buffer or with nothing to deliver.
TEST(AudioEngine, TapThreadWakesForEachRender)
{
    auto engine = offlineEngine(100);
    engine->bridge().setTestSignal(TestSignal::sine(440, 0.5f));
    std::mutex lock;
    std::vector<uint64_t> times;
    const auto delivered = [&] {
        std::lock_guard guard(lock);
        return times.size();
    };
    engine->installTap(TapPoint::sourceOutput, 1024, [&](const PCMBuffer& buffer, AudioTime time) {
        EXPECT_EQ(buffer.frameLength, 1024u);
        std::lock_guard guard(lock);
        times.push_back(time.sampleTime);
    });
    renderInterleaved(*engine, 512); // half a buffer: nothing to deliver yet
    renderInterleaved(*engine, 512);
    EXPECT_TRUE(testsupport::spinUntil([&] { return delivered() >= 1; }));
    // Four renders of 512 complete two more buffers, which makes three in all.
    renderInterleaved(*engine, 2048);
    EXPECT_TRUE(testsupport::spinUntil([&] { return delivered() >= 3; }));
    {
        std::lock_guard guard(lock);
        // Sample times count frames from the first render, so consecutive buffers differ by
        // exactly 1024: none is skipped, repeated or out of order.
        EXPECT_EQ(times, (std::vector<uint64_t>{0, 1024, 2048}));
    }
    engine->removeTap(TapPoint::sourceOutput);
    engine.reset(); // joins the blocked tap thread
}

TEST(AudioEngine, DiskCaptureMatchesRenderOffline)
{
    // One setup for both engines, as the outputs can match only with equal settings. The balance
    // off centre makes the channels differ, so exchanged channels would show.
    auto configure = [](AudioEngine& engine) {
        engine.bridge().setTestSignal(TestSignal::sine(997, 0.6f, 0.4f));
        engine.setBalance(0.4);
        engine.apply(EQSettings(true, 2, {6, 3, 0, -3, 0, 4, 0, 0, -6, 2}));
    };
    diskDelayOfOneBuffer();
    auto live = AudioEngine::create(70);
    ASSERT_TRUE(live);
    configure(**live);
    const size_t frames = 48000;
    auto captured = capture(**live, frames);
    ASSERT_EQ(captured.size(), frames * 2);

    // The offline engine renders in the live block size, so that whatever changes from block to
    // block falls on the same frames. The comparison below allows no rounding difference.
    auto offline = offlineEngine(70, AudioEngine::liveBlockFrames);
    configure(*offline);
    auto rendered = renderInterleaved(*offline, frames);
    // Counting gives one failure message instead of up to 96,000, one for each sample.
    size_t mismatches = 0;
    for (size_t i = 0; i < captured.size(); ++i)
        mismatches += captured[i] != rendered[i];
    EXPECT_EQ(mismatches, 0u);
    // Two silent signals would match as well, so the capture must also contain sound.
    EXPECT_GT(peak(captured, 0, 4800), 0.1f);
}

TEST(AudioEngine, DiskCaptureVolumeFiftyAndBalanceLeft)
{
    diskDelayOfOneBuffer();
    auto engine = *AudioEngine::create(50);
    engine->bridge().setTestSignal(TestSignal::sine(1000, 0.8f));
    auto captured = capture(*engine, 24000);
    EXPECT_NEAR(peak(captured, 0, 1024), 0.2f, 0.002f);
    EXPECT_NEAR(peak(captured, 1, 1024), 0.2f, 0.002f);

    // Set while the engine is stopped, so the second capture must start with the new balance.
    engine->setBalance(-1);
    captured = capture(*engine, 24000);
    EXPECT_NEAR(peak(captured, 0, 1024), 0.2f, 0.002f);
    EXPECT_EQ(peak(captured, 1, 1024), 0.0f);
}

TEST(AudioEngine, TenSecondsOnTheDiskDriverWithoutUnderrun)
{
    diskDelayOfOneBuffer();
    auto engine = *AudioEngine::create(100);
    engine->bridge().setTestSignal(TestSignal::sine(440, 0.5f));
    ASSERT_TRUE(engine->start());
    // Real time has to pass here, because SDL's own thread calls for the blocks.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    engine->stop();
    // Read after the stop, so that the frame and callback totals belong together.
    const RenderCounters counters = engine->bridge().counters();
    EXPECT_EQ(counters.shortReads, 0u);
    EXPECT_EQ(counters.aoUnavailable, 0u);
    EXPECT_EQ(counters.silentCallbacks, 0u);
    // Nine of the ten seconds are enough, which leaves one for a slow start. The next check is
    // strict instead: each callback must have rendered a full block.
    EXPECT_GE(counters.frames, 48000u * 9);
    EXPECT_EQ(counters.frames, counters.callbacks * AudioEngine::liveBlockFrames);
}
