// Shared by the engine updater and engine service tests: a real store over a fake code host that
// serves the stable and the nightly repository, fake engine builds, a scripted canary, and the
// metrics and log lines written.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Log.hpp"
#include "Resolver/Store/EngineFaults.hpp"
#include "Resolver/Store/EngineStore.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Updates/EngineCanaryRunning.hpp"
#include "ResolverTestSupport.hpp"
#include "Support/FakeEngine.hpp"
#include "Support/FakeReleaseHost.hpp"
#include "Support/TempDir.hpp"
#include "Support/TestSigningKey.hpp"
#include "Support/TestSupport.hpp"

namespace updatetest {

using resolvertest::stableRepo;
// The second repository the fake host can serve; a test passes it to `publish` and `releases`,
// while `makeStore` stays on `stableRepo`.
inline const std::string nightlyRepo = "yt-dlp/yt-dlp-nightly-builds";
inline constexpr double startSeconds = 1'700'000'000;

using resolvertest::toolsPresent;

// Every log line written while it lives.
class LogCapture {
public:
    // The observer holds a bare pointer to this object, so the capture must stay in place until
    // its destructor runs; the mutex member already rules out copying it.
    LogCapture()
    {
        core::Log::setObserver([this](std::string_view category, core::LogLevel level, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back({std::string(category), level, std::string(message)});
        });
    }
    // Puts an empty observer in place, since a log line sent to the old one after this point would
    // write into a destroyed object.
    ~LogCapture() { core::Log::setObserver({}); }

    // Matches the whole message, not a part of it, and counts only lines of the "engine" category;
    // the same text logged under another category gives false.
    bool has(core::LogLevel level, const std::string& message) const
    {
        std::lock_guard lock(mutex_);
        for (const auto& line : lines_)
            if (line.level == level && line.message == message && line.category == "engine")
                return true;
        return false;
    }

private:
    struct Line {
        std::string category;
        core::LogLevel level;
        std::string message;
    };
    // Guards `lines_` between the observer, which runs wherever a line is logged, and the test
    // that asks `has`; it is mutable so that the const `has` can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// One successful check without a failure class; `ScriptedCanary` gives this answer when it has no
// script.
inline resolver::CanaryResult passing(const std::string& version)
{
    return resolver::CanaryResult(version, {{"-", "-", "smoke", true, std::nullopt, std::nullopt, 0, std::nullopt}}, 3);
}

// One failed check that carries `failureClass`, so a test can choose which kind of failure its
// caller has to deal with.
inline resolver::CanaryResult failing(const std::string& version, const std::string& failureClass)
{
    return resolver::CanaryResult(version, {{"a", "youtube", "resolve", false, failureClass, "x", 1, 1}}, 3);
}

// Answers each run from `script` (by version), passing when there is none.
class ScriptedCanary final : public resolver::EngineCanaryRunning {
public:
    // A coroutine rather than a plain function, so a script can suspend and keep a run open while
    // the test does something else.
    std::function<QCoro::Task<resolver::CanaryResult>(std::string version)> script;
    std::vector<std::string> versions;
    std::vector<std::filesystem::path> engines;

