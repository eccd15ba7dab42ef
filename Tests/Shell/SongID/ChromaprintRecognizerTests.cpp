/*
 * Tests the recognizer that fingerprints samples and posts the fingerprint to a lookup service,
 * with a loopback HTTP server in the service's place. A synthetic tune supplies the audio, as
 * floats for the recognizer and as a WAV file for fpcalc, so the two fingerprints can be compared.
 * The lookup tests build settings that point at the server, run recognize() and compare the
 * answer; several also look at the requests that arrived. The last test opens the Chromaprint
 * library directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>

#include <QProcess>
#include <QStandardPaths>

#include "Core/Log.hpp"
#include "Core/URLSplitter.hpp"
#include "Shell/SongID/ChromaprintLibrary.hpp"
#include "Shell/SongID/ChromaprintRecognizer.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using shell::ChromaprintRecognizer;
using shell::SongLookupSettings;
using shell::SongRecognition;
using testsupport::LoopbackHTTPServer;

namespace {

constexpr int rate = 48000;
// The characters +, / and = have a meaning of their own in a form body, so the client field
// matches this text only if they survive the encoding and the parsing.
const std::string key = "k3y-Secret+/=";

// Two tones stepping through a scale with a little noise: enough structure for a fingerprint.
std::vector<std::int16_t> tune(int seconds)
{
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate * seconds));
    // The fixed seed makes the noise, and so the whole tune, the same on each call.
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The integer division changes the note every 24000 samples, half a second, and % 12
        // starts the scale again after six seconds. Samples 0 to 23999 have 440 Hz; sample 24000
        // starts the next semitone, about 466 Hz.
        const double f = 440 * std::pow(2.0, static_cast<double>((i / (rate / 2)) % 12) / 12.0);
        // The multiplication overflows on purpose: unsigned arithmetic wraps modulo 2^32.
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 leaves 24 bits, and 16777216 is 2^24, so the quotient lies in [0, 1) and the
        // noise within 0.025 of zero.
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
        const double v = 0.4 * std::sin(2 * M_PI * f * t) + 0.2 * std::sin(2 * M_PI * f * 1.5 * t) + noise;
        // The peak is at most 0.4 + 0.2 + 0.025 = 0.625, about 20479 after scaling, so the cast to
        // 16 bits cannot overflow.
        pcm[i] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    return pcm;
}

std::vector<float> asFloats(const std::vector<std::int16_t>& pcm)
{
    // Divides by the same 32767 that tune() multiplies by, so scaling back and rounding restores
    // the samples written to the WAV file. The comparison with fpcalc rests on both seeing the
    // same audio.
    std::vector<float> samples(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        samples[i] = static_cast<float>(pcm[i]) / 32767.0f;
    return samples;
}

// Writes the lowest byte first, as WAV wants whatever the byte order of the machine: put(out, 16,
// 4) gives 10 00 00 00 in hex.
void put(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& pcm)
{
    std::ofstream out(path, std::ios::binary);
    const auto data = static_cast<std::uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of header follow them, then
    // the samples. Six seconds are 288000 samples or 576000 bytes, so the field holds 576036.
    put(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, one channel, the sample rate, bytes per second,
    // bytes per frame and bits per sample. Going stereo would change the channel count, the byte
    // rate and the frame size together.
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, rate, 4);
    put(out, rate * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, data, 4);
    for (auto sample : pcm)
        put(out, static_cast<std::uint16_t>(sample), 2);
}

// Puts the body behind a dummy address so that the URL splitter parses it as a query. A body that
// does not split gives an empty map, a name without a value gives an empty string, and of a
// repeated name the last value stays.
std::map<std::string, std::string> formFields(const std::string& body)
{
    std::map<std::string, std::string> fields;
    auto parts = core::URLSplitter::split("http://h/?" + body);
    if (!parts)
        return fields;
    for (const auto& item : parts->queryItems())
        fields[item.name] = item.value.value_or("");
    return fields;
}

SongLookupSettings settingsFor(const LoopbackHTTPServer& server)
{
    // Takes the same way through the environment as real settings do, and callers may then change
    // single fields of the result.
    return SongLookupSettings::fromEnvironment(
        {{"VARDLE_SONGID_URL", server.url("/v2/lookup")}, {"VARDLE_SONGID_KEY", key}});
}

// The weaker result comes first, so a recognizer that took the first one would answer "Lesser"
// instead of "Tide". The two artists check that names are joined, as "Ann, Bo".
const char* matchBody =
    R"({"status":"ok","results":[)"
    R"({"id":"a","score":0.5,"recordings":[{"id":"r1","title":"Lesser","artists":[{"name":"X"}]}]},)"
    R"({"id":"b","score":0.9,"recordings":[{"id":"r2","title":"Tide","artists":[{"name":"Ann"},{"name":"Bo"}]}]}]})";

} // namespace

TEST(ChromaprintRecognizer, SettingsComeFromTheEnvironmentWithoutABuiltInKey)
{
    auto none = SongLookupSettings::fromEnvironment({});
    EXPECT_EQ(none.url, SongLookupSettings::defaultURL);
    EXPECT_TRUE(none.key.empty());
    EXPECT_EQ(none.timeoutSeconds, 10);
    auto set = SongLookupSettings::fromEnvironment(
        {{"VARDLE_SONGID_URL", "http://127.0.0.1:1/x"}, {"VARDLE_SONGID_KEY", "k"}});
    EXPECT_EQ(set.url, "http://127.0.0.1:1/x");
    EXPECT_EQ(set.key, "k");
}

TEST(ChromaprintRecognizer, WithoutAKeyNothingIsSent)
{
    LoopbackHTTPServer server;
    auto settings = settingsFor(server);
    // The server is up and the audio is long enough for a fingerprint, so the missing key alone
    // decides the answer. The empty request list shows that this happens before anything is sent.
    settings.key.clear();
    ChromaprintRecognizer recognizer(settings);
    EXPECT_EQ(testsupport::run(recognizer.recognize(asFloats(tune(5)), rate)),
              SongRecognition::unavailable("no song lookup key is configured"));
    EXPECT_TRUE(server.requests().empty());
}

TEST(ChromaprintRecognizer, PostsFpcalcsFingerprintWithTheKeyOnlyInTheBody)
{
    const QString fpcalc = QStandardPaths::findExecutable("fpcalc");
    if (fpcalc.isEmpty())
        GTEST_SKIP() << "fpcalc (libchromaprint-tools) is not installed";
    testsupport::TempDir dir;
    const auto pcm = tune(6);
    writeWav(dir / "tune.wav", pcm);
    QProcess process;
    // -plain prints the bare fingerprint, so the trimmed output can be compared with the form
    // field as it is.
    process.start(fpcalc, {"-plain", QString::fromStdString((dir / "tune.wav").string())});
    ASSERT_TRUE(process.waitForFinished(30000));
    const std::string expected = QString::fromUtf8(process.readAllStandardOutput()).trimmed().toStdString();
    ASSERT_FALSE(expected.empty());

    LoopbackHTTPServer server;
    server.route("/v2/lookup", {.body = matchBody});
    std::vector<std::string> lines;
    // The observer is global and holds a reference to lines, so it is taken off again right after
    // the lookup, before lines goes out of scope.
    core::Log::setObserver(
        [&](std::string_view, core::LogLevel, std::string_view message) { lines.emplace_back(message); });
    ChromaprintRecognizer recognizer(settingsFor(server));
    const auto answer = testsupport::run(recognizer.recognize(asFloats(pcm), rate));
    core::Log::setObserver({});

    EXPECT_EQ(answer, SongRecognition::match(playback::IdentifiedSong("Tide", "Ann, Bo")));
    // An ASSERT, because the next line reads the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v2/lookup");
    EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
    auto fields = formFields(request.body);
    EXPECT_EQ(fields["fingerprint"], expected);
    EXPECT_EQ(fields["client"], key);
    // 288000 samples at 48000 per second are 6 seconds, sent as a whole number.
    EXPECT_EQ(fields["duration"], "6");
    EXPECT_EQ(fields["format"], "json");
    for (const auto& line : lines)
        EXPECT_EQ(line.find(key), std::string::npos) << line;
}

TEST(ChromaprintRecognizer, MapsTheServiceAnswers)
{
    struct Case {
        const char* name;
        LoopbackHTTPServer::Response response;
        SongRecognition expected;
    };
    // The status becomes part of the expected text, so refused(403) ends in "(HTTP 403)".
    const auto refused = [](int status) {
        return SongRecognition::unavailable("AcoustID isn't enabled for this app (HTTP " + std::to_string(status)
                                            + ")");
    };
    // A 400 is read further: error code 4 means the key is refused and the service unavailable,
    // while code 3 is a plain failure. An answer of the right shape without a titled recording is
    // no match, and one of the wrong shape is a failure. A title without artists is enough for a
    // match.
    const Case cases[] = {
        {"401", LoopbackHTTPServer::Response::withStatus(401, "{}"), refused(401)},
        {"403", LoopbackHTTPServer::Response::withStatus(403), refused(403)},
        {"invalid key",
         LoopbackHTTPServer::Response::withStatus(
             400, R"({"status":"error","error":{"code":4,"message":"invalid API key"}})"),
         refused(400)},
        {"other error",
         LoopbackHTTPServer::Response::withStatus(
             400, R"({"status":"error","error":{"code":3,"message":"invalid fingerprint"}})"),
         SongRecognition::failed("HTTP 400")},
        {"503", LoopbackHTTPServer::Response::withStatus(503, "busy"), SongRecognition::failed("HTTP 503")},
        {"empty results", {.body = R"({"status":"ok","results":[]})"}, SongRecognition::noMatch()},
        {"results without recordings",
         {.body = R"({"status":"ok","results":[{"id":"a","score":1}]})"},
         SongRecognition::noMatch()},
        {"untitled recording",
         {.body = R"({"status":"ok","results":[{"id":"a","recordings":[{"id":"r"}]}]})"},
         SongRecognition::noMatch()},
        {"no artists",
         {.body = R"({"status":"ok","results":[{"recordings":[{"title":"Solo"}]}]})"},
         SongRecognition::match(playback::IdentifiedSong("Solo"))},
        {"not JSON", {.body = "<html>"}, SongRecognition::failed("unreadable lookup answer")},
        {"results not a list",
         {.body = R"({"status":"ok","results":{}})"},
         SongRecognition::failed("unreadable lookup answer")},
    };
    LoopbackHTTPServer server;
    const auto samples = asFloats(tune(5));
    for (const auto& c : cases) {
        server.route("/v2/lookup", c.response);
        ChromaprintRecognizer recognizer(settingsFor(server));
        EXPECT_EQ(testsupport::run(recognizer.recognize(samples, rate)), c.expected) << c.name;
    }
}

TEST(ChromaprintRecognizer, TransportFailuresNameNoURL)
{
    LoopbackHTTPServer server;
    server.route("/v2/lookup", {.body = "{}", .stallAfter = 0});
    auto settings = settingsFor(server);
    // Far below the default of 10 seconds, so the stalled answer runs into the timeout quickly.
    settings.timeoutSeconds = 0.3;
    const auto samples = asFloats(tune(5));
    EXPECT_EQ(testsupport::run(ChromaprintRecognizer(settings).recognize(samples, rate)),
              SongRecognition::failed("network error: timed out"));

    // The inner server is destroyed at the end of its block, which leaves a port number that was
    // just valid and has no listener, hence the refused connection.
    quint16 closedPort = 0;
    {
        LoopbackHTTPServer gone;
        closedPort = gone.port();
    }
    settings.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/v2/lookup";
    EXPECT_EQ(testsupport::run(ChromaprintRecognizer(settings).recognize(samples, rate)),
              SongRecognition::failed("network error: connection refused"));
}

TEST(ChromaprintRecognizer, RefusesAudioItCannotFingerprint)
{
    // Both inputs leave nothing to fingerprint: no samples at all, or samples with a rate of zero.
    EXPECT_FALSE(ChromaprintRecognizer::fingerprint({}, rate));
    EXPECT_FALSE(ChromaprintRecognizer::fingerprint(std::vector<float>(100, 0.1f), 0));
    LoopbackHTTPServer server;
    ChromaprintRecognizer recognizer(settingsFor(server));
    // Just the kind is compared, so the wording of the error can change. No request may arrive,
    // since the failure comes before the lookup.
    EXPECT_EQ(testsupport::run(recognizer.recognize({}, rate)).kind, SongRecognition::Kind::failed);
    EXPECT_TRUE(server.requests().empty());
}

// The library is opened on first use; one that is missing or is not Chromaprint is an error
// that names it, never a crash.
TEST(ChromaprintLibrary, OpensOnFirstUseAndRefusesALibraryThatIsNotIt)
{
    const auto& shared = shell::ChromaprintLibrary::shared();
    ASSERT_TRUE(shared) << shared.error();
    // The same address twice means that later calls get the library already opened, not a second
    // copy.
    EXPECT_EQ(&shared, &shell::ChromaprintLibrary::shared());
    const auto print = ChromaprintRecognizer::fingerprint(asFloats(tune(5)), rate);
    ASSERT_TRUE(print) << print.error();
    EXPECT_FALSE(print->empty());

    // The two ways to be refused: the loader finds no such file, or it loads a real library that
    // lacks the Chromaprint functions.
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"libchromaprint-absent.so.0", "song identification needs libchromaprint-absent.so.0: "},
        {"libz.so.1", "song identification needs libz.so.1: it has no chromaprint_new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto library = shell::ChromaprintLibrary::open(c.name);
        ASSERT_FALSE(library);
        // The prefix is compared because the loader's own message follows it in the first case and
        // varies between systems.
        EXPECT_TRUE(library.error().starts_with(c.error)) << library.error();
    }
}
