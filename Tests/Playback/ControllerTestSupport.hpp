// What every playback-controller test builds on: the Qt event-loop drain between scheduler steps,
// log and metrics capture, feed builders, and a harness that makes a controller over fakes in a
// temporary profile.
//
//   ControllerHarness h;
//   h.configuration.randomSeed = 0;
//   auto controller = h.make();
//   step(*h.scheduler, 2.0);              // drain, advance the scheduler and the clock, drain
//   EXPECT_EQ(h.metrics("guard").size(), 1u);
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Catalog/Catalog.hpp"
#include "Catalog/EngineConfig.hpp"
#include "Catalog/StreamRef.hpp"
#include "ControllerAccess.hpp"
#include "Core/Log.hpp"
#include "Core/MetricsLog.hpp"
#include "Core/NetworkPath.hpp"
#include "Core/TimeSource.hpp"
#include "Feeds/LoadedFeed.hpp"
#include "FakeEngineProvider.hpp"
#include "FakeHosts.hpp"
#include "FakePlayerEngine.hpp"
#include "FakeRedirects.hpp"
#include "FakeResolver.hpp"
#include "Picker/PlaybackPhase.hpp"
#include "Playback/PlaybackController.hpp"
#include "Playback/Scheduler.hpp"
#include "Support/TempDir.hpp"

namespace playbacktest {

// ---- the event loop ----

// Runs the Qt event loop until nothing more is posted (a bounded number of rounds), so that
// resumed coroutines and queued calls have run.
void drain(int rounds = 10);
// Drains until `done` holds or `maxRounds` rounds have passed; gives `done()`.
bool drainUntil(const std::function<bool()>& done, int maxRounds = 2000);
// Drains, moves the scheduler (and its clock) by `seconds`, drains again.
void step(playback::ManualScheduler& scheduler, double seconds);
// The same in increments of `increment`, draining between them.
void stepBy(playback::ManualScheduler& scheduler, double seconds, double increment);

// ---- logs ----

// Collects every log line written while it exists.
class LogCapture {
public:
    struct Line {
        std::string category;
        core::LogLevel level;
        std::string message;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // Messages of the category, in order.
    std::vector<std::string> messages(const std::string& category = "playback") const;
    bool contains(const std::string& text, const std::string& category = "playback") const;

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

// ---- ids and session ----

// Ids from raw text that must be valid.
catalog::StreamID sid(const std::string& raw);
catalog::GenreID gid(const std::string& raw);
// Puts the session in `phase` on the catalogue stream `stream` of `genre`, without running anything.
void setSession(playback::PlaybackController& controller, picker::PlaybackPhase phase, const std::string& stream,
                const std::string& genre = "jazz");

// ---- feeds ----

catalog::Genre genre(const std::string& id, const std::string& name, std::int64_t order = 0);
// A catalogue stream in the genres, with a title and creator.
catalog::StreamRef stream(catalog::SourceKind source, const std::string& id, const std::string& ref,
                          catalog::StreamKind kind, const std::vector<std::string>& genres,
                          const std::string& title = "Title", const std::string& creator = "Creator",
                          std::optional<std::int64_t> durationSec = std::nullopt,
                          std::optional<std::string> homepage = std::nullopt);
// A mix on the video site: "yt:<ref>".
catalog::StreamRef mix(const std::string& ref, const std::vector<std::string>& genres,
                       std::optional<std::int64_t> durationSec = 3600);
// A station: "radio:<name>" at https://<host>/live with a homepage.
catalog::StreamRef radio(const std::string& name, const std::vector<std::string>& genres,
                         const std::string& host = "radio.quillbox-e2e.net");

feeds::LoadedFeed makeFeed(std::vector<catalog::Genre> genres, std::vector<catalog::StreamRef> streams,
                           std::int64_t revision = 1,
                           const catalog::EngineConfig& engine = catalog::EngineConfig::defaults());
// Genres "jazz" (Jazz) and "lofi" (Lo-Fi Beats); two mixes in jazz, one mix in lofi, one station
// in both.
feeds::LoadedFeed sampleFeed();

// ---- metrics ----

// The lines of a metrics file, parsed; only those of `event` when given.
std::vector<nlohmann::json> metricLines(const std::filesystem::path& file, const std::string& event = "");

// ---- the harness ----

struct ControllerHarness {
    ControllerHarness();

    testsupport::TempDir profile;
    core::Paths paths;
    std::shared_ptr<core::FakeTimeSource> clock;
    std::shared_ptr<playback::ManualScheduler> scheduler;
    std::shared_ptr<FakeResolver> resolver;
    std::shared_ptr<FakePlayerEngine> player;
    std::shared_ptr<FakeEngineProvider> engines;      // given to the controller only when useEngines
    std::shared_ptr<core::ManualNetworkPath> network; // given only when useNetwork
    std::shared_ptr<core::MetricsLog> metricsLog;
    std::shared_ptr<FakeHosts> hosts;
    std::shared_ptr<FakeRedirects> redirects;
    core::ProxyResolution proxy = core::ProxyResolution::direct();

    feeds::LoadedFeed feed = sampleFeed();
    playback::PlaybackConfiguration configuration;
    bool useEngines = false;
    bool useNetwork = false;

    playback::PlaybackDependencies dependencies();
    std::unique_ptr<playback::PlaybackController> make();

    // Lines of "metrics.jsonl" (of `event` when given).
    std::vector<nlohmann::json> metrics(const std::string& event = "") const;
};

// Holds every resolve, so that a command's state stays visible.
void holdResolves(ControllerHarness& h);

// ---- engine and network ----

// An installed engine of `version` at /opt/engine/<version>/engine.
resolver::EngineReadiness engineReady(const std::string& version);
// A network path on eth0, usable through `gateway` when satisfied.
core::NetworkPathStatus networkPath(bool satisfied, const std::string& gateway = "192.0.2.1");

} // namespace playbacktest
