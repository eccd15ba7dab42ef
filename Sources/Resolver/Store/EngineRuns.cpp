// EngineStore: the smoke test of a staged engine and the warm-up of the active one.

#include "Core/QuotedLiteral.hpp"
#include "Resolver/Store/EngineStore.hpp"

#include <cmath>

#include "Core/Graphemes.hpp"
#include "Resolver/Store/EngineText.hpp"
#include "Resolver/Store/UpdateSpec.hpp"

namespace resolver {
namespace {

double milliseconds(std::chrono::nanoseconds elapsed)
{
    // Keeps the fraction: 1,500,000 ns gives 1.5.
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t\r\n\v\f");
    // Blank text ends here; passing npos to substr would throw.
    if (begin == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n\v\f");
    // For " 2025.01.02\n", begin is 1 and end is 10, so 10 characters are kept.
    return text.substr(begin, end - begin + 1);
}

} // namespace

QCoro::Task<EngineStore::Result<EngineSmokeTest>> EngineStore::smokeTest(std::filesystem::path executable,
                                                                         std::string expectedVersion, int warmRuns)
{
    // Done before any process starts, since the spec below relies on the layout's home folder.
    if (auto created = layout_.createDirectories(); !created)
        co_return std::unexpected(created.error());
    core::SubprocessSpec spec{executable,   {"--version"}, layout_.environment(),
                              layout_.home, std::nullopt,  core::Subprocess::defaultOutputLimit};

    EngineSmokeTest result;
    // Run 0 is the cold one and the rest are warm: warmRuns of 3 starts four processes, and zero
    // or a negative number still starts one.
    for (int run = 0; run <= std::max(warmRuns, 0); ++run) {
        spec.timeout = run == 0 ? runs_.smokeCold : runs_.smokeWarm;
        auto outcome = co_await runs_.runner(spec, {});
        if (!outcome)
            co_return std::unexpected(outcome.error());
        // A run that gave no outcome passes its own error on above; one that ran but did not
        // succeed is reported with how it ended and the start of its stderr.
        if (!outcome->succeeded())
            co_return std::unexpected(EngineStoreError::smokeTestFailed(
                outcome->termination.description() + (outcome->timedOut ? " (timeout)" : "") + ": "
                + core::Graphemes::prefix(outcome->stderrString(), 300)));
        const auto duration = milliseconds(outcome->elapsed);
        if (run == 0) {
            result.output = trimmed(outcome->stdoutString());
            result.coldMs = duration;
            // Only the cold run's output is compared; warm runs just have to succeed. The match is
            // exact after trimming, so "2025.1.2" does not pass for "2025.01.02".
            if (result.output != expectedVersion)
                co_return std::unexpected(EngineStoreError::smokeTestFailed(
                    "printed " + core::quotedLiteral(result.output) + ", expected " + expectedVersion));
        } else {
            result.warmMs.push_back(duration);
        }
    }
    co_return result;
}

QCoro::Task<std::optional<EngineWarmUp>> EngineStore::warmUp()
{
    const auto installation = current();
    if (!installation)
        co_return std::nullopt;
    (void)layout_.createDirectories();
    core::SubprocessSpec spec{
        installation->executableURL(layout_), {"--version"}, layout_.environment(), layout_.home, runs_.warmUp,
        core::Subprocess::defaultOutputLimit};
    auto versionRun = co_await runs_.runner(spec, {});
    // None means nothing is installed or this run gave no outcome. A run that finished badly still
    // yields a result, with ok false.
    if (!versionRun)
        co_return std::nullopt;
    EngineWarmUp warm;
    warm.version = installation->version;
    warm.versionMs = std::round(milliseconds(versionRun->elapsed));
    warm.ok = versionRun->succeeded() && trimmed(versionRun->stdoutString()) == installation->version;

    spec.arguments = {"--ignore-config", "--no-plugin-dirs", "--no-update", "--no-js-runtimes", "-v"};
    // This run's exit status is not looked at. Its stderr supplies the identifier, and ok stays as
    // the first run set it.
    auto identifierRun = co_await runs_.runner(spec, {});
    if (identifierRun) {
        warm.identifierMs = std::round(milliseconds(identifierRun->elapsed));
        warm.identifier = UpdateSpec::identifier(identifierRun->stderrString());
    }
    if (warm.identifier) {
        // Read only now, after both awaits, and saved without another one in between, so
        // bookkeeping saved by other operations during the runs is not overwritten with old
        // values.
        auto state = updateState();
        // The file is rewritten only when the identifier has changed.
        if (state.identifier != warm.identifier) {
            state.identifier = warm.identifier;
            saveUpdateState(state);
        }
    }
    record("engine.warmup", {{"version", warm.version},
                             {"ms", warm.versionMs},
                             {"ok", warm.ok},
                             {"identifier", warm.identifier.value_or("")}});
    co_return warm;
}

} // namespace resolver
