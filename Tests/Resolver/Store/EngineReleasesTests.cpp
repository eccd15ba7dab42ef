/*
 * Checks a release client against a fake release host: what it requests, and how it turns the
 * answers into values or errors. The network tests set canned answers on the fake, run one
 * asynchronous operation to completion with testsupport::run, then look at the result and
 * sometimes at the requests the fake recorded. Tag and feed parsing are static functions, so they
 * are tested on plain strings with no server. Errors fall into three kinds that must stay apart:
 * unusable release data, an HTTP status, and a host that cannot be reached.
 */
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "Core/Download.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSupport.hpp"

using resolver::EngineReleaseError;
using resolver::GitHubReleases;
using resolvertest::stableRepo;
using testsupport::FakeReleaseHost;

namespace {

// The order of the members matters: C++ initialises them as declared, and the client at the end is
// built from the downloader and the fake's base URL.
struct Host {
    FakeReleaseHost host;
    std::shared_ptr<core::HTTPDownloader> downloader =
        std::make_shared<core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
    GitHubReleases releases{stableRepo, downloader, host.baseURL()};
};

} // namespace

TEST(EngineReleases, LatestFollowsTheRedirectTarget)
{
    Host h;
    h.host.setLatest(stableRepo, "2025.01.02");
    const auto latest = testsupport::run(h.releases.latestVersion());
    ASSERT_TRUE(latest) << latest.error().description();
    EXPECT_EQ(*latest, "2025.01.02");
    const auto requests = h.host.requestsEndingWith("/releases/latest");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].path, "/yt-dlp/yt-dlp/releases/latest");
    // The filtered count above would miss a second request to another path. The total shows that
    // the redirect target is read from the answer and not fetched.
    EXPECT_EQ(h.host.requests().size(), 1U) << "one request per operation";
}

TEST(EngineReleases, LatestWithoutUsableRedirect)
{
    Host h;
    // An answer that is no redirect has its own error, so a plain page is not mistaken for a bad
    // tag.
    h.host.setLatestResponse(stableRepo, FakeReleaseHost::Response{.body = "<html>"});
    auto latest = testsupport::run(h.releases.latestVersion());
    ASSERT_FALSE(latest);
    ASSERT_TRUE(latest.error().releaseError());
    EXPECT_EQ(*latest.error().releaseError(), EngineReleaseError::noLatestRedirect());

    // This redirect leads to the release list, which has no tag part. The error carries the whole
    // target, so the same string is used for the answer and for the expected error.
    const auto target = h.host.baseURL() + stableRepo + "/releases";
    h.host.setLatestResponse(stableRepo, FakeReleaseHost::Response::redirect(302, target));
    latest = testsupport::run(h.releases.latestVersion());
    ASSERT_FALSE(latest);
    ASSERT_TRUE(latest.error().releaseError());
    EXPECT_EQ(*latest.error().releaseError(), EngineReleaseError::unparsableTag(target));
}

TEST(EngineReleases, TagFromReleaseURL)
{
    EXPECT_EQ(GitHubReleases::tag("https://h/o/r/releases/tag/2025.01.01"), "2025.01.01");
    // An earlier "/tag/" in the path is skipped: the text after the last one counts, here
    // 2025.01.01.5.
    EXPECT_EQ(GitHubReleases::tag("https://h/tag/x/releases/tag/2025.01.01.5"), "2025.01.01.5");
    EXPECT_EQ(GitHubReleases::tag("https://h/o/r/releases/tag/nightly"), std::nullopt);
    EXPECT_EQ(GitHubReleases::tag("https://h/o/r/releases"), std::nullopt);
    EXPECT_EQ(GitHubReleases::tag("https://h/o/r/releases/tag"), std::nullopt);
    // The last tag here is "x", which is no version. The valid 2025.01.01 before it must not be
    // used as a fallback.
    EXPECT_EQ(GitHubReleases::tag("https://h/o/r/releases/tag/2025.01.01/tag/x"), std::nullopt)
        << "the last tag counts";
}

