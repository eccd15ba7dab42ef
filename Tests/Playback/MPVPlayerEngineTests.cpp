// The libmpv player engine against the real private libmpv, the audio engine on SDL's dummy
// driver, and media made by ffmpeg served over loopback HTTP.
#include "Playback/MPVPlayerEngine.hpp"

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Core/Log.hpp"
#include "Core/Monotonic.hpp"
#include "MPV/LibMPV.hpp"
#include "MPV/PullAO.hpp"
#include "MPV/RampFixture.hpp"
#include "Playback/LoadPlan.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/FreshProcessProbe.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using namespace playback;
using picker::FailureClass;

namespace {

bool haveFFmpeg()
{
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

bool encodeTone(const std::filesystem::path& to, const std::string& codec, double seconds)
{
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration="
        + std::to_string(seconds) + " -ac 2 -c:a " + codec + " '" + to.string() + "'";
    return std::system(command.c_str()) == 0 && std::filesystem::file_size(to) > 0;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The audio as an ICY server sends it to a client that asked for metadata: after every
// `interval` bytes a block, the one title first and empty blocks after it.
std::string withICYBlocks(const std::string& audio, std::size_t interval, const std::string& title)
{
    std::string block = "StreamTitle='" + title + "';";
    block.resize((block.size() + 15) / 16 * 16, '\0');
    block.insert(block.begin(), static_cast<char>(block.size() / 16));
    std::string out;
    std::size_t at = 0;
    for (; at + interval <= audio.size(); at += interval) {
        out += audio.substr(at, interval);
        out += at == 0 ? block : std::string(1, '\0');
    }
    return out + audio.substr(at);
}

// The bytes `copies` times over.
std::string repeated(const std::string& bytes, int copies)
{
    std::string out;
    for (int i = 0; i < copies; ++i)
        out += bytes;
    return out;
}

// The half second of the MP3 fixture is less than libmpv's probe reads before it settles, which
// a stalled mount would make wait for the network time-out; a station's first burst is larger.
constexpr int mp3Copies = 8;

// A station's mount: no length and no end (the body, then the connection stays open).
testsupport::LoopbackHTTPServer::Response mount(std::string contentType, std::string body,
                                                std::vector<std::pair<std::string, std::string>> extra = {})
{
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", std::move(contentType)},
                                                                {"icy-name", "Loopback FM"}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    const std::size_t size = body.size();
    return {.headers = std::move(headers), .body = std::move(body), .chunked = true, .stallAfter = size};
}

// Reads the engine's events for the test's whole life.
class Collector {
public:
    // Holds the engine until its stream has ended: the reader must not outlive the stream.
    explicit Collector(std::shared_ptr<PlayerEngine> engine) { run(std::move(engine), events_, finished_); }

    const std::vector<PlayerEvent>& events() const { return *events_; }
    bool finished() const { return *finished_; }

    bool waitFor(std::size_t count, std::chrono::milliseconds limit = 30s)
    {
        return testsupport::spinUntil([&] { return events_->size() >= count; }, limit);
    }

private:
    static QCoro::Task<> run(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<std::vector<PlayerEvent>> out,
                             std::shared_ptr<bool> finished)
    {
        while (auto event = co_await engine->events().next())
            out->push_back(*event);
        *finished = true;
    }

    std::shared_ptr<std::vector<PlayerEvent>> events_ = std::make_shared<std::vector<PlayerEvent>>();
    std::shared_ptr<bool> finished_ = std::make_shared<bool>(false);
};

class MPVPlayerEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

    void SetUp() override
    {
        auto created = MPVPlayerEngine::create(80, false, "warn", false);
        ASSERT_TRUE(created) << created.error().description();
        engine = *created;
        collector = std::make_unique<Collector>(engine);
    }
    void TearDown() override
    {
        if (engine)
            engine->shutdown();
    }

    std::string wav(double seconds, const std::string& name = "tone.wav")
    {
        const auto file = dir / name;
        EXPECT_TRUE(mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, seconds));
        return file.string();
    }

    std::expected<PlayerLoadID, PlayerEngineError>
    load(const std::string& url, mpv::LoadFileOptions options = LoadPlan::radio(std::nullopt, std::nullopt))
    {
        return engine->load(PlayerLoadRequest{url, std::move(options)});
    }

    // The end of `id`, or a failed expectation.
    std::optional<PlayerEndReason> waitForEnd(PlayerLoadID id, std::chrono::milliseconds limit = 30s)
    {
        std::optional<PlayerEndReason> reason;
        testsupport::spinUntil(
            [&] {
                for (const auto& event : collector->events()) {
                    if (const auto* ended = event.asEnded(); ended && ended->load == id)
                        reason = ended->reason;
                }
                return reason.has_value();
            },
            limit);
        return reason;
    }

    std::optional<PlayerEvent::FirstAudio> waitForFirstAudio(PlayerLoadID id, std::chrono::milliseconds limit = 30s)
    {
        std::optional<PlayerEvent::FirstAudio> first;
        testsupport::spinUntil(
            [&] {
                for (const auto& event : collector->events()) {
                    if (const auto* f = event.asFirstAudio(); f && f->load == id)
                        first = *f;
                }
                return first.has_value();
            },
            limit);
        return first;
    }

    void expectPlaysToTheEnd(const std::string& url, const char* label)
    {
        EXPECT_TRUE(engine->startupGuardFailures().empty());
        const auto before = core::monotonicNanos();
        auto id = load(url);
        ASSERT_TRUE(id) << id.error().description();
        EXPECT_EQ(*id, PlayerLoadID(1));
        const auto first = waitForFirstAudio(*id);
        ASSERT_TRUE(first) << label << ": no first audio";
        EXPECT_GT(first->nanos, before);
        std::printf("%s: load to first audio %.1f ms\n", label, (first->nanos - before) / 1e6);
        // The format and the time arrive with libmpv's property events, which can trail the
        // first sound by a moment.
        testsupport::spinUntil(
            [&] {
                playingPosition = engine->position();
                return playingPosition.sampleRate.has_value() && playingPosition.timePos.has_value();
            },
            5s);
        EXPECT_EQ(engine->guardFailures(), std::vector<std::string>{}) << label;
        EXPECT_GE(engine->diagnostics().aoInitCount, 1);
        EXPECT_TRUE(engine->diagnostics().outputRunning);
        const auto end = waitForEnd(*id, 30s);
        ASSERT_TRUE(end) << label << ": no end";
        EXPECT_EQ(*end, PlayerEndReason::endOfFile()) << end->description();
        EXPECT_EQ(collector->events(),
                  (std::vector<PlayerEvent>{PlayerEvent::firstAudio(*id, first->nanos),
                                            PlayerEvent::ended(*id, PlayerEndReason::endOfFile())}));
    }

    testsupport::TempDir dir;
    PlayerPosition playingPosition;
    std::shared_ptr<MPVPlayerEngine> engine;
    std::unique_ptr<Collector> collector;
};

} // namespace