    QCoro::Task<resolver::CanaryResult> run(std::filesystem::path engine, std::string version,
                                            std::vector<catalog::StreamRef>, resolver::ResolverSettings) override
    {
        // Recorded before the script is awaited, so a test can see that a run has begun while it
        // is still suspended. The two lists grow together: entry i of each belongs to run i.
        versions.push_back(version);
        engines.push_back(engine);
        if (!script)
            co_return passing(version);
        resolver::CanaryResult result = co_await script(version);
        co_return result;
    }
};

// The members are initialised in the order they stand and use one another: the layout and metrics
// file need `dir`, and `makeStore` reads the layout, downloader, host, time, metrics and key.
// Moving `store` above one of these would build it from a member that does not exist yet.
struct Rig {
    testsupport::TempDir dir;
    testsupport::FakeReleaseHost host;
    testsupport::TestSigningKey key;
    std::shared_ptr<core::HTTPDownloader> downloader =
        std::make_shared<core::HTTPDownloader>(core::HTTPDownloader::Configuration{}, "vardle-test");
    resolver::EngineLayout layout = resolvertest::layoutIn(dir.path());
    // One clock for the store and the metrics log, so moving it moves both.
    std::shared_ptr<core::FakeTimeSource> time =
        std::make_shared<core::FakeTimeSource>(core::dateFromSeconds(startSeconds));
    std::filesystem::path metricsFile = dir / "metrics.jsonl";
    std::shared_ptr<core::MetricsLog> metrics = std::make_shared<core::MetricsLog>(metricsFile, time);
    std::shared_ptr<resolver::EngineStore> store = makeStore();
    int zips = 0;

    // Wraps the real release source in the given faults; the downloader still does its requests,
    // against the fake host's address.
    std::shared_ptr<const resolver::EngineReleaseSource> releases(const std::string& repo,
                                                                  resolver::EngineFaults faults = {}) const
    {
        return faults.releases(std::make_shared<resolver::GitHubReleases>(repo, downloader, host.baseURL()));
    }

    // Builds another store over the same layout, clock and metrics without replacing `store`, so a
    // test can open the same directories afresh or with faults. It accepts signatures of the rig's
    // own key.
    std::shared_ptr<resolver::EngineStore> makeStore(resolver::EngineFaults faults = {}) const
    {
        return std::make_shared<resolver::EngineStore>(layout, releases(stableRepo, faults), faults.freeSpace(nullptr),
                                                       time, metrics, "linux_dir test", key.publicKey());
    }

    // A signed release of a fake engine answering `version`; it becomes the repository's latest.
    void publish(const std::string& repo, const std::string& version)
    {
        testsupport::FakeEngine::Options options;
        options.version = version;
        // The counter gives each fake engine its own path, zip1, then zip2, so publishing twice
        // never builds over an earlier one.
        const auto bytes = testsupport::FakeEngine::makeZip(dir / ("zip" + std::to_string(++zips)), options);
        // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for
        // fatal failures itself.
        ASSERT_FALSE(bytes.empty());
        const std::string asset(resolver::EngineAsset::asset);
        host.addFile(repo, version, asset, bytes);
        // The checksum list is made from the very bytes served, and the signature from that list,
        // so the three files agree with one another.
        const auto sums = testsupport::FakeReleaseHost::checksumList({{asset, bytes}});
        host.addFile(repo, version, "SHA2-256SUMS", sums);
        host.addFile(repo, version, "SHA2-256SUMS.sig", key.sign(sums));
        // Done last, so the version becomes the latest only once all its files are in place.
        host.setLatest(repo, version);
    }

    // Publishes the stable version and installs it.
    void install(const std::string& version)
    {
        publish(stableRepo, version);
        const auto report = testsupport::run(store->install({}));
        ASSERT_TRUE(report) << report.error().description();
        ASSERT_EQ(store->current()->version, version);
    }

    std::vector<nlohmann::json> events(const std::string& name) const
    {
        return resolvertest::events(metricsFile, name);
    }

    // Counts by the end of the URL, so a version published in both repositories is counted for the
    // two together.
    std::size_t assetRequests(const std::string& version) const
    {
        return host.requestsEndingWith("/download/" + version + "/" + std::string(resolver::EngineAsset::asset)).size();
    }
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would leave the test running. Use it in the test body, after the rig is made and before anything
// is published.
#define REQUIRE_STORE_TOOLS(rig)                                                                                       \
    if (!updatetest::toolsPresent())                                                                                   \
        GTEST_SKIP() << "zip, unzip or gpgv missing (make setup)";                                                     \
    if (!(rig).key.available())                                                                                        \
        GTEST_SKIP() << (rig).key.problem();

} // namespace updatetest