TEST(EngineReleases, FeedTags)
{
    Host h;
    // The feed is out of order, names 2024.12.30 twice and ends with a link to a tag that is no
    // version.
    h.host.setFeed(stableRepo,
                   FakeReleaseHost::atom(stableRepo, {"2024.12.30", "2025.01.02", "2025.01.02.123456", "2024.12.30"})
                       + R"(<link href="https://github.com/yt-dlp/yt-dlp/releases/tag/nightly"/>)");
    const auto tags = testsupport::run(h.releases.recentVersions());
    ASSERT_TRUE(tags) << tags.error().description();
    // Newest first, with the repeat and "nightly" dropped. A fourth part ranks above the same date
    // without one, so 2025.01.02.123456 comes before 2025.01.02.
    EXPECT_EQ(*tags, (std::vector<std::string>{"2025.01.02.123456", "2025.01.02", "2024.12.30"}));
    EXPECT_EQ(h.host.requestsEndingWith("/yt-dlp/yt-dlp/releases.atom").size(), 1U);
}

TEST(EngineReleases, FeedScanCases)
{
    // A tag counts when a well-formed version runs right up to the closing quote. A slash, a dot
    // or an "x" before the quote rejects it, as do a one-digit month and a five-digit year. After
    // a failed match the scan goes on inside the same text, which finds 2025.01.03 behind the
    // doubled prefix. 2025.01.02 and 2025.01.02.0 rank equal but are both kept, in the order of
    // the text. A fourth part may have 18 digits; one with 19 is dropped.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {R"(/releases/tag/2025.01.02/")", {}},
        {R"(/releases/tag/2025.01.02.0" /releases/tag/2025.01.02")", {"2025.01.02.0", "2025.01.02"}},
        {R"(/releases/tag/2025.01.02" /releases/tag/2025.01.02.0")", {"2025.01.02", "2025.01.02.0"}},
        {R"(/releases/tag/2025.1.02" /releases/tag/12025.01.02" x/releases/tag/2025.01.02.")", {}},
        {R"(/releases/tag//releases/tag/2025.01.03")", {"2025.01.03"}},
        {R"(/releases/tag/2025.01.02.1x" /releases/tag/2025.01.04")", {"2025.01.04"}},
        {R"(/releases/tag/2025.01.02.1234567890123456789" /releases/tag/2025.01.02.123456789012345678")",
         {"2025.01.02.123456789012345678"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(GitHubReleases::tags(text), expected) << text;
}

TEST(EngineReleases, UpdateSpec)
{
    Host h;
    auto spec = testsupport::run(h.releases.updateSpec());
    ASSERT_TRUE(spec);
    // Two layers are checked: the outer result says whether the operation worked, the inner
    // optional whether the file exists.
    EXPECT_FALSE(*spec) << "404 gives none";

    h.host.setUpdateSpec(stableRepo, "lock 2022.08.18.36 .+ Python 3\\.6\n");
    spec = testsupport::run(h.releases.updateSpec());
    ASSERT_TRUE(spec && *spec);
    EXPECT_EQ(**spec, "lock 2022.08.18.36 .+ Python 3\\.6\n");

    // Unlike 404, a 500 must surface as an error, or a failing server would look like a release
    // without an update spec.
    h.host.setUpdateSpec(stableRepo, std::nullopt, 500);
    spec = testsupport::run(h.releases.updateSpec());
    ASSERT_FALSE(spec);
    ASSERT_TRUE(spec.error().httpFailure() && spec.error().httpFailure()->downloadError());
    EXPECT_EQ(spec.error().httpFailure()->downloadError()->status, 500);
    EXPECT_FALSE(spec.error().transportError());
}

TEST(EngineReleases, ChecksumsSignatureAndDownload)
{
    Host h;
    // Large enough to be split: the partial file below holds the first 40,000 bytes and leaves
    // 60,000 to fetch.
    const std::string zip(100'000, 'z');
    h.host.addFile(stableRepo, "2025.01.02", "SHA2-256SUMS",
                   FakeReleaseHost::checksumList({{"yt-dlp_linux.zip", zip}}));
    h.host.addFile(stableRepo, "2025.01.02", "yt-dlp_linux.zip", zip);

    auto sums = testsupport::run(h.releases.checksums("2025.01.02"));
    ASSERT_TRUE(sums);
    // Two spaces before the name and a newline right after it show that the list arrives with its
    // layout intact.
    EXPECT_NE(sums->find("  yt-dlp_linux.zip\n"), std::string::npos);

    auto missing = testsupport::run(h.releases.checksums("2025.01.03"));
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().httpFailure()->downloadError());
    EXPECT_EQ(missing.error().httpFailure()->downloadError()->status, 404);

    auto signature = testsupport::run(h.releases.checksumSignature("2025.01.02"));
    ASSERT_TRUE(signature);
    EXPECT_FALSE(*signature) << "no .sig: none";
    // The length is given because the last byte is zero; a string built from the bare literal
    // would stop after two bytes.
    h.host.addFile(stableRepo, "2025.01.02", "SHA2-256SUMS.sig", std::string("\x89\x01\x00", 3));
    signature = testsupport::run(h.releases.checksumSignature("2025.01.02"));
    ASSERT_TRUE(signature && *signature);
    EXPECT_EQ(**signature, std::string("\x89\x01\x00", 3)) << "binary bytes kept";

    testsupport::TempDir dir;
    {
        // The inner scope closes the stream, so the 40,000 bytes are on disk before the download
        // looks at the file's size.
        std::ofstream partial(dir / "a.zip", std::ios::binary);
        partial << zip.substr(0, 40'000);
    }
    const auto outcome = testsupport::run(h.releases.download("yt-dlp_linux.zip", "2025.01.02", dir / "a.zip"));
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_TRUE(outcome->sentRange);
    EXPECT_EQ(outcome->httpStatus, 206);
    // The download starts at byte 40,000 and appends to what is there, so the file ends at 40,000
    // + 60,000 = 100,000 bytes.
    EXPECT_EQ(outcome->resumedFrom, 40'000);
    EXPECT_EQ(outcome->bytesOnDisk, 100'000);

    // With the whole file present, the rest would start at byte 100,000, past the end. The server
    // refuses that range, and the refusal is reported as success.
    const auto again = testsupport::run(h.releases.download("yt-dlp_linux.zip", "2025.01.02", dir / "a.zip"));
    ASSERT_TRUE(again) << again.error().description();
    EXPECT_EQ(again->httpStatus, 416) << "complete file: 416 counts as done";

    const auto absent = testsupport::run(h.releases.download("nope.zip", "2025.01.02", dir / "b.zip"));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().httpFailure()->downloadError()->status, 404);
}

TEST(EngineReleases, UnreachableHostIsATransportError)
{
    auto downloader = std::make_shared<core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
    quint16 port = 0;
    {
        // The server lives just long enough to be given a free port. Once the scope ends nothing
        // listens there, so the connection fails without any HTTP answer.
        testsupport::LoopbackHTTPServer closed;
        port = closed.port();
    }
    GitHubReleases releases(stableRepo, downloader, "http://127.0.0.1:" + std::to_string(port) + "/");
    const auto latest = testsupport::run(releases.latestVersion());
    ASSERT_FALSE(latest);
    EXPECT_TRUE(latest.error().transportError()) << latest.error().description();
}
