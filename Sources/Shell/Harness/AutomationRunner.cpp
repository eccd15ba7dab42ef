/*
 * Plays a parsed script against the live player and turns what happened into one JSON document.
 * run() prepares the controller, then sends each step through performStep(), which hands UI steps
 * to the front end and core steps to perform(); the StepOutcome that comes back becomes a
 * StepResult and a progress line. stop() can arrive at any suspension: it records stopReason_ and
 * cancels stop_, whose token the pauses and the front-end calls share, so code resuming from a
 * wait has to look at stopped(). dumps_ fills up during the steps and joins the report at the end.
 * dumps_, stop_ and stepsEnded_ are not reset, so a runner serves a single run.
 */
#include "Shell/Harness/AutomationRunner.hpp"

#include "Catalog/Identifiers.hpp"
#include "Catalog/SourceKind.hpp"
#include "Core/Completion.hpp"
#include "Core/Graphemes.hpp"
#include "Core/Numbers.hpp"
#include "Core/Paths.hpp"
#include "Playback/JsonReader.hpp"
#include "Playback/PlaybackController.hpp"
#include "Shell/App/AppContext.hpp"
#include "Shell/Menus/GenreMenuChoice.hpp"

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace shell {

namespace {

// An absent value leaves its key out of the object instead of writing null, so a reader of the
// report tests for the key's presence.
void putOptionalMember(nlohmann::json& object, const char* key, const auto& value)
{
    if (value)
        object[key] = *value;
}

// Encoded compactly and read back: the tree exactly as the report writes it.
std::optional<nlohmann::json> reportObject(const nlohmann::json& tree)
{
    // The encoder replaces non-finite numbers and ill-formed text first, so the parsed copy holds
    // "nan" as a string where the source tree held a NaN.
    auto bytes = AutomationRunner::encoder(false).encode(tree);
    if (!bytes)
        return std::nullopt;
    auto object = core::Json::parse(*bytes);
    // Callers add members by key to the result, which an array or a plain value could not take.
    if (!object || !object->is_object())
        return std::nullopt;
    return std::move(*object);
}

void writeProgressLine(std::string_view line)
{
    // The length is passed along because a string_view need not end with a null character.
    // Standard output stays free for the final document.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool isOneOfStates(const std::string& word, const std::vector<std::string>& states)
{
    return std::find(states.begin(), states.end(), word) != states.end();
}

// "; last error <kind> at <stage>: <message>", the message cut to its first characters; empty
// without a last error.
std::string lastErrorSuffix(const playback::PlayerSnapshot& snapshot)
{
    if (!snapshot.lastError)
        return {};
    const auto& error = *snapshot.lastError;
    // The cut counts graphemes, not bytes, so a message of more than 160 of them does not end in
    // half a character.
    return "; last error " + error.kind + " at " + error.stage + ": "
           + core::Graphemes::prefix(error.message, AutomationRunner::lastErrorLength);
}

// A script names a state of the engine or of its download with the same single word; either match
// is enough. Without a download just the engine's state is compared.
bool engineMatches(const playback::EngineStatus& engine, const std::string& word)
{
    return playback::toString(engine.state) == word || (engine.download && *engine.download == word);
}

using RunnerStepOutcome = AutomationRunner::StepOutcome;

// Runs the task to its end and hands its result on; it may outlive whoever waited for it, so it
// holds nothing but the task and the completion.
QCoro::Task<> settleInto(QCoro::Task<RunnerStepOutcome> task, core::Completion<RunnerStepOutcome> done)
{
    // Both parameters are taken by value, so they live in this coroutine's own frame and stay
    // valid after the caller has dropped the returned task.
    RunnerStepOutcome outcome = co_await std::move(task);
    done.complete(std::move(outcome));
}

QCoro::Task<> settleInto(QCoro::Task<> task, core::Completion<bool> done)
{
    // A void task has no result to pass on; the true merely marks that it ended, which
    // untilStopped() tells apart from a cancelled wait.
    co_await std::move(task);
    done.complete(true);
}

// The task's result, or none as soon as `stop` is cancelled: a task of the front end or the
// controller that does not end by itself then goes on alone, its result dropped.
QCoro::Task<std::optional<RunnerStepOutcome>> untilStopped(QCoro::Task<RunnerStepOutcome> task,
                                                           core::CancellationToken stop)
{
    core::Completion<RunnerStepOutcome> done;
    // The returned task is dropped on purpose: QCoro starts a coroutine at once and lets it run on
    // without its Task object. Awaiting it here instead would tie the caller to work that may not
    // end.
    settleInto(std::move(task), done);
    auto result = co_await done.wait(std::move(stop));
    if (!result)
        co_return std::nullopt;
    // None is kept for a stop. A step that failed by itself still arrives as a value with ok
    // false, so callers can keep its own note.
    std::optional<RunnerStepOutcome> outcome = std::move(*result);
    co_return outcome;
}

QCoro::Task<bool> untilStopped(QCoro::Task<> task, core::CancellationToken stop)
{
    core::Completion<bool> done;
    settleInto(std::move(task), done);
    auto result = co_await done.wait(std::move(stop));
    // True when the task ended, false when the stop came first.
    co_return result.has_value();
}

// Wraps a QFuture as a QCoro task, the form untilStopped() accepts.
QCoro::Task<> finished(QFuture<void> work)
{
    co_await work;
}

} // namespace

// A clock and a sleeper passed in need to advance together: the waits end when clock_ reaches
// their deadline, so a sleeper that returns while the clock stands still keeps them looping until
// their condition holds or the run is stopped.
AutomationRunner::AutomationRunner(ShellAutomationScript script, AppContext& context, PlayerFrontEnd& frontEnd,
                                   std::shared_ptr<const core::TimeSource> clock,
                                   std::shared_ptr<core::Sleeper> sleeper)
    : script_(std::move(script))
    , context_(context)
    , frontEnd_(frontEnd)
    , clock_(clock ? std::move(clock) : std::make_shared<core::SystemTimeSource>())
    , sleeper_(sleeper ? std::move(sleeper) : std::make_shared<core::TimerSleeper>())
    , progress_(writeProgressLine)
{
}

// Looks through the whole script in advance, because run() has to tell the front end before the
// first step. Core steps and UI steps other than a menu wait yield null here and do not count.
bool AutomationRunner::wantsAutoOpen() const
{
    return std::any_of(script_.steps.begin(), script_.steps.end(), [](const ShellAutomationScript::Step& step) {
        const auto* skin = step.skin();
        const auto* wait = skin ? skin->as<ShellAutomationScript::SkinStep::WaitForMenu>() : nullptr;
        return wait && wait->kind == ShellAutomationScript::MenuKind::autoKind;
    });
}

// Gives whole milliseconds as a double: 0.0625 s is 62.5 ms and becomes 63.
double AutomationRunner::millisecondsSince(core::Date start) const
{
    const std::chrono::duration<double> elapsed = clock_->now() - start;
    // Halves away from zero.
    return std::round(elapsed.count() * 1000);
}

std::string AutomationRunner::progressLine(const StepResult& result)
{
    // "ok" is padded to the four characters of "FAIL" so that the step numbers line up. A failed
    // second step may read "automation: FAIL 2 ... (unknown genre) [0 ms]".
    std::string line = "automation: " + std::string(result.ok ? "ok  " : "FAIL") + " "
                       + core::Numbers::format(result.index) + " " + result.step + " \u2192 " + result.state;
    if (result.note)
        line += " (" + *result.note + ")";
    line += " [" + core::Numbers::format(result.ms) + " ms]\n";
    return line;
}

void AutomationRunner::stop(std::string reason)
{
    // The first reason wins, and a call after the last step must not turn a completed run into a
    // stopped one.
    if (stopReason_ || stepsEnded_)
        return;
    // The reason is set before the cancellation, because a wait woken by it asks stopped() and
    // builds its note from stopReason_.
    stopReason_ = std::move(reason);
    stop_.cancel();
}

QCoro::Task<bool> AutomationRunner::waitUnlessStopped(QFuture<void> work)
{
    // A run already stopped does not begin to wait; the work is left to itself.
    if (stopped())
        co_return false;
    auto waiting = untilStopped(finished(std::move(work)), stop_.token());
    co_return co_await std::move(waiting);
}

std::string AutomationRunner::stopNote(const std::string& reason)
{
    return reason.empty() ? std::string("stopped by quit") : "stopped by quit: " + reason;
}

AutomationRunner::StepOutcome AutomationRunner::stoppedOutcome() const
{
    // The false makes the loop in run() end after this step, as for a step that failed by itself.
    return StepOutcome{false, stopNote(stopReason_.value_or(std::string()))};
}

QCoro::Task<AutomationRunner::Outcome> AutomationRunner::run()
{
    playback::PlaybackController& controller = context_.controller();
    const core::Date runStart = clock_->now();
    // A stop during the preparation gives false: the front end is then not told of a start, though
    // it still gets automationDidFinish() below.
    auto preparing = untilStopped(controller.prepare(), stop_.token());
    const bool prepared = co_await std::move(preparing);
    if (prepared)
        frontEnd_.automationWillStart(context_.isFirstLaunch() && wantsAutoOpen());

    Report report;
    report.name = script_.name;
    // Holds until a step fails or a stop leaves steps unrun, so a script without steps reports
    // success.
    report.ok = true;
    for (std::size_t index = 0; index < script_.steps.size(); ++index) {
        // A quit between two steps (or during the preparation) leaves the rest unrun.
        if (stopped()) {
            // failedStep stays empty here, since no step was in progress when the stop was
            // noticed.
            report.ok = false;
            break;
        }
        const ShellAutomationScript::Step& step = script_.steps[index];
        // Taken before performStep(), so a UI step's time includes its wait for availability.
        const core::Date stepStart = clock_->now();
        auto performing = performStep(step);
        StepOutcome outcome = co_await std::move(performing);
        // The player's state is read after the step has ended, so the line and the report show
        // where the step led.
        StepResult result{
            static_cast<std::int64_t>(index + 1), step.description(), outcome.ok, millisecondsSince(stepStart),
            controller.snapshot().stateName(),    outcome.note};
        progress_(progressLine(result));
        report.steps.push_back(std::move(result));
        // Covers stopped steps too. With index 2 the report names step 3, matching the index in
        // its StepResult.
        if (!outcome.ok) {
            report.ok = false;
            report.failedStep = static_cast<std::int64_t>(index + 1);
            break;
        }
    }
    // Set before the suspensions below, so that a stop arriving while the debug state is written
    // leaves the finished report as it is.
    stepsEnded_ = true;
    // Both tests are needed: a quit during a final dumpState, which does not watch the stop, lets
    // that step succeed, and the run then stays ok without a note.
    if (stopped() && !report.ok)
        report.note = stopNote(*stopReason_);
    report.setStarts(controller.ttfaHistory());
    // Counts from before the preparation up to here; writing and reading the debug state below is
    // not included.
    report.elapsedMs = millisecondsSince(runStart);
    report.muted = context_.muted();

    // The order matters: the front end's report is taken before it is told to finish, and its
    // debug state is published before the controller writes and reads the state that goes into the
    // document.
    const nlohmann::json extras = frontEnd_.automationReport();
    frontEnd_.automationDidFinish();
    frontEnd_.publishDebugState();
    auto writing = controller.writeDebugStateNow();
    co_await std::move(writing);
    auto reading = controller.debugState();
    const playback::PlaybackDebugState state = co_await std::move(reading);

    Document built = document(state, report, dumps_, extras, !context_.launch().json);
    // ok speaks for the steps and fellBack for the document, so a run can succeed and still lose
    // its report.
    Outcome outcome{std::move(built.bytes), report.ok, built.fellBack};
    co_return outcome;
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::performStep(const ShellAutomationScript::Step& step)
{
    if (const auto* skin = step.skin()) {
        auto waiting = waitForAvailability();
        co_await std::move(waiting);
        // Checked before the front end is called, so a stop during the wait does not start the UI
        // step.
        if (stopped())
            co_return stoppedOutcome();
        auto uiStep = *skin;
        auto performing = untilStopped(frontEnd_.perform(std::move(uiStep)), stop_.token());
        const std::optional<StepOutcome> performed = co_await std::move(performing);
        co_return performed ? *performed : stoppedOutcome();
    }
    // A step without a UI part is taken to hold a core part; core() is dereferenced on that
    // assumption.
    auto coreStep = *step.core();
    // Not wrapped in untilStopped(): the core steps that wait look at the stop themselves.
    auto performing = perform(std::move(coreStep));
    StepOutcome performed = co_await std::move(performing);
    co_return performed;
}

// A stop also ends the pause early and is not reported here, so callers check stopped()
// afterwards.
QCoro::Task<> AutomationRunner::pause(double seconds)
{
    // A pause cut short by an error counts as done; the loops look at their deadlines anyway.
    auto sleeping = sleeper_->sleep(seconds, stop_.token());
    co_await std::move(sleeping);
}

// Running out of time is no failure: the step goes ahead with whatever is available. At 0.02 s a
// pause, 2 s allow about 100 refreshes; when availability is already filled there is no pause at
// all.
QCoro::Task<> AutomationRunner::waitForAvailability()
{
    const core::Date deadline = core::addSeconds(clock_->now(), availabilityWait);
    while (!stopped() && context_.availability().empty() && clock_->now() < deadline) {
        context_.refreshAvailability();
        auto pausing = pause(waitPause);
        co_await std::move(pausing);
    }
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::perform(core::AutomationScript::Step step)
{
    using Script = core::AutomationScript;
    // The pointers from as() lead into step, which is a by-value parameter kept in the coroutine's
    // frame, so they stay valid across the suspensions.
    if (const auto* select = step.as<Script::SelectGenre>()) {
        auto id = select->id;
        auto selecting = selectGenre(std::move(id));
        StepOutcome outcome = co_await std::move(selecting);
        co_return outcome;
    }
    if (const auto* press = step.as<Script::Press>()) {
        // The press reports nothing back, so the step counts as done once it is handed over; a
        // script checks the effect with a later wait.
        frontEnd_.automationPress(press->control);
        co_return StepOutcome{true, std::nullopt};
    }
    if (const auto* wait = step.as<Script::WaitFor>()) {
        auto copy = *wait;
        auto waiting = waitFor(std::move(copy));
        StepOutcome outcome = co_await std::move(waiting);
        co_return outcome;
    }
    if (const auto* sleep = step.as<Script::Sleep>()) {
        auto pausing = pause(sleep->seconds);
        co_await std::move(pausing);
        // A sleep cut short by a stop must not pass as a full one.
        if (stopped())
            co_return stoppedOutcome();
        co_return StepOutcome{true, std::nullopt};
    }
    if (const auto* dump = step.as<Script::DumpState>()) {
        auto label = dump->label;
        auto dumping = dumpState(std::move(label));
        StepOutcome outcome = co_await std::move(dumping);
        co_return outcome;
    }
    if (const auto* open = step.as<Script::OpenURL>()) {
        if (context_.handle(open->url, "automation"))
            co_return StepOutcome{true, std::nullopt};
        co_return StepOutcome{false, std::string("not a Quillbox URL")};
    }
    if (const auto* volume = step.as<Script::SetVolume>()) {
        // The script's value is a percentage, as the front end takes it.
        frontEnd_.automationSetVolume(volume->volume);
        co_return StepOutcome{true, std::nullopt};
    }
    if (const auto* engine = step.as<Script::WaitForEngine>()) {
        auto copy = *engine;
        auto waiting = waitForEngine(std::move(copy));
        StepOutcome outcome = co_await std::move(waiting);
        co_return outcome;
    }
    if (const auto* picture = step.as<Script::Snapshot>())
        co_return snapshot(picture->path);
    // The remaining kind is Surprise Me, reached without a test. A new kind of core step needs its
    // branch above this line, or it would run as this one.
    auto surprising = surpriseMe();
    StepOutcome outcome = co_await std::move(surprising);
    co_return outcome;
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::selectGenre(std::string id)
{
    // An id that does not parse and a genre that is not offered end with the same note.
    const auto genre = catalog::GenreID::fromRawValue(id);
    // Neither the availability wait nor the front end for a genre that is not offered now.
    if (!genre || !context_.controller().offeredGenre(*genre))
        co_return StepOutcome{false, std::string("unknown genre")};
    auto waiting = waitForAvailability();
    co_await std::move(waiting);
    if (stopped())
        co_return stoppedOutcome();
    auto choice = GenreMenuChoice::genre(*genre);
    auto selecting = untilStopped(frontEnd_.automationSelect(std::move(choice)), stop_.token());
    const std::optional<StepOutcome> selected = co_await std::move(selecting);
    // The front end's own outcome is passed on unchanged, note included; none means the stop came
    // first.
    co_return selected ? *selected : stoppedOutcome();
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::waitFor(core::AutomationScript::WaitFor wait)
{
    const playback::PlaybackController& controller = context_.controller();
    const core::Date deadline = core::deadlineAfter(clock_->now(), wait.timeout);
    // Looks before it pauses, so a state already reached passes at once. With a timeout of zero
    // the loop is skipped and the look below decides.
    while (clock_->now() < deadline) {
        if (isOneOfStates(controller.snapshot().stateName(), wait.states))
            co_return StepOutcome{true, std::nullopt};
        auto pausing = pause(waitPause);
        co_await std::move(pausing);
        if (stopped())
            co_return stoppedOutcome();
    }
    // One last look after the deadline: a state reached during the final pause still makes the
    // step ok, though the note about the timeout stays with it.
    const playback::PlayerSnapshot& last = controller.snapshot();
    StepOutcome outcome{isOneOfStates(last.stateName(), wait.states),
                        "timed out after " + core::Numbers::decimal(wait.timeout) + " s" + lastErrorSuffix(last)};
    co_return outcome;
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::waitForEngine(core::AutomationScript::WaitForEngine wait)
{
    const playback::PlaybackController& controller = context_.controller();
    const core::Date deadline = core::deadlineAfter(clock_->now(), wait.timeout);
    while (clock_->now() < deadline) {
        // The snapshot is fetched afresh on each round, since the engine moves on while this
        // coroutine is suspended.
        if (engineMatches(controller.snapshot().engine, wait.status))
            co_return StepOutcome{true, std::nullopt};
        auto pausing = pause(waitPause);
        co_await std::move(pausing);
        if (stopped())
            co_return stoppedOutcome();
    }
    // As in waitFor(), a match at this last look still succeeds. The note gives both words a
    // script could have waited for, with "-" for no download.
    const playback::EngineStatus& engine = controller.snapshot().engine;
    StepOutcome outcome{engineMatches(engine, wait.status),
                        "timed out after " + core::Numbers::decimal(wait.timeout) + " s; engine "
                            + std::string(playback::toString(engine.state)) + "/" + engine.download.value_or("-")};
    co_return outcome;
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::dumpState(std::optional<std::string> label)
{
    playback::PlaybackController& controller = context_.controller();
    // Writes the debug state before reading it for the dump, the same order as at the end of
    // run().
    auto writing = controller.writeDebugStateNow();
    co_await std::move(writing);
    auto reading = controller.debugState();
    const playback::PlaybackDebugState state = co_await std::move(reading);
    auto object = reportObject(state.encode());
    // A dump that is lost fails its step: the report would otherwise claim a dump it lacks.
    if (!object)
        co_return StepOutcome{false, std::string("cannot encode the debug state")};
    // Added after the round trip and therefore set over a member of that name in the state; an
    // unlabelled dump gets no such addition.
    if (label)
        (*object)["label"] = *label;
    dumps_.push_back(std::move(*object));
    co_return StepOutcome{true, std::nullopt};
}

AutomationRunner::StepOutcome AutomationRunner::snapshot(const std::string& path)
{
    std::filesystem::path file = core::expandTilde(path, core::SystemFileManager::shared());
    // A relative path is joined to the working directory: "shots/a.png" run from /tmp becomes
    // /tmp/shots/a.png. If that directory cannot be read, the path goes on relative.
    if (file.is_relative()) {
        std::error_code error;
        const auto here = std::filesystem::current_path(error);
        if (!error)
            file = here / file;
    }
    auto written = frontEnd_.snapshot(file);
    if (!written)
        return StepOutcome{false, written.error()};
    return StepOutcome{true, std::nullopt};
}

QCoro::Task<AutomationRunner::StepOutcome> AutomationRunner::surpriseMe()
{
    auto waiting = waitForAvailability();
    co_await std::move(waiting);
    if (stopped())
        co_return stoppedOutcome();
    const playback::PlaybackController& controller = context_.controller();
    // A copy made before the selection; the loop below compares later snapshots with it to notice
    // a change.
    const std::optional<catalog::GenreID> genreBefore = controller.snapshot().genre;
    auto choice = GenreMenuChoice::surprise();
    auto selecting = untilStopped(frontEnd_.automationSelect(std::move(choice)), stop_.token());
    const std::optional<StepOutcome> picked = co_await std::move(selecting);
    if (!picked)
        co_return stoppedOutcome();
    // A refusal by the front end ends the step without the wait below; the fallback text serves
    // when it gave no note.
    if (!picked->ok)
        co_return StepOutcome{false, picked->note.value_or("Surprise Me disabled")};

    // The 3 s count from the end of the selection, not from the start of the step.
    const core::Date deadline = core::addSeconds(clock_->now(), surpriseWait);
    while (clock_->now() < deadline) {
        const playback::PlayerSnapshot& now = controller.snapshot();
        // The genre alone is not enough, because the pick may be the genre already playing; tuning
        // or buffering then shows that a new start is under way. The genre's name becomes the
        // step's note.
        if (now.phase == picker::PlaybackPhase::tuning || now.phase == picker::PlaybackPhase::buffering
            || now.genre != genreBefore)
            co_return StepOutcome{true, now.genreName};
        auto pausing = pause(surprisePause);
        co_await std::move(pausing);
        if (stopped())
            co_return stoppedOutcome();
    }
    co_return StepOutcome{false, std::string("Surprise Me picked nothing")};
}

nlohmann::json AutomationRunner::StepResult::encode() const
{
    nlohmann::json json = {{"index", index}, {"step", step}, {"ok", ok}, {"ms", ms}, {"state", state}};
    putOptionalMember(json, "note", note);
    return json;
}

// Turns the source kind and the stream id into plain strings, so the record can be encoded and
// compared without the catalog's types.
AutomationRunner::Start AutomationRunner::Start::from(const playback::TTFAInfo& info)
{
    return Start{info.ms, std::string(catalog::toString(info.source)), info.streamId.rawValue(), info.trigger,
                 info.prefetched};
}

nlohmann::json AutomationRunner::Start::encode() const
{
    return {{"ms", ms}, {"source", source}, {"streamId", streamId}, {"trigger", trigger}, {"prefetched", prefetched}};
}

void AutomationRunner::Report::setStarts(const std::vector<playback::TTFAInfo>& history)
{
    // Cleared first, so a second call replaces the earlier starts instead of adding to them.
    starts.clear();
    nonRadioStarts = 0;
    std::vector<double> times;
    for (const auto& info : history) {
        // Skipped before anything is counted, so live reloads affect neither the percentiles nor
        // nonRadioStarts.
        if (info.trigger == "liveReload")
            continue;
        starts.push_back(Start::from(info));
        times.push_back(info.ms);
        if (info.source != catalog::SourceKind::radio)
            ++nonRadioStarts;
    }
    ttfaP50Ms = percentile(times, 50);
    ttfaP90Ms = percentile(times, 90);
}

nlohmann::json AutomationRunner::Report::encode() const
{
    // Made an array explicitly: a default json value is null, and a run without steps would then
    // report null instead of [].
    nlohmann::json stepArray = nlohmann::json::array();
    for (const auto& result : steps)
        stepArray.push_back(result.encode());
    nlohmann::json startArray = nlohmann::json::array();
    for (const auto& start : starts)
        startArray.push_back(start.encode());
    nlohmann::json json = {
        {"ok", ok},
        {"steps", std::move(stepArray)},
        {"starts", std::move(startArray)},
        {"nonRadioStarts", nonRadioStarts},
        {"elapsedMs", elapsedMs},
        {"muted", muted},
    };
    putOptionalMember(json, "name", name);
    putOptionalMember(json, "failedStep", failedStep);
    putOptionalMember(json, "ttfaP50Ms", ttfaP50Ms);
    putOptionalMember(json, "ttfaP90Ms", ttfaP90Ms);
    putOptionalMember(json, "note", note);
    return json;
}

std::expected<std::string, core::JsonError> AutomationRunner::Encoder::encode(nlohmann::json tree) const
{
    // Works on its own copy of the tree. Both repairs come before the write because JSON has no
    // form for NaN or infinity and its text has to be well-formed Unicode.
    playback::nonFiniteToStrings(tree);
    core::Json::repairUTF8(tree);
    return core::Json::write(tree, core::JsonWriteOptions{.escapeSlash = false, .indented = pretty});
}

std::expected<std::string, core::JsonError>
AutomationRunner::Encoder::encode(const playback::PlaybackDebugState& state) const
{
    return encode(state.encode());
}

std::expected<std::string, core::JsonError> AutomationRunner::Encoder::encode(const Report& report) const
{
    return encode(report.encode());
}

std::optional<double> AutomationRunner::percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    // The rank counts from 1. For 100, 200, 300, 400 and p 50, k is 2 and the result 200; for p
    // 90, 3.6 rounds up to 4 and gives 400.
    const double k = std::ceil(p / 100 * static_cast<double>(n));
    // Written so that NaN falls to the first rank.
    std::size_t rank = 1;
    // Limits the rank to the list: p above 100 gives the largest value, p of 0 or less the
    // smallest. The cast below is reached just for k from 2 to under n, so it stays in range.
    if (k >= static_cast<double>(n))
        rank = n;
    else if (k >= 2)
        rank = static_cast<std::size_t>(k);
    return values[rank - 1];
}

AutomationRunner::Encoder AutomationRunner::encoder(bool pretty)
{
    return Encoder{pretty};
}

AutomationRunner::Document AutomationRunner::document(const playback::PlaybackDebugState& state, const Report& report,
                                                      const std::vector<nlohmann::json>& dumps,
                                                      const nlohmann::json& extras, bool pretty)
{
    return document(state.encode(), report.encode(), dumps, extras, pretty);
}

AutomationRunner::Document AutomationRunner::document(const nlohmann::json& state, const nlohmann::json& report,
                                                      const std::vector<nlohmann::json>& dumps,
                                                      const nlohmann::json& extras, bool pretty)
{
    // Both trees are encoded separately before they are joined, so a failure of either one yields
    // the error object instead of a document with a part missing.
    auto top = reportObject(state);
    auto automation = reportObject(report);
    if (!top || !automation)
        return Document{std::string(encodeFailure) + "\n", true};

    // Without dumps the key is left out.
    if (!dumps.empty())
        (*automation)["dumps"] = dumps;
    if (extras.is_object()) {
        // Written after the report's own members and the dumps, so a key used by both ends up with
        // the front end's value.
        for (const auto& [key, value] : extras.items())
            (*automation)[key] = value;
        // This one member appears twice in the document: beside the debug state's own members and
        // inside the report.
        if (auto opened = extras.find("menuAutoOpened"); opened != extras.end())
            (*top)["menuAutoOpened"] = *opened;
    }
    (*top)["automation"] = std::move(*automation);

    auto bytes = encoder(pretty).encode(std::move(*top));
    // top has been moved into the encoder by now, so an empty object is what can still be given;
    // like the error object above it is valid JSON.
    if (!bytes)
        return Document{"{}\n", true};
    return Document{std::move(*bytes) + "\n", false};
}

} // namespace shell
