/*
 * Checks the installed resolver engine of one profile and turns the result into a report or its
 * JSON text. run() resolves the paths, makes sure an application object exists and waits in the
 * event loop for the coroutine. check() builds a store, asks it for the engine's readiness and
 * goes on to the smoke test only when the engine is neither missing nor corrupt. Problems end up
 * as the report's error text, and an exception inside the check becomes "no result".
 */
#include "Shell/Harness/EngineSelfTest.hpp"

#include "Core/BuildInfo.hpp"
#include "Core/Download.hpp"
#include "Core/ProcessEnvironment.hpp"
#include "Core/TimeSource.hpp"
#include "Resolver/Store/EngineSigningKey.hpp"
#include "Resolver/Store/GitHubReleases.hpp"
#include "Resolver/Store/UpdateSpec.hpp"
#include "Shell/Harness/HarnessApplication.hpp"
#include "Shell/Harness/HarnessJson.hpp"

#include <memory>

namespace shell::EngineSelfTest {

namespace {

// Runs after the cold one; the report gives their median, so one slow start among the three does
// not shift it much.
constexpr int engineCheckWarmRuns = 3;

// Only the layout and the run limits come from the caller; the clock, the disk space and the
// built-in signing key are the real ones.
std::unique_ptr<resolver::EngineStore> engineCheckStore(const resolver::EngineLayout& layout, resolver::EngineRuns runs)
{
    // The store wants a release source; the check itself never asks it for anything.
    auto downloader = std::make_shared<const core::HTTPDownloader>(core::HTTPDownloader::Configuration{},
                                                                   std::string(core::BuildInfo::userAgent));
    auto releases = std::make_shared<const resolver::GitHubReleases>(std::string(resolver::GitHubReleases::stableRepo),
                                                                     std::move(downloader));
    return std::make_unique<resolver::EngineStore>(
        layout, std::move(releases), [](const std::filesystem::path& path) { return core::DiskSpace::available(path); },
        std::make_shared<const core::SystemTimeSource>(), nullptr, resolver::UpdateSpec::systemIdentifier(),
        std::string(resolver::EngineSigningKey::builtIn()), std::move(runs));
}

// Reports a check that threw as no report at all.
QCoro::Task<std::optional<Report>> guardedCheck(core::Paths paths)
{
    try {
        auto task = check(std::move(paths));
        // check() is a coroutine, so what it throws surfaces at this co_await, which therefore has
        // to stay inside the try.
        Report report = co_await std::move(task);
        co_return report;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<Report> check(core::Paths paths, resolver::EngineRuns runs)
{
    const resolver::EngineLayout layout(paths);
    // The layout and the store are locals of the coroutine, so they live across both awaits below.
    const auto store = engineCheckStore(layout, std::move(runs));

    // Only a build whose folder matches its manifest is run: "current.json" alone could name any
    // file, and the files could have been changed since they were checked.
    auto readinessTask = store->readiness();
    const auto readiness = co_await std::move(readinessTask);
    if (readiness.isMissing()) {
        Report missing;
        missing.error = "no engine installed in " + paths.appSupport.string();
        co_return missing;
    }
    if (readiness.isCorrupt()) {
        Report corrupt;
        corrupt.error = readiness.reason();
        // The version and path are filled in to show which installation is meant; the executable
        // is not run.
        if (const auto installation = store->current()) {
            corrupt.engineVersion = installation->version;
            corrupt.executable = installation->executableURL(layout).string();
        }
        co_return corrupt;
    }

    const std::string version = readiness.version().value_or("");
    const auto executable = readiness.executable().value_or(std::filesystem::path());
    Report report;
    report.engineVersion = version;
    report.executable = executable.string();
    auto smokeTask = store->smokeTest(executable, version, engineCheckWarmRuns);
    auto smoke = co_await std::move(smokeTask);
    // The version and path set above stay in the report beside the error, and ok keeps its default
    // of false.
    if (!smoke) {
        report.error = smoke.error().description();
        co_return report;
    }
    report.output = smoke->output;
    report.coldMs = smoke->coldMs;
    report.warmMedianMs = smoke->warmMedianMs();
    // A smoke test that succeeded is not enough: the output must contain the version from the
    // readiness result. Other text around it, such as a line end, does no harm.
    report.ok = smoke->output.find(version) != std::string::npos;
    co_return report;
}

Report run(const std::vector<std::string>& arguments)
{
    const auto paths = core::Paths::resolve(arguments, core::processEnvironment());
    // The store's coroutines resume on this thread, so it waits in the event loop, not on a lock.
    const auto application = HarnessApplication::ensure();
    // Empty only when the check threw; a missing or corrupt engine comes back as a normal report.
    auto result = QCoro::waitFor(guardedCheck(paths));
    if (result)
        return *result;
    Report none;
    none.error = "no result";
    return none;
}

std::string json(const Report& report, bool pretty)
{
    nlohmann::json object{{"ok", report.ok}};
    if (report.engineVersion)
        object["engineVersion"] = *report.engineVersion;
    if (report.executable)
        object["executable"] = *report.executable;
    if (report.output)
        object["output"] = *report.output;
    // JSON has no form for infinity or NaN, so times go through number(), which turns those into
    // text.
    if (report.coldMs)
        object["coldMs"] = HarnessJson::number(*report.coldMs);
    if (report.warmMedianMs)
        object["warmMedianMs"] = HarnessJson::number(*report.warmMedianMs);
    if (report.error)
        object["error"] = *report.error;
    return HarnessJson::write(object, pretty);
}

} // namespace shell::EngineSelfTest