TEST_F(MPVPlayerEngineTest, PlaysALocalTenSecondWAV)
{
    expectPlaysToTheEnd(wav(10), "local WAV");
}

TEST_F(MPVPlayerEngineTest, PlaysAnMP3OverLoopbackHTTP)
{
    if (!haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto file = dir / "tone.mp3";
    ASSERT_TRUE(encodeTone(file, "libmp3lame", 2));
    testsupport::LoopbackHTTPServer server;
    server.route("/tone.mp3",
                 {.headers = {{"Content-Type", "audio/mpeg"}}, .body = readAll(file), .supportsRanges = true});
    expectPlaysToTheEnd(server.url("/tone.mp3"), "HTTP MP3");
    EXPECT_EQ(playingPosition.sampleRate, 44100);
    EXPECT_EQ(playingPosition.channelCount, 2);
    EXPECT_TRUE(playingPosition.timePos);
}

// Opus and ADTS AAC files at 48 kHz stereo report their rate and channels, as MP3 does.
class MPVPlayerEngineFormatTest : public MPVPlayerEngineTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(MPVPlayerEngineFormatTest, ReportsTheRateAndChannelsOfAFile)
{
    const auto file = std::filesystem::path(VARDLE_FIXTURES_DIR) / "Audio" / GetParam();
    expectPlaysToTheEnd(file.string(), GetParam());
    EXPECT_EQ(playingPosition.sampleRate, 48000);
    EXPECT_EQ(playingPosition.channelCount, 2);
}

INSTANTIATE_TEST_SUITE_P(Files, MPVPlayerEngineFormatTest, ::testing::Values("tone-48000.opus", "tone-48000.aac"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(11) == "opus" ? "Opus" : "ADTSAAC";
                         });

// libmpv announces the format when it makes the output, and the output stays open from one load to
// the next: every station after the first must still show its rate and channels. The mounts send
// no length and keep the connection open, as a station's do; the 44.1 kHz mono MP3 between them
// shows that no value is left over from the station before.
TEST_F(MPVPlayerEngineTest, EveryStationInTurnReportsItsRateAndChannels)
{
    struct Case {
        const char* label;
        const char* fixture;
        const char* contentType;
        bool icyBlocks;
        int copies;
        int64_t rate;
        int64_t channels;
    };
    const std::vector<Case> cases = {
        {"MP3", "tone-128k-44100.mp3", "audio/mpeg", true, mp3Copies, 44100, 1},
        {"Ogg/Opus", "tone-48000.opus", "audio/ogg", false, 1, 48000, 2},
        {"MP3 again", "tone-128k-44100.mp3", "audio/mpeg", false, mp3Copies, 44100, 1},
        {"ADTS AAC", "tone-48000.aac", "audio/aac", true, 1, 48000, 2},
        {"MP3 once more", "tone-128k-44100.mp3", "audio/mpeg", true, mp3Copies, 44100, 1},
        {"ADTS AAC without ICY", "tone-48000.aac", "audio/aac", false, 1, 48000, 2},
    };
    testsupport::LoopbackHTTPServer server;
    int mountNumber = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string body = testsupport::readFile(std::filesystem::path(VARDLE_FIXTURES_DIR) / "Audio" / c.fixture);
        ASSERT_FALSE(body.empty());
        body = repeated(body, c.copies);
        std::vector<std::pair<std::string, std::string>> extra;
        if (c.icyBlocks) {
            body = withICYBlocks(body, 1024, "Loopback - Tone");
            extra.emplace_back("icy-metaint", "1024");
        }
        const std::string path = "/mount" + std::to_string(++mountNumber);
        server.route(path, mount(c.contentType, std::move(body), std::move(extra)));
        auto id = load(server.url(path));
        ASSERT_TRUE(id) << id.error().description();
        ASSERT_TRUE(waitForFirstAudio(*id)) << "no first audio";
        // Waits for this station's values: the station before had another rate.
        testsupport::spinUntil(
            [&] {
                playingPosition = engine->position();
                return playingPosition.sampleRate == c.rate && playingPosition.channelCount == c.channels;
            },
            30s);
        EXPECT_EQ(playingPosition.sampleRate, c.rate);
        EXPECT_EQ(playingPosition.channelCount, c.channels);
        EXPECT_EQ(server.requestsFor(path).at(0).header("icy-metadata"), "1");
    }
}

