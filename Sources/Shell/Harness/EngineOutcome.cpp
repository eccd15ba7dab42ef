/*
 * Plays one source through libmpv into a muted live audio engine and turns what was seen into a
 * self-test record plus the engine guards. A run creates the audio engine, then the mpv client,
 * starts the engine, arms the first-audio timer, loads the source and polls until it may stop. The
 * figures are read while both sides still run; after that the engine is stopped first and the
 * client shut down second. A setup step that fails before loading returns through the shared
 * failure path with one error text.
 */
#include "Shell/Harness/EngineOutcome.hpp"

#include "Audio/AudioEngine.hpp"
#include "Core/Log.hpp"
#include "Core/Monotonic.hpp"
#include "Core/Numbers.hpp"
#include "MPV/MPVClient.hpp"
#include "MPV/MPVOptions.hpp"
#include "MPV/PullAO.hpp"

#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace shell {

namespace {

// Added to the requested end to form the hard limit; the wait uses this time only while no audio
// has arrived.
constexpr std::uint64_t engineRunGraceNanos = 5'000'000'000;
constexpr auto engineRunStep = std::chrono::milliseconds(20);
// One day is 8.64e13 ns, far below the 64-bit limit of about 1.8e19, which leaves ample room for
// the start time and the grace.
constexpr double maximumRunSeconds = 86'400;

std::string joinedGuardFailures(const std::vector<std::string>& failures)
{
    std::string joined;
    for (const auto& failure : failures) {
        if (!joined.empty())
            joined += "; ";
        joined += failure;
    }
    return joined;
}

// Our libmpv is built without scripting: the switches that turn its scripts off do not exist in
// it, and there is nothing for them to turn off.
bool isAbsentScriptSwitch(const mpv::MPVOptionResult& result)
{
    // A script switch refused for another reason, such as a bad value, is still reported as
    // rejected.
    if (result.error != MPV_ERROR_OPTION_NOT_FOUND)
        return false;
    const auto& scripts = mpv::MPVOptions::builtinScriptOptions();
    return result.name == "load-scripts" || std::find(scripts.begin(), scripts.end(), result.name) != scripts.end();
}

std::vector<std::string> rejectedOptions(const std::vector<mpv::MPVOptionResult>& results)
{
    std::vector<std::string> rejected;
    for (const auto& result : results)
        if (result.error < 0 && !isAbsentScriptSwitch(result))
            rejected.push_back(result.name + "=" + result.value);
    return rejected;
}

// Returns the last guards read during the wait.
mpv::EngineGuards waitForAudio(mpv::MPVClient& client, audio::RenderBridge& bridge, std::uint64_t start, double seconds)
{
    // Bounded, so the deadline can never overflow.
    const double bounded = std::isfinite(seconds) ? std::clamp(seconds, 0.0, maximumRunSeconds) : 0.0;
    // 2.5 s becomes 2,500,000,000 ns after the start; NaN or infinity was turned into 0, so the
    // deadline is then the start itself.
    const auto deadline = start + static_cast<std::uint64_t>(std::llround(bounded * 1e9));
    const auto hardLimit = deadline + engineRunGraceNanos;
    // Read once up front, so there is something to return even when no audio ever arrives.
    auto guards = client.guards();
    for (;;) {
        std::this_thread::sleep_for(engineRunStep);
        const bool audioArrived = bridge.ttfaNanos().has_value();
        // The output format is caught while audio flows.
        if (audioArrived && !guards.audioOutParams)
            guards = client.guards();
        const auto snapshot = client.snapshot();
        // An error ends the wait at once, even before the deadline. A file that ends normally does
        // not: the loop still runs to the requested time.
        if (snapshot.lastEndFile && snapshot.lastEndFile->reason == mpv::MPVEndFile::Reason::error)
            break;
        const auto now = core::monotonicNanos();
        if (now < deadline)
            continue;
        // For a 10 s run, audio at 3 s ends the wait near 10 s, audio at 12 s ends it near 12 s,
        // and no audio ends it near 15 s.
        if (audioArrived || now >= hardLimit)
            break;
    }
    return guards;
}

} // namespace

