/*
 * Checks how the engine's error output is turned into a failure class, a reason and a message. The
 * tests call the classifier on prepared text and also pin its parts, such as choosing the error
 * line and lowering the text, because the rules depend on them. The last one classifies what an
 * installed yt-dlp really writes. Most cases compare the short "class/reason" text that `word`
 * gives.
 */
#include "Resolver/Resolution/ResolveErrorClassifier.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <QTcpServer>
#include <fmt/format.h>

#include "Support/LoopbackHTTPServer.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using namespace resolver;
using C = ResolveFailureClass;
namespace classifier = ResolveErrorClassifier;

namespace {

// Defaults to a run that ended by itself with exit code 1, in tier one; a test that needs a
// timeout calls the classifier directly.
ResolveFailure classify(std::string_view text, std::optional<core::Termination> t = core::Termination::exited(1))
{
    return classifier::classify(text, t, false, 1, 812.5);
}

std::string word(const ResolveFailure& f)
{
    return f.classText();
}

} // namespace

TEST(ResolveErrorClassifier, TimeOutWins)
{
    // The text alone would be a bot check, but the timeout flag decides first. The message cuts
    // 950.6 to 950 ms, while the field keeps the fraction.
    const auto f =
        classifier::classify("ERROR: confirm you're not a bot", core::Termination::signaled(9), true, 2, 950.6);
    EXPECT_EQ(f, (ResolveFailure{C::transient, "timeout", "killed after 950 ms", 2, 950.6}));
}

TEST(ResolveErrorClassifier, EmptyOutput)
{
    EXPECT_EQ(classify("").message, "no error output (exit 1)");
    EXPECT_EQ(word(classify("")), "engine/unknown");
    // Output of nothing but white space counts as empty, and the message then tells how the
    // process ended.
    EXPECT_EQ(classify(" \n\n \t\r\n", core::Termination::signaled(9)).message, "no error output (signal 9)");
    EXPECT_EQ(classify("", std::nullopt).message, "no error output (unknown)");
}