// A title in Latin-1, as a mount without a charset sends it, arrives as its letters.
TEST_F(MPVPlayerEngineTest, AnICYTitleInLatin1ArrivesAsItsLetters)
{
    const std::string mp3 =
        testsupport::readFile(std::filesystem::path(VARDLE_FIXTURES_DIR) / "Audio" / "tone-128k-44100.mp3");
    ASSERT_FALSE(mp3.empty());
    const std::string latin1 = "\xdcn\xef"
                               "c\xf8"
                               "d\xe9 Stra\xdf"
                               "e &#8211; Caf\xe9 Ni\xf1o \x96 \x93Live\x94";
    testsupport::LoopbackHTTPServer server;
    server.route("/live",
                 mount("audio/mpeg", withICYBlocks(repeated(mp3, mp3Copies), 1024, latin1), {{"icy-metaint", "1024"}}));
    auto id = load(server.url("/live"));
    ASSERT_TRUE(id) << id.error().description();
    std::optional<std::string> title;
    EXPECT_TRUE(testsupport::spinUntil(
        [&] {
            title = engine->position().icyTitle;
            return title.has_value();
        },
        30s));
    EXPECT_EQ(title, "Ünïcødé Straße &#8211; Café Niño – “Live”");
}

TEST_F(MPVPlayerEngineTest, HTTPErrorsEndWithTheirClass)
{
    testsupport::LoopbackHTTPServer server;
    server.route("/forbidden", testsupport::LoopbackHTTPServer::Response::withStatus(403, "no"));
    server.route("/gone", testsupport::LoopbackHTTPServer::Response::withStatus(410, "gone"));
    server.route("/moved", testsupport::LoopbackHTTPServer::Response::redirect(302, "/elsewhere.mp3"));
    struct Case {
        const char* path;
        std::vector<mpv::LavfOption> lavf;
        const char* statusLine; // FFmpeg 5.1's warning, when it gives one
        FailureClass expected;
    };
    const std::vector<Case> cases = {
        {"/missing.mp3", {}, "ffmpeg: http: HTTP error 404 Not Found", FailureClass::unavailable},
        {"/forbidden", {}, "ffmpeg: http: HTTP error 403 Forbidden", FailureClass::engine},
        {"/gone", {}, "ffmpeg: http: HTTP error 410 Status", FailureClass::unavailable},
        // A refused redirect has no line of its own.
        {"/moved", {{"max_redirects", "0"}}, nullptr, FailureClass::transient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        mpv::LoadFileOptions options;
        options.lavf = c.lavf;
        const std::string url = server.url(c.path);
        auto id = load(url, options);
        ASSERT_TRUE(id) << id.error().description();
        const auto end = waitForEnd(*id);
        ASSERT_TRUE(end);
        const auto* error = end->errorInfo();
        ASSERT_TRUE(error) << end->description();
        // libmpv's text, then the newest three error lines.
        const std::string failedToOpen = "stream: Failed to open " + url + ".";
        const std::string expected = c.statusLine ? "loading failed | " + std::string(c.statusLine) + " | "
                                                        + failedToOpen + " | end-file: loading failed"
                                                  : "loading failed | " + failedToOpen + " | end-file: loading failed";
        EXPECT_EQ(error->message, expected);
        // Only the lines of this file count: the 403 before does not make the 410 an engine failure.
        EXPECT_EQ(error->cls, c.expected) << error->message;
    }
}

TEST_F(MPVPlayerEngineTest, OptionsTheClientRefusesFailTheCall)
{
    mpv::LoadFileOptions options;
    options.extra = {{"stream-record", "/tmp/x"}};
    auto id = load(wav(1), options);
    ASSERT_FALSE(id);
    // The refused call took a number: the next load gets the one after it.
    EXPECT_EQ(load(wav(1)), PlayerLoadID(2));
}

TEST_F(MPVPlayerEngineTest, LoadsNumberUpAndStopEmitsNothing)
{
    const std::string url = wav(10);
    auto first = load(url);
    ASSERT_TRUE(waitForFirstAudio(*first));
    auto second = load(url);
    auto third = load(url);
    EXPECT_EQ(first, PlayerLoadID(1));
    EXPECT_EQ(second, PlayerLoadID(2));
    EXPECT_EQ(third, PlayerLoadID(3));
    ASSERT_TRUE(waitForFirstAudio(*third));
    engine->stop();
    testsupport::spinUntil([] { return false; }, 500ms);
    for (const auto& event : collector->events())
        EXPECT_FALSE(event.asEnded()) << event.description();
    for (const auto& event : collector->events())
        EXPECT_NE(event.load(), PlayerLoadID(2)) << event.description(); // superseded before it started
}

TEST_F(MPVPlayerEngineTest, SeekClampsAndIgnoresNonFinite)
{
    auto id = load(wav(10));
    ASSERT_TRUE(waitForFirstAudio(*id));
    engine->seek(6);
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->position().timePos.value_or(0) >= 5.5; }, 30s));
    engine->seek(-5);
    EXPECT_TRUE(testsupport::spinUntil([&] { return engine->position().timePos.value_or(99) < 2; }, 30s))
        << engine->position().timePos.value_or(-1);

    const auto next = engine->mpv()->peekNextRequestID();
    engine->seek(std::numeric_limits<double>::quiet_NaN());
    engine->seek(std::numeric_limits<double>::infinity());
    EXPECT_EQ(engine->mpv()->peekNextRequestID(), next);
}

