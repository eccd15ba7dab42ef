/*
 * Runs HTTPDownloader against a small HTTP server on the loopback interface and checks what
 * reaches the caller, the disk and the server. A test usually routes paths to canned answers, lets
 * testsupport::run carry a task to its result, and compares that result, the destination file and
 * the requests the server recorded. Bodies come mostly from pattern(), whose output depends on
 * size and seed alone, so an expected partial file is simply a prefix of the body. Resume tests
 * depend on order: an earlier call or writeFile leaves a partial file, and the next download to
 * the same destination continues from its size. A few tests check header parsing, the redirect
 * guard, free-space queries and error texts with no server at all.
 */
#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "Core/FileDigest.hpp"

#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"
#include "Support/TestFiles.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <sched.h>
#include <sys/mount.h>

using namespace core;
using testsupport::LoopbackHTTPServer;
using Response = LoopbackHTTPServer::Response;

namespace {

// Bytes that differ from offset to offset, so a misplaced range shows.
std::string pattern(std::size_t size, unsigned seed = 7)
{
    std::string out(size, '\0');
    // A linear congruential generator on 32 bits; unsigned overflow wraps by definition, so the
    // same seed and size give the same bytes on every run. A shorter pattern is a prefix of a
    // longer one with the same seed.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly: its
        // lowest byte has a period of 256, so a block misplaced by a multiple of 256 would go
        // unnoticed.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

// The time-out defaults to ten seconds, ample for loopback, so that a test fails by it only when
// something hangs. Tests about stalls pass a much shorter one.
std::shared_ptr<HTTPDownloader> makeDownloader(std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    return std::make_shared<HTTPDownloader>(HTTPDownloader::Configuration{timeout, std::nullopt}, BuildInfo::userAgent);
}

// Records the progress reports in order, as pairs of the bytes on disk and the expected total,
// which is empty when the length is not known.
struct ProgressLog {
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> calls;
    HTTPDownloader::Progress callback()
    {
        // The lambda holds a pointer to this log, so the log must outlive the download and must
        // not be moved while the callback can still run.
        return
            [this](std::int64_t onDisk, std::optional<std::int64_t> expected) { calls.emplace_back(onDisk, expected); };
    }
};

// The digest as the system's own tool computes it; none when it is not installed.
std::optional<std::string> sha256sum(const std::filesystem::path& file)
{
    QProcess process;
    process.start("sha256sum", {QString::fromStdString(file.string())});
    // A tool that cannot start, takes more than ten seconds or exits with an error gives no
    // digest, and the caller then leaves out the comparison instead of failing.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    // The tool prints the digest first and the file name after it; a SHA-256 digest is 64 hex
    // characters, so the cut leaves the digest alone.
    return process.readAllStandardOutput().left(64).toStdString();
}

} // namespace

// The plain case: no file exists yet, so no range may be asked for and the whole body is written.
TEST(HTTPDownloader, FreshDownloadWritesTheBodyAndSendsNoRange)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(5000);
    server.route("/engine.zip", Response{.body = body, .supportsRanges = true});
    testsupport::TempDir dir;
    // Neither folder exists in the new temporary directory, so the download itself has to create
    // both before it can write.
    const auto destination = dir / "engines" / "staging" / "engine.zip";

    auto outcome = testsupport::run(makeDownloader()->download(server.url("/engine.zip"), destination));

    ASSERT_TRUE(outcome) << outcome.error().description();
    // In order: 5000 bytes on disk, resumed from 0, 5000 received, status 200. The last flag is
    // false here and true in the tests that start with bytes already in the destination.
    EXPECT_EQ(*outcome, (DownloadOutcome{5000, 0, 5000, 200, false}));
    EXPECT_EQ(testsupport::readFile(destination), body);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_FALSE(request.header("range"));
    // Spelled out instead of taken from BuildInfo, so a change to the user agent has to be made
    // here too.
    EXPECT_EQ(request.header("user-agent"), "Quillbox/0.1.0-dev");
    // Byte counts and range offsets refer to the bytes as they are sent; a compressed answer would
    // make them disagree with the file.
    EXPECT_EQ(request.header("accept-encoding"), "identity");
    EXPECT_FALSE(request.header("cookie"));
}

// Two calls to one destination: the first is cut short and must keep its bytes, the second must
// ask for the rest only and end with the same bytes as an unbroken download.
TEST(HTTPDownloader, DownloadCutAt3000Of5000ResumesToAByteEqualFile)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(5000);
    // The first answer announces 5,000 bytes and closes after 3,000.
    server.route("/engine.zip", Response{.headers = {{"Content-Length", "5000"}}, .body = body.substr(0, 3000)});
    testsupport::TempDir dir;
    const auto destination = dir / "engine.zip";
    auto downloader = makeDownloader();

    auto first = testsupport::run(downloader->download(server.url("/engine.zip"), destination));
    ASSERT_FALSE(first);
    ASSERT_TRUE(first.error().downloadError()) << first.error().description();
    // A connection closed before the announced length is an error even though the bytes that came
    // are good; the message gives both figures so that the cut can be seen.
    EXPECT_EQ(*first.error().downloadError(), DownloadError::io("short read: 3000 of 5000 bytes"));
    EXPECT_EQ(testsupport::readFile(destination), body.substr(0, 3000));

    // Routing the path again replaces its answer. The server now honours ranges and sends the
    // remaining 2000 bytes in pieces of 500, which gives the progress callback several chances to
    // run.
    server.route("/engine.zip", Response{.body = body, .supportsRanges = true, .pieceSize = 500});
    ProgressLog progress;
    auto second = testsupport::run(downloader->download(server.url("/engine.zip"), destination, progress.callback()));

    ASSERT_TRUE(second) << second.error().description();
    // 3000 bytes were there and 2000 came, which makes 5000 on disk. Received bytes count this
    // request alone, not the earlier one.
    EXPECT_EQ(*second, (DownloadOutcome{5000, 3000, 2000, 206, true}));
    EXPECT_EQ(server.requests().back().header("range"), "bytes=3000-");
    EXPECT_EQ(testsupport::readFile(destination), body);
    // The file is hashed in chunks and compared with the digest of the body in memory, and then
    // with the system tool's where there is one, so a mistake shared by both overloads would show
    // as well.
    const auto digest = FileDigest::sha256(destination, FileDigest::chunkSize);
    ASSERT_TRUE(digest);
    EXPECT_EQ(*digest, FileDigest::sha256(body));
    if (auto tool = sha256sum(destination)) {
        EXPECT_EQ(*digest, *tool);
    }
    ASSERT_FALSE(progress.calls.empty());
    // Reports count from the start of the file, not of the request, so the first must already
    // exceed 3000. Each must be larger than the last, the expected total stays 5000, and the final
    // one reaches it.
    std::int64_t previous = 3000;
    for (const auto& [onDisk, expected] : progress.calls) {
        EXPECT_GT(onDisk, previous);
        EXPECT_EQ(expected, 5000);
        previous = onDisk;
    }
    EXPECT_EQ(previous, 5000);
}

