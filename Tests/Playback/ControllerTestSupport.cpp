#include "ControllerTestSupport.hpp"

#include <fstream>

#include <QCoreApplication>
#include <QEventLoop>

#include "Core/Iso8601.hpp"

namespace playbacktest {

void drain(int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

bool drainUntil(const std::function<bool()>& done, int maxRounds)
{
    for (int i = 0; i < maxRounds && !done(); ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

void step(playback::ManualScheduler& scheduler, double seconds)
{
    drain();
    scheduler.advance(seconds);
    drain();
}

void stepBy(playback::ManualScheduler& scheduler, double seconds, double increment)
{
    double done = 0;
    while (done + increment <= seconds + 1e-9) {
        step(scheduler, increment);
        done += increment;
    }
    if (seconds - done > 1e-9)
        step(scheduler, seconds - done);
}

// ---- logs ----

LogCapture::LogCapture()
{
    core::Log::setObserver([this](std::string_view category, core::LogLevel level, std::string_view message) {
        std::lock_guard lock(mutex_);
        lines_.push_back({std::string(category), level, std::string(message)});
    });
}

LogCapture::~LogCapture()
{
    core::Log::setObserver({});
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::messages(const std::string& category) const
{
    std::vector<std::string> result;
    for (const auto& line : lines()) {
        if (line.category == category)
            result.push_back(line.message);
    }
    return result;
}

bool LogCapture::contains(const std::string& text, const std::string& category) const
{
    for (const auto& message : messages(category)) {
        if (message.find(text) != std::string::npos)
            return true;
    }
    return false;
}

// ---- ids and session ----

catalog::StreamID sid(const std::string& raw)
{
    return catalog::StreamID::fromRawValue(raw).value();
}

catalog::GenreID gid(const std::string& raw)
{
    return catalog::GenreID::fromRawValue(raw).value();
}

void setSession(playback::PlaybackController& controller, picker::PlaybackPhase phase, const std::string& stream,
                const std::string& genre)
{
    auto& session = playback::ControllerAccess::session(controller);
    session.phase = phase;
    session.genre = gid(genre);
    session.current = *controller.catalog().stream(sid(stream));
}

// ---- feeds ----

catalog::Genre genre(const std::string& id, const std::string& name, std::int64_t order)
{
    catalog::Genre genre{*catalog::GenreID::fromRawValue(id), name, order, true, std::nullopt};
    return genre;
}

catalog::StreamRef stream(catalog::SourceKind source, const std::string& id, const std::string& ref,
                          catalog::StreamKind kind, const std::vector<std::string>& genres, const std::string& title,
                          const std::string& creator, std::optional<std::int64_t> durationSec,
                          std::optional<std::string> homepage)
{
    std::vector<catalog::GenreID> ids;
    for (const auto& g : genres)
        ids.push_back(*catalog::GenreID::fromRawValue(g));
    return catalog::StreamRef::make({*catalog::StreamID::fromRawValue(id), source, ref, kind, title, creator,
                                     std::move(ids), durationSec, 1.0, std::move(homepage)})
        .value();
}

catalog::StreamRef mix(const std::string& ref, const std::vector<std::string>& genres,
                       std::optional<std::int64_t> durationSec)
{
    return stream(catalog::SourceKind::youtube, "yt:" + ref, ref, catalog::StreamKind::mix, genres, "Mix " + ref,
                  "Creator " + ref, durationSec);
}

catalog::StreamRef radio(const std::string& name, const std::vector<std::string>& genres, const std::string& host)
{
    return stream(catalog::SourceKind::radio, "radio:" + name, "https://" + host + "/live",
                  catalog::StreamKind::station, genres, "Station " + name, "Radio " + name, std::nullopt,
                  "https://" + host + "/");
}

feeds::LoadedFeed makeFeed(std::vector<catalog::Genre> genres, std::vector<catalog::StreamRef> streams,
                           std::int64_t revision, const catalog::EngineConfig& engine)
{
    feeds::LoadedFeed feed;
    feed.document.revision = revision;
    feed.document.generatedAt = core::dateFromSeconds(1'765'000'000);
    feed.document.catalog = catalog::FeedCatalog(std::move(genres), std::move(streams));
    feed.document.engine = engine;
    feed.origin = feeds::FeedOrigin::bundled;
    feed.url = "file:///feed.json";
    return feed;
}

feeds::LoadedFeed sampleFeed()
{
    return makeFeed({genre("jazz", "Jazz", 1), genre("lofi", "Lo-Fi Beats", 2)},
                    {mix("jazzmix0001", {"jazz"}), mix("jazzmix0002", {"jazz"}), mix("lofimix0001", {"lofi"}),
                     radio("nightowl", {"jazz", "lofi"})});
}

// ---- metrics ----

std::vector<nlohmann::json> metricLines(const std::filesystem::path& file, const std::string& event)
{
    std::vector<nlohmann::json> result;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded())
            continue;
        if (event.empty() || json.value("event", "") == event)
            result.push_back(std::move(json));
    }
    return result;
}

// ---- the harness ----

ControllerHarness::ControllerHarness()
    : paths(core::Paths::profile(profile.path()))
    , clock(std::make_shared<core::FakeTimeSource>(*core::Iso8601::parse("2026-12-15T11:00:00Z")))
    , scheduler(std::make_shared<playback::ManualScheduler>(clock))
    , resolver(std::make_shared<FakeResolver>(scheduler))
    , player(std::make_shared<FakePlayerEngine>())
    , engines(std::make_shared<FakeEngineProvider>(scheduler))
    , network(core::ManualNetworkPath::make())
    , hosts(std::make_shared<FakeHosts>())
    , redirects(std::make_shared<FakeRedirects>())
    , configuration(paths)
{
    std::filesystem::create_directories(paths.appSupport);
    std::filesystem::create_directories(paths.logs);
    metricsLog = std::make_shared<core::MetricsLog>(paths.logs / "metrics.jsonl", clock);
}

playback::PlaybackDependencies ControllerHarness::dependencies()
{
    playback::PlaybackDependencies dependencies;
    dependencies.feed = feed;
    dependencies.resolver = resolver;
    dependencies.player = player;
    if (useEngines)
        dependencies.engines = engines;
    if (useNetwork)
        dependencies.network = network;
    dependencies.scheduler = scheduler;
    dependencies.time = clock;
    dependencies.metrics = metricsLog;
    dependencies.hosts = hosts;
    dependencies.proxy = [resolution = proxy] { return resolution; };
    dependencies.redirects = redirects;
    return dependencies;
}

std::unique_ptr<playback::PlaybackController> ControllerHarness::make()
{
    return std::make_unique<playback::PlaybackController>(configuration, dependencies());
}

std::vector<nlohmann::json> ControllerHarness::metrics(const std::string& event) const
{
    return metricLines(paths.logs / "metrics.jsonl", event);
}

void holdResolves(ControllerHarness& h)
{
    h.resolver->fallback =
        FakeResolver::Answer::success(FakeResolver::resolution(mix("jazzmix0001", {"jazz"}))).onRelease();
}

// ---- engine and network ----

resolver::EngineReadiness engineReady(const std::string& version)
{
    return resolver::EngineReadiness::ready(version, "/opt/engine/" + version + "/engine");
}

core::NetworkPathStatus networkPath(bool satisfied, const std::string& gateway)
{
    core::NetworkPathStatus status;
    status.isSatisfied = satisfied;
    status.interfaces = {"eth0/ethernet"};
    if (satisfied)
        status.gateways = {gateway};
    return status;
}

} // namespace playbacktest