TEST_F(MPVPlayerEngineTest, SuspendOutputLogsOnceAndLoadWakesIt)
{
    std::mutex mutex;
    int suspendedLines = 0;
    core::Log::setObserver([&](std::string_view category, core::LogLevel, std::string_view message) {
        std::lock_guard lock(mutex);
        if (category == "player" && message == "audio output suspended (paused or idle for 30 s)")
            ++suspendedLines;
    });
    engine->suspendOutput();
    engine->suspendOutput();
    core::Log::setObserver({});
    EXPECT_EQ(suspendedLines, 1);
    EXPECT_TRUE(engine->isOutputSuspended());
    EXPECT_FALSE(engine->diagnostics().outputRunning);

    auto id = load(wav(1));
    ASSERT_TRUE(id);
    EXPECT_TRUE(waitForFirstAudio(*id));
    EXPECT_FALSE(engine->isOutputSuspended());
    EXPECT_TRUE(engine->diagnostics().outputRunning);
}

TEST_F(MPVPlayerEngineTest, TheOutputOpensWithTheFirstSoundOfALoad)
{
    // Opened before, the device would play silence that the sound server queues ahead of the
    // first sample: the engine only tried it, and nothing has been rendered.
    EXPECT_FALSE(engine->diagnostics().outputRunning);
    EXPECT_EQ(engine->diagnostics().callbacks, 0u);

    auto id = load(wav(10));
    ASSERT_TRUE(id);
    ASSERT_TRUE(waitForFirstAudio(*id));
    EXPECT_TRUE(engine->diagnostics().outputRunning);
    EXPECT_GT(engine->diagnostics().callbacks, 0u);

    auto next = load(wav(1, "next.wav"));
    ASSERT_TRUE(next);
    EXPECT_TRUE(waitForFirstAudio(*next));

    // Once a stream has ended, the open device only plays silence, which the sound server queues
    // ahead of the next stream: the next load closes it, and a fresh one opens with that load's
    // first sound.
    ASSERT_TRUE(waitForEnd(*next));
    ASSERT_TRUE(testsupport::spinUntil([] { return !mpv::PullAO::isStreaming(); }, 30s));
    ASSERT_TRUE(engine->diagnostics().outputRunning);
    std::mutex mutex;
    int closedAside = 0;
    core::Log::setObserver([&](std::string_view, core::LogLevel, std::string_view message) {
        std::lock_guard lock(mutex);
        if (message == "audio engine stopped (idle, device closed off-thread)")
            ++closedAside;
    });
    auto third = load(wav(10, "third.wav"));
    ASSERT_TRUE(third);
    EXPECT_TRUE(waitForFirstAudio(*third));
    EXPECT_TRUE(engine->diagnostics().outputRunning);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(closedAside, 1);
    }

    // After a stop, the device stops once what it queued has played out.
    engine->stop();
    EXPECT_TRUE(testsupport::spinUntil([&] { return engine->audio().isIdleStopped(); }, 30s));
    EXPECT_FALSE(engine->diagnostics().outputRunning);
    auto last = load(wav(2, "last.wav"));
    ASSERT_TRUE(last);
    EXPECT_TRUE(waitForFirstAudio(*last));
    core::Log::setObserver({});
    EXPECT_TRUE(engine->diagnostics().outputRunning);
    EXPECT_FALSE(engine->isOutputSuspended());
    std::lock_guard lock(mutex);
    EXPECT_EQ(closedAside, 1);
}

// The output opens with the first sound even while the main thread does not come back to its
// event loop (it may be drawing the first window then).
TEST_F(MPVPlayerEngineTest, TheOutputOpensWithTheFirstSoundWhileTheMainThreadIsBusy)
{
    auto id = load(wav(2));
    ASSERT_TRUE(id);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!engine->diagnostics().outputRunning && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(engine->diagnostics().outputRunning);
    EXPECT_TRUE(waitForFirstAudio(*id));
    EXPECT_FALSE(engine->isOutputSuspended());
}