namespace {

// One row of the resume table: what lies on disk, how the server answers, and what must come of
// it. Exactly one of outcome and error is set, because the loop reads error without a check when
// outcome is empty.
struct RangeCase {
    const char* name;
    // Bytes already in the destination; none: no file.
    std::optional<std::size_t> existing;
    // Gets the recorded request and the full 5000-byte body, and builds the answer from them.
    std::function<Response(const LoopbackHTTPServer::Request&, const std::string& body)> answer;
    std::optional<DownloadOutcome> outcome;
    std::optional<DownloadError> error;
    // What the destination holds afterwards; none: it is gone.
    std::function<std::optional<std::string>(const std::string& body, const std::string& before)> file;
};

} // namespace

TEST(HTTPDownloader, RangeAnswersFollowTheResumeRules)
{
    const std::string body = pattern(5000);
    // The rows cover the answers a range request can meet: a proper 206, a 200 that ignores the
    // range, 206 answers whose Content-Range is wrong, missing or without a total, and 416 with a
    // matching or a different total. The 404 row starts without a file and so sends no range.
    const std::vector<RangeCase> cases = {
        {"206 appends", 1000,
         [](const auto&, const std::string& b) { return Response{.body = b, .supportsRanges = true}; },
         DownloadOutcome{5000, 1000, 4000, 206, true}, std::nullopt,
         [](const std::string& b, const std::string&) { return std::optional(b); }},
        {"200 restarts", 1000, [](const auto&, const std::string& b) { return Response{.body = b}; },
         DownloadOutcome{5000, 0, 5000, 200, true}, std::nullopt,
         [](const std::string& b, const std::string&) { return std::optional(b); }},
        {"206 at the wrong offset", 1000,
         [](const auto&, const std::string& b) {
             // The range asked for starts at 1000, but this answer starts at 0. Appending it would
             // give a 6000-byte file with the first 1000 bytes twice, so it is refused and the
             // file stays as it was.
             return Response{.status = 206, .headers = {{"Content-Range", "bytes 0-4999/5000"}}, .body = b};
         },
         std::nullopt, DownloadError::unexpectedRange("bytes 0-4999/5000"),
         [](const std::string&, const std::string& before) { return std::optional(before); }},
        {"206 without Content-Range", 1000,
         [](const auto&, const std::string& b) { return Response{.status = 206, .body = b.substr(1000)}; },
         std::nullopt, DownloadError::unexpectedRange(""),
         [](const std::string&, const std::string& before) { return std::optional(before); }},
        {"206 of unknown total", 1000,
         [](const auto&, const std::string& b) {
             // With "*" as the total nothing says that more bytes exist, so 1000 on disk plus the
             // 1000 received count as a finished download of 2000.
             return Response{
                 .status = 206, .headers = {{"Content-Range", "bytes 1000-1999/*"}}, .body = b.substr(1000, 1000)};
         },
         DownloadOutcome{2000, 1000, 1000, 206, true}, std::nullopt,
         [](const std::string& b, const std::string&) { return std::optional(b.substr(0, 2000)); }},
        {"416 for a complete file", 5000,
         [](const auto&, const std::string& b) { return Response{.body = b, .supportsRanges = true}; },
         DownloadOutcome{5000, 5000, 0, 416, true}, std::nullopt,
         [](const std::string& b, const std::string&) { return std::optional(b); }},
        {"416 with another total", 1000,
         [](const auto&, const std::string&) {
             // The server says that the file has 2000 bytes, yet it refuses a range starting at
             // 1000. The partial file cannot belong to that entity, so it is removed and a later
             // attempt starts from nothing. In the complete-file row the total equals the size on
             // disk, and 416 means success.
             return Response{.status = 416, .headers = {{"Content-Range", "bytes */2000"}}};
         },
         std::nullopt, DownloadError::httpStatus(416, "URL"),
         [](const std::string&, const std::string&) { return std::optional<std::string>(); }},
        {"404", std::nullopt, [](const auto&, const std::string&) { return Response::withStatus(404, "nothing"); },
         std::nullopt, DownloadError::httpStatus(404, "URL"),
         [](const std::string&, const std::string&) { return std::optional<std::string>(""); }},
    };
    // One downloader serves all the rows, so state left over from one request would show in the
    // next; server and folder are new for each row.
    auto downloader = makeDownloader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        server.route("/file", [&](const LoopbackHTTPServer::Request& r) { return c.answer(r, body); });
        testsupport::TempDir dir;
        const auto destination = dir / "file";
        // The partial content is a true prefix of the body, so a correct append gives exactly the
        // body again.
        const std::string before = c.existing ? body.substr(0, *c.existing) : std::string();
        if (c.existing)
            testsupport::writeFile(destination, before);

        auto result = testsupport::run(downloader->download(server.url("/file"), destination));

        if (c.outcome) {
            ASSERT_TRUE(result) << result.error().description();
            EXPECT_EQ(*result, *c.outcome);
        } else {
            ASSERT_FALSE(result);
            ASSERT_TRUE(result.error().downloadError()) << result.error().description();
            DownloadError expected = *c.error;
            // "URL" is a placeholder: the server is created anew for each row, so its address is
            // not known when the table is built.
            if (expected.url == "URL")
                expected.url = server.url("/file");
            EXPECT_EQ(*result.error().downloadError(), expected);
        }
        const auto file = c.file(body, before);
        if (file)
            EXPECT_EQ(testsupport::readFile(destination), *file);
        else
            EXPECT_FALSE(std::filesystem::exists(destination));
        // The range header must be there exactly when the destination held bytes beforehand,
        // whatever the server answers.
        EXPECT_EQ(server.requests().at(0).header("range").has_value(), c.existing.has_value());
    }
}

// The entity changes on the server between two attempts, so the 1500 bytes on disk belong to a
// version that is gone and must not end up in the new file.
TEST(HTTPDownloader, AChangedEntityAnsweredWithAFull200ReplacesThePartialFile)
{
    // The server keeps an ETag per version and, like If-Range logic, answers a range of an old
    // version with the whole new one.
    LoopbackHTTPServer server;
    // Different seeds and sizes make any mix of the two versions visible in the final comparison.
    const std::string oldBody = pattern(4000, 1);
    const std::string newBody = pattern(6000, 2);
    int version = 1;
    // The handler reads version by reference at each request, so setting it to 2 further down
    // changes the answers without routing again.
    server.route("/file", [&](const LoopbackHTTPServer::Request& request) {
        Response response{.headers = {{"ETag", version == 1 ? "\"v1\"" : "\"v2\""}}};
        response.body = version == 1 ? oldBody : newBody;
        // For version 2 a request with a range gets no range support, and so a 200 with the whole
        // body. Version 1 would honour a range, but its only request comes without one.
        response.supportsRanges = version == 1 || !request.header("range");
        if (version == 1)
            response.closeAfter = 1500;
        else
            response.headers.emplace_back("Last-Modified", "Tue, 15 Dec 2026 04:00:34 GMT");
        return response;
    });
    testsupport::TempDir dir;
    auto downloader = makeDownloader();

    auto first = testsupport::run(downloader->download(server.url("/file"), dir / "file"));
    ASSERT_FALSE(first);
    EXPECT_EQ(testsupport::readFile(dir / "file"), oldBody.substr(0, 1500));

    version = 2;
    auto second = testsupport::run(downloader->download(server.url("/file"), dir / "file"));
    ASSERT_TRUE(second) << second.error().description();
    // The count restarts at 0 and all 6000 bytes are received; the true flag shows that the
    // attempt began with a partial file.
    EXPECT_EQ(*second, (DownloadOutcome{6000, 0, 6000, 200, true}));
    EXPECT_EQ(testsupport::readFile(dir / "file"), newBody);
}