EngineOutcome EngineOutcome::failure(std::string text, std::string mode)
{
    EngineOutcome outcome;
    outcome.engine.mode = std::move(mode);
    outcome.engine.errors = {std::move(text)};
    // Read without a client, since a run can fail before one exists.
    outcome.guards.aoInitCount = mpv::PullAO::initCount();
    outcome.guards.aoErrorCount = mpv::PullAO::errorCount();
    return outcome;
}

EngineOutcome EngineOutcome::run(const std::string& source, const mpv::LoadFileOptions& options, double seconds,
                                 std::string mode)
{
    const auto log = core::Log::logger("selftest");

    auto engine = audio::AudioEngine::create(0, audio::RenderingMode::live());
    if (!engine)
        return failure("engine start: " + engine.error().description(), std::move(mode));
    auto& bridge = (*engine)->bridge();
    // Set before start(), so the engine does not begin its run unmuted.
    bridge.setOutputMuted(true);
    auto client = mpv::MPVClient::create(mpv::MPVOptions::defaults(), "warn");
    if (!client)
        return failure("engine start: " + client.error().description(), std::move(mode));
    // The client exists from here on, so this early return has to shut it down; the two returns
    // above have none to close.
    if (auto started = (*engine)->start(); !started) {
        (*client)->shutdown();
        return failure("engine start: " + started.error().description(), std::move(mode));
    }

    std::vector<std::string> errors;
    // Armed before the load, so the time to first audio includes opening the source.
    bridge.armTTFA();
    const auto start = core::monotonicNanos();
    // A refused load is recorded, not returned: the wait and the readings below still happen, so
    // the report keeps its guards and counters.
    if (auto loaded = (*client)->loadfile(source, mpv::MPVClient::LoadMode::replace, options); !loaded)
        errors.push_back("loadfile: " + loaded.error().description());

    const auto seen = waitForAudio(**client, bridge, start, seconds);
    // The final guards win; the output format seen during the wait fills in only when it is absent
    // by now.
    auto guards = (*client)->guards();
    if (!guards.audioOutParams)
        guards.audioOutParams = seen.audioOutParams;
    // Wall time since just before the load, so it includes opening the source and any grace time.
    const auto elapsed = core::monotonicNanos() - start;

    const auto counters = bridge.counters();
    const auto snapshot = (*client)->snapshot();
    const auto ttfa = bridge.ttfaMilliseconds();
    auto rejected = rejectedOptions((*client)->optionResults());
    for (auto& line : (*client)->recentErrors())
        errors.push_back(std::move(line));

    (*engine)->stop();
    (*client)->shutdown();

    auto failures = guards.failures();
    if (!failures.empty())
        log.error("engine guard failed: " + core::Log::pub(joinedGuardFailures(failures)));

    EngineOutcome outcome;
    auto& record = outcome.engine;
    record.mode = std::move(mode);
    record.source = source;
    record.secondsPlayed = core::Numbers::rounded(static_cast<double>(elapsed) / 1e9, 2);
    if (ttfa)
        record.ttfaMs = core::Numbers::rounded(*ttfa, 1);
    record.callbacks = counters.callbacks;
    // One callback that was not silent is enough.
    record.audioRendered = counters.silentCallbacks < counters.callbacks;
    // 500 callbacks with 20 silent ones give 480; the min keeps the result at 0 should the silent
    // count ever be the larger one.
    record.nonSilentCallbacks = counters.callbacks - std::min(counters.silentCallbacks, counters.callbacks);
    record.shortReads = counters.shortReads;
    record.mediaTitle = snapshot.mediaTitle;
    record.icyTitle = snapshot.icyTitle();
    record.optionsRejected = std::move(rejected);
    record.guardFailures = std::move(failures);
    record.errors = std::move(errors);
    outcome.guards = std::move(guards);
    return outcome;
}

} // namespace shell