TEST_F(MPVPlayerEngineTest, ResumeDuringThePauseRampKeepsLibmpvPlaying)
{
    auto id = load(wav(10));
    ASSERT_TRUE(waitForFirstAudio(*id));

    auto pausing = engine->pause();
    EXPECT_TRUE(engine->audio().bridge().isHostPaused());
    engine->resume(0);
    testsupport::run(std::move(pausing));
    EXPECT_EQ(engine->mpv()->getFlag("pause"), false);
    EXPECT_FALSE(engine->audio().bridge().isHostPaused());

    // Uninterrupted, the pause reaches libmpv.
    testsupport::run(engine->pause());
    EXPECT_TRUE(testsupport::spinUntil([&] { return engine->mpv()->getFlag("pause") == true; }, 30s));
    engine->resume(0);
    EXPECT_TRUE(testsupport::spinUntil([&] { return engine->mpv()->getFlag("pause") == false; }, 30s));
}

TEST_F(MPVPlayerEngineTest, LoadWhilePausedStaysSilentUntilTheFileStarts)
{
    const std::string url = wav(10);
    auto first = load(url);
    ASSERT_TRUE(waitForFirstAudio(*first));
    testsupport::run(engine->pause());
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->mpv()->getFlag("pause") == true; }, 30s));
    auto second = load(url);
    ASSERT_TRUE(second);
    EXPECT_TRUE(testsupport::spinUntil([&] { return engine->mpv()->getFlag("pause") == false; }, 30s));
    // The start of the new file lifts the host pause without a fade.
    EXPECT_TRUE(waitForFirstAudio(*second));
    EXPECT_FALSE(engine->audio().bridge().isHostPaused());
}

// A client made ahead of the first load, on its own thread, is the one that load uses.
TEST_F(MPVPlayerEngineTest, AClientMadeAheadServesTheFirstLoad)
{
    engine->prepareForLoad();
    engine->prepareForLoad();
    EXPECT_EQ(engine->mpv(), nullptr);
    expectPlaysToTheEnd(wav(1), "prepared");
    ASSERT_NE(engine->mpv(), nullptr);
}

// One made in the background joins the first load as one made for it does.
TEST_F(MPVPlayerEngineTest, AClientMadeInTheBackgroundServesTheFirstLoad)
{
    engine->prepareInBackground();
    engine->prepareForLoad();
    EXPECT_EQ(engine->mpv(), nullptr);
    expectPlaysToTheEnd(wav(1), "prepared in the background");
    ASSERT_NE(engine->mpv(), nullptr);
    EXPECT_TRUE(engine->whenPrepared().isFinished());
}

// The background preparation's client plays a silent file before the first load: nothing of it
// opens the output or reaches the events, the snapshot or the error lines.
TEST_F(MPVPlayerEngineTest, TheBackgroundWarmUpReachesNothing)
{
    engine->prepareInBackground();
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->whenPrepared().isFinished(); }, 60s));
    const std::int64_t aoInits = mpv::PullAO::initCount();
    EXPECT_FALSE(engine->diagnostics().outputRunning);
    EXPECT_TRUE(collector->events().empty());
    expectPlaysToTheEnd(wav(1), "after the warm-up");
    const auto& warmed = engine->mpv()->warmUpOutcome();
    ASSERT_TRUE(warmed);
    EXPECT_TRUE(warmed->loaded && warmed->ended);
    EXPECT_EQ(mpv::PullAO::initCount() - aoInits, 1);
    EXPECT_EQ(engine->mpv()->snapshot().filesLoaded, 1);
    EXPECT_TRUE(engine->errorLines().empty()) << ::testing::PrintToString(engine->errorLines());
}

// A load that comes while the warm-up runs cuts it short and plays; the warm-up's end is not the
// load's. Whether the warm-up had begun, loaded or not yet started, the load plays the same.
TEST_F(MPVPlayerEngineTest, ALoadDuringTheWarmUpPlays)
{
    engine->prepareInBackground();
    ASSERT_TRUE(testsupport::spinUntil([] { return mpv::LibMPV::loaded() != nullptr; }, 60s));
    expectPlaysToTheEnd(wav(1), "during the warm-up");
    EXPECT_EQ(engine->mpv()->snapshot().filesLoaded, 1);
    EXPECT_TRUE(engine->errorLines().empty()) << ::testing::PrintToString(engine->errorLines());
}

// A quit while the warm-up runs returns at once and finishes the events; the client made is shut
// down on its own thread.
TEST_F(MPVPlayerEngineTest, AShutdownDuringTheWarmUpReturns)
{
    engine->prepareInBackground();
    ASSERT_TRUE(testsupport::spinUntil([] { return mpv::LibMPV::loaded() != nullptr; }, 60s));
    engine->shutdown();
    EXPECT_TRUE(testsupport::spinUntil([&] { return collector->finished(); }, 30s));
    EXPECT_FALSE(load(wav(1)));
    EXPECT_TRUE(testsupport::spinUntil([] { return !mpv::LibMPV::busy(); }, 60s));
}