// Without a Content-Length the end of the body is known only from the chunked framing, so the
// download must neither call it short nor invent a total.
TEST(HTTPDownloader, ChunkedBodyWithoutLengthIsWrittenWhole)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(20000);
    server.route("/file", Response{.body = body, .chunked = true, .pieceSize = 3000});
    testsupport::TempDir dir;
    ProgressLog progress;

    auto outcome = testsupport::run(makeDownloader()->download(server.url("/file"), dir / "file", progress.callback()));

    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(outcome->bytesOnDisk, 20000);
    EXPECT_EQ(testsupport::readFile(dir / "file"), body);
    ASSERT_FALSE(progress.calls.empty());
    // The last report gives all 20000 bytes and an empty expected total, as no length was
    // announced.
    EXPECT_EQ(progress.calls.back(), std::make_pair(std::int64_t(20000), std::optional<std::int64_t>()));
}

// A stall in mid-body and a server that sends nothing at all must both end by the configured
// time-out, here 300 ms.
TEST(HTTPDownloader, StallPastTheTimeOutFailsAndKeepsWhatCame)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(5000);
    // Sends 1000 of the 5000 bytes and then keeps the connection open, so only the time-out can
    // end the transfer; closing it would give a short-read error instead.
    server.route("/file", Response{.body = body, .stallAfter = 1000});
    server.route("/silent", Response{.body = "late", .delay = std::chrono::seconds(30)});
    testsupport::TempDir dir;
    auto downloader = makeDownloader(std::chrono::milliseconds(300));

    auto outcome = testsupport::run(downloader->download(server.url("/file"), dir / "file"));
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().transportError()) << outcome.error().description();
    EXPECT_EQ(*outcome.error().transportError(), HTTPTransportError::timedOut());
    // The bytes that came before the stall stay on disk, where a later download can resume from
    // them.
    EXPECT_EQ(testsupport::readFile(dir / "file"), body.substr(0, 1000));

    auto data = testsupport::run(downloader->data(server.url("/silent")));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().description(), "timed out");
}

// Cancelling from inside the progress callback must end the request, close its connection and
// leave a clean prefix that a second download can continue.
TEST(HTTPDownloader, CancellationMidBodyStopsTheRequestAndTheFileResumesLater)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(200 * 1024);
    // 204800 bytes in pieces of 4096 make 50 pieces with 20 ms between them, about a second in
    // all. The cancellation after some 8192 bytes therefore comes long before the end.
    server.route(
        "/file",
        Response{.body = body, .supportsRanges = true, .pieceSize = 4096, .pieceDelay = std::chrono::milliseconds(20)});
    testsupport::TempDir dir;
    auto downloader = makeDownloader();
    CancellationSource cancel;
    auto progress = [&](std::int64_t onDisk, std::optional<std::int64_t>) {
        if (onDisk >= 8192)
            cancel.cancel();
    };

    auto outcome = testsupport::run(downloader->download(server.url("/file"), dir / "file", progress, cancel.token()));

    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().isCancellation()) << outcome.error().description();
    EXPECT_EQ(outcome.error().description(), "cancelled");
    // How much is written before the cancellation takes effect depends on timing, so the test
    // checks bounds and that the bytes are a prefix, not an exact size.
    const std::string partial = testsupport::readFile(dir / "file");
    EXPECT_GE(partial.size(), 8192u);
    EXPECT_LT(partial.size(), body.size());
    EXPECT_EQ(partial, body.substr(0, partial.size()));
    // The server notices the closed connection a little after the client drops it, hence the
    // polling instead of a single check.
    EXPECT_TRUE(testsupport::spinUntil([&] { return server.openConnections() == 0; }));

    server.route("/file", Response{.body = body, .supportsRanges = true});
    auto resumed = testsupport::run(downloader->download(server.url("/file"), dir / "file"));
    ASSERT_TRUE(resumed) << resumed.error().description();
    // The resume offset comes from the size of the file on disk; nothing else is handed over from
    // the cancelled call.
    EXPECT_EQ(resumed->resumedFrom, static_cast<std::int64_t>(partial.size()));
    EXPECT_EQ(testsupport::readFile(dir / "file"), body);
}

// A token cancelled beforehand must be seen before a request goes out, for a download as well as
// for a data fetch.
TEST(HTTPDownloader, AlreadyCancelledTokenSendsNothing)
{
    LoopbackHTTPServer server;
    server.route("/file", Response{.body = "x"});
    CancellationSource cancel;
    cancel.cancel();
    testsupport::TempDir dir;

    // The empty braces pass no progress callback, which the download must accept.
    auto outcome = testsupport::run(makeDownloader()->download(server.url("/file"), dir / "file", {}, cancel.token()));
    auto data = testsupport::run(makeDownloader()->data(server.url("/file"), cancel.token()));

    EXPECT_TRUE(!outcome && outcome.error().isCancellation());
    EXPECT_TRUE(!data && data.error().isCancellation());
    EXPECT_TRUE(server.requests().empty());
}