TEST(ResolveErrorClassifier, Rules)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // Several texts match more than one rule, so these cases also pin the order. "Try again later"
    // beats "Video unavailable", and the error line beats a 429 in a warning. When the error line
    // itself matches nothing, the rest of the output is searched, which is how the 503 in a
    // warning and the login_required on a later line are found.
    const std::vector<Case> cases = {
        {"ERROR: [youtube] x: Sign in to confirm you\u2019re not a bot.", "botCheck/notABot"},
        {"ERROR: [youtube] x: Video unavailable. This content isn't available, try again later.",
         "botCheck/rateLimited"},
        {"WARNING: HTTP Error 429\nERROR: [youtube] x: Video unavailable", "unavailable/removed"},
        {"WARNING: got HTTP ERROR 503 once\nERROR: something odd", "transient/http5xx"},
        {"ERROR: x login_required y", "botCheck/loginRequired"},
        {"noise\nERROR: x\nmore login_required", "botCheck/loginRequired"},
        {"ERROR: This video is only available for registered users", "unavailable/loginRequired"},
        {"ERROR: Requested format is not available", "engine/formatUnavailable"},
        {"ERROR: unable to download: HTTP Error 403: Forbidden", "engine/http403"},
        {"ERROR: HTTP Error 404: Not Found", "unavailable/notFound"},
        {"ERROR: [Mixcloud] x: You have reached your play limit", "unavailable/mixcloudRepeatPlay"},
        {"ERROR: <urlopen error [Errno -3] Temporary failure in name resolution>", "transient/dns"},
        {"ERROR: Unable to download webpage: <urlopen error [Errno 111] Connection refused>", "transient/network"},
        {"ERROR: nsig extraction failed: some", "engine/challenge"},
        {"ERROR: Unsupported URL: https://x", "engine/unsupportedURL"},
        {"ERROR: [soundcloud] x: Unable to extract track", "engine/extraction"},
        {"ERROR: This trac\u212A is restricted", "unavailable/mixcloudRestricted"}, // Kelvin sign lowers to k
        {"ERROR: plain failure", "engine/unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(word(classify(c.text)), c.expected) << c.text;

    // Matching ignores case and takes the curly apostrophe for a straight one, but the message
    // must keep the line as the engine wrote it.
    const std::string curly = "ERROR: [youtube] x: Sign in to Confirm you\u2019re not a bot";
    EXPECT_EQ(classify("WARNING: a\n" + curly + "\n").message, curly);
    EXPECT_EQ(classify("ERROR: plain failure").message, "ERROR: plain failure");
}

TEST(ResolveErrorClassifier, Lines)
{
    // The last line that begins with ERROR: in capitals wins, and without one the last line that
    // isn't blank. White space around it is cut, including a no-break space, and U+2028 ends a
    // line too.
    EXPECT_EQ(classifier::errorLine("  ERROR: first  \n\nWARNING: later"), "ERROR: first");
    EXPECT_EQ(classifier::errorLine("one\ntwo\n"), "two");
    EXPECT_EQ(classifier::errorLine("\n \n\t\n"), "");
    EXPECT_EQ(classifier::errorLine("ERROR: a\nerror: b"), "ERROR: a");
    EXPECT_EQ(classifier::errorLine("ERROR: a\u2028ERROR: b\u00A0\r\nc"), "ERROR: b");
    // The indented warning is left out, because the word must stand at the very start of its line.
    // A vertical tab and U+0085 also end a line.
    EXPECT_EQ(classifier::warnings("WARNING: a\n  WARNING: b\r\nx\vWARNING: c\u0085WARNING: d"),
              (std::vector<std::string>{"WARNING: a", "WARNING: c", "WARNING: d"}));
}

TEST(ResolveErrorClassifier, Lowering)
{
    EXPECT_EQ(classifier::lowered("You\u2019RE \u00C9T\u00C9 \u0130"), "you're \u00E9t\u00E9 i\u0307");
    EXPECT_EQ(classifier::lowered(""), "");
}

TEST(ResolveFailure, TextAndJSON)
{
    const ResolveFailure f{C::botCheck, "http429", "ERROR: x", 2, 12.25};
    EXPECT_EQ(f.description(), "botCheck/http429: ERROR: x");
    EXPECT_EQ((ResolveFailure{C::transient, "timeout", "x"}).description(), "transient/timeout: x");
    EXPECT_EQ(ResolveFailure::decode(f.encode()), f);
    // No field is optional when decoding. Each round starts from a complete object, so exactly one
    // key is missing.
    for (const char* key : {"failureClass", "reason", "message", "tier", "elapsedMs"}) {
        auto json = f.encode();
        json.erase(key);
        EXPECT_FALSE(ResolveFailure::decode(json)) << key;
    }
    auto json = f.encode();
    json["failureClass"] = "fatal";
    EXPECT_FALSE(ResolveFailure::decode(json));
    EXPECT_EQ(resolveFailureClassFromString("botCheck"), C::botCheck);
}

TEST(ResolveErrorClassifier, LargeOutputStaysLinear)
{
    // 32 MiB of lines that match nothing, then one that does: found at the end of the text.
    std::string big;
    // Reserved a little above the 32 MiB limit, so that the text does not have to be moved while
    // it grows.
    big.reserve(33 * 1024 * 1024);
    while (big.size() < 32u * 1024 * 1024)
        big += "[download] nothing to see here, just a line of progress 12.5%\n";
    // There is no ERROR: line and no line break after this, so it is picked as the last line that
    // isn't blank.
    big += "noise http error 410 at the end";
    const auto f = classifier::classify(big, core::Termination::exited(1), false, 1, 0);
    EXPECT_EQ(word(f), "unavailable/removed");
}

// Debian's engine against a loopback server: what it writes is classified as the site's fault.
TEST(ResolveErrorClassifier, RealEngineErrors)
{
    if (!std::filesystem::exists("/usr/bin/yt-dlp"))
        GTEST_SKIP() << "needs /usr/bin/yt-dlp";
    testsupport::TempDir dir;
    testsupport::LoopbackHTTPServer server;
    quint16 closedPort = 0;
    {
        // The server closes at the end of the block, which leaves a port where connections are
        // refused.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    // A home of its own keeps the user's files out of the run, and the fixed language keeps the
    // messages in the wording that the rules match.
    const core::Environment env = {{"HOME", dir.path().string()}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    const auto classifyRun = [&](const std::string& url) {
        auto run = testsupport::run(
            core::Subprocess::run("/usr/bin/yt-dlp",
                                  {"--ignore-config", "--no-update", "--cache-dir", (dir / "cache").string(),
                                   "--no-playlist", "--socket-timeout", "10", "-J", "--", url},
                                  env, std::chrono::seconds(60)));
        // ASSERT can't be used in a lambda that returns a value, so a failed run is reported here
        // and then left by hand.
        EXPECT_TRUE(run);
        if (!run)
            return std::string("no run");
        EXPECT_NE(run->termination, core::Termination::exited(0));
        return classifier::classify(run->stderrString(), run->termination, run->timedOut, 1, 0).classText();
    };
    // The server has no such route and answers 404, while the second address refuses the
    // connection; the two must not end in the same class.
    EXPECT_EQ(classifyRun(server.url("/missing.mp3")), "unavailable/notFound");
    EXPECT_EQ(classifyRun(fmt::format("http://127.0.0.1:{}/x.mp3", closedPort)), "transient/network");
}