// One made for a load that never comes is shut down with the engine.
TEST_F(MPVPlayerEngineTest, AClientMadeAheadForNoLoadEndsWithTheEngine)
{
    engine->prepareForLoad();
    ASSERT_TRUE(testsupport::spinUntil([&] { return engine->whenPrepared().isFinished(); }, 60s));
    engine->shutdown();
    ASSERT_NE(engine->mpv(), nullptr);
    EXPECT_TRUE(engine->mpv()->isShutDown());
    EXPECT_TRUE(testsupport::spinUntil([&] { return collector->finished(); }, 30s));
    engine->prepareForLoad(); // nothing after shutdown
    EXPECT_FALSE(load(wav(1)));
}

TEST_F(MPVPlayerEngineTest, ShutdownTwiceShutsDownOnceAndFinishesEvents)
{
    ASSERT_TRUE(load(wav(1)));
    engine->shutdown();
    engine->shutdown();
    ASSERT_TRUE(engine->mpv());
    EXPECT_TRUE(engine->mpv()->isShutDown());
    EXPECT_TRUE(testsupport::spinUntil([&] { return collector->finished(); }, 30s));
    engine->suspendOutput(); // nothing after shutdown
    EXPECT_FALSE(engine->isOutputSuspended());
    // No client is made after shutdown.
    EXPECT_FALSE(load(wav(1)));
}

// Before its first load the engine has no client: the transport calls have nothing to do, and a
// shutdown still finishes the events.
TEST_F(MPVPlayerEngineTest, NothingIsMadeBeforeTheFirstLoad)
{
    EXPECT_TRUE(engine->startupGuardFailures().empty());
    engine->seek(3);
    engine->stop();
    testsupport::run(engine->pause());
    engine->resume(0);
    EXPECT_EQ(engine->position(), PlayerPosition{});
    EXPECT_EQ(engine->mpv(), nullptr);
    engine->shutdown();
    EXPECT_TRUE(testsupport::spinUntil([&] { return collector->finished(); }, 30s));
    EXPECT_EQ(collector->events(), std::vector<PlayerEvent>{});
}

// A libmpv that cannot be opened fails each load with the loader's reason; the engine stays up.
TEST(MPVPlayerEngineLibrary, ALibraryThatCannotBeOpenedFailsTheLoadWithItsReason)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        {"/nonexistent/quillbox/libmpv.so.2", "libmpv: cannot open /nonexistent/quillbox/libmpv.so.2: "},
        {"libz.so.1", "libmpv: libz.so.1 has no mpv_client_api_version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const mpv::LibMPV::Loaded library = mpv::LibMPV::open(c.path);
        ASSERT_FALSE(library);
        auto created = MPVPlayerEngine::create(80, false, "warn", false, &library);
        ASSERT_TRUE(created) << created.error().description();
        std::shared_ptr<MPVPlayerEngine> engine = *created;
        Collector collector(engine);
        const PlayerLoadRequest request{"/nonexistent/tone.wav", LoadPlan::radio(std::nullopt, std::nullopt)};
        // Given while the client is being made, the load ends with the reason once the making
        // fails; made ahead and failed, the client fails the next load at once.
        engine->prepareForLoad();
        const auto waiting = engine->load(request);
        if (waiting) {
            ASSERT_TRUE(collector.waitFor(1));
            const auto* ended = collector.events().back().asEnded();
            ASSERT_NE(ended, nullptr) << collector.events().back().description();
            EXPECT_EQ(ended->load, *waiting);
            ASSERT_NE(ended->reason.errorInfo(), nullptr);
            EXPECT_TRUE(ended->reason.errorInfo()->message.starts_with(std::string("loadfile: ") + c.error))
                << ended->reason.description();
        } else {
            EXPECT_TRUE(waiting.error().description().starts_with(c.error)) << waiting.error().description();
        }
        const auto first = engine->load(request);
        ASSERT_FALSE(first);
        EXPECT_TRUE(first.error().description().starts_with(c.error)) << first.error().description();
        const auto second = engine->load(request);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), first.error());
        EXPECT_EQ(engine->mpv(), nullptr);
        engine->stop();
        EXPECT_EQ(engine->position(), PlayerPosition{});
        engine->shutdown();
        EXPECT_TRUE(testsupport::spinUntil([&] { return collector.finished(); }, 30s));
    }
}

namespace {

constexpr const char* probeVariable = "VARDLE_TEST_LAZY_LIBMPV_PROBE";

bool mapped(std::string_view needle)
{
    return readAll("/proc/self/maps").find(needle) != std::string::npos;
}

} // namespace