TEST(HTTPDownloader, RedirectsAreFollowedAndTheResponseURLIsReported)
{
    LoopbackHTTPServer server;
    server.route("/latest", Response::redirect(302, "/v2/feed.json"));
    server.route("/v2/feed.json", Response{.body = "{\"schema\":1}"});
    // The target is not routed, and the server answers such paths with 404.
    server.route("/gone", Response::redirect(301, server.url("/missing")));
    testsupport::TempDir dir;
    auto downloader = makeDownloader();

    auto data = testsupport::run(downloader->data(server.url("/latest")));
    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(*data, "{\"schema\":1}");

    auto outcome = testsupport::run(downloader->download(server.url("/gone"), dir / "file"));
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().downloadError());
    // A failed download names the URL where the redirect ended, unlike the data fetch below.
    EXPECT_EQ(*outcome.error().downloadError(), DownloadError::httpStatus(404, server.url("/missing")));

    // A data fetch names the URL it asked for.
    auto missing = testsupport::run(downloader->data(server.url("/gone")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(*missing.error().downloadError(), DownloadError::httpStatus(404, server.url("/gone")));
}

// The cap is checked in two ways: against an announced length and, where there is none, against
// the bytes as they arrive. The redirected path shows that the cap still holds after a hop.
TEST(HTTPDownloader, DataWithACapRefusesLongerBodies)
{
    LoopbackHTTPServer server;
    const std::string body = pattern(3000);
    server.route("/fits", Response{.body = body});
    server.route("/announced", Response{.body = pattern(5000)});
    server.route("/chunked", Response{.body = pattern(200000), .chunked = true, .pieceSize = 1000});
    server.route("/moved", Response::redirect(302, "/announced"));
    auto downloader = makeDownloader();

    // The body is exactly as long as the cap: 3000 bytes pass a cap of 3000, so the limit is
    // inclusive.
    auto fits = testsupport::run(downloader->data(server.url("/fits"), {}, 3000));
    ASSERT_TRUE(fits) << fits.error().description();
    EXPECT_EQ(*fits, body);
    for (const char* path : {"/announced", "/chunked", "/moved"}) {
        auto refused = testsupport::run(downloader->data(server.url(path), {}, 3000));
        ASSERT_FALSE(refused) << path;
        ASSERT_TRUE(refused.error().downloadError()) << path << ": " << refused.error().description();
        EXPECT_EQ(*refused.error().downloadError(), DownloadError::tooLarge(3000)) << path;
        EXPECT_EQ(refused.error().description(), "body larger than 3000 bytes");
    }
}

// Looks at the server's side of the cap: an error alone would not show whether the client had
// first taken in the whole body.
TEST(HTTPDownloader, AHugeBodyIsCutAtTheCapWithOrWithoutItsLength)
{
    LoopbackHTTPServer server;
    constexpr std::int64_t cap = 8 * 1024 * 1024;
    constexpr std::size_t huge = 60'000'000;
    // The padding lets the server send 60,000,000 bytes without the test building such a string.
    // That is about seven times the cap of 8,388,608, so reading on past the cap is easy to tell
    // from stopping there.
    server.route("/announced", Response{.padding = huge});
    server.route("/chunked", Response{.chunked = true, .padding = huge});
    auto downloader = makeDownloader();
    for (const char* path : {"/announced", "/chunked"}) {
        auto refused = testsupport::run(downloader->data(server.url(path), {}, cap));
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().description(), "body larger than 8388608 bytes") << path;
        // The bound is the behaviour: what the server could hand over, the client's read buffer and
        // the system's socket buffers included, stays well below twice the cap.
        EXPECT_LT(server.bytesSent(path), static_cast<std::uint64_t>(2 * cap)) << path;
    }
    // An announced length past the cap ends the reply at its head, long before a cap's worth is sent.
    EXPECT_LT(server.bytesSent("/announced"), static_cast<std::uint64_t>(cap));
}

// A POST differs from a fetch in that a redirect is an error and not a step, so the body and its
// headers are not sent on to another address. The cap works as it does for data().
TEST(HTTPDownloader, PostSendsItsBodyFollowsNoRedirectAndKeepsTheCap)
{
    LoopbackHTTPServer server;
    server.route("/answer", Response{.body = "{\"ok\":true}"});
    // 307 is the redirect that asks for the same method and body again, so a client that followed
    // redirects would post to /answer a second time.
    server.route("/moved", Response::redirect(307, "/answer"));
    server.route("/refused", Response::withStatus(503, "overloaded"));
    server.route("/long", Response{.chunked = true, .padding = 5000});
    auto downloader = makeDownloader();

    auto answered = testsupport::run(downloader->post(
        server.url("/answer"), {{"Content-Type", "application/json"}, {"X-Key", "k1"}}, "{\"q\":1}", 3000));
    ASSERT_TRUE(answered) << answered.error().description();
    EXPECT_EQ(*answered, "{\"ok\":true}");
    ASSERT_EQ(server.requestsFor("/answer").size(), 1u);
    const auto request = server.requestsFor("/answer")[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{\"q\":1}");
    EXPECT_EQ(request.header("x-key"), "k1");

    // Posts to a path that must fail and returns its DownloadError. It uses EXPECT because the
    // ASSERT macros return without a value, which a lambda with a result cannot do.
    const auto failure = [&](const char* path) {
        auto result = testsupport::run(downloader->post(server.url(path), {{"Content-Type", "text/plain"}}, "x", 3000));
        EXPECT_FALSE(result) << path;
        // A success or an error of another kind yields a default DownloadError, so the comparison
        // in the caller fails instead of a null pointer being read.
        const DownloadError* error = result ? nullptr : result.error().downloadError();
        return error ? *error : DownloadError{};
    };
    EXPECT_EQ(failure("/moved"), DownloadError::httpStatus(307, server.url("/moved")));
    // Still one request, the first post of this test: the 307 to /answer was not followed.
    EXPECT_EQ(server.requestsFor("/answer").size(), 1u);
    EXPECT_EQ(failure("/refused"), DownloadError::httpStatus(503, server.url("/refused")));
    EXPECT_EQ(failure("/long"), DownloadError::tooLarge(3000));

    // A huge reply is cut at the cap as a fetch's is.
    constexpr std::int64_t cap = 8 * 1024 * 1024;
    server.route("/huge", Response{.chunked = true, .padding = 60'000'000});
    auto huge = testsupport::run(downloader->post(server.url("/huge"), {{"Content-Type", "text/plain"}}, "x", cap));
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().description(), "body larger than 8388608 bytes");
    EXPECT_LT(server.bytesSent("/huge"), static_cast<std::uint64_t>(2 * cap));
}

// A redirect may not leave HTTP. Fetch and download fail with a transport error, while
// redirectLocation reports success without a location, since a refused target is no usable answer.
TEST(HTTPDownloader, RedirectToAnotherSchemeIsRefused)
{
    LoopbackHTTPServer server;
    server.route("/sneaky", Response::redirect(302, "file:///etc/passwd"));
    testsupport::TempDir dir;
    auto downloader = makeDownloader();

    auto data = testsupport::run(downloader->data(server.url("/sneaky")));
    auto outcome = testsupport::run(downloader->download(server.url("/sneaky"), dir / "file"));
    auto location = testsupport::run(downloader->redirectLocation(server.url("/sneaky")));

    // Qt stops this one itself before the guard is asked; either way nothing local is read.
    ASSERT_FALSE(data);
    EXPECT_TRUE(data.error().transportError()) << data.error().description();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().transportError()) << outcome.error().description();
    EXPECT_EQ(testsupport::readFile(dir / "file"), "");
    ASSERT_TRUE(location);
    EXPECT_FALSE(*location);
}

