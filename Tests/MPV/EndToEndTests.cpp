// The whole path: libmpv through the pull driver into a live AudioEngine on
// SDL's dummy driver, for a local file and for each stream format over loopback HTTP.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AudioEngine.hpp"
#include "MPV/MPVClient.hpp"
#include "EventRecorder.hpp"
#include "MPV/RampFixture.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace std::chrono_literals;
using mpv::MPVClient;
using mpv::MPVEvent;

namespace {

using mpvtest::Recorder;

bool haveFFmpeg()
{
    // The shell returns a non-zero status when the program is not found, so a missing ffmpeg and
    // one that fails to run both give false. Its output is thrown away to keep the test log short.
    return std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0;
}

// Seconds of a stereo 440 Hz sine; the paths come from our temporary folder.
bool encode(const std::filesystem::path& to, const std::string& codec, const std::string& extra = {}, int seconds = 1)
{
    // The options in `extra` stand after the codec and before the path, so ffmpeg applies them to
    // the output. The path is in single quotes, which lets it hold spaces but not a single quote.
    // With -nostdin ffmpeg leaves the test's input alone, and -y overwrites without asking.
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration="
        + std::to_string(seconds) + " -ac 2 -c:a " + codec + " " + extra + " '" + to.string() + "'";
    // The size is asked for only after ffmpeg succeeds, because this form of file_size throws when
    // the file does not exist. An empty output counts as a failure too.
    return std::system(command.c_str()) == 0 && std::filesystem::file_size(to) > 0;
}

std::string readAll(const std::filesystem::path& path)
{
    // Binary mode and stream buffer iterators copy every byte, whitespace included. A file that
    // cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class EndToEndTest : public ::testing::Test {
protected:
    // CTest's list-valued ENVIRONMENT does not always reach discovered tests; never open a sound card.
    static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "dummy", 0); }
    void SetUp() override
    {
        // When an ASSERT fails here, GoogleTest skips the test body but still calls TearDown, so
        // the engine may be null there.
        auto created = audio::AudioEngine::create(100, audio::RenderingMode::live());
        ASSERT_TRUE(created) << created.error().description();
        engine = *created;
        auto started = engine->start();
        ASSERT_TRUE(started) << started.error().description();
        // The callback holds a plain `this`, so the tap must be gone before the fixture is
        // destroyed. TearDown sees to that.
        engine->installTap(audio::TapPoint::sourceOutput, 1024,
                           [this](const audio::PCMBuffer& buffer, audio::AudioTime) {
                               uint64_t n = 0;
                               // A frame counts as audible when either channel is not exactly
                               // zero. Silence adds nothing, but neither do the places where a
                               // signal sits at zero in both channels, so the total can fall short
                               // of the frames played.
                               for (uint32_t i = 0; i < buffer.frameLength; ++i)
                                   if (buffer.left[i] != 0 || buffer.right[i] != 0)
                                       ++n;
                               // Added once per buffer, and atomic because the test thread reads
                               // and resets the total while the tap delivers.
                               audibleFrames += n;
                           });
    }
    void TearDown() override
    {
        if (engine) {
            engine->removeTap(audio::TapPoint::sourceOutput);
            engine->stop();
        }
    }

    // Plays `url` to its end through the engine and checks the whole way.
    void play(const std::string& url, const char* label, double seconds)
    {
        // The event callback holds its own share of the recorder, so it stays valid for as long as
        // the client keeps the callback.
        auto recorder = std::make_shared<Recorder>();
        auto client =
            MPVClient::create(mpv::MPVOptions::defaults(), "warn", [recorder](const MPVEvent& e) { (*recorder)(e); });
        ASSERT_TRUE(client) << client.error().description();
        // One test may call play several times on the same engine, so the counters are compared
        // with this starting point and the audible frames are counted from zero for each source.
        const auto before = engine->bridge().counters();
        audibleFrames = 0;

        // Armed before the load is sent, so that the measured time covers opening the source as
        // well as decoding it.
        engine->bridge().armTTFA();
        auto reply = testsupport::run((*client)->loadfileAndWait(url, MPVClient::LoadMode::replace));
        ASSERT_TRUE(reply) << reply.error().description();
        ASSERT_TRUE(reply->ok()) << MPVClient::errorString(reply->error);
        // The load reply carries the id of the new playlist entry. The start and end events are
        // checked against it below, which ties them to this load and not to some other entry.
        const mpv::MPVNode* entry = reply->result.subscript("playlist_entry_id");
        ASSERT_TRUE(entry && entry->intValue());
        const int64_t entryID = *entry->intValue();

        ASSERT_TRUE(testsupport::spinUntil([&] { return engine->bridge().ttfaMilliseconds().has_value(); }, 30s))
            << label << ": no audio reached the engine";
        std::printf("time to first audio (%s, AudioEngine on SDL dummy): %.1f ms\n", label,
                    *engine->bridge().ttfaMilliseconds());
        auto guards = (*client)->guards();
        EXPECT_TRUE(guards.ok()) << label << ": " << ::testing::PrintToString(guards.failures());

        // The end must arrive before the event lists are read, as the checks below take the first
        // end-file and expect exactly one start-file.
        ASSERT_TRUE(testsupport::spinUntil([&] { return !recorder->all<MPVEvent::EndFile>().empty(); }, 30s))
            << label << ": no end-file";
        auto starts = recorder->all<MPVEvent::StartFile>();
        ASSERT_EQ(starts.size(), 1u) << label;
        EXPECT_EQ(starts[0].playlistEntryID, entryID);
        auto ends = recorder->all<MPVEvent::EndFile>();
        EXPECT_EQ(ends[0].endFile.reason, mpv::MPVEndFile::Reason::eof)
            << label << ": " << ends[0].endFile.toJson().dump();
        EXPECT_EQ(ends[0].endFile.playlistEntryID, entryID);
        EXPECT_TRUE((*client)->recentErrors().empty()) << ::testing::PrintToString((*client)->recentErrors());

        // The tap thread delivers a little after the device callback.
        const auto wanted = static_cast<uint64_t>(seconds * audio::RenderBridge::sampleRate * 0.5);
        // Half the nominal length is enough: a 3 second source needs 1.5 seconds of audible
        // frames. That leaves room for zero samples and for codec delay, yet a source that breaks
        // off early still fails.
        EXPECT_TRUE(testsupport::spinUntil([&] { return audibleFrames.load() >= wanted; }, 30s))
            << label << ": " << audibleFrames.load() << " audible frames";
        // Callbacks alone would also grow during silence, so the non-silent ones must grow too. If
        // callbacks go from 100 to 150 and silent ones from 90 to 95, the non-silent count goes
        // from 10 to 55 and passes.
        const auto after = engine->bridge().counters();
        EXPECT_GT(after.callbacks, before.callbacks);
        EXPECT_GT(after.callbacks - after.silentCallbacks, before.callbacks - before.silentCallbacks) << label;
        (*client)->shutdown();
    }

    // Declared before the counter, so it is destroyed after it. This is why TearDown removes the
    // tap and stops the engine while every member still exists.
    std::shared_ptr<audio::AudioEngine> engine;
    std::atomic<uint64_t> audibleFrames{0};
    testsupport::TempDir dir;
};

} // namespace

