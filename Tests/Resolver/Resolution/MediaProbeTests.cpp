/*
 * Runs the media probe against a loopback HTTP server and checks what it reports and what it
 * sends. The local `probe` makes a new `URLSessionMediaProbe` for each call and drives its
 * coroutine to the end, so each result stands alone. The cases cover the byte range and status
 * codes, the request headers, the limit on total time, and a request through a real tinyproxy
 * where one is installed.
 */
#include "Resolver/Resolution/MediaProbe.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <fmt/format.h>

#include "Core/FileBytes.hpp"
#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using testsupport::LoopbackHTTPServer;

namespace {

ResolvedStream streamFor(std::string url, std::map<std::string, std::string> headers = {})
{
    ResolvedStream stream;
    stream.url = std::move(url);
    stream.httpHeaders = std::move(headers);
    return stream;
}

// The timeout is in seconds and covers the whole answer.
MediaProbeResult probe(const ResolvedStream& stream, std::optional<std::string> proxy = std::nullopt,
                       double timeout = 8)
{
    URLSessionMediaProbe probe(timeout);
    return testsupport::run(probe.probe(stream, std::move(proxy)));
}

// Port 0 lets the system choose. The server closes on return, so nothing listens on the port
// unless the test starts something there.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

TEST(MediaProbe, Answers)
{
    LoopbackHTTPServer server;
    // Longer than the range the probe asks for, so the 65,536 bytes below show that the range was
    // kept to and not that the body ran out.
    server.route("/media", {.body = std::string(200'000, 'x'), .supportsRanges = true});
    server.route("/whole", {.body = std::string(100'000, 'y')});
    server.route("/forbidden", LoopbackHTTPServer::Response::withStatus(403, "no"));
    server.route("/error", LoopbackHTTPServer::Response::withStatus(500));
    server.route("/moved", LoopbackHTTPServer::Response::redirect(302, "/media"));

    const auto ranged = probe(streamFor(server.url("/media")));
    EXPECT_EQ(ranged.kind, MediaProbeResult::Kind::ok);
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.bytes, 65'536);
    EXPECT_GT(ranged.ms, 0);
    // The elapsed time can't be known beforehand, so it is taken from the result itself; the
    // comparison then covers the remaining fields.
    EXPECT_EQ(ranged, MediaProbeResult::ok(206, 65'536, ranged.ms));

    // This route does not support ranges, so the server answers 200 with everything and the probe
    // counts all 100,000 bytes, more than it asked for.
    const auto whole = probe(streamFor(server.url("/whole")));
    EXPECT_EQ(whole, MediaProbeResult::ok(200, 100'000, whole.ms));
    // 403 has a kind of its own, so callers can tell it from the other statuses, which become a
    // failure with the number as text. /missing has no route, hence the 404.
    EXPECT_EQ(probe(streamFor(server.url("/forbidden"))), MediaProbeResult::forbidden(403));
    EXPECT_EQ(probe(streamFor(server.url("/missing"))), MediaProbeResult::failed("HTTP 404"));
    EXPECT_EQ(probe(streamFor(server.url("/error"))), MediaProbeResult::failed("HTTP 500"));
    // The 206 shows that the redirect was followed and that the range went along to the second
    // address.
    const auto followed = probe(streamFor(server.url("/moved")));
    EXPECT_EQ(followed.status, 206);

    // Nothing listens there. The wording of a refused connection is not pinned, only that there is
    // some.
    const auto closed = probe(streamFor(fmt::format("http://127.0.0.1:{}/x", freePort())));
    EXPECT_EQ(closed.kind, MediaProbeResult::Kind::failed);
    EXPECT_FALSE(closed.text.empty());
}

TEST(MediaProbe, SendsTheStreamHeaders)
{
    LoopbackHTTPServer server;
    server.route("/media", {.body = std::string(1000, 'x'), .supportsRanges = true});
    // The stream's own range, here in lower case, must give way to the probe's. A value with a
    // line break is left out, because it would otherwise start a new header line in the request.
    probe(streamFor(
        server.url("/media"),
        {{"User-Agent", "Engine UA"}, {"Accept-Language", "en"}, {"range", "bytes=5-"}, {"X-Bad", "a\r\nb"}}));
    const auto requests = server.requestsFor("/media");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("user-agent"), "Engine UA");
    EXPECT_EQ(requests[0].header("accept-language"), "en");
    EXPECT_EQ(requests[0].header("range"), "bytes=0-65535");
    EXPECT_FALSE(requests[0].header("x-bad"));
    EXPECT_FALSE(requests[0].header("cookie"));
}

TEST(MediaProbe, WholeAnswerIsBounded)
{
    LoopbackHTTPServer server;
    // Bytes keep coming, each pause shorter than the time-out, for four times the time-out: a
    // limit on pauses alone would see the whole answer through.
    server.route("/trickle",
                 {.body = std::string(100, 'x'), .pieceSize = 1, .pieceDelay = std::chrono::milliseconds(20)});
    // 100 pieces 20 ms apart take about 2 s, against a limit of 0.5 s.
    const auto result = probe(streamFor(server.url("/trickle")), std::nullopt, 0.5);
    EXPECT_EQ(result, MediaProbeResult::failed("timed out"));
}

TEST(MediaProbe, ThroughARealProxy)
{
    if (!std::filesystem::exists("/usr/bin/tinyproxy"))
        GTEST_SKIP() << "needs /usr/bin/tinyproxy";
    testsupport::TempDir dir;
    LoopbackHTTPServer server;
    server.route("/media", {.body = std::string(70'000, 'x'), .supportsRanges = true});

    const auto port = freePort();
    const auto log = dir / "tinyproxy.log";
    const std::string config = fmt::format("Port {}\nListen 127.0.0.1\nTimeout 30\nLogFile \"{}\"\nLogLevel Info\n"
                                           "MaxClients 10\nAllow 127.0.0.1\n",
                                           port, log.string());
    {
        // The block closes the file before the proxy starts, so that the whole configuration is on
        // disk when it is read.
        std::FILE* f = std::fopen((dir / "tinyproxy.conf").c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(config.c_str(), f);
        std::fclose(f);
    }
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    // -d keeps tinyproxy in the foreground, so the process started here is the one that
    // `terminate` stops.
    proxy.start("/usr/bin/tinyproxy", {"-d", "-c", QString::fromStdString((dir / "tinyproxy.conf").string())});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    // Ready once it accepts connections.
    ASSERT_TRUE(testsupport::spinUntil([&] {
        // A new socket for each attempt, since the proxy may refuse the first ones while it
        // starts.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(100);
    }));

    const auto result = probe(streamFor(server.url("/media")), fmt::format("http://127.0.0.1:{}", port));
    // Stopped before the checks, with up to 3 s to end, so its log is read after it has had time
    // to finish writing.
    proxy.terminate();
    proxy.waitForFinished(3000);
    EXPECT_EQ(result.status, 206) << result.text;
    EXPECT_EQ(result.bytes, 65'536);
    const auto text = core::FileBytes::read(log);
    ASSERT_TRUE(text);
    // A direct request would give the same status and bytes; only the full URL in the proxy's log
    // proves that the request went through it.
    EXPECT_NE(text->find("GET " + server.url("/media")), std::string::npos) << *text;
}