// Calls the guard directly with pairs of URLs, because the loopback server speaks plain HTTP and
// cannot show a step down from HTTPS.
TEST(HTTPReply, SchemeGuardNeverStepsDownFromHTTPS)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Allowed are a target of the same scheme, on another host too, and a step up from http to
    // https. A step down is refused however the scheme is capitalised, and so is any scheme other
    // than the two.
    const Case cases[] = {
        {"https://example.org/a", "http://example.org/b", false},
        {"HTTPS://example.org/a", "HTTP://example.org/b", false},
        {"https://example.org/a", "https://mirror.example.org/b", true},
        {"http://example.org/a", "https://example.org/b", true},
        {"http://example.org/a", "http://example.org/b", true},
        {"https://example.org/a", "ftp://example.org/b", false},
        {"http://example.org/a", "file:///etc/passwd", false},
        {"http://example.org/a", "data:text/plain,hi", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HTTPReply::redirectAllowed(QUrl(c.from), QUrl(c.to)), c.allowed) << c.from << " -> " << c.to;
}

// redirectLocation asks with HEAD and returns the target as an absolute URL without fetching it. A
// page that does not redirect gives an empty result, not an error.
TEST(HTTPDownloader, RedirectLocationResolvesWithoutFollowing)
{
    LoopbackHTTPServer server;
    server.route("/releases/latest", Response::redirect(302, "/releases/tag/2026.12.15"));
    server.route("/absolute", Response::redirect(301, "https://releases.example.org/tag/1"));
    // A redirect status without a Location header names no target, so the result is empty.
    server.route("/nowhere", Response::withStatus(302));
    server.route("/page", Response{.body = "page"});
    auto downloader = makeDownloader();

    // The first target is sent as a bare path and must come back resolved against the server's
    // address. The last path is not routed: even its 404 counts as "no redirect".
    const struct {
        const char* path;
        std::optional<std::string> expected;
    } cases[] = {
        {"/releases/latest", server.url("/releases/tag/2026.12.15")},
        {"/absolute", "https://releases.example.org/tag/1"},
        {"/nowhere", std::nullopt},
        {"/page", std::nullopt},
        {"/missing", std::nullopt},
    };
    for (const auto& c : cases) {
        auto location = testsupport::run(downloader->redirectLocation(server.url(c.path)));
        ASSERT_TRUE(location) << c.path << ": " << location.error().description();
        EXPECT_EQ(*location, c.expected) << c.path;
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.method, "HEAD");
    // Nothing but the probed pages was asked for: the targets were never fetched.
    EXPECT_EQ(server.requests().size(), std::size(cases));
}

// optionalData turns 404 into an empty optional inside a successful result; another failing status
// such as 500 stays an error, so a broken server is not taken for a missing file.
TEST(HTTPDownloader, OptionalDataTurnsOnly404IntoNothing)
{
    LoopbackHTTPServer server;
    server.route("/update.json", Response{.body = "{}"});
    server.route("/broken", Response::withStatus(500, "oops"));
    auto downloader = makeDownloader();

    auto present = testsupport::run(downloader->optionalData(server.url("/update.json")));
    auto absent = testsupport::run(downloader->optionalData(server.url("/nothing-here")));
    // The server finds its route without the query, but the error must name the URL with it.
    auto broken = testsupport::run(downloader->optionalData(server.url("/broken?x=1")));

    ASSERT_TRUE(present);
    EXPECT_EQ(*present, std::optional<std::string>("{}"));
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
    ASSERT_FALSE(broken);
    EXPECT_EQ(*broken.error().downloadError(), DownloadError::httpStatus(500, server.url("/broken?x=1")));
}

// Schemes other than HTTP are refused with notHTTP, though Qt's network classes could read them,
// and a refused connection is a transport error of kind network.
TEST(HTTPDownloader, NonHTTPAndUnreachableURLsFailWithoutReadingAnything)
{
    auto downloader = makeDownloader();
    testsupport::TempDir dir;

    auto file = testsupport::run(downloader->data("file:///etc/hostname"));
    auto qrc = testsupport::run(downloader->download("qrc:/x", dir / "x"));
    ASSERT_FALSE(file);
    EXPECT_EQ(*file.error().downloadError(), DownloadError::notHTTP());
    ASSERT_FALSE(qrc);
    EXPECT_EQ(*qrc.error().downloadError(), DownloadError::notHTTP());

    // A port nobody listens on: a server that was closed at once.
    quint16 port = 0;
    {
        // The scope matters: the server picks a port and gives it up when it is destroyed, before
        // the request below is made.
        LoopbackHTTPServer closed;
        port = closed.port();
    }
    auto refused = testsupport::run(downloader->data("http://127.0.0.1:" + std::to_string(port) + "/"));
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().transportError());
    EXPECT_EQ(refused.error().transportError()->kind, HTTPTransportError::Kind::network);
}

// The folder is made before the request is sent, so a destination that cannot work costs the
// server nothing.
TEST(HTTPDownloader, DestinationFolderThatCannotBeMadeFailsBeforeAnyRequest)
{
    LoopbackHTTPServer server;
    server.route("/file", Response{.body = "x"});
    testsupport::TempDir dir;
    // A regular file stands where the path needs a folder, so creating "plain/sub" has to fail
    // whatever the user's rights.
    testsupport::writeFile(dir / "plain", "a file, not a folder");

    auto outcome = testsupport::run(makeDownloader()->download(server.url("/file"), dir / "plain" / "sub" / "file"));

    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().fileSystemError()) << outcome.error().description();
    EXPECT_EQ(outcome.error().fileSystemError()->operation, "create folder");
    EXPECT_TRUE(server.requests().empty());
}

// /dev/full can be opened like a file, but each write to it fails with ENOSPC. That gives a full
// disk without filling one.
TEST(HTTPDownloader, WriteFailureOnAFullDeviceIsAnIOErrorAndCancelsTheRequest)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "/dev/full is not available";
    LoopbackHTTPServer server;
    server.route("/file", Response{.body = pattern(256 * 1024), .pieceSize = 16 * 1024});

    auto outcome = testsupport::run(makeDownloader()->download(server.url("/file"), "/dev/full"));

    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().downloadError()) << outcome.error().description();
    // The message is the system's own text for the error number, so it is built with strerror here
    // and not written out.
    EXPECT_EQ(*outcome.error().downloadError(), DownloadError::io(std::strerror(ENOSPC)));
}