// Run by the test below in a fresh process, so that no other test has opened libmpv before it.
TEST(MPVPlayerEngineLibraryProbe, StoppedEngineMapsNoLibmpvUntilItsFirstLoad)
{
    if (!std::getenv(probeVariable))
        GTEST_SKIP() << "run by MPVPlayerEngineLibrary.AStoppedEngineHasNotOpenedLibmpv";
    EXPECT_EQ(mpv::LibMPV::loaded(), nullptr);
    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    ASSERT_TRUE(created) << created.error().description();
    std::shared_ptr<MPVPlayerEngine> engine = *created;
    Collector collector(engine);
    engine->stop();
    (void)engine->position();
    (void)engine->diagnostics();
    EXPECT_EQ(mpv::LibMPV::loaded(), nullptr);
    EXPECT_FALSE(mapped("libmpv.so"));
    EXPECT_FALSE(mapped("libavcodec.so"));
    EXPECT_FALSE(mapped("libavformat.so"));

    testsupport::TempDir dir;
    ASSERT_TRUE(mpv::RampFixture::write(dir / "tone.wav", mpv::RampFixture::sampleRate, 1));
    ASSERT_TRUE(
        engine->load(PlayerLoadRequest{(dir / "tone.wav").string(), LoadPlan::radio(std::nullopt, std::nullopt)}));
    EXPECT_NE(mpv::LibMPV::loaded(), nullptr);
    EXPECT_TRUE(mapped(mpv::LibMPV::defaultPath()));
    // FFmpeg is linked into our libmpv: the system's copy and its codec libraries stay out.
    EXPECT_FALSE(mapped("libavcodec.so"));
    engine->shutdown();
}

TEST(MPVPlayerEngineLibrary, AStoppedEngineHasNotOpenedLibmpv)
{
    testsupport::expectFreshProcessPasses("MPVPlayerEngineLibraryProbe.*",
                                          {{probeVariable, "1"}, {"SDL_AUDIODRIVER", "dummy"}});
}

namespace {

constexpr const char* slowOpenVariable = "VARDLE_TEST_SLOW_LIBMPV_PROBE";

} // namespace

// Run by the test below in a fresh process whose libmpv opens slowly (a debug build's test delay).
TEST(MPVPlayerEngineSlowOpenProbe, AShutdownDuringTheOpenLeavesItBehind)
{
    if (!std::getenv(slowOpenVariable))
        GTEST_SKIP() << "run by MPVPlayerEngineLibrary.AShutdownNeverWaitsForTheClientBeingMade";
    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    ASSERT_TRUE(created) << created.error().description();
    std::shared_ptr<MPVPlayerEngine> engine = *created;
    Collector collector(engine);
    engine->prepareInBackground();
    engine->prepareForLoad();
    engine->shutdown();
    // Back while the open still sleeps in its delay: nothing of libmpv was waited for.
    EXPECT_EQ(mpv::LibMPV::loaded(), nullptr);
    EXPECT_TRUE(mpv::LibMPV::busy());
    EXPECT_EQ(engine->mpv(), nullptr);
    EXPECT_TRUE(testsupport::spinUntil([&] { return collector.finished(); }, 30s));
    EXPECT_FALSE(engine->load(PlayerLoadRequest{"/nonexistent.wav", LoadPlan::radio(std::nullopt, std::nullopt)}));
    engine.reset();
    // The open goes on to its end, and the client made then is shut down on its own thread.
    EXPECT_TRUE(testsupport::spinUntil([] { return !mpv::LibMPV::busy(); }, 60s));
    EXPECT_NE(mpv::LibMPV::loaded(), nullptr);
}

TEST(MPVPlayerEngineLibrary, AShutdownNeverWaitsForTheClientBeingMade)
{
#ifndef VARDLE_DEBUG_BUILD
    GTEST_SKIP() << "the test delay of libmpv's open is a debug build's";
#endif
    testsupport::expectFreshProcessPasses(
        "MPVPlayerEngineSlowOpenProbe.*",
        {{slowOpenVariable, "1"}, {"SDL_AUDIODRIVER", "dummy"}, {"VARDLE_TEST_LIBMPV_OPEN_DELAY_MS", "5000"}});
}

namespace {

constexpr const char* audioProbeVariable = "VARDLE_TEST_LAZY_AUDIO_PROBE";

// The file the loader took for a library this process has open.
std::string loadedFile(const char* soname)
{
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return {};
    return map->l_name;
}

} // namespace

// Run by the test below in a fresh process; the variable holds the error the engine must give,
// or nothing when the system's libraries are to load.
TEST(MPVPlayerEngineAudioLibraryProbe, TheAudioLibrariesLoadWithTheFirstTryOfTheOutput)
{
    const char* expected = std::getenv(audioProbeVariable);
    if (!expected)
        GTEST_SKIP() << "run by MPVPlayerEngineAudioLibraries.LoadWhenTheOutputIsFirstTried";
    for (const char* library : {"libSDL2", "libpulse.so", "libasound.so"})
        EXPECT_FALSE(mapped(library)) << library;
    auto created = MPVPlayerEngine::create(80, false, "warn", true);
    if (*expected != '\0') {
        ASSERT_FALSE(created);
        EXPECT_NE(created.error().description().find(expected), std::string::npos) << created.error().description();
        EXPECT_FALSE(mapped("libpulse.so"));
        return;
    }
    ASSERT_TRUE(created) << created.error().description();
    EXPECT_TRUE(mapped("libSDL2-2.0.so"));
    EXPECT_TRUE(mapped("libasound.so"));
    (*created)->shutdown();
}