TEST_F(EndToEndTest, PlaysRampFixture)
{
    // This case needs neither ffmpeg nor a server, so it still tests the path from libmpv to the
    // engine on machines where the streaming tests are skipped.
    const auto file = dir / "ramp1.wav";
    ASSERT_TRUE(mpv::RampFixture::write(file, mpv::RampFixture::sampleRate, 1.0));
    play(file.string(), "local WAV", 1.0);
}

// Our libmpv carries an FFmpeg cut down to what streams of audio use: every container and codec
// that stations and resolved streams arrive in must still play.
TEST_F(EndToEndTest, PlaysEveryStreamFormatOverLoopbackHTTP)
{
    if (!haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // The file extension in `name` also picks the container, since ffmpeg is given no format here:
    // tone.aac and tone.m4a use the same encoder but are wrapped differently. `type` is the
    // Content-Type the server sends.
    struct Case {
        const char* label;
        const char* name;
        const char* codec;
        const char* type;
    };
    const std::vector<Case> cases = {
        {"HTTP Ogg/Opus", "tone.opus", "libopus", "audio/ogg"},
        {"HTTP MP3", "tone.mp3", "libmp3lame", "audio/mpeg"},
        {"HTTP AAC (ADTS)", "tone.aac", "aac", "audio/aac"},
        {"HTTP M4A", "tone.m4a", "aac", "audio/mp4"},
        {"HTTP WebM/Opus", "tone.webm", "libopus", "audio/webm"},
        {"HTTP Ogg/Vorbis", "tone.ogg", "libvorbis", "audio/ogg"},
        {"HTTP FLAC", "tone.flac", "flac", "audio/flac"},
    };
    testsupport::LoopbackHTTPServer server;
    for (const auto& c : cases) {
        const auto file = dir / c.name;
        ASSERT_TRUE(encode(file, c.codec)) << c.label;
        const std::string path = std::string("/") + c.name;
        server.route(path, {.headers = {{"Content-Type", c.type}}, .body = readAll(file), .supportsRanges = true});
        // An ASSERT inside play returns only from play. This wrapper stops the loop as well, so
        // later formats do not run after a fatal failure.
        ASSERT_NO_FATAL_FAILURE(play(server.url(path), c.label, 1.0));
        // At least one request must have reached the server, which shows that the sound came over
        // HTTP.
        EXPECT_FALSE(server.requestsFor(path).empty());
    }
}

TEST_F(EndToEndTest, PlaysHLSOfTransportStreamAndFragmentedMP4Segments)
{
    if (!haveFFmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* label;
        const char* name;
        const char* segments;
    };
    const std::vector<Case> cases = {
        {"HLS MPEG-TS", "ts", "mpegts"},
        {"HLS fMP4", "fmp4", "fmp4"},
    };
    testsupport::LoopbackHTTPServer server;
    for (const auto& c : cases) {
        const auto folder = dir / c.name;
        std::filesystem::create_directories(folder);
        // Three seconds cut at a target of one second give several segments, so playback has to
        // cross segment borders. A list size of 0 keeps all of them in the playlist instead of
        // only the latest.
        ASSERT_TRUE(encode(folder / "index.m3u8", "aac",
                           std::string("-f hls -hls_time 1 -hls_list_size 0 -hls_segment_type ") + c.segments, 3))
            << c.label;
        // ffmpeg chooses the names of the files it writes next to the playlist, so the folder is
        // listed and each file is served under its own name.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool playlist = entry.path().extension() == ".m3u8";
            server.route(std::string("/") + c.name + "/" + name,
                         {.headers = {{"Content-Type", playlist ? "application/vnd.apple.mpegurl" : "video/mp2t"}},
                          .body = readAll(entry.path())});
        }
        // Only the playlist's address is given to the player. The segments are found relative to
        // it, which is why they are routed under the same folder.
        ASSERT_NO_FATAL_FAILURE(play(server.url(std::string("/") + c.name + "/index.m3u8"), c.label, 3.0));
    }
}