// A real small volume runs full in the middle of a download whose announced length is far larger.
// The bytes that fitted must stay a prefix of the body and the connection must be closed.
TEST(HTTPDownloader, FiveGigabytesAnnouncedAgainstAFullDisk)
{
    // A 1 MiB tmpfs in a mount namespace of this thread only, so nothing leaks to the machine.
    testsupport::TempDir dir;
    const auto mountPoint = dir / "small-volume";
    std::filesystem::create_directories(mountPoint);
    // A new mount namespace needs privileges that an ordinary user or a container often lacks, so
    // a refusal skips the test and does not fail it.
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    // The mounts are made private first: a new namespace copies the old one's propagation
    // settings, and with shared mounts the tmpfs would appear outside it as well.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
    // Unmounts when the test ends, by a failed ASSERT too. It is declared after the temporary
    // directory and so destroyed before it, which frees the mount point before the folder is
    // cleaned up. MNT_DETACH lets the unmount succeed while files are still open.
    struct Unmount {
        std::filesystem::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    constexpr std::int64_t announced = 5LL * 1024 * 1024 * 1024;
    const auto destination = mountPoint / "engines" / "staging" / "engine.zip";
    // The destination's folders do not exist yet, so the answer comes from the nearest existing
    // parent, which is the small volume itself.
    const auto free = DiskSpace::available(destination);
    ASSERT_TRUE(free);
    EXPECT_LE(*free, 1024 * 1024);
    EXPECT_LT(*free, announced);

    LoopbackHTTPServer server;
    // Sends 2 MiB of the announced 5 GB, then waits for the client to give up.
    const std::string body = pattern(2 * 1024 * 1024);
    // The server holds the connection open after the body; if it closed, the failure could be a
    // short read instead of the full disk.
    server.route(
        "/engine.zip",
        Response{.headers = {{"Content-Length", std::to_string(announced)}}, .body = body, .stallAfter = body.size()});

    auto downloader = makeDownloader();
    auto outcome = testsupport::run(downloader->download(server.url("/engine.zip"), destination));

    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().downloadError()) << outcome.error().description();
    EXPECT_EQ(*outcome.error().downloadError(), DownloadError::io(std::strerror(ENOSPC)));
    const std::string written = testsupport::readFile(destination);
    EXPECT_LE(written.size(), 1024u * 1024u);
    EXPECT_EQ(written, body.substr(0, written.size()));
    EXPECT_TRUE(testsupport::spinUntil([&] { return server.openConnections() == 0; }));
}

// A task that was handed out must keep what it needs by itself, so a caller may drop its
// downloader while the request is still to finish.
TEST(HTTPDownloader, RunningRequestsOutliveTheDownloader)
{
    LoopbackHTTPServer server;
    // Ten pieces of 1000 bytes, 5 ms apart, stretch the answer so that it cannot be complete
    // before the downloader is released.
    server.route("/slow",
                 Response{.body = pattern(10000), .pieceSize = 1000, .pieceDelay = std::chrono::milliseconds(5)});
    auto downloader = makeDownloader();
    auto task = downloader->data(server.url("/slow"));
    // Drops the test's only reference before the task is awaited.
    downloader.reset();

    auto data = testsupport::run(std::move(task));

    ASSERT_TRUE(data) << data.error().description();
    EXPECT_EQ(*data, pattern(10000));
}