TEST(MPVPlayerEngineAudioLibraries, LoadWhenTheOutputIsFirstTried)
{
    // A file of SDL's name that is not SDL, found first through the library path.
    testsupport::TempDir impostor;
    const std::string zlib = loadedFile("libz.so.1");
    ASSERT_FALSE(zlib.empty());
    std::filesystem::create_symlink(zlib, impostor / "libSDL2-2.0.so.0");
    const struct {
        const char* name;
        std::string libraryPath;
        const char* error;
    } cases[] = {
        {"the system's", "", ""},
        {"an impostor", impostor.path().string(), "libSDL2-2.0.so.0 has no SDL_SetHint"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> variables{{audioProbeVariable, c.error},
                                                                   {"SDL_AUDIODRIVER", "dummy"}};
        if (!c.libraryPath.empty())
            variables.emplace_back("LD_LIBRARY_PATH", c.libraryPath);
        testsupport::expectFreshProcessPasses("MPVPlayerEngineAudioLibraryProbe.*", variables);
    }
}

TEST(MPVPlayerEngineSilent, IgnoresVolume)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = MPVPlayerEngine::create(80, true, "warn", false);
    ASSERT_TRUE(created) << created.error().description();
    auto& engine = **created;
    EXPECT_EQ(engine.diagnostics().mixerVolume, 0);
    engine.setVolume(100);
    EXPECT_EQ(engine.diagnostics().mixerVolume, 0);
    EXPECT_TRUE(engine.diagnostics().outputMuted);
    EXPECT_TRUE(engine.silent());
    engine.shutdown();
}

TEST(MPVPlayerEngineVolume, FollowsTheMixerCurve)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    auto created = MPVPlayerEngine::create(80, false, "warn", false);
    ASSERT_TRUE(created) << created.error().description();
    auto& engine = **created;
    EXPECT_FLOAT_EQ(engine.diagnostics().mixerVolume, 0.64f);
    engine.setVolume(50);
    EXPECT_FLOAT_EQ(engine.diagnostics().mixerVolume, 0.25f);
    EXPECT_FALSE(engine.diagnostics().outputMuted);
    engine.shutdown();
}

namespace {

constexpr const char* earlyAudioProbeVariable = "VARDLE_TEST_EARLY_AUDIO_PROBE";

} // namespace

// Run by the test below in a fresh process, as a launch starts: the audio is made on its own
// thread before the engine. The variable holds the error the engine must give, or nothing when
// the device opens.
TEST(MPVPlayerEngineEarlyAudioProbe, TheEngineOverEarlyAudioPlaysOrFailsAsItWouldAlone)
{
    const char* expected = std::getenv(earlyAudioProbeVariable);
    if (!expected)
        GTEST_SKIP() << "run by MPVPlayerEngineEarlyAudio.PlaysOrFailsAsTheEngineMadeAtOnce";
    const auto audio = PlayerAudioStart::start({.volume = 80, .silent = false, .followDefaultOutput = true});
    auto created = MPVPlayerEngine::create(*audio, "warn");
    if (*expected != '\0') {
        ASSERT_FALSE(created);
        EXPECT_NE(created.error().description().find(expected), std::string::npos) << created.error().description();
        // The engine made at once, on this thread, over SDL as the early start left it.
        auto alone = MPVPlayerEngine::create(80, false, "warn", true);
        ASSERT_FALSE(alone);
        EXPECT_EQ(created.error(), alone.error());
        return;
    }
    ASSERT_TRUE(created) << created.error().description();
    std::shared_ptr<MPVPlayerEngine> engine = *created;
    EXPECT_FLOAT_EQ(engine->diagnostics().mixerVolume, 0.64f);
    Collector collector(engine);
    testsupport::TempDir dir;
    ASSERT_TRUE(mpv::RampFixture::write(dir / "tone.wav", mpv::RampFixture::sampleRate, 1));
    const auto id =
        engine->load(PlayerLoadRequest{(dir / "tone.wav").string(), LoadPlan::radio(std::nullopt, std::nullopt)});
    ASSERT_TRUE(id) << id.error().description();
    ASSERT_TRUE(collector.waitFor(2));
    ASSERT_TRUE(collector.events()[0].asFirstAudio());
    EXPECT_EQ(collector.events()[1], PlayerEvent::ended(*id, PlayerEndReason::endOfFile()));
    // A start is taken once.
    EXPECT_FALSE(MPVPlayerEngine::create(*audio, "warn"));
    engine->shutdown();
}

TEST(MPVPlayerEngineEarlyAudio, PlaysOrFailsAsTheEngineMadeAtOnce)
{
    testsupport::TempDir temp;
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> variables;
        const char* error;
    } cases[] = {
        {"a device that opens", {{"SDL_AUDIODRIVER", "dummy"}}, ""},
        // SDL's disk driver into a folder that does not exist.
        {"a device that cannot open",
         {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", (temp / "missing" / "out.raw").string()}},
         "SDL_OpenAudioDevice failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto variables = c.variables;
        variables.emplace_back(earlyAudioProbeVariable, c.error);
        testsupport::expectFreshProcessPasses("MPVPlayerEngineEarlyAudioProbe.*", variables);
    }
}
