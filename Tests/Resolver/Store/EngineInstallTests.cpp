/*
 * Drives an engine store through install, smoke test, warm-up, staging and pruning against a fake
 * release host, and checks the fault switches that make such runs fail on purpose. An InstallRig
 * holds the temporary folder, host, signing key, fake clock and store for one scenario. A test
 * builds an archive with zip(), offers it with publish(), runs a store call to its end, then
 * compares the result with the files on disk, the requests the host saw and the metrics lines.
 * Tests that need the zip or signature tools skip when those are missing. The EngineFaults tests
 * at the end need neither a rig nor a host.
 */
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "Core/FileDigest.hpp"
#include "Resolver/Store/EngineFaults.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/FakeEngine.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestFiles.hpp"
#include "Support/TestSigningKey.hpp"
#include "Support/TestSupport.hpp"

namespace fs = std::filesystem;
using namespace resolver;
using resolvertest::engineDec30;
using resolvertest::engineJan02;
using resolvertest::stableRepo;
using resolvertest::toolsPresent;
using testsupport::FakeReleaseHost;
using testsupport::readFile;
namespace FakeEngine = testsupport::FakeEngine;
using Kind = EngineInstallPhase::Kind;

namespace {

// The archive name for this machine's architecture, held as a std::string so that it can be joined
// into URLs, paths and expected messages.
const std::string asset(EngineAsset::asset);

// One isolated install scenario. Member order matters: layout and metrics are initialised from
// dir, and metrics also from time, so those must be declared first. The store comes last and is
// therefore destroyed first, while the host, key and folder it was built on still exist.
struct InstallRig {
    testsupport::TempDir dir;
    FakeReleaseHost host;
    testsupport::TestSigningKey key;
    std::shared_ptr<core::HTTPDownloader> downloader =
        std::make_shared<core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
    EngineLayout layout{core::Paths::profile(dir / "profile")};
    std::shared_ptr<core::FakeTimeSource> time =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(1'700'000'000));
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(dir / "metrics.jsonl", time);
    std::unique_ptr<EngineStore> store;

    // Faults reach the store by two routes: releases() may wrap the release source, and
    // freeSpace() may replace the free-space probe. The store itself is built the same way
    // whichever faults are set.
    explicit InstallRig(EngineFaults faults = EngineFaults::none(), EngineRuns runs = {})
    {
        const std::shared_ptr<const EngineReleaseSource> releases =
            std::make_shared<GitHubReleases>(stableRepo, downloader, host.baseURL());
        // The rig's own public key is what the store checks checksum lists against, so a list
        // signed through key.sign() passes and one signed by another TestSigningKey does not.
        store = std::make_unique<EngineStore>(layout, faults.releases(releases), faults.freeSpace(nullptr), time,
                                              metrics, "linux_dir test", key.publicKey(), std::move(runs));
    }

    // Returns the bytes of a fake engine archive. With default options the engine inside reports
    // engineJan02, which is why tests publishing that version pass no options.
    std::string zip(const FakeEngine::Options& options = {})
    {
        // The counter is shared by all rigs in the process, so two archives built in one rig get
        // different folders (zip1, zip2) and never mix their files.
        static int count = 0;
        return FakeEngine::makeZip(dir / ("zip" + std::to_string(++count)), options);
    }

    // A release with its asset, checksum list and signature; the latest redirect points at it.
    void publish(const std::string& version, const std::string& bytes, bool sign = true,
                 std::optional<std::string> list = std::nullopt)
    {
        host.addFile(stableRepo, version, asset, bytes);
        // The extra other.tar.gz entry means the right digest has to be found by file name, not by
        // taking the first or sole line. A caller's own list replaces this text entirely and is
        // still signed below, so a wrong list gets past the signature check and fails at the later
        // step under test.
        const auto sums = list ? *list : FakeReleaseHost::checksumList({{asset, bytes}, {"other.tar.gz", "x"}});
        host.addFile(stableRepo, version, "SHA2-256SUMS", sums);
        if (sign)
            host.addFile(stableRepo, version, "SHA2-256SUMS.sig", key.sign(sums));
        // Moves the latest redirect on each call, so after publishing two versions in one rig an
        // install without a pin sees the second.
        host.setLatest(stableRepo, version);
    }

    // Counts the requests the host received for one version's archive, resumed ones included. Zero
    // proves that a refusal came before the download.
    std::size_t assetRequests(const std::string& version) const
    {
        return host.requestsEndingWith("/download/" + version + "/" + asset).size();
    }

    // Reads the metrics file afresh on each call, so lines written since the last look are
    // included.
    std::vector<std::string> metricLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(dir / "metrics.jsonl"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Matches raw text within a single line. A fragment that spans several keys therefore depends
    // on the order and compact spacing in which the log writes them.
    bool metric(const std::string& fragment) const
    {
        for (const auto& line : metricLines())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

// Records the progress reports of an install. The callback keeps a pointer to this object, so it
// must outlive the install; the tests ensure that by running the install to its end in the same
// scope.
struct Phases {
    std::mutex mutex;
    std::vector<EngineInstallPhase> seen;
    EngineInstallProgress callback()
    {
        // The lock lets reports arrive on another thread than the one that later calls kinds().
        return [this](const EngineInstallPhase& phase) {
            std::lock_guard lock(mutex);
            seen.push_back(phase);
        };
    }
    // Kinds in order, runs of downloading collapsed.
    std::vector<Kind> kinds()
    {
        std::lock_guard lock(mutex);
        std::vector<Kind> result;
        // Skips a phase only if it and the one before it are both downloading. For example
        // choosing, downloading, downloading, verifying gives choosing, downloading, verifying,
        // while a repeated verifying would stay in the list and fail the comparison. The number of
        // download reports varies with timing and so can't be compared.
        for (const auto& phase : seen)
            if (result.empty() || result.back() != phase.kind || phase.kind != Kind::downloading)
                result.push_back(phase.kind);
        return result;
    }
};

// Gives a success a text too, so a refusal test can compare the message directly: an install that
// wrongly succeeds shows up as "success" instead of reading an error that isn't there.
std::string description(const EngineStore::Result<EngineInstallReport>& result)
{
    return result ? std::string("success") : result.error().description();
}

// Starts from the default options and applies one change, so that a test names just what differs
// from a normal engine.
FakeEngine::Options engine(std::function<void(FakeEngine::Options&)> change)
{
    FakeEngine::Options options;
    change(options);
    return options;
}

// Sets all five switches by position, for the expected values in the parser tests.
EngineFaults faults(bool unreachable, std::optional<int> abortAt, bool diskFull, bool corrupt, bool badUpdate)
{
    EngineFaults f;
    f.unreachable = unreachable;
    f.abortAtPercent = abortAt;
    f.diskFull = diskFull;
    f.corrupt = corrupt;
    f.badUpdate = badUpdate;
    return f;
}

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave the test running. It takes the rig because the signing key can be unavailable even
// when the tools are there.
#define REQUIRE_TOOLS(rig)                                                                                             \
    if (!toolsPresent())                                                                                               \
        GTEST_SKIP() << "zip, unzip or gpgv missing (make setup)";                                                     \
    if (!(rig).key.available())                                                                                        \
        GTEST_SKIP() << (rig).key.problem();

} // namespace

// Installs three times into one rig: from nothing, with an intact build in place, and with a
// damaged one. The request count tells whether the archive was really fetched again.
TEST(EngineInstall, FreshInstallThenAlreadyInstalled)
{
    InstallRig rig;
    REQUIRE_TOOLS(rig);
    const auto bytes = rig.zip();
    ASSERT_FALSE(bytes.empty());
    rig.publish(engineJan02, bytes);

    Phases phases;
    const auto report = testsupport::run(rig.store->install({}, phases.callback()));
    ASSERT_TRUE(report) << description(report);
    // The order is part of the contract: the archive is verified before it is unpacked, and the
    // unpacked engine is tested before the switch makes it current.
    EXPECT_EQ(phases.kinds(), (std::vector<Kind>{Kind::choosing, Kind::downloading, Kind::verifying, Kind::unpacking,
                                                 Kind::recording, Kind::testing, Kind::switching}));
    EXPECT_EQ(report->version, engineJan02);
    EXPECT_EQ(report->reason, EngineChoice::Reason::latest);
    EXPECT_EQ(report->origin, stableRepo);
    EXPECT_FALSE(report->alreadyInstalled);
    EXPECT_EQ(report->verifiedAgainst, "upstream");
    EXPECT_EQ(report->zipSHA256, core::FileDigest::sha256(bytes));
    // With an upstream check, the expected digest is the one from the signed list, so it must
    // equal the digest of the bytes received.
    EXPECT_EQ(report->expectedSHA256, report->zipSHA256);
    EXPECT_TRUE(report->upstreamMatch);
    ASSERT_TRUE(report->download);
    // Nothing was on disk to resume from, so the request carries no range and the host answers 200
    // with the whole file.
    EXPECT_FALSE(report->download->sentRange);
    EXPECT_EQ(report->download->httpStatus, 200);
    EXPECT_EQ(report->files, 3);
    ASSERT_TRUE(report->smoke);
    EXPECT_EQ(report->smoke->output, engineJan02);
    EXPECT_EQ(report->smoke->warmMs.size(), 3U);
    ASSERT_TRUE(report->updateSpec);
    EXPECT_FALSE(report->updateSpec->present);
    EXPECT_EQ(report->path, rig.layout.versionDirectory(engineJan02).string());

    const auto root = rig.layout.enginesRoot;
    for (const auto& rel :
         {engineJan02 + "/" + std::string(EngineAsset::executableName), engineJan02 + "/_internal/abc.txt",
          engineJan02 + "/tree.json", std::string("current.json")})
        EXPECT_TRUE(fs::exists(root / rel)) << rel;
    // The staging folder must be gone once the version folder has taken its place.
    EXPECT_FALSE(fs::exists(rig.layout.partialDirectory(engineJan02)));
    EXPECT_TRUE(rig.metric(R"("event":"engine.choose","reason":"latest")"));
    EXPECT_TRUE(rig.metric(R"("event":"engine.install")"));
    EXPECT_EQ(rig.assetRequests(engineJan02), 1U);

    // An intact build ends the install after the choice. No archive is fetched and no digest is
    // expected, so those report fields stay empty, while the file count is still filled in.
    Phases again;
    const auto second = testsupport::run(rig.store->install({}, again.callback()));
    ASSERT_TRUE(second) << description(second);
    EXPECT_EQ(again.kinds(), std::vector<Kind>{Kind::choosing});
    EXPECT_TRUE(second->alreadyInstalled);
    EXPECT_EQ(second->files, 3);
    EXPECT_TRUE(second->expectedSHA256.empty());
    EXPECT_FALSE(second->download);
    EXPECT_EQ(rig.assetRequests(engineJan02), 1U) << "no archive request";

    // A changed file: staged and activated again.
    std::ofstream(root / engineJan02 / "_internal/abc.txt") << "abd";
    // The changed file holds "abd" in place of "abc", the same length, so comparing file sizes
    // alone would miss the damage. The install must download again and put the original text back.
    const auto third = testsupport::run(rig.store->install({}));
    ASSERT_TRUE(third) << description(third);
    EXPECT_FALSE(third->alreadyInstalled);
    EXPECT_EQ(rig.assetRequests(engineJan02), 2U);
    EXPECT_EQ(readFile(root / engineJan02 / "_internal/abc.txt"), "abc");
}

// The first install is cut off halfway and the second continues from the bytes it left behind,
// with the same faults still configured in the store.
TEST(EngineInstall, AbortedDownloadResumes)
{
    InstallRig rig(EngineFaults::parse("engine:abort-at=50"));
    REQUIRE_TOOLS(rig);
    // Random bytes hardly compress, so the archive stays large enough to be cut in the middle. The
    // fixed seed makes the content the same in every run.
    std::mt19937 random(7);
    std::string noise(600'000, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    FakeEngine::Options options;
    options.files["_internal/noise.bin"] = noise;
    const auto bytes = rig.zip(options);
    ASSERT_GT(bytes.size(), 500'000U);
    rig.publish(engineJan02, bytes);
    // Slows the transfer so that the abort can take effect before the whole archive has arrived.
    rig.host.setPacing(16 * 1024, std::chrono::milliseconds(2));

    const auto first = testsupport::run(rig.store->install({}));
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().description().starts_with("release host unreachable: ")) << description(first);
    // The partial archive must survive the failure, as it is what the next try resumes from. The
    // missing current file shows that an unfinished download activates nothing.
    const auto partial = rig.layout.partialDirectory(engineJan02) / asset;
    ASSERT_TRUE(fs::exists(partial));
    EXPECT_GT(fs::file_size(partial), 0U);
    EXPECT_FALSE(fs::exists(rig.layout.currentFile()));

    const auto second = testsupport::run(rig.store->install({}));
    ASSERT_TRUE(second) << description(second);
    ASSERT_TRUE(second->download);
    // Status 206 is the answer to an accepted range request. A 200 would mean that the whole file
    // was sent again.
    EXPECT_TRUE(second->download->sentRange);
    EXPECT_EQ(second->download->httpStatus, 206);
    EXPECT_GT(second->download->resumedFrom, 0);
    // The size reported is that of the complete archive, not just of the part fetched by this
    // second request.
    EXPECT_EQ(second->download->bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(rig.metric(R"("event":"engine.download.resume")"));
}

// A digest mismatch must throw the download away, unlike an aborted transfer, and must leave the
// active build alone. An older version is installed first so that there is a current.json to
// compare.
TEST(EngineInstall, MismatchDeletesTheArchive)
{
    InstallRig rig;
    REQUIRE_TOOLS(rig);
    rig.publish(engineDec30, rig.zip(engine([](auto& o) { o.version = engineDec30; })));
    ASSERT_TRUE(testsupport::run(rig.store->install({})));
    const auto current = readFile(rig.layout.currentFile());

    const auto bytes = rig.zip();
    // A well-formed digest of 64 hex digits that doesn't belong to the archive. The list holding
    // it is correctly signed, so the failure comes from the digest comparison and not from the
    // signature.
    const auto wrong = std::string(64, 'a');
    rig.publish(engineJan02, bytes, true, wrong + "  " + asset + "\n");
    const auto result = testsupport::run(rig.store->install({}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(),
              "SHA-256 mismatch: expected " + wrong + ", got " + core::FileDigest::sha256(bytes));
    EXPECT_FALSE(fs::exists(rig.layout.partialDirectory(engineJan02) / asset));
    EXPECT_EQ(readFile(rig.layout.currentFile()), current);

    (void)testsupport::run(rig.store->install({}));
    // Two requests, one for each try. If the bad archive had been kept, the second would carry a
    // range header and go on from bytes already known to be wrong.
    const auto requests = rig.host.requestsEndingWith("/download/" + engineJan02 + "/" + asset);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_FALSE(requests.back().header("range")) << "the next try starts afresh";
}

// Each block uses a new rig and stops the install at a different point. The tools are checked in
// the first block alone, because a skip there ends the whole test.
TEST(EngineInstall, Refusals)
{
    {
        // The fault makes the probe report 0 bytes, hence the 0 in the message.
        InstallRig rig(EngineFaults::parse("disk:full"));
        REQUIRE_TOOLS(rig);
        rig.publish(engineJan02, rig.zip());
        const auto result = testsupport::run(rig.store->install({}));
        EXPECT_EQ(description(result), "not enough free space: 0 bytes available, 180000000 needed");
    }
    {
        InstallRig rig;
        // The list is validly signed but names another file. The install has to stop before asking
        // for the archive.
        rig.publish(engineJan02, rig.zip(), true, FakeReleaseHost::checksumList({{"other.zip", "x"}}));
        const auto result = testsupport::run(rig.store->install({}));
        EXPECT_EQ(description(result), "SHA2-256SUMS has no entry for " + asset);
        EXPECT_EQ(rig.assetRequests(engineJan02), 0U);
    }
    {
        InstallRig rig;
        // A second key, unknown to the store. It signs exactly the text that publish() serves as
        // the list, so the signer is the one thing wrong with the release.
        testsupport::TestSigningKey stranger;
        ASSERT_TRUE(stranger.available());
        const auto bytes = rig.zip();
        rig.publish(engineJan02, bytes, false);
        rig.host.addFile(stableRepo, engineJan02, "SHA2-256SUMS.sig",
                         stranger.sign(FakeReleaseHost::checksumList({{asset, bytes}, {"other.tar.gz", "x"}})));
        const auto result = testsupport::run(rig.store->install({}));
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().storeError());
        EXPECT_EQ(result.error().storeError()->kind, EngineStoreError::Kind::signatureUnverified);
        EXPECT_EQ(rig.assetRequests(engineJan02), 0U);
        // With no signature file at all, the install must fail at the same check and not carry on
        // unsigned.
        rig.host.removeFile(stableRepo, engineJan02, "SHA2-256SUMS.sig");
        const auto unsigned_ = testsupport::run(rig.store->install({}));
        EXPECT_TRUE(description(unsigned_).starts_with("SHA2-256SUMS signature check failed: "))
            << description(unsigned_);
    }
    {
        InstallRig rig;
        const auto bytes = rig.zip();
        rig.publish(engineJan02, bytes, false);
        // A pin brings its own digest, so this release installs although it was published without
        // a signature, and the report names the pin as what the archive was verified against.
        const EngineInstallPolicy pinned{EngineInstallPolicy::Pin{engineJan02, core::FileDigest::sha256(bytes)}, {}};
        const auto result = testsupport::run(rig.store->install(pinned));
        ASSERT_TRUE(result) << description(result);
        EXPECT_EQ(result->reason, EngineChoice::Reason::pin);
        EXPECT_EQ(result->verifiedAgainst, "pin");
        EXPECT_TRUE(rig.host.requestsEndingWith("/releases/latest").empty()) << "a pin needs no release list";
    }
    {
        InstallRig rig(EngineFaults::parse("engine:unreachable"));
        rig.publish(engineJan02, rig.zip());
        const auto result = testsupport::run(rig.store->install({}));
        EXPECT_TRUE(description(result).starts_with("release host unreachable: ")) << description(result);
        // The fault acts in front of the network: the host is running and has the release, yet
        // receives no request.
        EXPECT_TRUE(rig.host.requests().empty());
    }
}

// These archives carry correct digests and signatures, so unpacking or the layout check has to
// stop them. A refused archive must leave no current file, no version folder and no trace of the
// engine having run.
TEST(EngineInstall, HostileZipsActivateNothing)
{
    if (!toolsPresent())
        GTEST_SKIP() << "zip, unzip or gpgv missing (make setup)";
    const std::string exe(EngineAsset::executableName);
    // The archive is built through a function because it needs the temporary folder of the rig
    // made for that case. The prefix is matched at the start of the message, so a case may leave
    // out its tail.
    struct Case {
        const char* name;
        std::function<std::string(InstallRig&)> zip;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"dot-dot entry",
         [&](InstallRig& rig) {
             // The unzip tool drops the "../" with a warning and ends with exit code 1. The
             // install treats that as a failure instead of accepting the altered path.
             return FakeEngine::makeRawZip(rig.dir / "raw", {{exe, FakeEngine::script(engineJan02)}, {"../x", "evil"}});
         },
         "unpack failed: exit 1: warning:  skipped \"../\" path component(s) in ../x"},
        {"executable links to /bin/sh",
         [&](InstallRig& rig) {
             return rig.zip(engine([&](auto& o) {
                 // The real script is stored under another name and the expected name is a link to
                 // the shell, so a check that merely follows the path would find a working
                 // executable.
                 o.executableName = "real";
                 o.links = {{exe, "/bin/sh"}};
             }));
         },
         "unexpected engine layout: no executable " + exe + " at the zip root"},
        {"link out of the tree",
         [](InstallRig& rig) { return rig.zip(engine([](auto& o) {
                                   o.links = {{"_internal/x", "/etc/passwd"}};
                               })); },
         "unexpected engine layout: link leaves the engine folder: _internal/x"},
        {"link climbing out",
         [](InstallRig& rig) { return rig.zip(engine([](auto& o) {
                                   // Relative to _internal, the first ".." reaches the engine
                                   // folder and the second leaves it, so the target lies one level
                                   // outside.
                                   o.links = {{"_internal/y", "../../outside"}};
                               })); },
         "unexpected engine layout: link leaves the engine folder: _internal/y"},
        {"executable in a subfolder",
         [&](InstallRig& rig) { return rig.zip(engine([&](auto& o) { o.executableName = "sub/" + exe; })); },
         "unexpected engine layout: no executable"},
    };
    for (const auto& c : cases) {
        InstallRig rig;
        if (!rig.key.available())
            GTEST_SKIP() << rig.key.problem();
        const auto bytes = c.zip(rig);
        ASSERT_FALSE(bytes.empty()) << c.name;
        rig.publish(engineJan02, bytes);
        const auto result = testsupport::run(rig.store->install({}));
        EXPECT_TRUE(description(result).starts_with(c.prefix)) << c.name << ": " << description(result);
        EXPECT_FALSE(fs::exists(rig.layout.currentFile())) << c.name;
        EXPECT_FALSE(fs::exists(rig.layout.home / "fake-engine")) << c.name << ": nothing ran";
        EXPECT_FALSE(fs::exists(rig.layout.enginesRoot / engineJan02)) << c.name;
    }
}

// Calls smokeTest directly on a script, with no archive or release involved, to pin down the
// message for each way a run can go wrong.
TEST(EngineInstall, SmokeTestTexts)
{
    EngineRuns runs;
    // A short limit for the cold run lets the hook that sleeps 5 seconds time out after 700 ms.
    runs.smokeCold = std::chrono::milliseconds(700);
    InstallRig rig({}, runs);
    ASSERT_TRUE(rig.layout.createDirectories());
    const auto exe = rig.dir / "engine";
    std::ofstream(exe) << FakeEngine::script(engineJan02);
    fs::permissions(exe, fs::perms::owner_all);

    // Installs a shell snippet that the fake engine runs on its next starts, then runs the smoke
    // test; an empty hook gives normal behaviour.
    const auto smoke = [&](const std::string& hook, int warm = 0) {
        FakeEngine::setHook(rig.layout.home, hook);
        return testsupport::run(rig.store->smokeTest(exe, engineJan02, warm));
    };
    const auto good = smoke("", 3);
    ASSERT_TRUE(good) << good.error().description();
    EXPECT_EQ(good->output, engineJan02);
    EXPECT_EQ(good->warmMs.size(), 3U);
    // Four calls in all: one cold run plus the three warm ones asked for.
    EXPECT_EQ(FakeEngine::loggedArguments(rig.layout.home), std::vector<std::string>(4, "--version"));
    EXPECT_TRUE(smoke("", 0)->warmMs.empty());

    // Exit code 0 isn't enough: the output must equal the expected version.
    const auto printed = smoke("echo x; exit 0\n", 3);
    ASSERT_FALSE(printed);
    EXPECT_EQ(printed.error().description(), "--version smoke test failed: printed \"x\", expected " + engineJan02);
    const auto failed = smoke("echo boom >&2; exit 1\n");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "--version smoke test failed: exit 1: boom\n");
    const auto slow = smoke("sleep 5\n");
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().description().starts_with("--version smoke test failed: signal 9 (timeout): "))
        << slow.error().description();
    const auto missing = testsupport::run(rig.store->smokeTest(rig.dir / "nothing", engineJan02, 0));
    ASSERT_FALSE(missing);
    // A program that can't be started is reported as a subprocess error, not as a failed smoke
    // test.
    EXPECT_TRUE(missing.error().subprocessError());
}

// Warm-up needs an active build, stores the identifier it reads from the engine's verbose output,
// and reports a wrong version as a result with ok set to false, not as an error.
TEST(EngineInstall, WarmUpRecordsTheIdentifier)
{
    InstallRig rig;
    REQUIRE_TOOLS(rig);
    EXPECT_FALSE(testsupport::run(rig.store->warmUp())) << "no active build";
    rig.publish(engineJan02, rig.zip());
    ASSERT_TRUE(testsupport::run(rig.store->install({})));
    const auto warm = testsupport::run(rig.store->warmUp());
    ASSERT_TRUE(warm);
    EXPECT_TRUE(warm->ok);
    EXPECT_EQ(warm->identifier,
              "linux_dir Python 3.11.2 (CPython x86_64 64bit) - Linux-6.1.0-18-amd64-x86_64-with-glibc2.36");
    EXPECT_TRUE(warm->identifierMs);
    EXPECT_EQ(rig.store->updateState().identifier, warm->identifier);
    EXPECT_EQ(FakeEngine::loggedArguments(rig.layout.home).back(),
              "--ignore-config --no-plugin-dirs --no-update --no-js-runtimes -v");
    EXPECT_TRUE(rig.metric(R"("event":"engine.warmup","identifier":"linux_dir Python)"));

    // The spaces around $* make the pattern match --version as a whole argument, so other calls
    // still get the normal answer.
    FakeEngine::setHook(rig.layout.home, "case \" $* \" in *\" --version \"*) echo 1999.01.01; exit 0;; esac\n");
    const auto wrong = testsupport::run(rig.store->warmUp());
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->ok);
    EXPECT_TRUE(rig.metric(R"("ok":false)"));
}

// Runs the installed system engine through a small wrapper script, so that the store meets real
// output instead of the fake's.
TEST(EngineInstall, DebiansEngineAsTheRealEngine)
{
    if (!fs::exists("/usr/bin/yt-dlp"))
        GTEST_SKIP() << "Debian's yt-dlp is not installed (make setup)";
    InstallRig rig;
    REQUIRE_TOOLS(rig);
    // Must equal what the system engine prints for --version, since the smoke test compares that
    // output with the release's version.
    const std::string tag = "2023.03.04";
    rig.publish(tag, rig.zip(engine([&](auto& o) {
        o.version = tag;
        o.script = "#!/bin/sh\nexec /usr/bin/yt-dlp \"$@\"\n";
    })));
    const auto report = testsupport::run(rig.store->install({}));
    ASSERT_TRUE(report) << description(report);
    ASSERT_TRUE(report->smoke);
    EXPECT_EQ(report->smoke->output, tag);
    const auto warm = testsupport::run(rig.store->warmUp());
    ASSERT_TRUE(warm);
    EXPECT_TRUE(warm->ok);
    // A missing identifier doesn't fail the warm-up: ok depends on the version run here, and it is
    // still true.
    EXPECT_FALSE(warm->identifier) << "Debian's engine has no --no-plugin-dirs";
}

// Prunes once while an archive is being downloaded and once after staging has ended; the same
// partial folder must survive the first call and be removed by the second.
TEST(EngineInstall, PruningSparesARunningStaging)
{
    InstallRig rig;
    REQUIRE_TOOLS(rig);
    std::string noise(300'000, 'n');
    std::mt19937 random(3);
    for (auto& c : noise)
        c = static_cast<char>(random());
    FakeEngine::Options options;
    options.files["_internal/noise.bin"] = noise;
    rig.publish(engineJan02, rig.zip(options));
    // Together with the incompressible content, this keeps the download going long enough for
    // prune() to run in the middle of it.
    rig.host.setPacing(8 * 1024, std::chrono::milliseconds(5));
    auto staging = rig.store->stage(EngineChoice{engineJan02, EngineChoice::Reason::latest, std::nullopt});
    const auto archive = rig.layout.partialDirectory(engineJan02) / asset;
    // Staging makes progress before run() is called on it below, so the test can wait here until
    // the first bytes are on disk.
    ASSERT_TRUE(testsupport::spinUntil([&] { return fs::exists(archive) && fs::file_size(archive) > 0; }));
    rig.store->prune({});
    EXPECT_TRUE(fs::exists(archive));
    const auto staged = testsupport::run(std::move(staging));
    ASSERT_TRUE(staged) << staged.error().description();
    rig.store->prune({});
    EXPECT_FALSE(fs::exists(rig.layout.partialDirectory(engineJan02))) << "finished stagings are pruned";
}

// Entries are separated by commas and trimmed, with Unicode spaces counted as blanks. Unknown,
// empty or differently cased entries are ignored. An abort percentage of 0 or 100 is refused, as
// are negative, empty and non-numeric ones; when 20 and 30 are both given, the result is 30.
TEST(EngineFaults, Parse)
{
    struct Case {
        std::string text;
        EngineFaults expected;
    };
    const std::vector<Case> cases = {
        {" engine:unreachable ,, disk:full\n", faults(true, {}, false, false, false)},
        {"", {}},
        {" , ,\t,", {}},
        {"engine:abort-at=0,engine:abort-at=100,engine:abort-at=,engine:abort-at=x", {}},
        {"engine:abort-at=+20,engine:abort-at=30", faults(false, 30, false, false, false)},
        {"engine:abort-at=-5", {}},
        {"ENGINE:UNREACHABLE,Disk:Full", {}},
        {"engine:corrupt,engine:bad-update,\u00a0disk:full\u2003", faults(false, {}, true, true, true)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineFaults::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(EngineFaults::from({{"VARDLE_FAULT", "engine:unreachable"}}), EngineFaults::none());
    EXPECT_FALSE(EngineFaults::none().isActive());
    EXPECT_TRUE(faults(false, 5, false, false, false).isActive());
}

// A fault that doesn't concern the release source returns the same pointer, not a wrapper. A
// wrapped source keeps its name, and a full disk hides the real probe's 42 behind 0.
TEST(EngineFaults, WrappingAndProbes)
{
    auto downloader = std::make_shared<core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "t");
    const std::shared_ptr<const EngineReleaseSource> source = std::make_shared<GitHubReleases>(stableRepo, downloader);
    for (const auto* text : {"disk:full", "engine:corrupt", "engine:bad-update", ""})
        EXPECT_EQ(EngineFaults::parse(text).releases(source), source) << text;
    EXPECT_NE(EngineFaults::parse("engine:unreachable").releases(source), source);
    const auto wrapped = EngineFaults::parse("engine:abort-at=10").releases(source);
    EXPECT_EQ(wrapped->name(), stableRepo);

    const EngineStore::FreeSpace probe = [](const fs::path&) -> std::optional<std::int64_t> { return 42; };
    EXPECT_EQ(EngineFaults::parse("disk:full").freeSpace(probe)("/"), 0);
    EXPECT_EQ(EngineFaults::none().freeSpace(probe)("/"), 42);
}

// The files are laid out so that one candidate remains: aaa-outside isn't under _internal, 0-empty
// sorts first but has no byte to change, and b/z.txt comes after a.txt.
TEST(EngineFaults, CorruptionComplementsTheMiddleByte)
{
    testsupport::TempDir dir;
    const EngineLayout layout(core::Paths::profile(dir.path()));
    const auto build = layout.enginesRoot / engineJan02;
    fs::create_directories(build / "_internal/b");
    std::ofstream(build / "_internal/a.txt") << "abc";
    std::ofstream(build / "_internal/b/z.txt") << "zzz";
    std::ofstream(build / "aaa-outside") << "q";
    std::ofstream(build / "_internal/0-empty") << "";
    const EngineInstallation installation{engineJan02, engineJan02, "yt-dlp_linux", "", 0, {}, {}};
    const auto faults = EngineFaults::parse("engine:corrupt");
    EXPECT_FALSE(EngineFaults::none().applyCorruption(layout, installation));
    EXPECT_FALSE(faults.applyCorruption(layout, std::nullopt));
    EXPECT_EQ(faults.applyCorruption(layout, installation), "_internal/a.txt");
    // For "abc" the middle index is 3 / 2 = 1, so 'b' is replaced by its bitwise complement and
    // the length stays the same.
    EXPECT_EQ(readFile(build / "_internal/a.txt"), std::string("a") + static_cast<char>(~'b') + "c");
    EXPECT_EQ(readFile(build / "_internal/b/z.txt"), "zzz");
    EXPECT_EQ(readFile(build / "aaa-outside"), "q");
    // A record whose folder doesn't exist yields nothing to corrupt and no error.
    EXPECT_FALSE(faults.applyCorruption(layout, EngineInstallation{engineJan02, "gone", "", "", 0, {}, {}}));
}