// Pins down how lenient the parser is. Callers rely on an empty result to refuse a 206, so a
// header newly accepted or refused changes how downloads resume.
TEST(ContentRange, ParsesTheHeaderForms)
{
    // Case and surrounding blanks do not matter, and a leading plus sign or slash is tolerated. A
    // total that is no number counts as unknown, while an empty or absent one makes the whole
    // header unreadable. A range whose end lies before its start, the "bytes=" form used in
    // requests, and a number too large for 64 bits are refused too.
    const struct {
        const char* header;
        std::optional<ContentRange> expected;
    } cases[] = {
        {"  BYTES 0-99/100\t", ContentRange{0, 99, 100}},
        {"bytes 1000-4999/5000", ContentRange{1000, 4999, 5000}},
        {"bytes 5-4/10", std::nullopt},
        {"bytes 0-99/abc", ContentRange{0, 99, std::nullopt}},
        {"bytes 1000-1999/*", ContentRange{1000, 1999, std::nullopt}},
        {"bytes=0-99/100", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 0-99/", std::nullopt},
        {"bytes /0-99/100", ContentRange{0, 99, 100}},
        {"bytes 0-x/100", std::nullopt},
        {"bytes +1-+2/+3", ContentRange{1, 2, 3}},
        {"bytes 0-99999999999999999999/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContentRange::parse(c.header), c.expected) << '"' << c.header << '"';
}

// Reads the total from the form a 416 answer uses, where "*" stands in place of the range. A
// download compares it with the size on disk to tell a complete file from a stale one.
TEST(ContentRange, UnsatisfiedTotal)
{
    EXPECT_EQ(ContentRange::unsatisfiedTotal(" bytes */1000 "), 1000);
    // Zero is a valid total and must stay distinct from the empty result.
    EXPECT_EQ(ContentRange::unsatisfiedTotal("Bytes */0"), 0);
    EXPECT_EQ(ContentRange::unsatisfiedTotal("bytes */"), std::nullopt);
    // An ordinary range is not the unsatisfied form, even though it carries a total.
    EXPECT_EQ(ContentRange::unsatisfiedTotal("bytes 0-1/2"), std::nullopt);
    // Unlike a total in parse(), a number with trailing characters is refused here and not treated
    // as unknown.
    EXPECT_EQ(ContentRange::unsatisfiedTotal("bytes */12x"), std::nullopt);
    EXPECT_EQ(ContentRange::unsatisfiedTotal(""), std::nullopt);
}

// A download asks about a destination whose folders may not exist yet, so the query has to climb
// to a parent that does.
TEST(DiskSpace, AnswersForTheNearestExistingParent)
{
    testsupport::TempDir dir;
    const auto here = DiskSpace::available(dir.path());
    const auto deep = DiskSpace::available(dir / "a" / "b" / "c");
    ASSERT_TRUE(here);
    ASSERT_TRUE(deep);
    EXPECT_GT(*here, 0);
    // Same volume; other writers may move the figure a little between the two calls.
    EXPECT_LT(std::abs(*here - *deep), 256LL * 1024 * 1024);
    // A relative name with a single part has an empty parent path, so there is no existing folder
    // to climb to and no answer.
    EXPECT_FALSE(DiskSpace::available("no-such-relative-folder"));
}

// Fixes the wording of the descriptions, which other tests compare as whole strings.
TEST(DownloadError, DescriptionsNameTheCaseAndPayload)
{
    EXPECT_EQ(DownloadError::httpStatus(404, "http://h/x").description(), "HTTP status 404 (http://h/x)");
    EXPECT_EQ(DownloadError::unexpectedRange("bytes 0-1/2").description(), "unexpected Content-Range \"bytes 0-1/2\"");
    EXPECT_EQ(DownloadError::io("short read: 1 of 2 bytes").description(), "I/O error: short read: 1 of 2 bytes");
    EXPECT_EQ(DownloadError::notHTTP().description(), "not an HTTP response");
}

namespace {

// A chain of `hops` redirects, written in different reference forms, ending at "/chain/end".
void routeChain(LoopbackHTTPServer& server, int hops, const std::string& body)
{
    for (int i = 0; i < hops; ++i) {
        // The last hop points to the end. With two hops, /chain/0 leads to /chain/1 and that to
        // /chain/end, so the client makes hops + 1 requests.
        const std::string next = i + 1 == hops ? "end" : std::to_string(i + 1);
        // The form changes with i, so each target must be resolved against the hop that sent it.
        // From /chain/1, "../chain/./2" climbs to the root and comes down again to /chain/2. All
        // three forms occur from three hops on.
        const std::string location = i % 3 == 0   ? "/chain/" + next              // absolute path
                                     : i % 3 == 1 ? "../chain/./" + next          // relative, with dot segments
                                                  : server.url("/chain/" + next); // absolute URL
        // Alternates between two redirect statuses, as a GET has to follow both in the same way.
        server.route("/chain/" + std::to_string(i), Response::redirect(i % 2 == 0 ? 302 : 307, location));
    }
    server.route("/chain/end", Response{.body = body, .supportsRanges = true});
}

} // namespace

// Sixteen is the longest chain that is still followed; the test below shows that seventeen fail.
// Data fetch and download run over the same chain, and the server's record shows what each hop
// received.
TEST(HTTPDownloader, RedirectChainsAreFollowedHopByHopUpToSixteen)
{
    const std::string body = pattern(3000);
    for (const int hops : {1, 2, 5, 16}) {
        SCOPED_TRACE(hops);
        LoopbackHTTPServer server;
        routeChain(server, hops, body);
        testsupport::TempDir dir;
        auto downloader = makeDownloader();

        auto data = testsupport::run(downloader->data(server.url("/chain/0")));
        ASSERT_TRUE(data) << data.error().description();
        EXPECT_EQ(*data, body);
        // A partial file: the range goes along every hop.
        testsupport::writeFile(dir / "file", body.substr(0, 1000));
        auto outcome = testsupport::run(downloader->download(server.url("/chain/0"), dir / "file"));
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(*outcome, (DownloadOutcome{3000, 1000, 2000, 206, true}));
        EXPECT_EQ(testsupport::readFile(dir / "file"), body);

        // Each hop was asked once per operation, with its method and range.
        for (int i = 0; i < hops; ++i) {
            const auto asked = server.requestsFor("/chain/" + std::to_string(i));
            // Two requests per hop, in the order of the calls above: index 0 is the data fetch and
            // index 1 the download, whose headers are checked next.
            ASSERT_EQ(asked.size(), 2u) << "hop " << i;
            EXPECT_EQ(asked[1].method, "GET");
            EXPECT_EQ(asked[1].header("range"), "bytes=1000-");
            EXPECT_EQ(asked[1].header("accept-encoding"), "identity");
        }
        EXPECT_EQ(server.requestsFor("/chain/end").size(), 2u);
        // Both operations visit each hop and the end once: for 16 hops that is 2 * 17 = 34
        // requests. More would mean a repeated hop.
        EXPECT_EQ(server.requests().size(), 2u * (hops + 1));
    }
}

// Failing chains must stop after a known number of requests, with the same kind of error for a
// data fetch and a download, and must leave no content in the destination.
TEST(HTTPDownloader, RedirectChainsThatLoopRunLongOrStepOutsideFail)
{
    struct Case {
        const char* name;
        std::function<void(LoopbackHTTPServer&)> routes;
        HTTPTransportError::Kind kind;
        // Requests the operation may make before it gives up.
        std::size_t requests;
    };
    // Sixteen redirects may be followed, so the first request and sixteen more make 17; the
    // redirect in the 17th answer is the one too many. The rows with 2 requests stop at the second
    // answer, because its target is refused before anything is sent to it.
    const Case cases[] = {
        {"loop",
         [](LoopbackHTTPServer& s) {
             s.route("/chain/0", Response::redirect(302, "/chain/1"));
             s.route("/chain/1", Response::redirect(302, "/chain/0"));
         },
         HTTPTransportError::Kind::network, 17},
        {"seventeen hops", [](LoopbackHTTPServer& s) { routeChain(s, 17, "x"); }, HTTPTransportError::Kind::network,
         17},
        {"refused in the middle",
         [](LoopbackHTTPServer& s) {
             s.route("/chain/0", Response::redirect(302, "/chain/1"));
             s.route("/chain/1", Response::redirect(302, "ftp://127.0.0.1/chain/2"));
             // Routed although it must not be asked for: a client that ignored the scheme and
             // fetched the path from this server would succeed, and the test would show it.
             s.route("/chain/2", Response{.body = "x"});
         },
         HTTPTransportError::Kind::redirectRefused, 2},
        {"unreadable location",
         [](LoopbackHTTPServer& s) {
             s.route("/chain/0", Response::redirect(302, "/chain/1"));
             s.route("/chain/1", Response::redirect(302, "http://[not a host]/"));
         },
         HTTPTransportError::Kind::redirectRefused, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHTTPServer server;
        c.routes(server);
        testsupport::TempDir dir;
        auto downloader = makeDownloader();

        auto data = testsupport::run(downloader->data(server.url("/chain/0")));
        ASSERT_FALSE(data);
        ASSERT_TRUE(data.error().transportError()) << data.error().description();
        EXPECT_EQ(data.error().transportError()->kind, c.kind) << data.error().description();
        EXPECT_EQ(server.requests().size(), c.requests);

        auto outcome = testsupport::run(downloader->download(server.url("/chain/0"), dir / "file"));
        ASSERT_FALSE(outcome);
        ASSERT_TRUE(outcome.error().transportError()) << outcome.error().description();
        EXPECT_EQ(outcome.error().transportError()->kind, c.kind);
        EXPECT_EQ(testsupport::readFile(dir / "file"), "");
        // The server's record is not reset between the two operations, so the download has to add
        // the same number again.
        EXPECT_EQ(server.requests().size(), 2 * c.requests);
        // The rows that stop after two requests must not have reached /chain/2. In the
        // seventeen-hop chain that path is an ordinary hop, hence the exception for larger counts.
        EXPECT_TRUE(server.requestsFor("/chain/2").empty() || c.requests > 2);
    }
}

// A length that cannot be read exactly must fail as such, since the check for a short read depends
// on it.
TEST(HTTPDownloader, AContentLengthThatDoesNotReadIsATransportError)
{
    // The first value overflows 64 bits, the second is 2^53 + 1 and so one past the limit, and the
    // others are not plain digits. The body has five bytes, so a parser that took "5x" or "+5" for
    // 5 would report success.
    for (const char* length : {"99999999999999999999", "9007199254740993", "5x", "-5", "+5"}) {
        SCOPED_TRACE(length);
        LoopbackHTTPServer server;
        server.route("/file", Response{.headers = {{"Content-Length", length}}, .body = "12345"});
        testsupport::TempDir dir;
        auto downloader = makeDownloader();

        auto outcome = testsupport::run(downloader->download(server.url("/file"), dir / "file"));
        auto data = testsupport::run(downloader->data(server.url("/file")));

        ASSERT_FALSE(outcome);
        ASSERT_TRUE(outcome.error().transportError()) << outcome.error().description();
        EXPECT_NE(outcome.error().description().find("invalid Content-Length"), std::string::npos)
            << outcome.error().description();
        ASSERT_FALSE(data);
        ASSERT_TRUE(data.error().transportError()) << data.error().description();
    }
    // At the limit the length still reads: the body is merely short.
    LoopbackHTTPServer server;
    // 2^53 itself, with blanks around it, is accepted. Five bytes against that length then end as
    // a short read, an error of kind io and not a transport error.
    server.route("/file", Response{.headers = {{"Content-Length", " 9007199254740992 "}}, .body = "12345"});
    testsupport::TempDir dir;
    auto outcome = testsupport::run(makeDownloader()->download(server.url("/file"), dir / "file"));
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().downloadError()) << outcome.error().description();
    EXPECT_EQ(outcome.error().downloadError()->kind, DownloadError::Kind::io);
}

namespace {

// Collects Qt's messages while alive.
class QtMessages {
public:
    QtMessages() { previous_ = qInstallMessageHandler(&QtMessages::record); }
    ~QtMessages() { qInstallMessageHandler(previous_); }
    // Static because Qt's handler is a plain function without a user pointer, so record() has no
    // object to write to. The list outlives the objects and has to be cleared before a new use.
    static std::vector<std::string>& all()
    {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        all().push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

} // namespace

// The downloader gives up on replies that Qt may be finishing or failing at the same moment.
// Ending a reply twice makes Qt log a warning, so the test runs the paths that give up early and
// searches the messages.
TEST(HTTPReply, RepliesGivenUpOnAreAbortedOnceWithoutQtWarnings)
{
    QtMessages::all().clear();
    QtMessages messages;
    LoopbackHTTPServer server;
    const std::string body = pattern(5000);
    server.route("/missing", Response::withStatus(404, "nothing here"));
    server.route("/range", Response{.status = 416, .headers = {{"Content-Range", "bytes */2000"}}});
    server.route("/complete", Response{.body = body, .supportsRanges = true});
    // 300 KiB in pieces of 16 KiB: the status is known while most of the error body is still to
    // come, so the reply is given up in mid-transfer.
    server.route("/big-error", Response{.status = 500, .body = pattern(300 * 1024), .pieceSize = 16 * 1024});
    server.route("/stuck", Response{.body = body, .stallAfter = 100});
    // Only the stuck reply's time-out is the case; a loaded machine may take longer than that over
    // loopback for the others.
    auto downloader = makeDownloader(std::chrono::seconds(30));
    auto impatient = makeDownloader(std::chrono::milliseconds(200));
    testsupport::TempDir dir;

    // Small error bodies come and go fast, so the race with Qt's own error shows within a few rounds.
    for (int round = 0; round < 15; ++round) {
        EXPECT_FALSE(testsupport::run(downloader->download(server.url("/missing"), dir / "a")));
        // Written anew in each round, because the 416 with another total removes the partial file.
        testsupport::writeFile(dir / "b", body.substr(0, 1000));
        EXPECT_FALSE(testsupport::run(downloader->download(server.url("/range"), dir / "b")));
        // The file is already complete, so the range starts at 5000 and the server's 416 counts as
        // success: another reply whose error status Qt reports by itself.
        testsupport::writeFile(dir / "c", body);
        EXPECT_TRUE(testsupport::run(downloader->download(server.url("/complete"), dir / "c")));
    }
    auto big = testsupport::run(downloader->download(server.url("/big-error"), dir / "d"));
    ASSERT_FALSE(big);
    EXPECT_EQ(*big.error().downloadError(), DownloadError::httpStatus(500, server.url("/big-error")));
    auto stuck = testsupport::run(impatient->download(server.url("/stuck"), dir / "e"));
    ASSERT_FALSE(stuck);
    ASSERT_TRUE(stuck.error().transportError());
    EXPECT_EQ(stuck.error().transportError()->kind, HTTPTransportError::Kind::timedOut);

    // Looks for a fragment of Qt's warning only, so unrelated messages do not fail the test.
    for (const auto& text : QtMessages::all())
        EXPECT_EQ(text.find("called once"), std::string::npos) << text;
}

// peek() returns the start of a body that may never end. It stops at the byte limit or at its own
// deadline, whichever comes first, and gives back status and headers along with the bytes.
TEST(HTTPDownloader, PeekKeepsTheFirstBytesOfAnEndlessBody)
{
    testsupport::LoopbackHTTPServer server;
    // An endless stream: the first 100000 bytes, then nothing more while the connection stays.
    server.route("/stream", {.headers = {{"icy-metaint", "8192"}},
                             .body = std::string(100000, 'a'),
                             .pieceSize = 4096,
                             .stallAfter = 100000});
    server.route("/moved", LoopbackHTTPServer::Response::redirect(302, "/stream"));
    server.route("/gone", LoopbackHTTPServer::Response::withStatus(410, "gone"));
    server.route("/silent", {.body = "x", .stallAfter = 0});
    auto downloader = makeDownloader();
    // A request header that must survive the redirect from /moved; the record of /stream is
    // checked for it below.
    const std::vector<std::pair<std::string, std::string>> headers{{"Icy-MetaData", "1"}};

    auto peeked = testsupport::run(downloader->peek(server.url("/moved"), headers, 65536, std::chrono::seconds(5)));
    ASSERT_TRUE(peeked) << peeked.error().description();
    EXPECT_EQ(peeked->status, 200);
    // The limit cuts exactly: 16 pieces of 4096 bytes make 65536, and the rest of the 100000 is
    // left out.
    EXPECT_EQ(peeked->body, std::string(65536, 'a'));
    // Header names are looked up without regard to case; the server sent this one in lower case.
    EXPECT_EQ(peeked->header("ICY-MetaInt"), "8192");
    EXPECT_EQ(server.requestsFor("/stream").at(0).header("icy-metadata"), "1");

    auto gone = testsupport::run(downloader->peek(server.url("/gone"), {}, 65536, std::chrono::seconds(5)));
    // An error status is a normal answer for peek(), unlike for data(): the caller reads the
    // status from the result.
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 410);

    // Some bytes by the deadline are the answer; none are a time-out.
    server.route("/slow", {.body = std::string(1000, 'b'), .stallAfter = 1000});
    // 1000 bytes stay far below the limit of 65536, so what came is returned as it is and the
    // limit plays no part.
    auto slow = testsupport::run(downloader->peek(server.url("/slow"), {}, 65536, std::chrono::milliseconds(300)));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->body.size(), 1000u);
    // Not one byte of the body arrives here, so there is nothing to return and the 300 ms deadline
    // becomes an error.
    auto silent = testsupport::run(downloader->peek(server.url("/silent"), {}, 65536, std::chrono::milliseconds(300)));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().description(), "timed out");
}
